// The binary commands against an independent Modbus RTU implementation:
// libmodbus's RTU server with a register map, read and written through the
// library's exports.
#include "loggerbus.h"

#include "failure.h"
#include "loggerbus/failure_print.h"
#include "loggerbus/modbus_server.h"
#include "loggerbus/scripted_line.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using loggerbus::Failure;
using loggerbus::lastFailure;

namespace {

// Each test calls one export on the shared port and compares its result with the server's register
// map, which the helpers below reach directly and not over the bus. The global environment builds
// the server, starts the reader and opens the port once; all tests share them through g_server.
// The map keeps its contents from test to test, so a test first puts in place the registers whose
// values it expects to read. Write tests go the other way: export first, then a look into the map.
constexpr int kPort = 8;
// The server answers at this address only; kAddress + 1 serves below as an address that nobody
// answers.
constexpr int kAddress = 7;

// Owned by ModbusEnvironment: set in SetUp and deleted in TearDown, so it may be used only while
// tests run.
bustest::ModbusServer* g_server = nullptr;

class ModbusEnvironment : public ::testing::Environment {
public:
    // The order matters: the server first, then the reader, then the port. A failed ASSERT leaves
    // SetUp at once and gtest skips the tests, but it still calls TearDown, where deleting a null
    // g_server does nothing.
    void SetUp() override {
        const char* work = std::getenv("TORLAX_TEST_WORK");
        // This must come before std::string(work), which is undefined for a null pointer.
        ASSERT_NE(work, nullptr);
        g_server = new bustest::ModbusServer(platform::portDirectory(), kPort, std::string(work) + "/modbus",
                                             kAddress);
        ASSERT_TRUE(g_server->ok()) << g_server->error();
        StartThread();
        ASSERT_EQ(W_OpenCom(kPort), 1);
    }
    void TearDown() override {
        // The port is closed and the reader ended before the server at the far end goes away.
        W_CloseCom(kPort);
        EndThread();
        delete g_server;
    }
};
// The variable exists only to run the registration before main; gtest takes ownership of the
// environment and deletes it.
const auto* g_env = ::testing::AddGlobalTestEnvironment(new ModbusEnvironment);

// The register is read without a bus exchange, so a mistake in the library's own reads cannot hide
// a wrong write. The index is not range-checked.
std::uint16_t holding(int reg) {
    std::uint16_t v = 0;
    g_server->withMap([&](modbus_mapping_t& m) { v = m.tab_registers[reg]; });
    return v;
}

void setHolding(int reg, std::uint16_t v) {
    g_server->withMap([&](modbus_mapping_t& m) { m.tab_registers[reg] = v; });
}

}  // namespace

TEST(Modbus, RegisterWritesLandInTheMap) {
    struct Case {
        const char* name;
        std::function<int()> call;
        int reg;
        std::uint16_t expected;
    };
    // Low-byte cases carry a high byte that must vanish: 0x1207 lands as 7 and 0x102 as 2. The SMS
    // interval keeps all 16 bits, so 300, which does not fit in one byte, arrives whole.
    const Case cases[] = {
        {"host address, low byte", [] { return SetHostAddr(kPort, kAddress, 0x1207); }, 0, 0x0007},
        {"normal interval", [] { return SetInterNor(kPort, kAddress, 10); }, 31, 10},
        {"alarm interval, low byte", [] { return SetInterAlarm(kPort, kAddress, 0x102); }, 32, 2},
        {"relay on", [] { return SetRelay(kPort, kAddress, 1); }, 21, 1},
        {"SMS enabled", [] { return SetGMSEnable(kPort, kAddress, 1); }, 29, 1},
        {"SMS interval, 16 bits", [] { return SetGMSInter(kPort, kAddress, 300); }, 28, 300},
        {"auto search", [] { return SetEnableAutoSearch(kPort, kAddress, 1); }, 119, 1},
        {"restart", [] { return RestartDevice(kPort, kAddress); }, 8, 0x55},
        {"start search", [] { return StartSearchDevice(kPort, kAddress); }, 120, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.call(), 1) << c.name;
        // Needed besides the result, because RestartDevice returns 1 even when nothing answers;
        // only the failure reason shows that the write was confirmed.
        EXPECT_EQ(lastFailure(), Failure::None) << c.name;
        EXPECT_EQ(holding(c.reg), c.expected) << c.name;
    }
}

