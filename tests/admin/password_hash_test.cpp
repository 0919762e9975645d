/*
 * Checks the stored form of a password, a text made of a scheme mark, a cost, a salt and a digest
 * separated by dollar signs, by hashing passwords and then taking the texts apart or damaging
 * them. Hashing and verifying are tested as a pair, since the random salt rules out comparing with
 * a fixed text. The format check is tested next to them: a text it rejects must not verify either.
 * The fixed positions used in the tests depend on how many digits the cost has.
 */
#include "admin/password_hash.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

using users::hashPassword;
using users::isPasswordHash;
using users::verifyPassword;

// A cheap cost keeps the loops fast; the default cost is checked once.
constexpr int kCheap = 1;

TEST(PasswordHash, DefaultFormFitsTheColumnAndVerifies) {
    const std::string text = hashPassword("Admin-2024");
    EXPECT_LE(text.size(), users::kPasswordColumnWidth);
    // The sum is 3 for "p5$", 4 for "200$", 16 for the salt, 1 for the separator and 16 for the
    // digest. The salt therefore starts at 7 and the digest at 24.
    ASSERT_EQ(text.size(), 40u) << text;
    EXPECT_EQ(text.substr(0, 7), "p5$200$");
    EXPECT_EQ(text[23], '$');
    for (std::size_t i : {std::size_t{7}, std::size_t{24}}) {
        for (char c : text.substr(i, 16))
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/') << text;
    }
    EXPECT_TRUE(verifyPassword("Admin-2024", text));
    EXPECT_FALSE(verifyPassword("admin-2024", text));
}

TEST(PasswordHash, SaltedTextsDifferAndBothVerify) {
    const std::string a = hashPassword("same", kCheap), b = hashPassword("same", kCheap);
    EXPECT_NE(a, b);
    // At cost 1 the prefix "p5$1$" has 5 characters, so the salt starts at 5 here and not at 7.
    EXPECT_NE(a.substr(5, 16), b.substr(5, 16)) << "salts should differ";
    EXPECT_TRUE(verifyPassword("same", a));
    EXPECT_TRUE(verifyPassword("same", b));
}

TEST(PasswordHash, OnlyTheExactPasswordMatches) {
    const std::string text = hashPassword("Geheim密码", kCheap);
    for (const char* other : {"geheim密码", "GEHEIM密码", "Geheim", "Geheim密码 ", "", "Geheim密"}) {
        EXPECT_FALSE(verifyPassword(other, text)) << other;
    }
    EXPECT_TRUE(verifyPassword("Geheim密码", text));
}

TEST(PasswordHash, EmptyAndLongPasswordsHash) {
    const std::string longPassword(500, 'x');
    for (const std::string& p : {std::string(), longPassword}) {
        const std::string text = hashPassword(p, kCheap);
        EXPECT_LE(text.size(), users::kPasswordColumnWidth);
        EXPECT_TRUE(verifyPassword(p, text));
    }
    // One more letter after 500 must still count, so long input may not be cut before hashing.
    EXPECT_FALSE(verifyPassword(longPassword + "x", hashPassword(longPassword, kCheap)));
}

TEST(PasswordHash, LargestCostStillFits) {
    // Formed by hand: hashing at 9999 thousand rounds would take minutes.
    const std::string text = "p5$9999$AAAAAAAAAAAAAAAA$AAAAAAAAAAAAAAAA";
    // A four-digit cost adds one character to the default form: 8 + 16 + 1 + 16 = 41, exactly the
    // column's width.
    EXPECT_EQ(text.size(), users::kPasswordColumnWidth);
    EXPECT_TRUE(isPasswordHash(text));
}

TEST(PasswordHash, ClearTextAndMalformedStoredTextsNeverMatch) {
    const std::string good = hashPassword("pw", kCheap);
    ASSERT_TRUE(isPasswordHash(good));
    const std::string salt = good.substr(5, 16), digest = good.substr(22, 16);
    // Putting the parts together again proves the offsets, so that each malformed text below fails
    // for its own defect and not because of a wrong cut.
    ASSERT_EQ("p5$1$" + salt + "$" + digest, good);
    ASSERT_EQ(good.substr(0, 4), "p5$1");
    const std::string cases[] = {
        "pw",                                               // a password stored in the clear
        "",                                                 //
        "p6$1$" + salt + "$" + digest,                      // unknown scheme
        "p5$0$" + salt + "$" + digest,                      // no iterations
        "p5$01$" + salt + "$" + digest,                     // leading zero
        "p5$10000$" + salt + "$" + digest,                  // beyond the largest cost
        "p5$-1$" + salt + "$" + digest,                     //
        "p5$$" + salt + "$" + digest,                       //
        "p5$1$" + salt.substr(1) + "$" + digest,            // short salt
        "p5$1$" + salt + "$" + digest.substr(1),            // short digest
        "p5$1$" + salt + "$" + digest + "A",                // long digest
        "p5$1$" + salt + digest,                            // missing separator
        "p5$1$" + salt + "$" + digest.substr(0, 15) + "=",  // padding is not part of the form
        "p5$1$" + salt + "$" + digest.substr(0, 15) + "!",  // not base64
    };
    for (const std::string& stored : cases) {
        EXPECT_FALSE(isPasswordHash(stored)) << stored;
        EXPECT_FALSE(verifyPassword("pw", stored)) << stored;
    }
    EXPECT_TRUE(verifyPassword("pw", good));
}

TEST(PasswordHash, ChangedDigestOrSaltFailsVerification) {
    const std::string good = hashPassword("pw", kCheap);
    // The first and last characters of the salt and of the digest. Sixteen base64 characters carry
    // exactly 96 bits, so even the last one has no spare bits that a change could hide in.
    for (std::size_t pos : {std::size_t{5}, std::size_t{20}, std::size_t{22}, good.size() - 1}) {
        std::string bad = good;
        bad[pos] = bad[pos] == 'A' ? 'B' : 'A';
        EXPECT_FALSE(verifyPassword("pw", bad)) << bad;
    }
}

}  // namespace
