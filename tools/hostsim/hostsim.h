// hostsim: a simulated line host on a pseudo-terminal.
//
// One Host plays the collector of one line: it answers at its bus address on
// the pty linked as <portDir>/COM<n>, keeps the register map (address,
// edition, restart, parameter window 11..17 (limits, and with 18..20 a logger's
// recording switch and battery), relay, SMS, record intervals,
// clock, search, device list), the input registers of its loggers, the buzzer
// coil, the names, the phone list and each logger's history memory, and it
// speaks the text commands getdata/getname/setname/getphone/setphone.
//
// The serving thread owns the pty; every public member may be called from any
// other thread at any time (all shared state is behind one lock).
//
// Values on the bus are signed 16-bit tenths; this API uses tenths (int) for
// limits, readings and records, and physical values (double) only for the
// generators that produce readings.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

inline constexpr int kMaxLoggers = 125;  // device list registers 122 .. 246
inline constexpr int kPhoneSlots = 10;
inline constexpr int kMissingTenths = 10000;    // 1000.0: the logger has no valid reading
inline constexpr std::size_t kRecordSize = 28;  // one history record on the wire

// ---------------------------------------------------------------------------
// Time

// Wall-clock fields (no time zone). Record times use whole minutes.
struct DateTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// Local time of an instant, the way the station reads its PC clock.
DateTime toDateTime(std::time_t t);
// The instant of local wall-clock fields; -1 when invalid.
std::time_t fromDateTime(const DateTime& dt);
// Days/fields normalised (2014-02-31 becomes 2014-03-03), no time zone involved.
DateTime normalized(const DateTime& dt);
// "YYYY-MM-DD HH:MM:SS"
std::string formatDateTime(const DateTime& dt);
// Accepts "YYYY-MM-DD HH:MM[:SS]" or "YYYY-MM-DD,HH:MM[:SS]".
std::optional<DateTime> parseDateTime(std::string_view text);

// ---------------------------------------------------------------------------
// History records

struct Record {
    DateTime time;  // seconds are ignored
    int tenths1 = 0;
    int tenths2 = 0;
    friend bool operator==(const Record&, const Record&) = default;
};

// The 28-byte wire form of a record:
//   "YYYY-MM-DD HH:MM,VVVV,VVVV\r\n"
// Each value field is exactly four characters:
//   -9.9 .. 99.9      one decimal, zero-padded:   "05.3", "25.0", "-5.0", "-0.5", "00.0"
//   -99.9 .. -10.0,
//   100.0 .. 999.9    the integer part and a point, tenths dropped toward
//                     zero:                         "-20.", "100.", "999."
//   beyond (1000.0 and more, -100.0 and less)   the integer part alone:
//                                                   "1000" (missing reading)
std::string formatRecord(const Record& record);
std::string formatValueField(int tenths);
// The tenths the station reads back from a value field (after the rule above).
int tenthsOnWire(int tenths);
// Parses a buffer of records; stops at the first malformed record.
std::vector<Record> parseRecords(std::string_view bytes);

// ---------------------------------------------------------------------------
// Loggers

// Produces one channel's readings as a function of simulated time.
struct Generator {
    enum class Kind { Constant, Sine, Step, Missing };
    Kind kind = Kind::Constant;
    double base = 0.0;              // constant value, sine centre, value outside the step
    double amplitude = 0.0;         // sine
    double periodSeconds = 600.0;   // sine
    double stepValue = 0.0;         // value during the step
    double stepAfterSeconds = 0.0;  // the step starts this long after installation
    double stepForSeconds = 0.0;    // and lasts this long; 0: it never ends

    static Generator constant(double value);
    static Generator sine(double centre, double amplitude, double periodSeconds);
    static Generator step(double base, double stepValue, double afterSeconds, double forSeconds);
    static Generator missing();

    // Reading `elapsedSeconds` after installation, in tenths, rounded and
    // kept within the signed 16-bit range.
    int tenthsAt(double elapsedSeconds) const;
};

// What the parameter window shows for one logger (registers 12 .. 16).
struct Limits {
    bool enable1 = false;
    bool enable2 = false;
    int upper1 = 0, lower1 = 0, upper2 = 0, lower2 = 0;  // tenths
    friend bool operator==(const Limits&, const Limits&) = default;
};

struct LoggerConfig {
    int number = 1;     // device number 1 .. 999
    std::string name;   // UTF-8; GBK on the wire
    int probeType = 0;  // 1 one temperature, 2 two temperatures, else temperature and humidity
    Limits limits;
    Generator channel1 = Generator::constant(25.0);
    Generator channel2 = Generator::constant(60.0);
    bool registered = true;  // in the device list from the start
    bool present = true;     // found by the next search
    bool answering = true;   // answers readings, history and the parameter window
    // Recording switch and battery, as registers 18..20 show them after a
    // state load (window command 7); a stopped logger records no history.
    bool recording = true;
    int batteryState = 3;  // 0 external supply, 1 low, 2 medium, 3 full, 4 unknown
    int batteryMv = 3600;
    int referenceMv = 3600;
};

