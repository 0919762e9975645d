// The parts of the simulator that need no pty: record layout, civil time,
// configuration file, request assembly, generators, control protocol syntax.
#include "hostsim/assembler.h"
#include "hostsim/hostsim.h"
#include "hostsim/sim_time.h"
#include "platform/crc16_modbus.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

using namespace hostsim;

namespace {

// ---------------------------------------------------------------- record layout

struct FieldCase {
    // The value in tenths, so 253 stands for 25.3.
    int tenths;
    const char* field;
    int readBack;  // what a receiver parsing the field gets, in tenths
};

class RecordField : public ::testing::TestWithParam<FieldCase> {};

// Checks the formatter and tenthsOnWire() separately, then parses the text to prove that the two
// agree on what is lost.
TEST_P(RecordField, IsFourCharactersAndReadsBackAsDocumented) {
    const FieldCase& c = GetParam();
    std::string f = formatValueField(c.tenths);
    EXPECT_EQ(f, c.field);
    EXPECT_EQ(f.size(), 4u);
    EXPECT_EQ(tenthsOnWire(c.tenths), c.readBack);
    // The way a station reads it: strtod, then tenths.
    double v = std::strtod(f.c_str(), nullptr);
    // Half a unit is added away from zero because the cast cuts towards zero. For "-0.5" that is
    // -5.0 - 0.5 = -5.5, which becomes -5.
    EXPECT_EQ(static_cast<int>(v * 10.0 + (v < 0 ? -0.5 : 0.5)), c.readBack) << f;
}

// Longer values lose what does not fit in four characters: -20.5 becomes "-20." and reads back as
// -200, 3276.7 becomes "3276" and reads back as 32760. The lowest value is not simply cut, as
// "-327" would be wrong by a factor of ten; "-999" is expected instead.
INSTANTIATE_TEST_SUITE_P(Values, RecordField,
                         ::testing::Values(FieldCase{0, "00.0", 0}, FieldCase{5, "00.5", 5},
                                           FieldCase{53, "05.3", 53}, FieldCase{253, "25.3", 253},
                                           FieldCase{999, "99.9", 999}, FieldCase{-5, "-0.5", -5},
                                           FieldCase{-50, "-5.0", -50}, FieldCase{-99, "-9.9", -99},
                                           FieldCase{-100, "-10.", -100}, FieldCase{-205, "-20.", -200},
                                           FieldCase{-999, "-99.", -990}, FieldCase{1000, "100.", 1000},
                                           FieldCase{1234, "123.", 1230}, FieldCase{9999, "999.", 9990},
                                           FieldCase{10000, "1000", 10000}, FieldCase{32767, "3276", 32760},
                                           FieldCase{-1000, "-100", -1000},
                                           FieldCase{-32768, "-999", -9990}));

TEST(RecordLayout, EveryReadingFrom_99_9To999_9GivesA28ByteRecordThatParsesBack) {
    const DateTime t{2014, 9, 17, 10, 25, 0};
    for (int a = -999; a <= 9999; a += 7) {
        // The second channel runs against the first: at a = -999 it is 9999, and at the last step,
        // a = 9998, it is -998. Both fields so pass through short, negative and cut values.
        Record r{t, a, 9999 - (a + 999)};
        std::string s = formatRecord(r);
        // 28 is 16 for date and time, a comma, 4, a comma, 4 and the line end of 2.
        ASSERT_EQ(s.size(), kRecordSize) << s;
        ASSERT_EQ(s.substr(0, 17), "2014-09-17 10:25,");
        ASSERT_EQ(s.substr(26), "\r\n");
        auto back = parseRecords(s);
        ASSERT_EQ(back.size(), 1u) << s;
        // The record holds no seconds, so the round trip is exact because t has 0 there.
        EXPECT_EQ(back[0].time, t);
        EXPECT_EQ(back[0].tenths1, tenthsOnWire(r.tenths1)) << s;
        EXPECT_EQ(back[0].tenths2, tenthsOnWire(r.tenths2)) << s;
    }
}

TEST(RecordLayout, ParseStopsAtTheFirstMalformedRecord) {
    std::string good =
        formatRecord({{2014, 9, 17, 10, 0, 0}, 1, 2}) + formatRecord({{2014, 9, 17, 10, 5, 0}, 3, 4});
    EXPECT_EQ(parseRecords(good).size(), 2u);
    EXPECT_EQ(parseRecords(good + "2014-09-17 10:10,xx,1\r\n").size(), 2u);
    // 40 characters are one record of 28 and 12 of the next. The complete one is kept and the rest
    // is ignored.
    EXPECT_EQ(parseRecords(good.substr(0, 40)).size(), 1u);
}

// ---------------------------------------------------------------- time

TEST(CivilTime, CarriesOverAndRoundTrips) {
    // February 2014 has 28 days, so day 31 is three days past its end: 3 March.
    EXPECT_EQ(normalized({2014, 2, 31, 0, 0, 0}), (DateTime{2014, 3, 3, 0, 0, 0}));
    EXPECT_EQ(normalized({2014, 13, 1, 0, 0, 0}), (DateTime{2015, 1, 1, 0, 0, 0}));
    // 61 seconds carry through minute, hour and day, and reach 29 February because 2016 is a leap
    // year.
    EXPECT_EQ(normalized({2016, 2, 28, 23, 59, 61}), (DateTime{2016, 2, 29, 0, 0, 1}));
    EXPECT_EQ(detail::civilSeconds({1970, 1, 1, 0, 0, 0}), 0);
    EXPECT_EQ(detail::civilSeconds({2014, 9, 17, 2, 25, 0}), 1410920700);
    // -86401 lies before 1970 and not on a day boundary, so it catches division that rounds
    // towards zero. 4102444799 is the last second of 2099 and does not fit in 32 bits.
    for (std::int64_t s : {0LL, 1410920700LL, -86401LL, 4102444799LL})
        EXPECT_EQ(detail::civilSeconds(detail::fromCivilSeconds(s)), s);
}

TEST(CivilTime, ParsesTheForms) {
    EXPECT_EQ(parseDateTime("2014-09-17 10:25"), (DateTime{2014, 9, 17, 10, 25, 0}));
    EXPECT_EQ(parseDateTime("2014-09-17,10:25:07"), (DateTime{2014, 9, 17, 10, 25, 7}));
    // Unlike normalized(), the parser rejects dates that don't exist instead of carrying them
    // over. It also wants the time to be present and nothing to follow it.
    for (const char* bad : {"", "2014-09-17", "2014-02-30 10:00", "2014-09-17 24:00", "2014-09-17 10:60",
                            "2014-09-17 10:25:00x", "2014/09/17 10:25", "2014-09-17 -1:25"})
        EXPECT_FALSE(parseDateTime(bad)) << bad;
}

TEST(CivilTime, LocalConversionRoundTrips) {
    std::time_t t = 1410920700;
    // The instant is compared with itself after the trip to local time and back, so no particular
    // time zone is expected.
    EXPECT_EQ(fromDateTime(toDateTime(t)), t);
}

// ---------------------------------------------------------------- generators

TEST(Generators, ProduceTheirShapes) {
    // -204.6 tenths are rounded to the nearest value, -205, not cut to -204.
    EXPECT_EQ(Generator::constant(-20.46).tenthsAt(100), -205);
    EXPECT_EQ(Generator::missing().tenthsAt(0), kMissingTenths);
    // Mean 20, amplitude 5, period 400 seconds: the peak of 25.0 comes after a quarter of the
    // period, the low of 15.0 after three quarters.
    Generator s = Generator::sine(20.0, 5.0, 400.0);
    EXPECT_EQ(s.tenthsAt(0), 200);
    EXPECT_EQ(s.tenthsAt(100), 250);
    EXPECT_EQ(s.tenthsAt(300), 150);
    // The arguments are base, raised value, start and duration. The raised value holds from 60 up
    // to but not including 180. A duration of 0 means that it never falls back.
    Generator st = Generator::step(25.0, 45.0, 60, 120);
    EXPECT_EQ(st.tenthsAt(59.9), 250);
    EXPECT_EQ(st.tenthsAt(60), 450);
    EXPECT_EQ(st.tenthsAt(179.9), 450);
    EXPECT_EQ(st.tenthsAt(180), 250);
    EXPECT_EQ(Generator::step(1, 2, 10, 0).tenthsAt(1e6), 20) << "no end";
    EXPECT_EQ(Generator::constant(1e9).tenthsAt(0), 32767) << "kept in 16 bits";
}

// ---------------------------------------------------------------- configuration

TEST(Config, ReadsHostAndLoggers) {
    // Settings ahead of the first heading belong to the host, those after a heading to that
    // logger.
    const char* text = R"(# line 1
address = 7
edition = 2.1.0.9
normal_interval = 10
alarm_interval = 2
sms_interval = 45
sms_enabled = on
phone3 = 13800138000
search_time_ms = 250
port = 4

[logger 12]
name = 冷库一号
probe = 1
enable1 = 1
limits1 = -25.0 -15.5
channel1 = sine -20 2 3600
channel2 = missing
present = 0

[logger 3]
channel1 = step 25 45 60 120
registered = 0
)";
    HostConfig c;
    std::string error;
    ASSERT_TRUE(parseConfig(text, c, &error)) << error;
    EXPECT_EQ(c.address, 7);
    EXPECT_EQ(c.edition, (std::array<std::uint8_t, 4>{2, 1, 0, 9}));
    EXPECT_EQ(c.normalInterval, 10);
    EXPECT_EQ(c.alarmInterval, 2);
    EXPECT_EQ(c.smsInterval, 45);
    EXPECT_TRUE(c.smsEnabled);
    // Phone numbers count from 1 in the file and from 0 in the array.
    EXPECT_EQ(c.phones[2], "13800138000");
    EXPECT_EQ(c.timing.searchTime.count(), 250);
    // Must stop the test on a wrong count, since both elements are accessed by index below. The
    // loggers keep the order of the file: 12 comes before 3.
    ASSERT_EQ(c.loggers.size(), 2u);
    const LoggerConfig& a = c.loggers[0];
    EXPECT_EQ(a.number, 12);
    EXPECT_EQ(a.name, "冷库一号");
    EXPECT_EQ(a.probeType, 1);
    EXPECT_TRUE(a.limits.enable1);
    // Not mentioned in the text, so it has to keep its default.
    EXPECT_FALSE(a.limits.enable2);
    // Limits are written in degrees and stored in tenths: -25.0 becomes -250.
    EXPECT_EQ(a.limits.lower1, -250);
    EXPECT_EQ(a.limits.upper1, -155);
    EXPECT_EQ(a.channel1.kind, Generator::Kind::Sine);
    EXPECT_EQ(a.channel2.kind, Generator::Kind::Missing);
    EXPECT_FALSE(a.present);
    EXPECT_EQ(c.loggers[1].channel1.kind, Generator::Kind::Step);
    EXPECT_FALSE(c.loggers[1].registered);
}

