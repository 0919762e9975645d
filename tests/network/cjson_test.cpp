// CJson's key-pattern scanning as a table of answers, the query texts of
// the three requests, the packed line name and the password protection.
#include "network/CJson.h"
#include "network/gprs_line.h"
#include "network/password_protect.h"
#include "network/web_requests.h"

#include "platform/paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

namespace {

using namespace network;

// Level 1 and level 2 quoting as the service nests its strings.
std::string q1(const std::string& s) { return "\\\"" + s + "\\\""; }
// Level 2 is level 1 escaped once more: the backslash and the quote each gain a backslash, so code
// becomes three backslashes and a quote on either side of the word.
std::string q2(const std::string& s) { return "\\\\\\\"" + s + "\\\\\\\""; }

// The body is itself a JSON string, so inner must arrive already quoted with q1; a bare quote in
// it would end the body early.
std::string login(const std::string& inner) {
    return "{\"head\":{\"code\":\"0\"},\"body\":\"{" + inner + "}\"}";
}

// A pattern takes in the closing colon, so a word that merely occurs as a value cannot match. Its
// text equals what q1 or q2 builds plus that colon, which lets the helpers below feed the
// scanners.
TEST(CJson, KeyPatterns) {
    EXPECT_EQ(CJson::keyPattern("userId", 1), "\\\"userId\\\":");
    EXPECT_EQ(CJson::keyPattern("code", 2), "\\\\\\\"code\\\\\\\":");
}

TEST(CJson, LoginAnswers) {
    // A userId of -1 is what the scan reports when it finds none. In the 1024-byte case the 1100
    // filler letters alone push the key out of the searched range, although the line is otherwise
    // well formed.
    struct Case {
        const char* what;
        std::string line;
        long userId;
    } cases[] = {
        {"a user id", login(q1("userId") + ":12," + q1("username") + ":" + q1("张三")), 12},
        {"a quoted user id", login(q1("userId") + ":" + q1("34") + "}"), 34},
        {"no userId key", login(q1("username") + ":" + q1("zhang")), -1},
        {"no body", "{\"head\":{\"code\":\"1\"}," + q1("userId") + ":5}", -1},
        {"userId beyond the first 1024 bytes of the body",
         login(q1("comment") + ":" + q1(std::string(1100, 'x')) + "," + q1("userId") + ":7"), -1},
        {"a plain (unescaped) key does not count", "{\"body\":{\"userId\":9}}", -1},
    };
    for (const Case& c : cases) EXPECT_EQ(scanLoginAnswer(c.line).userId, c.userId) << c.what;
    // Names are compared as UTF-8, the encoding of the literals here, and each must end at its own
    // closing level 1 quote rather than run into the next key.
    LoginAnswer a = scanLoginAnswer(login(q1("userId") + ":12," + q1("username") + ":" + q1("张三") + "," +
                                          q1("companyname") + ":" + q1("冷链公司")));
    EXPECT_EQ(a.userName, "张三") << "UTF-8 names";
    EXPECT_EQ(a.companyName, "冷链公司");
}

// Builds one well-formed device object. The defaults keep everything else valid, so a case that
// passes a long name or address fails for that one reason. Numbers stand unquoted, texts in level
// 2 quotes.
std::string entry(long id, const std::string& code, const std::string& name = "设备",
                  const std::string& address = "1") {
    return "{" + q2("equipmentId") + ":" + std::to_string(id) + "," + q2("equipmentname") + ":" + q2(name) +
           "," + q2("address") + ":" + q2(address) + "," + q2("code") + ":" + q2(code) + "," +
           q2("usestatus") + ":1," + q2("comment") + ":" + q2("") + "," + q2("type") + ":" + q2("TH") + "," +
           q2("hasgps") + ":0}";
}

// The array is a level 1 string inside the body string, which is why the keys of its entries need
// level 2 quoting. Device and detail answers share this wrapping.
std::string list(const std::string& entries) {
    return "{\"head\":{},\"body\":\"{" + q1("list") + ":\\\"[" + entries + "]\\\"}\"}";
}

TEST(CJson, DeviceListAnswers) {
    // Expected ids are listed in answer order. One surplus brace discards even the two intact
    // entries, while an entry with id 0 is dropped alone and its neighbour stays.
    struct Case {
        const char* what;
        std::string line;
        std::vector<long> ids;
    } cases[] = {
        {"two entries", list(entry(501, "GP-1") + "," + entry(502, "GP-2")), {501, 502}},
        {"unequal braces match nothing", list(entry(501, "GP-1") + "," + entry(502, "GP-2") + "{"), {}},
        {"equipmentId 0 does not count", list(entry(0, "GP-1") + "," + entry(502, "GP-2")), {502}},
        {"an address longer than 32 bytes", list(entry(501, "GP-1", "设备", std::string(32, '9'))), {}},
        {"an address of 31 bytes fits", list(entry(501, "GP-1", "设备", std::string(31, '9'))), {501}},
        {"a name too long for 256 bytes", list(entry(501, "GP-1", std::string(300, 'n'))), {}},
        {"a Chinese name of 120 characters (240 GBK bytes) fits",
         list(entry(501, "GP-1",
                    [] {
                        // Each of these characters takes 3 bytes in UTF-8 but 2 in GBK, so the
                        // name is 360 bytes here and 240 once converted. It passes only if the
                        // 256-byte limit is applied to the GBK form.
                        std::string s;
                        for (int i = 0; i < 120; ++i) s += "冷";
                        return s;
                    }())),
         {501}},
        {"no list at all", login(q1("userId") + ":1"), {}},
        {"a missing code",
         list("{" + q2("equipmentId") + ":5," + q2("equipmentname") + ":" + q2("a") + "," + q2("address") +
              ":" + q2("1") + "," + q2("comment") + ":" + q2("") + "," + q2("type") + ":" + q2("t") + "}"),
         {}},
    };
    for (const Case& c : cases) {
        std::vector<long> ids;
        for (const ListEntry& e : scanListAnswer(c.line)) ids.push_back(e.equipmentId);
        EXPECT_EQ(ids, c.ids) << c.what;
    }
    auto entries = scanListAnswer(list(entry(501, "GP-1", "一号冷库")));
    // An assertion that stops the test, since the lines below index the first element.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].equipmentName, "一号冷库");
    EXPECT_EQ(entries[0].code, "GP-1");
}

std::string channel(const std::string& name, const std::string& value, const std::string& time) {
    std::string c = "{" + q2("channelname") + ":" + q2(name) + "," + q2("threshold") + ":" + q2(value) + "," +
                    q2("channelstatus") + ":0," + q2("channletype") + ":" + q2("t") + "," + q2("typevalue") +
                    ":" + q2("℃");
    // An empty time leaves the key out altogether instead of writing an empty value, which is how
    // a channel without a reading time is produced.
    if (!time.empty()) c += "," + q2("time") + ":" + q2(time);
    return c + "}";
}

// Results sit at the position of their channel in the answer. A rejected channel leaves a gap and
// later ones do not move up, so the index still tells which channel a value belongs to.
TEST(CJson, DetailAnswers) {
    std::string line =
        list(channel("温度", "-12.5", "2014-9-17 10:20:05") + "," + channel("湿度", "60.1", "") + "," +
             channel(std::string(40, 'x'), "1", "2014-09-17 10:20:00"));
    DetailAnswer d = scanDetailAnswer(line);
    ASSERT_TRUE(d[0].present);
    EXPECT_DOUBLE_EQ(d[0].value, -12.5);
    EXPECT_EQ(d[0].name, "温度");
    // The month is written as a single digit, so fields must be read by their separators and not
    // at fixed columns. The extra parentheses keep the commas in the braces from splitting the
    // macro's arguments.
    EXPECT_EQ((std::array<int, 6>{d[0].year, d[0].month, d[0].day, d[0].hour, d[0].minute, d[0].second}),
              (std::array<int, 6>{2014, 9, 17, 10, 20, 5}));
    EXPECT_FALSE(d[1].present) << "no time: its place stays empty";
    EXPECT_FALSE(d[2].present) << "a channel name beyond 32 bytes";
    // The answer held only three channels; places beyond them stay empty too.
    EXPECT_FALSE(d[3].present);

    // Values run from 0 to 8, so the eighth place must hold 7. Reading 8 there would mean the
    // ninth channel had overwritten it.
    std::string nine;
    for (int i = 0; i < 9; ++i)
        nine += (i ? "," : "") + channel("c", std::to_string(i), "2014-09-17 10:20:00");
    d = scanDetailAnswer(list(nine));
    EXPECT_TRUE(d[7].present) << "at most 8 channels";
    EXPECT_DOUBLE_EQ(d[7].value, 7.0);
    EXPECT_FALSE(scanDetailAnswer(list(nine + "}"))[0].present) << "unequal braces";
}

// Overflow counts as well: 1e999 exceeds the range of a double and becomes infinity, whereas 1e30
// is large but finite and is kept.
TEST(CJson, DetailValuesThatAreNoNumberLeaveTheChannelEmpty) {
    // strtod reads these as NaN and infinities; kept, they would be a fresh
    // reading that the record table refuses and the cloud upload sends as 0.
    for (const char* value : {"nan", "NAN(1)", "inf", "-Infinity", "1e999"}) {
        SCOPED_TRACE(value);
        DetailAnswer d = scanDetailAnswer(list(channel("温度", value, "2014-09-17 10:20:00") + "," +
                                               channel("湿度", "60.1", "2014-09-17 10:20:00")));
        EXPECT_FALSE(d[0].present);
        EXPECT_TRUE(d[1].present) << "the other channel stays";
    }
    EXPECT_TRUE(scanDetailAnswer(list(channel("温度", "1e30", "2014-09-17 10:20:00")))[0].present);
}

TEST(WebRequests, EveryByteOutsideTheUnreservedSetIsPercentEncoded) {
    // Encoding works byte by byte with uppercase hex digits, so one Chinese character yields three
    // escapes. The case with a leading NUL passes its length explicitly; without it the string
    // would end at once and be empty.
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"AZaz09-._~", "AZaz09-._~"},
        {"a&b=c", "a%26b%3Dc"},
        {"#", "%23"},
        {"100%", "100%25"},
        {"a+b c", "a%2Bb%20c"},
        {"?/:@!$'()*,;[]", "%3F%2F%3A%40%21%24%27%28%29%2A%2C%3B%5B%5D"},
        {"{\"\\}", "%7B%22%5C%7D"},
        {"中文", "%E4%B8%AD%E6%96%87"},
        {std::string("\0\x01\x7F\xFF", 4), "%00%01%7F%FF"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(percentEncoded(c.in), c.out) << c.in;
}

TEST(WebRequests, QueryTextsCarryThePercentEncodedJson) {
    EXPECT_EQ(loginQuery("A01", "zhang", "pw"),
              "/vtas/mobilePhoneHandle?TP=login&eg="
              "%7B%22code%22%3A%22A01%22%2C%22username%22%3A%22zhang%22%2C%22password%22%3A%22pw%22%7D");
    // The caller gives only the code; the userid of 1 is a fixed part of the list request.
    EXPECT_EQ(listQuery("A01"),
              "/vtas/mobilePhoneHandle?TP=mylist&eg=%7B%22code%22%3A%22A01%22%2C%22userid%22%3A%221%22%7D");
    EXPECT_EQ(
        detailQuery("A01", 501),
        "/vtas/mobilePhoneHandle?TP=detail&eg=%7B%22code%22%3A%22A01%22%2C%22equipmentid%22%3A%22501%22%7D");
    // Inside the JSON a quote cannot end its string and a line break becomes
    // an escape; outside it nothing can end the request line or add a
    // parameter.
    EXPECT_EQ(loginQuery("A", "a\"b", "x y\r\n&eg=1#"),
              "/vtas/mobilePhoneHandle?TP=login&eg="
              "%7B%22code%22%3A%22A%22%2C%22username%22%3A%22a%5C%22b%22%2C%22password%22%3A%22x%20y%5Cu000D%"
              "5Cu000A"
              "%26eg%3D1%23%22%7D");
}

// Parts are placed by character count, not bytes, so a code with Chinese characters must not shift
// the user name and password behind it.
TEST(PackedName, PartsAtTheirCharacterPositions) {
    auto packed = packLineName("帐套01", "张三", "secret");
    ASSERT_TRUE(packed);
    PackedName p = unpackLineName(*packed);
    EXPECT_EQ(p.name, "GPRS");
    EXPECT_EQ(p.code, "帐套01");
    EXPECT_EQ(p.userName, "张三");
    EXPECT_EQ(p.password, "secret");
    EXPECT_EQ(packed->substr(0, 4), "GPRS");
    EXPECT_FALSE(packLineName(std::string(33, 'c'), "u", "p")) << "a code longer than its 32 characters";
    // An earlier version's row: the password in plain text after position 80.
    std::string old = "GPRS" + std::string(12, ' ') + "A01" + std::string(29, ' ') + "zhang" +
                      std::string(27, ' ') + "oldpass" + std::string(33, ' ');
    // The row adds up as 4 + 12 = 16 for the name, 3 + 29 = 32 for the code and 5 + 27 = 32 for
    // the user, so the password starts at 80 and fills 7 + 33 = 40 characters.
    EXPECT_EQ(unpackLineName(old).password, "oldpass");
    EXPECT_EQ(unpackLineName(old).code, "A01");
}

// Steps depend on their order: the old key is removed first so that a new one is made, whose file
// mode is then checked, and the key is deleted only at the end because every earlier reveal needs
// it.
TEST(PasswordProtection, ProtectedFormsFitAndOpenOnlyWithTheKey) {
    std::filesystem::create_directories(platform::stationDirectory());
    std::filesystem::remove(passwordKeyPath());
    auto stored = protectPassword("s3cr3t-密码");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(isProtectedPassword(*stored));
    EXPECT_EQ(stored->find("s3cr3t"), std::string::npos) << "not in the clear";
    EXPECT_EQ(revealPassword(*stored), "s3cr3t-密码");
    struct stat st {};
    ASSERT_EQ(::stat(passwordKeyPath().c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Tests both sides of the limit: kMaxPasswordBytes is accepted and still packs into a line
    // name, one byte more is refused.
    auto longest = protectPassword(std::string(kMaxPasswordBytes, 'p'));
    ASSERT_TRUE(longest);
    EXPECT_TRUE(packLineName("code", "user", *longest))
        << "the longest protected form fits its 40 characters";
    EXPECT_EQ(revealPassword(*longest), std::string(kMaxPasswordBytes, 'p'));
    EXPECT_FALSE(protectPassword(std::string(kMaxPasswordBytes + 1, 'p')));
    EXPECT_NE(*protectPassword("same"), *protectPassword("same")) << "a fresh nonce every time";

    EXPECT_EQ(revealPassword("plaintext"), "plaintext") << "an earlier version's plain text";
    // The protected form is indexed at three bytes per character, so 3 * 10 + 2 = 32 is the last
    // byte of the 11th. Flipping its lowest bit still gives a valid UTF-8 character, so the
    // refusal comes from the changed content, not from broken encoding.
    std::string tampered = *stored;
    tampered[3 * 10 + 2] ^= 0x01;  // one bit of the 11th character
    EXPECT_FALSE(revealPassword(tampered));
    std::filesystem::remove(passwordKeyPath());
    EXPECT_FALSE(revealPassword(*stored)) << "another installation's key";
}

}  // namespace