struct LoggerState {
    int number = 0;
    std::string nameUtf8;
    std::string nameGbk;
    int probeType = 0;
    Limits limits;
    bool registered = false;
    bool present = false;
    bool answering = false;
    int listPosition = -1;  // index k of the device list, -1 when not listed
    bool recording = true;
    int batteryState = 3;
    int batteryMv = 0;
    int referenceMv = 0;
    int recordingWrites = 0;  // window command 5 completed for this logger
    int tenths1 = 0;          // current readings
    int tenths2 = 0;
    std::size_t historySize = 0;
};

// ---------------------------------------------------------------------------
// Host configuration

struct Timing {
    std::chrono::milliseconds applyDelay{500};      // register 17: 1 -> 2
    std::chrono::milliseconds loadDelay{300};       // register 17: 3 -> 4
    std::chrono::milliseconds searchTime{3000};     // register 120 reads 1 this long
    std::chrono::milliseconds restartSilence{500};  // no answers after a restart command
    bool pace9600 = false;                          // answers leave at 9600 baud
};

struct HostConfig {
    int address = 1;
    std::array<std::uint8_t, 4> edition{1, 0, 0, 1};  // registers 6, 7
    int normalInterval = 5;                           // register 31, minutes
    int alarmInterval = 1;                            // register 32, minutes
    int smsInterval = 30;                             // register 28
    bool smsEnabled = false;                          // register 29
    bool relay = false;                               // register 21
    bool autoSearch = false;                          // register 119
    std::array<std::string, kPhoneSlots> phones;      // slot 1 at index 0
    int nameSlots = 128;            // getname lists device numbers 1 .. max(nameSlots, highest listed)
    int maxNameBytes = 64;          // longer setname texts are refused (GBK bytes)
    int maxRecordsPerAnswer = 280;  // a getdata answer holds at most this many (oldest first)
    bool autoRecord = true;         // loggers record at the line's interval
    int prefillHours = 0;           // history made from the generators for the hours before start
    Timing timing;
    std::vector<LoggerConfig> loggers;
};

// The configuration file format is described by usage().
bool parseConfig(std::string_view text, HostConfig& config, std::string* error);
bool loadConfigFile(const std::string& path, HostConfig& config, std::string* error);

// ---------------------------------------------------------------------------
// Faults

enum class Command {
    Any,
    ReadHolding,
    ReadInput,
    WriteRegister,
    WriteCoil,
    GetData,
    GetName,
    SetName,
    GetPhone,
    SetPhone
};

enum class Fault {
    None,
    Silence,      // no answer
    BadCrc,       // binary answers: CRC bytes corrupted (text answers unchanged)
    SplitAnswer,  // the answer in two parts with a pause (param ms, default 60) between
    ExtraBytes,   // param bytes (default 3) appended to the answer
    SlowAnswer,   // answer after a delay of param ms (default 1500)
    ShortText,    // text answers: only the first param bytes (default half) are sent
    LateByte,     // the whole answer, then one more byte after param ms (default 50)
};

struct FaultRule {
    Fault fault = Fault::Silence;
    Command command = Command::Any;
    int reg = -1;      // binary commands: only this register/coil (first of a read); -1 any
    int device = -1;   // getdata/setname: only this device number; -1 any
    int count = 1;     // matching requests affected; -1 until cleared
    int param = 0;     // see Fault; 0 takes the default
    int minBytes = 0;  // only answers at least this long (a long history answer, not a short one)
};

const char* commandName(Command c);
const char* faultName(Fault f);
std::optional<Command> commandFromName(std::string_view name);
std::optional<Fault> faultFromName(std::string_view name);

// ---------------------------------------------------------------------------
// Observation

// One request the host recognised (its own address or another's).
struct Exchange {
    Command command = Command::Any;
    bool addressed = false;  // for this host's address
    int reg = -1;            // register or coil; getdata/setname: device; setphone: slot
    int value = -1;          // written value or register count
    std::string request;     // bytes as received
    std::string answer;      // bytes as sent (after faults); empty when silent
    Fault fault = Fault::None;
};