struct BadConfig {
    const char* text;
    // The expected start of the error message. Lines count from 1.
    const char* line;
};

class ConfigErrors : public ::testing::TestWithParam<BadConfig> {};

// The address is set to 9 beforehand to detect partial results. In the case with the unknown key
// the first line is valid, yet its address 1 must not reach the caller.
TEST_P(ConfigErrors, NameTheLineAndLeaveTheConfigUntouched) {
    HostConfig c;
    c.address = 9;
    std::string error;
    EXPECT_FALSE(parseConfig(GetParam().text, c, &error));
    // rfind with position 0 looks at the start of the text alone, so this is a "starts with" test.
    EXPECT_EQ(error.rfind(GetParam().line, 0), 0u) << error;
    EXPECT_EQ(c.address, 9);
}

// Covers values out of range, an unknown key, a logger defined twice, too few numbers, a name that
// is not valid UTF-8, and broken syntax.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfigErrors,
    ::testing::Values(BadConfig{"address = 0\n", "line 1:"}, BadConfig{"address = 1\nbogus = 2\n", "line 2:"},
                      BadConfig{"[logger 0]\n", "line 1:"}, BadConfig{"[logger 1]\n[logger 1]\n", "line 2:"},
                      BadConfig{"[logger 1]\nchannel1 = sine 1 2\n", "line 2:"},
                      BadConfig{"[logger 1]\nlimits1 = 5\n", "line 2:"},
                      BadConfig{"[logger 1]\nname = \xff\xfe\n", "line 2:"},
                      BadConfig{"edition = 1.2.3\n", "line 1:"}, BadConfig{"phone11 = 1\n", "line 1:"},
                      BadConfig{"address 1\n", "line 1:"}, BadConfig{"[logger 1\n", "line 1:"}));