TEST(Modbus, RegisterReadsGiveTheInterfaceCodes) {
    struct Case {
        const char* name;
        int reg;
        std::uint16_t value;
        std::function<int()> call;
        int expected;
    };
    // On/off queries give 2 for on and 1 for off, which keeps 0 for failure; a raw 5 also counts
    // as on. A zero SMS interval or device count comes back as 255, but a zero normal interval
    // stays 0, so there only lastFailure tells it from a failure. Device position p is register
    // 122 + p: position 1 reads register 123.
    const Case cases[] = {
        {"normal interval", 31, 15, [] { return GetInterNor(kPort, kAddress); }, 15},
        {"normal interval zero", 31, 0, [] { return GetInterNor(kPort, kAddress); }, 0},
        {"alarm interval, low byte", 32, 0x0203, [] { return GetInterAlarm(kPort, kAddress); }, 3},
        {"relay on", 21, 1, [] { return GetRelay(kPort, kAddress); }, 2},
        {"relay off", 21, 0, [] { return GetRelay(kPort, kAddress); }, 1},
        {"SMS on", 29, 5, [] { return GetGMSEnable(kPort, kAddress); }, 2},
        {"SMS off", 29, 0, [] { return GetGMSEnable(kPort, kAddress); }, 1},
        {"SMS interval", 28, 600, [] { return GetGMSInter(kPort, kAddress); }, 600},
        {"SMS interval zero", 28, 0, [] { return GetGMSInter(kPort, kAddress); }, 255},
        {"auto search on", 119, 1, [] { return GetEnableAutoSearch(kPort, kAddress); }, 2},
        {"auto search off", 119, 0, [] { return GetEnableAutoSearch(kPort, kAddress); }, 1},
        {"searching", 120, 1, [] { return RequireRearchStatus(kPort, kAddress); }, 1},
        {"search done", 120, 2, [] { return RequireRearchStatus(kPort, kAddress); }, 2},
        {"search raw 0 reads as done", 120, 0, [] { return RequireRearchStatus(kPort, kAddress); }, 2},
        {"device count", 121, 3, [] { return GetDeviceNum(kPort, kAddress); }, 3},
        {"no devices", 121, 0, [] { return GetDeviceNum(kPort, kAddress); }, 255},
        {"device at position 1", 123, 45, [] { return GetDeviceAddr(kPort, kAddress, 1); }, 45},
    };
    for (const auto& c : cases) {
        // Set right before the call, since several cases share one register and each needs its own
        // value.
        setHolding(c.reg, c.value);
        EXPECT_EQ(c.call(), c.expected) << c.name;
    }
}

TEST(Modbus, StopSearchWritesZeroAndNeedsFinished) {
    // Starting from 1 proves that the 0 found afterwards was written by the call.
    setHolding(120, 1);
    EXPECT_EQ(StopSearchDevice(kPort, kAddress), 1);  // the map now reads 0: finished
    EXPECT_EQ(holding(120), 0);
}

TEST(Modbus, EditionClockAndDeviceList) {
    // Each register gives its high byte first, so 0x0102 and 0x0304 become the bytes 1, 2, 3, 4.
    setHolding(6, 0x0102);
    setHolding(7, 0x0304);
    unsigned char edition[LOGGERBUS_EDITION_SIZE] = {};
    ASSERT_EQ(GetEdition(kPort, kAddress, edition), 1);
    EXPECT_EQ(std::memcmp(edition, "\x01\x02\x03\x04", 4), 0);

    const std::uint16_t clock[] = {2014, 9, 5, 8, 7, 6};
    // Registers 99 to 104 hold year, month, day, hour, minute and second, one number each; the
    // text pads them with zeros, so 9 becomes "09".
    for (int i = 0; i < 6; ++i) setHolding(99 + i, clock[i]);
    char text[LOGGERBUS_CLOCK_TEXT_SIZE] = {};
    ASSERT_EQ(GetClock(kPort, kAddress, text), 1);
    EXPECT_STREQ(text, "2014-09-05 08:07:06");

    ASSERT_EQ(SetClock(kPort, kAddress, 2021, 12, 31, 23, 59, 58), 1);
    // Every field differs from the clock set up above, so a write that was left out would show.
    const std::uint16_t written[] = {2021, 12, 31, 23, 59, 58};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(holding(99 + i), written[i]) << i;

    // Register 121 holds the count and the entries follow from 122.
    setHolding(121, 3);
    setHolding(122, 5);
    setHolding(123, 0x0109);  // only the low byte is the number
    setHolding(124, 200);
    unsigned char list[LOGGERBUS_DEVICE_LIST_SIZE] = {};
    ASSERT_EQ(GetDeviceList(kPort, kAddress, list), 3);
    EXPECT_EQ(list[0], 5);
    EXPECT_EQ(list[1], 9);
    EXPECT_EQ(list[2], 200);
    EXPECT_EQ(list[3], 0);
    // An empty list gives 255, the same code as GetDeviceNum, and not 0, which means failure.
    setHolding(121, 0);
    EXPECT_EQ(GetDeviceList(kPort, kAddress, list), 255);
}

