/*
 * Checks the conversion between UTF-8 and GBK in both directions: utf8ToGbk and gbkToUtf8 give an
 * empty optional for malformed input, while toGbk and fromGbk still give a string, with a
 * substitute in the bad place.
 */
#include "platform/gbk.h"

#include <gtest/gtest.h>

namespace {

TEST(Gbk, RoundTripsChineseAndAscii) {
    for (const char* text : {"", "abc 123", "温度", "一号冷库-A区", "湿度%RH", "℃"}) {
        auto gbk = platform::utf8ToGbk(text);
        ASSERT_TRUE(gbk.has_value()) << text;
        auto back = platform::gbkToUtf8(*gbk);
        ASSERT_TRUE(back.has_value()) << text;
        EXPECT_EQ(*back, text);
    }
}

TEST(Gbk, KnownBytes) {
    EXPECT_EQ(platform::toGbk("温度"), "\xCE\xC2\xB6\xC8");
    EXPECT_EQ(platform::fromGbk("\xCE\xC2\xB6\xC8"), "温度");
}

TEST(Gbk, LengthCountsGbkBytes) {
    struct Case {
        const char* text;
        std::size_t bytes;
    };
    // The last case is one ASCII byte and two characters of two bytes: 1 + 2 * 2 = 5.
    for (const Case& c : {Case{"", 0}, Case{"abc", 3}, Case{"温度", 4}, Case{"1号库", 5}})
        EXPECT_EQ(platform::gbkLength(c.text), c.bytes) << c.text;
}

TEST(Gbk, BadInputIsReportedOrReplaced) {
    EXPECT_FALSE(platform::utf8ToGbk("\xFF\xFE").has_value());
    EXPECT_FALSE(platform::gbkToUtf8("\x81").has_value()) << "a lone lead byte is not GBK";
    // Characters outside GBK become '?' rather than vanishing.
    EXPECT_EQ(platform::toGbk("a\xF0\x9F\x98\x80"
                              "b"),
              "a?b");
    // EF BF BD is U+FFFD in UTF-8; it takes the place of a lead byte with no second byte after it.
    EXPECT_EQ(platform::fromGbk("a\x81"), "a\xEF\xBF\xBD");
}

}  // namespace