TEST(Config, TheDemoConfigurationLoads) {
    HostConfig c;
    std::string error;
    // TORLAX_SOURCE_DIR must be set in the environment for the demo file to be found.
    std::string path = std::string(std::getenv("TORLAX_SOURCE_DIR")) + "/tools/hostsim/demo-line1.conf";
    ASSERT_TRUE(loadConfigFile(path, c, &error)) << error;
    EXPECT_EQ(c.address, 1);
    EXPECT_GE(c.loggers.size(), 4u);
    EXPECT_LE(c.loggers.size(), 5u);
}

// ---------------------------------------------------------------- request assembly

std::string frame(std::uint8_t addr, std::uint8_t fn, std::uint16_t a, std::uint16_t b) {
    // The two words go high byte first, but the CRC low byte first. frame(1, 3, 31, 1) starts with
    // 01 03 00 1F 00 01.
    std::uint8_t f[8] = {
        addr, fn, std::uint8_t(a >> 8), std::uint8_t(a), std::uint8_t(b >> 8), std::uint8_t(b), 0, 0};
    std::uint16_t crc = platform::crc16Modbus(f, 6);
    f[6] = std::uint8_t(crc & 0xFF);
    f[7] = std::uint8_t(crc >> 8);
    return std::string(reinterpret_cast<char*>(f), 8);
}