struct HostState {
    int address = 0;
    std::array<std::uint8_t, 4> edition{};
    bool relay = false;
    bool buzzer = false;
    int buzzerWrites = 0;
    bool smsEnabled = false;
    int smsInterval = 0;
    int normalInterval = 0;
    int alarmInterval = 0;
    bool autoSearch = false;
    int searchStatus = 0;  // register 120 now
    int searchesStarted = 0;
    int restarts = 0;
    DateTime clock;                              // host clock now
    int clockWrites = 0;                         // writes to registers 99 .. 104
    std::array<std::uint16_t, 7> window{};       // registers 11 .. 17 now
    std::array<std::uint16_t, 3> stateWindow{};  // registers 18 .. 20 now
    std::array<std::string, kPhoneSlots> phones;
    std::vector<int> deviceList;
    std::size_t garbageBytes = 0;  // bytes dropped while assembling requests
};

// ---------------------------------------------------------------------------
// The host

class Host {
public:
    // Creates the pty, links it as <portDir>/COM<portNumber> and starts serving.
    Host(HostConfig config, const std::string& portDir, int portNumber);
    ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    bool ok() const;
    const std::string& error() const;
    const std::string& linkPath() const;   // <portDir>/COM<n>
    const std::string& slavePath() const;  // /dev/pts/N
    int portNumber() const;

    // Simulated time: the system clock unless a test fixes or shifts it.
    // The host clock (registers 99 .. 104) runs from the time it was set.
    std::time_t now() const;
    void useSystemTime();
    void setTimeOffset(std::chrono::seconds offset);
    void setFixedTime(std::time_t t);
    void advanceTime(std::chrono::seconds d);  // moves a fixed time, or the offset
    DateTime hostClock() const;
    void setHostClock(const DateTime& dt);

    // Host settings, as the station would write them.
    void setAddress(int address);
    void setIntervals(int normalMinutes, int alarmMinutes);
    void setTiming(const Timing& timing);
    Timing timing() const;
    void setPacing(bool pace9600);
    void setAutoRecord(bool on);
    // A pulled cable: the link <portDir>/COM<n> disappears (a port opened
    // now fails) and nothing is answered; the loggers go on recording.
    // Plugging back restores the link. False when the link cannot be made.
    bool setUnplugged(bool unplugged);
    bool unplugged() const;

    // Loggers.
    bool addLogger(const LoggerConfig& logger);  // false: number taken or invalid
    bool removeLogger(int number);
    bool setGenerator(int number, int channel, const Generator& g);  // channel 1 or 2
    bool setValues(int number, double value1, double value2);        // two constants
    bool setAnswering(int number, bool answering);
    bool setPresent(int number, bool present);
    bool setLimits(int number, const Limits& limits);
    bool setName(int number, std::string_view utf8);  // false: not GBK-representable or too long
    bool setNameGbk(int number, std::string_view gbk);
    void setDeviceList(const std::vector<int>& numbers);  // as if a search had found these
    std::optional<LoggerState> logger(int number) const;
    std::vector<int> deviceList() const;
    std::string nameGbk(int number) const;  // empty when none
    std::string nameUtf8(int number) const;

    // Phone slots 1 .. 10.
    bool setPhone(int slot, std::string_view number);
    std::string phone(int slot) const;

    // History memory, keyed by the host clock's minutes. A record for a
    // minute already stored replaces it; false when the logger is unknown.
    bool insertRecord(int number, const DateTime& minute, double value1, double value2);
    // `when` is taken as local time, the way the station reads its PC clock.
    bool insertRecord(int number, std::time_t when, double value1, double value2);
    // Records from the generators every stepMinutes in [from, to]; count added.
    int fillHistory(int number, const DateTime& from, const DateTime& to, int stepMinutes);
    void clearHistory(int number);
    void clearHistory();
    std::vector<Record> history(int number, const DateTime& from, const DateTime& to) const;

    // State as the station left it.
    HostState state() const;
    // What function 3 would read now; nullopt outside the map.
    std::optional<std::uint16_t> holdingRegister(int reg) const;

    // Faults.
    void addFault(const FaultRule& rule);
    void clearFaults();  // rules and random faults
    // Each answered request suffers one of `kinds` with this probability.
    void setRandomFaults(std::uint32_t seed, double probability, std::vector<Fault> kinds);

    // Requests seen, oldest first (the last 10000).
    std::vector<Exchange> exchanges() const;
    void clearExchanges();
    std::size_t exchangeCount() const;  // total since start or last clear
    // Waits until exchangeCount() >= count; false on timeout.
    bool waitForExchanges(std::size_t count, std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// ---------------------------------------------------------------------------
// Control line protocol (the program's control socket; also in-process).
// One command per line; the reply is zero or more lines, then "OK" or
// "ERR <reason>", each ended by "\n". Sets *quit for "quit".
std::string executeControl(Host& host, std::string_view line, bool* quit = nullptr);

// The program's --help text: options, configuration file, control protocol,
// record layout.
std::string usage();

}  // namespace hostsim