TEST(Modbus, CurrentValuesAndBuzzer) {
    // Logger k has input registers 2k and 2k + 1, so logger 2 uses 4 and 5. Values are signed
    // tenths: 253 is 25.3, and -200, stored as 65336, must come back as -20.0.
    g_server->withMap([](modbus_mapping_t& m) {
        m.tab_input_registers[4] = 253;
        m.tab_input_registers[5] = static_cast<std::uint16_t>(-200);
    });
    float v[2] = {};
    // The 9 is the length of the answer in bytes: address, function, byte count, four data bytes
    // and two CRC bytes.
    ASSERT_EQ(GetCurrentValue(kPort, kAddress, 2, v), 9);
    EXPECT_FLOAT_EQ(v[0], 25.3f);
    EXPECT_FLOAT_EQ(v[1], -20.0f);

    // Only the low byte decides: 256 has a zero low byte and switches the coil off, while 2
    // switches it on as 1 does.
    for (int on : {1, 0, 256, 2}) {
        ASSERT_EQ(SetAlarmring(kPort, kAddress, on), 1) << on;
        // Neither 0 nor 1, so the check cannot pass on the starting value.
        std::uint8_t coil = 0xEE;
        g_server->withMap([&](modbus_mapping_t& m) { coil = m.tab_bits[0]; });
        EXPECT_EQ(coil, (on & 0xFF) != 0 ? 1 : 0) << on;
    }
}

TEST(Modbus, ParameterWindow) {
    // Enables: only the low byte of each argument counts (256 is off).
    ASSERT_EQ(SetAlarm(kPort, kAddress, 17, 256, 350, -200, 1, 800, 200), 1);
    EXPECT_EQ(holding(11), 17);
    // The first enable sits in the high byte and the second in the low byte: 256 counts as 0 and 1
    // as 1, giving 0x0001.
    EXPECT_EQ(holding(12), 0x0001);
    EXPECT_EQ(holding(13), 350);
    EXPECT_EQ(holding(14), static_cast<std::uint16_t>(-200));
    EXPECT_EQ(holding(15), 800);
    EXPECT_EQ(holding(16), 200);
    EXPECT_EQ(holding(17), 2);

    // Swaps the two enables, so the read below must fetch them anew. Registers 13 to 16 are not
    // touched, so the limits expected for logger 18 are those written for 17.
    setHolding(12, 0x0100);
    // The nines are neither on nor off, so both entries must really be written.
    unsigned char enables[LOGGERBUS_ALARM_ENABLE_COUNT] = {9, 9};
    int limits[LOGGERBUS_ALARM_LIMIT_COUNT] = {};
    ASSERT_EQ(GetAlarm(kPort, kAddress, 18, enables, limits), 5);
    EXPECT_EQ(holding(11), 18);
    EXPECT_EQ(enables[0], 1);
    EXPECT_EQ(enables[1], 0);
    EXPECT_EQ(limits[0], 350);
    EXPECT_EQ(limits[1], -200);
    EXPECT_EQ(limits[2], 800);
    EXPECT_EQ(limits[3], 200);
}

TEST(Modbus, ExceptionAnswersAndOtherAddresses) {
    // Beyond the map libmodbus answers with an exception (illegal address):
    // a valid five-byte frame. It fails the nine-byte rule of the input pair...
    float v[2] = {};
    // The logger number is doubled into a register address, which puts this read past the end of
    // the map.
    EXPECT_EQ(GetCurrentValue(kPort, kAddress, bustest::ModbusServer::kRegisters, v), 0);
    EXPECT_EQ(lastFailure(), Failure::WrongLength);
    // ...but passes a register read, which then reads its CRC bytes.
    const bustest::Bytes exception = bustest::withCrc({kAddress, 0x83, 0x02});
    // Position 400 means register 522. A one-register answer has its low byte at position 4, and
    // in the five-byte exception that position holds the second CRC byte.
    EXPECT_EQ(GetDeviceAddr(kPort, kAddress, 400), exception[4]);
    EXPECT_EQ(lastFailure(), Failure::None);
    // Another address gets no answer at all.
    EXPECT_EQ(GetInterNor(kPort, kAddress + 1), 0);
    EXPECT_EQ(lastFailure(), Failure::Timeout);
    EXPECT_EQ(SetRelay(kPort, kAddress + 1, 1), 0);
    EXPECT_EQ(lastFailure(), Failure::Timeout);
}
