/*
 * Simulates a line host's registers, its loggers and their recorded history, and answers binary
 * request frames from them. handleBinary checks a frame, lets tick() finish work that is due, then
 * serves reads through readHolding() and readInput() and writes through writeRegister(). A window
 * command is only noted in pending_ and carried out by completeWindow() at a later tick. Readings
 * are computed from the simulated time, with the settable host clock laid over it. recordUpTo()
 * turns passed minutes into history and keeps its place in lastRecordKey_; the setters for limits,
 * intervals and generators call it first. No method here takes a lock.
 */
#include "model.h"

#include "gbk_text.h"
#include "sim_time.h"
#include "wire.h"

#include <algorithm>

namespace hostsim::detail {

namespace {

std::int64_t systemNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// C++ division rounds toward zero, which would put a time just below zero into the wrong minute.
// This rounds down: -1 / 60 gives 0 with a remainder and becomes -1, while -60 / 60 leaves none
// and stays -1.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// Channel 1 sits in the high byte and channel 2 in the low one, so both on give 0x0101;
// completeWindow reads them back by testing each byte for non-zero.
std::uint16_t encodeEnables(const Limits& l) {
    return static_cast<std::uint16_t>((l.enable1 ? 0x100 : 0) | (l.enable2 ? 1 : 0));
}

Command commandOfFunction(std::uint8_t fn) {
    switch (fn) {
        case kReadHolding: return Command::ReadHolding;
        case kReadInput: return Command::ReadInput;
        case kWriteCoil: return Command::WriteCoil;
        case kWriteRegister: return Command::WriteRegister;
        default: return Command::Any;
    }
}

}  // namespace

Model::Model(const HostConfig& c, Steady::time_point now) {
    (void)now;
    address_ = c.address & 0xFF;
    edition_ = c.edition;
    normal_ = static_cast<std::uint16_t>(c.normalInterval & 0xFF);
    alarm_ = static_cast<std::uint16_t>(c.alarmInterval & 0xFF);
    smsInterval_ = static_cast<std::uint16_t>(c.smsInterval);
    smsEnabled_ = c.smsEnabled ? 1 : 0;
    relay_ = c.relay ? 1 : 0;
    autoSearch_ = c.autoSearch ? 1 : 0;
    for (int i = 0; i < kPhoneSlots; ++i)
        phones_[static_cast<std::size_t>(i)] = c.phones[static_cast<std::size_t>(i)];
    nameSlots_ = std::clamp(c.nameSlots, 1, 999);
    maxNameBytes_ = std::max(1, c.maxNameBytes);
    maxRecords_ = std::max(1, c.maxRecordsPerAnswer);
    autoRecord_ = c.autoRecord;
    timing_ = c.timing;
    // The minute of the start itself is recorded when it is due.
    lastRecordKey_ = floorDiv(hostNowSeconds(), 60) - 1;
    // The loggers come after the name limit and the recording switch, because addLogger tests
    // names against maxNameBytes_ and calls recordUpTo.
    for (const LoggerConfig& l : c.loggers) addLogger(l);
    if (c.prefillHours > 0) {
        const std::int64_t sim = simNowMs(), host = hostNowSeconds();
        std::int64_t now = floorDiv(host, 60);
        std::int64_t from = now - static_cast<std::int64_t>(c.prefillHours) * 60;
        for (LoggerSim& l : loggers_) {
            // Both ends are included, and each minute is tested for itself: one hour filled at
            // 10:05 with an interval of 30 covers 09:05 to 10:05 and records 09:30 and 10:00.
            for (std::int64_t m = from; m <= now; ++m) {
                auto v = valuesAt(l, simMsOfHostMinute(m, sim, host));
                int interval = (outOfLimits(l, v) ? alarm_ : normal_) & 0xFF;
                if (interval > 0 && (((m % 1440) + 1440) % 1440) % interval == 0)
                    addToHistory(l, m, v, false);
            }
        }
        lastRecordKey_ = now;
    }
}

// ---------------------------------------------------------------- time

std::int64_t Model::simNowMs() const { return fixedTime_ ? fixedMs_ : systemNowMs() + offsetMs_; }

void Model::useSystemTime() {
    fixedTime_ = false;
    offsetMs_ = 0;
}

void Model::setTimeOffset(std::int64_t offsetMs) {
    fixedTime_ = false;
    offsetMs_ = offsetMs;
}

void Model::setFixedTime(std::int64_t ms) {
    fixedTime_ = true;
    fixedMs_ = ms;
}

// A fixed time is moved and stays fixed; a running one gets the step added to its offset. Nothing
// is recorded here, so minutes jumped over are left to the next recordUpTo.
void Model::advanceTime(std::int64_t ms) {
    if (fixedTime_)
        fixedMs_ += ms;
    else
        offsetMs_ += ms;
}

// A clock that was never set shows the simulated time. One that was set shows its written fields
// plus the whole seconds since: 2500 ms after 12:00:00 gives 12:00:02.
std::int64_t Model::hostNowSeconds() const {
    std::int64_t sim = simNowMs();
    if (!clock_.set) return civilSeconds(toDateTime(static_cast<std::time_t>(floorDiv(sim, 1000))));
    return civilSeconds(clock_.raw) + floorDiv(sim - clock_.setSimMs, 1000);
}

DateTime Model::hostClock() const { return fromCivilSeconds(hostNowSeconds()); }

void Model::setHostClock(const DateTime& dt) {
    clock_.set = true;
    clock_.raw = dt;
    clock_.setSimMs = simNowMs();
    clockMoved();
}

void Model::clockMoved() {
    // A clock that was set does not make the loggers record the minutes it
    // jumped over; they go on from the new time.
    lastRecordKey_ = floorDiv(hostNowSeconds(), 60) - 1;
}

void Model::writeClockField(int reg, std::uint16_t value) {
    // The station writes year, month, day, hour, minute and second as six
    // exchanges; while they follow each other the fields are replaced as
    // written (an intermediate 2014-02-31 must not roll over), and the time
    // runs on from the first of them.
    std::int64_t sim = simNowMs();
    // A new run of writes takes the running time for the fields not yet written. Later writes do
    // not extend the span: one 9999 ms after the start still joins the run, one at 10000 ms begins
    // anew.
    if (!clock_.set || sim - clock_.setSimMs >= 10000) {
        clock_.raw = fromCivilSeconds(hostNowSeconds());
        clock_.setSimMs = sim;
        clock_.set = true;
    }
    int v = reg == reg::kClockYear ? value : (value & 0xFF);
    switch (reg - reg::kClockYear) {
        case 0: clock_.raw.year = v; break;
        case 1: clock_.raw.month = v; break;
        case 2: clock_.raw.day = v; break;
        case 3: clock_.raw.hour = v; break;
        case 4: clock_.raw.minute = v; break;
        case 5: clock_.raw.second = v; break;
        default: break;
    }
    ++clockWrites_;
    clockMoved();
}

// ---------------------------------------------------------------- ticking

void Model::tick(Steady::time_point now) {
    if (pending_.active && now >= pending_.due) completeWindow();
    if (searching_ && now >= searchDue_) {
        searching_ = false;
        searchStatus_ = reg::kSearchFinished;
        // A finished search replaces the list with the loggers that are present, in the order they
        // were added. Whether they answer is not asked, so a silent one can be listed.
        list_.clear();
        for (const LoggerSim& l : loggers_)
            if (l.present && list_.size() < static_cast<std::size_t>(kMaxLoggers)) list_.push_back(l.number);
    }
    recordUpTo();
}

// The command register reports the outcome: a command that was carried out is replaced by its
// applied or loaded code. When the logger cannot be reached the written command stays there, so a
// poller sees no change.
void Model::completeWindow() {
    pending_.active = false;
    LoggerSim* l = find(pending_.device);
    // Only a registered logger that answers can be reached through the window.
    if (!l || !l->answering || !listed(l->number)) return;
    if (pending_.command == reg::kApplyRecording) {
        l->recording = (pending_.recording & 0xFF) != 0;
        ++l->recordingWrites;
        window(reg::kWindowCommand) = reg::kRecordingApplied;
        return;
    }
    if (pending_.command == reg::kLoadState) {
        // The battery state fills the high byte and the recording flag the low one: state 2 while
        // recording gives 0x0201.
        stateWindow(reg::kStateRecording) =
            static_cast<std::uint16_t>(((l->batteryState & 0xFF) << 8) | (l->recording ? 1 : 0));
        stateWindow(reg::kStateBatteryMv) = static_cast<std::uint16_t>(l->batteryMv);
        stateWindow(reg::kStateReferenceMv) = static_cast<std::uint16_t>(l->referenceMv);
        window(reg::kWindowCommand) = reg::kStateLoaded;
        return;
    }
    if (pending_.apply) {
        // The copied registers are the enables, then the upper and lower limit of channel 1 and of
        // channel 2. Limits are signed tenths, so the cast matters: 0xFFCE becomes -50, which is
        // -5.0.
        const auto& s = pending_.snapshot;
        l->limits.enable1 = ((s[0] >> 8) & 0xFF) != 0;
        l->limits.enable2 = (s[0] & 0xFF) != 0;
        l->limits.upper1 = static_cast<std::int16_t>(s[1]);
        l->limits.lower1 = static_cast<std::int16_t>(s[2]);
        l->limits.upper2 = static_cast<std::int16_t>(s[3]);
        l->limits.lower2 = static_cast<std::int16_t>(s[4]);
        window(reg::kWindowCommand) = reg::kLimitsApplied;
    } else {
        window(reg::kWindowEnables) = encodeEnables(l->limits);
        window(reg::kWindowUpper1) = static_cast<std::uint16_t>(l->limits.upper1);
        window(reg::kWindowLower1) = static_cast<std::uint16_t>(l->limits.lower1);
        window(reg::kWindowUpper2) = static_cast<std::uint16_t>(l->limits.upper2);
        window(reg::kWindowLower2) = static_cast<std::uint16_t>(l->limits.lower2);
        window(reg::kWindowCommand) = reg::kLimitsLoaded;
    }
}

// Counts back from now by the distance on the host clock, so setting that clock does not upset it:
// with the host at 10:05:30, minute 10:05 began 30 s ago and gives simNow - 30000.
std::int64_t Model::simMsOfHostMinute(std::int64_t minuteKey, std::int64_t simNow, std::int64_t hostNow) {
    return simNow - (hostNow - minuteKey * 60) * 1000;
}

void Model::recordUpTo() {
    const std::int64_t sim = simNowMs(), host = hostNowSeconds();
    std::int64_t cur = floorDiv(host, 60);
    // While automatic recording is off, or after the clock went back, only the mark moves. The
    // minutes passed in that state are therefore not made up later.
    if (!autoRecord_ || cur < lastRecordKey_) {
        lastRecordKey_ = cur;
        return;
    }
    // Starting one past the mark keeps a minute from being tested twice. The 31 days bound the
    // work after a large jump in time to 44641 minutes for each logger.
    std::int64_t first = std::max(lastRecordKey_ + 1, cur - 31 * 1440);
    int normal = normal_ & 0xFF, alarm = alarm_ & 0xFF;
    for (LoggerSim& l : loggers_) {
        if (!l.recording) continue;
        for (std::int64_t m = first; m <= cur; ++m) {
            auto v = valuesAt(l, simMsOfHostMinute(m, sim, host));
            int interval = outOfLimits(l, v) ? alarm : normal;
            // The remainder gives the minute of the day, also for negative keys, so intervals
            // count from midnight: 7 records at 23:55 (1435 = 205 * 7) and again at 00:00. An
            // interval of 0 records nothing.
            if (interval > 0 && (((m % 1440) + 1440) % 1440) % interval == 0) addToHistory(l, m, v, false);
        }
    }
    lastRecordKey_ = cur;
}

// Without `replace` a record already there is kept, so automatic recording does not overwrite one
// put in by hand. History is ordered by minute, so the oldest go first; a new record older than a
// full history is itself dropped.
void Model::addToHistory(LoggerSim& l, std::int64_t key, std::pair<int, int> v, bool replace) {
    if (replace)
        l.history[key] = v;
    else
        l.history.emplace(key, v);
    while (l.history.size() > kMaxHistoryPerLogger) l.history.erase(l.history.begin());
}

// Readings are computed, not stored, so a minute can be worked out again later. Each channel
// counts from its own origin; a minute before it passes negative seconds, -3600 for one an hour
// earlier.
std::pair<int, int> Model::valuesAt(const LoggerSim& l, std::int64_t simMs) const {
    return {l.gen[0].tenthsAt(static_cast<double>(simMs - l.originMs[0]) / 1000.0),
            l.gen[1].tenthsAt(static_cast<double>(simMs - l.originMs[1]) / 1000.0)};
}

// A reading equal to a limit already counts as outside: with an upper limit of 300, 300 is out and
// 299 is in. A disabled channel has no say.
bool Model::outOfLimits(const LoggerSim& l, std::pair<int, int> v) const {
    const Limits& m = l.limits;
    bool a = m.enable1 && (v.first <= m.lower1 || v.first >= m.upper1);
    bool b = m.enable2 && (v.second <= m.lower2 || v.second >= m.upper2);
    return a || b;
}

// ---------------------------------------------------------------- binary requests

Answer Model::handleBinary(std::string_view frame, Steady::time_point now) {
    Answer a;
    if (frame.size() != kRequestSize) return a;
    const auto* p = reinterpret_cast<const std::uint8_t*>(frame.data());
    const std::uint8_t fn = p[1];
    const int reg = (p[2] << 8) | p[3];
    const std::uint16_t value = static_cast<std::uint16_t>((p[4] << 8) | p[5]);
    a.command = commandOfFunction(fn);
    a.reg = reg;
    a.value = value;
    a.addressed = p[0] == address_;
    // During the restart silence the request is dropped before tick(), so it has no effect.
    if (!a.addressed || now < silentUntil_) return a;
    tick(now);

    std::uint8_t exception = 0;
    switch (fn) {
        case kReadHolding: a.bytes = readHolding(reg, value, exception); break;
        case kReadInput: {
            bool silent = false;
            a.bytes = readInput(reg, value, exception, silent);
            if (silent) return a;
            break;
        }
        case kWriteCoil:
            // Coil 0, the buzzer, is the only coil; Modbus allows just 0xFF00 for on and 0x0000
            // for off.
            if (reg != 0)
                exception = kIllegalAddress;
            else if (value != 0xFF00 && value != 0x0000)
                exception = kIllegalValue;
            else {
                buzzer_ = value == 0xFF00;
                ++buzzerWrites_;
            }
            break;
        case kWriteRegister: exception = writeRegister(reg, value, now); break;
        default: exception = kIllegalFunction; break;
    }
    if (exception)
        a.bytes = exceptionFrame(p[0], fn, exception);
    else if (fn == kWriteCoil || fn == kWriteRegister)
        a.bytes = std::string(frame);  // the echo carries the address it was sent to
    return a;
}

std::uint16_t Model::holding(int reg) const {
    switch (reg) {
        case reg::kAddress: return static_cast<std::uint16_t>(address_);
        case reg::kEditionHigh: return static_cast<std::uint16_t>((edition_[0] << 8) | edition_[1]);
        case reg::kEditionLow: return static_cast<std::uint16_t>((edition_[2] << 8) | edition_[3]);
        case reg::kRelay: return relay_;
        case reg::kSmsInterval: return smsInterval_;
        case reg::kSmsEnabled: return smsEnabled_;
        case reg::kNormalInterval: return normal_;
        case reg::kAlarmInterval: return alarm_;
        case reg::kAutoSearch: return autoSearch_;
        case reg::kSearch: return static_cast<std::uint16_t>(searching_ ? reg::kSearching : searchStatus_);
        case reg::kDeviceCount: return static_cast<std::uint16_t>(list_.size());
        default: break;
    }
    if (reg >= reg::kWindowFirst && reg <= reg::kWindowLast) return window(reg);
    if (reg >= reg::kStateFirst && reg <= reg::kStateLast) return stateWindow(reg);
    if (reg >= reg::kClockYear && reg <= reg::kClockSecond) {
        DateTime c = hostClock();
        const int f[reg::kClockFields] = {c.year, c.month, c.day, c.hour, c.minute, c.second};
        return static_cast<std::uint16_t>(f[reg - reg::kClockYear]);
    }
    if (reg >= kFirstListRegister && reg <= kLastRegister) {
        std::size_t i = static_cast<std::size_t>(reg - kFirstListRegister);
        return i < list_.size() ? static_cast<std::uint16_t>(list_[i]) : 0;
    }
    return 0;
}

std::string Model::readHolding(int reg, int count, std::uint8_t& exception) const {
    if (count < 1 || count > kMaxRegistersPerRead) {
        exception = kIllegalValue;
        return {};
    }
    if (reg + count - 1 > kLastRegister) {
        exception = kIllegalAddress;
        return {};
    }
    std::string f;
    f.push_back(static_cast<char>(address_));
    f.push_back(static_cast<char>(kReadHolding));
    f.push_back(static_cast<char>(2 * count));
    for (int r = reg; r < reg + count; ++r) putU16(f, holding(r));
    appendCrc(f);
    return f;
}

std::string Model::readInput(int reg, int count, std::uint8_t& exception, bool& silent) const {
    if (count < 1 || count > kMaxRegistersPerRead) {
        exception = kIllegalValue;
        return {};
    }
    // Each listed logger has two registers, so three loggers give 0 to 5. Register 4 with count 2
    // ends at 5 / 2 = 2 and passes; count 3 gives 3 and is refused. An empty list refuses every
    // read.
    if ((reg + count - 1) / 2 >= static_cast<int>(list_.size())) {
        exception = kIllegalAddress;
        return {};
    }
    std::string f;
    f.push_back(static_cast<char>(address_));
    f.push_back(static_cast<char>(kReadInput));
    f.push_back(static_cast<char>(2 * count));
    const std::int64_t sim = simNowMs();
    for (int r = reg; r < reg + count; ++r) {
        // The list can name a logger that does not exist, since setDeviceList takes numbers as
        // given. One such entry silences the whole answer, even when the other loggers asked for
        // would reply.
        const LoggerSim* l = find(list_[static_cast<std::size_t>(r / 2)]);
        // The host relays; a logger that does not answer leaves it silent.
        if (!l || !l->answering) {
            silent = true;
            return {};
        }
        auto v = valuesAt(*l, sim);
        putU16(f, static_cast<std::uint16_t>(r % 2 == 0 ? v.first : v.second));
    }
    appendCrc(f);
    return f;
}

// Returns 0 for an accepted write, otherwise the exception code. handleBinary has already ticked,
// so the passed minutes were recorded under the old settings before a new one is stored.
std::uint8_t Model::writeRegister(int reg, std::uint16_t value, Steady::time_point now) {
    const int low = value & 0xFF;
    switch (reg) {
        case reg::kAddress:
            if (low < 1 || low > 247) return kIllegalValue;
            // The echo still leaves under the old address (handleBinary copies the request).
            address_ = low;
            return 0;
        case reg::kRestart:
            // A different value is accepted without effect. The echo of the restart still goes
            // out, because the silence is tested before the write. Window contents and waiting
            // work are lost, while settings, device list and history stay.
            if (value == reg::kRestartValue) {
                ++restarts_;
                silentUntil_ = now + timing_.restartSilence;
                window_.fill(0);
                stateWindow_.fill(0);
                pending_.active = false;
                searching_ = false;
            }
            return 0;
        case reg::kWindowCommand: {
            window(reg::kWindowCommand) = value;
            const bool applies = value == reg::kApplyLimits || value == reg::kApplyRecording;
            // Any other value is stored too, and cancels a command still waiting.
            pending_.active = applies || value == reg::kLoadLimits || value == reg::kLoadState;
            if (pending_.active) {
                pending_.apply = value == reg::kApplyLimits;
                pending_.command = value;
                pending_.recording = stateWindow(reg::kStateRecording);
                pending_.due = now + (applies ? timing_.applyDelay : timing_.loadDelay);
                // The device and the values are copied now, so writes to the window before the due
                // time do not change what is applied.
                pending_.device = window(reg::kWindowSelector);
                for (std::size_t i = 0; i < pending_.snapshot.size(); ++i)
                    pending_.snapshot[i] = window(reg::kWindowEnables + static_cast<int>(i));
            }
            return 0;
        }
        case reg::kRelay: relay_ = value; return 0;
        case reg::kSmsInterval: smsInterval_ = value; return 0;
        case reg::kSmsEnabled: smsEnabled_ = value; return 0;
        // The whole value is kept and read back, but only its low byte is used: 0x0100 counts as
        // an interval of 0, and nothing is recorded.
        case reg::kNormalInterval: normal_ = value; return 0;
        case reg::kAlarmInterval: alarm_ = value; return 0;
        case reg::kAutoSearch: autoSearch_ = value; return 0;
        case reg::kSearch:
            if (value == reg::kSearchStart) {
                searching_ = true;
                searchDue_ = now + timing_.searchTime;
                ++searchesStarted_;
            } else if (value == reg::kSearchStop) {
                searching_ = false;
                searchStatus_ = reg::kSearchFinished;
            } else {
                return kIllegalValue;
            }
            return 0;
        default: break;
    }
    if (reg >= reg::kWindowFirst && reg < reg::kWindowCommand) {
        window(reg) = value;
        return 0;
    }
    if (reg >= reg::kStateFirst && reg <= reg::kStateLast) {
        stateWindow(reg) = value;
        return 0;
    }
    if (reg >= reg::kClockYear && reg <= reg::kClockSecond) {
        // Each field is checked alone, so day 31 passes whatever the month is, as the month may be
        // about to change in the next exchange.
        static constexpr int lo[reg::kClockFields] = {1970, 1, 1, 0, 0, 0};
        static constexpr int hi[reg::kClockFields] = {2199, 12, 31, 23, 59, 59};
        int v = reg == reg::kClockYear ? value : low;
        if (v < lo[reg - reg::kClockYear] || v > hi[reg - reg::kClockYear]) return kIllegalValue;
        writeClockField(reg, value);
        return 0;
    }
    return kIllegalAddress;
}

// ---------------------------------------------------------------- settings and loggers

void Model::setIntervals(int normal, int alarm) {
    recordUpTo();
    normal_ = static_cast<std::uint16_t>(normal & 0xFF);
    alarm_ = static_cast<std::uint16_t>(alarm & 0xFF);
}

// The order works both ways: switching off still records the minutes already passed, and switching
// on only moves the mark, so the time spent off is not filled in.
void Model::setAutoRecord(bool on) {
    recordUpTo();
    autoRecord_ = on;
}

// The pointer must not be kept over addLogger or removeLogger, which change the container.
Model::LoggerSim* Model::find(int number) {
    for (LoggerSim& l : loggers_)
        if (l.number == number) return &l;
    return nullptr;
}

const Model::LoggerSim* Model::find(int number) const {
    for (const LoggerSim& l : loggers_)
        if (l.number == number) return &l;
    return nullptr;
}

bool Model::listed(int number) const { return std::find(list_.begin(), list_.end(), number) != list_.end(); }

// Each refusal comes before the first change, so false leaves the model as it was. The number must
// be free and the name must fit once converted to GBK.
bool Model::addLogger(const LoggerConfig& c) {
    if (c.number < 1 || c.number > 999 || find(c.number) ||
        loggers_.size() >= static_cast<std::size_t>(kMaxLoggers))
        return false;
    std::string gbk;
    if (!c.name.empty()) {
        auto g = utf8ToGbk(c.name);
        if (!g || g->size() > static_cast<std::size_t>(maxNameBytes_)) return false;
        gbk = *g;
    }
    // The mark has to be brought up to date before the logger joins, or it would be given minutes
    // from before it existed.
    recordUpTo();
    LoggerSim l;
    l.number = c.number;
    l.probeType = c.probeType;
    l.limits = c.limits;
    l.gen = {c.channel1, c.channel2};
    l.originMs = {simNowMs(), simNowMs()};
    l.present = c.present;
    l.answering = c.answering;
    l.recording = c.recording;
    l.batteryState = c.batteryState;
    l.batteryMv = c.batteryMv;
    l.referenceMv = c.referenceMv;
    loggers_.push_back(std::move(l));
    if (!gbk.empty()) names_[c.number] = gbk;
    if (c.registered && !listed(c.number) && list_.size() < static_cast<std::size_t>(kMaxLoggers))
        list_.push_back(c.number);
    return true;
}

bool Model::removeLogger(int number) {
    auto it = std::find_if(loggers_.begin(), loggers_.end(),
                           [&](const LoggerSim& l) { return l.number == number; });
    if (it == loggers_.end()) return false;
    recordUpTo();
    loggers_.erase(it);
    // Loggers further down move up one place, and with it two input registers: the one at position
    // 2 moves from registers 4 and 5 to 2 and 3.
    list_.erase(std::remove(list_.begin(), list_.end(), number), list_.end());
    return true;
}

bool Model::setGenerator(int number, int channel, const Generator& g) {
    LoggerSim* l = find(number);
    if (!l || channel < 1 || channel > 2) return false;
    recordUpTo();  // minutes already passed keep the old readings
    l->gen[static_cast<std::size_t>(channel - 1)] = g;
    l->originMs[static_cast<std::size_t>(channel - 1)] = simNowMs();
    return true;
}

bool Model::setAnswering(int number, bool on) {
    LoggerSim* l = find(number);
    if (!l) return false;
    l->answering = on;
    return true;
}

bool Model::setPresent(int number, bool on) {
    LoggerSim* l = find(number);
    if (!l) return false;
    l->present = on;
    return true;
}

bool Model::setLimits(int number, const Limits& lim) {
    LoggerSim* l = find(number);
    if (!l) return false;
    recordUpTo();
    l->limits = lim;
    return true;
}

bool Model::setNameGbk(int number, std::string_view gbk) {
    if (number < 1 || number > 999 || gbk.size() > static_cast<std::size_t>(maxNameBytes_)) return false;
    // The length 3 is given because the zero byte is one of those searched for and would otherwise
    // end the literal. A byte search is enough, since neither byte of a two-byte GBK character has
    // these values.
    if (gbk.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos) return false;
    if (gbk.empty())
        names_.erase(number);
    else
        names_[number] = std::string(gbk);
    return true;
}

void Model::setDeviceList(const std::vector<int>& numbers) {
    list_.clear();
    for (int n : numbers)
        if (list_.size() < static_cast<std::size_t>(kMaxLoggers)) list_.push_back(n);
}

std::string Model::nameGbk(int number) const {
    auto it = names_.find(number);
    return it == names_.end() ? std::string() : it->second;
}

std::optional<LoggerState> Model::logger(int number) const {
    const LoggerSim* l = find(number);
    if (!l) return std::nullopt;
    LoggerState s;
    s.number = l->number;
    s.nameGbk = nameGbk(number);
    s.nameUtf8 = gbkToUtf8(s.nameGbk);
    s.probeType = l->probeType;
    s.limits = l->limits;
    auto it = std::find(list_.begin(), list_.end(), number);
    s.registered = it != list_.end();
    s.listPosition = s.registered ? static_cast<int>(it - list_.begin()) : -1;
    s.present = l->present;
    s.answering = l->answering;
    s.recording = l->recording;
    s.batteryState = l->batteryState;
    s.batteryMv = l->batteryMv;
    s.referenceMv = l->referenceMv;
    s.recordingWrites = l->recordingWrites;
    auto v = valuesAt(*l, simNowMs());
    s.tenths1 = v.first;
    s.tenths2 = v.second;
    s.historySize = l->history.size();
    return s;
}

bool Model::setPhone(int slot, std::string_view number) {
    if (slot < 1 || slot > kPhoneSlots || number.size() > 20) return false;
    // Keeps to printable ASCII. Bytes from 0x80 fail either way: they are negative where char is
    // signed and above 0x7E where it is not. An empty number passes and clears the slot.
    for (char c : number)
        if (c < 0x20 || c > 0x7E) return false;
    phones_[static_cast<std::size_t>(slot - 1)] = std::string(number);
    return true;
}

std::string Model::phone(int slot) const {
    if (slot < 1 || slot > kPhoneSlots) return {};
    return phones_[static_cast<std::size_t>(slot - 1)];
}

// ---------------------------------------------------------------- history

bool Model::insertRecord(int number, const DateTime& minute, int tenths1, int tenths2) {
    LoggerSim* l = find(number);
    if (!l) return false;
    recordUpTo();
    DateTime m = minute;
    m.second = 0;
    addToHistory(*l, minuteKey(m), {tenths1, tenths2}, true);
    return true;
}

// Steps on from `from` with no regard to limits or midnight: 10:00 to 10:30 by 10 writes four
// records, replacing those already there. The result counts records written, even if addToHistory
// has dropped some since.
int Model::fillHistory(int number, const DateTime& from, const DateTime& to, int stepMinutes) {
    LoggerSim* l = find(number);
    if (!l || stepMinutes < 1) return 0;
    recordUpTo();
    DateTime f = from, t = to;
    f.second = t.second = 0;
    int added = 0;
    const std::int64_t sim = simNowMs(), host = hostNowSeconds();
    for (std::int64_t m = minuteKey(f), end = minuteKey(t); m <= end; m += stepMinutes) {
        addToHistory(*l, m, valuesAt(*l, simMsOfHostMinute(m, sim, host)), true);
        ++added;
    }
    return added;
}

void Model::clearHistory(int number) {
    // Minutes already passed are recorded first and then cleared with the rest; otherwise they
    // would show up after the clearing.
    recordUpTo();
    if (LoggerSim* l = find(number)) l->history.clear();
}

void Model::clearHistory() {
    recordUpTo();
    for (LoggerSim& l : loggers_) l.history.clear();
}

std::vector<Record> Model::history(int number, const DateTime& from, const DateTime& to) const {
    std::vector<Record> out;
    const LoggerSim* l = find(number);
    if (!l) return out;
    DateTime f = from, t = to;
    f.second = t.second = 0;
    // Both ends are included and seconds are cut off: 10:00:40 to 10:05:10 covers 10:00 as well as
    // 10:05. Nothing is recorded here, so the result reaches only as far as the last recordUpTo.
    for (auto it = l->history.lower_bound(minuteKey(f)); it != l->history.end() && it->first <= minuteKey(t);
         ++it)
        out.push_back(Record{fromMinuteKey(it->first), it->second.first, it->second.second});
    return out;
}

// ---------------------------------------------------------------- observation

HostState Model::state() const {
    HostState s;
    s.address = address_;
    s.edition = edition_;
    s.relay = (relay_ & 0xFF) != 0;
    s.buzzer = buzzer_;
    s.buzzerWrites = buzzerWrites_;
    s.smsEnabled = (smsEnabled_ & 0xFF) != 0;
    s.smsInterval = smsInterval_;
    s.normalInterval = normal_ & 0xFF;
    s.alarmInterval = alarm_ & 0xFF;
    s.autoSearch = (autoSearch_ & 0xFF) != 0;
    s.searchStatus = searching_ ? reg::kSearching : searchStatus_;
    s.searchesStarted = searchesStarted_;
    s.restarts = restarts_;
    s.clock = hostClock();
    s.clockWrites = clockWrites_;
    s.window = window_;
    s.stateWindow = stateWindow_;
    s.phones = phones_;
    s.deviceList = list_;
    return s;
}

// Tells a number outside the register range from one inside it that has no meaning, which reads 0.
std::optional<std::uint16_t> Model::holdingRegister(int reg) const {
    if (reg < 0 || reg > kLastRegister) return std::nullopt;
    return holding(reg);
}

}  // namespace hostsim::detail