struct AssemblyCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> expected;  // requests in order
    // The number of bytes that must be thrown away without becoming part of a request.
    std::size_t garbage;
};

class Assembly : public ::testing::TestWithParam<AssemblyCase> {};

// The pieces share one time stamp, so no timeout can fall between them and the result depends on
// the bytes alone.
TEST_P(Assembly, FindsTheRequests) {
    detail::Assembler a;
    auto t = detail::Assembler::Clock::now();
    for (const std::string& p : GetParam().pieces) a.feed(p.data(), p.size(), t);
    // Half a second of patience is long over at t + 1 s, so an unfinished rest is dropped and
    // counted as garbage. The lone partial needs this to end with 5 garbage bytes and nothing
    // pending.
    a.expire(t + std::chrono::seconds(1), std::chrono::milliseconds(500));
    auto got = a.take();
    std::vector<std::string> bytes;
    for (auto& r : got) bytes.push_back(r.bytes);
    EXPECT_EQ(bytes, GetParam().expected);
    EXPECT_EQ(a.garbageBytes(), GetParam().garbage);
    EXPECT_FALSE(a.hasPending());
}

const std::string kRead = frame(1, 3, 31, 1);
const std::string kWrite = frame(0x67, 6, 21, 1);  // the address is the letter 'g'
const std::string kDelete = std::string("setphone:1,3,") + std::string(11, '\0') + "\r\n";

// The garbage counts follow from the input: a frame with a wrong CRC costs its 8 bytes, "hello"
// with its line end 7, and the unfinished "getname:1" 9. In each of these the valid request behind
// must still be found.
INSTANTIATE_TEST_SUITE_P(
    Cases, Assembly,
    ::testing::Values(
        AssemblyCase{"whole", {kRead}, {kRead}, 0},
        AssemblyCase{"bytewise", {kRead.substr(0, 1), kRead.substr(1, 3), kRead.substr(4)}, {kRead}, 0},
        AssemblyCase{"garbage_first", {std::string("\x55\x00\x7f", 3) + kRead}, {kRead}, 3},
        AssemblyCase{"two_in_one", {kRead + kWrite}, {kRead, kWrite}, 0},
        AssemblyCase{"letter_address", {kWrite.substr(0, 1), kWrite.substr(1)}, {kWrite}, 0},
        AssemblyCase{"bad_crc_then_good", {kRead.substr(0, 7) + std::string(1, '\0') + kRead}, {kRead}, 8},
        AssemblyCase{"text_in_pieces", {"getn", "ame:1", "\r", "\n"}, {"getname:1\r\n"}, 0},
        AssemblyCase{"delete_phone_zero_bytes", {kDelete}, {kDelete}, 0},
        AssemblyCase{"text_then_binary", {"getphone:1\r\n" + kRead}, {"getphone:1\r\n", kRead}, 0},
        AssemblyCase{"unknown_word", {"hello\r\n" + kRead}, {kRead}, 7},
        AssemblyCase{"unfinished_text_then_binary", {"getname:1" + kRead}, {kRead}, 9},
        AssemblyCase{"lone_partial", {kRead.substr(0, 5)}, {}, 5}),
    [](const auto& info) { return std::string(info.param.name); });

// Feeds 5012 characters without a line end, then a valid request at the same time stamp. As
// expire() is not called, the text must be given up for its length or for what follows it, not for
// its age.
TEST(Assembly, OverlongTextIsDroppedWithoutGrowingTheBuffer) {
    detail::Assembler a;
    auto t = detail::Assembler::Clock::now();
    std::string junk = "setname:1,2," + std::string(5000, 'x');
    a.feed(junk.data(), junk.size(), t);
    a.feed(kRead.data(), kRead.size(), t);
    auto got = a.take();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].bytes, kRead);
    EXPECT_TRUE(got[0].binary);
}

}  // namespace
