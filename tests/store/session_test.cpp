/*
 * Exercises store::Session against a live server: connecting, plain and bound statements, error
 * reports, moving and parallel use. The fixture gives each test a new database with one Names
 * table, reached through s_, while tests about connecting open sessions of their own. A failed
 * connection leaves a session closed, but a failed statement leaves it usable. Plain and bound
 * statements are held to the same results, and both are tried with the same list of difficult
 * texts.
 */
#include "support/database.h"

#include "store/credential_file.h"
#include "store/session.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <type_traits>

namespace {

using test_support::testAccount;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::freshDatabase(s_);
        // A failed ASSERT in SetUp makes GoogleTest skip the test body. In a "select *" row the
        // columns are id 0, Name 1, Num 2, Val 3, At 4 and Note 5.
        ASSERT_TRUE(
            s_.exec("create table Names (id int auto_increment primary key, Name VARCHAR(200), "
                    "Num int, Val float, At datetime, Note VARCHAR(300))"));
    }
    store::Session s_;
};

TEST_F(SessionTest, WrongAccountDoesNotConnect) {
    store::Session s;
    EXPECT_FALSE(s.connect(test_support::wrongAccount()));
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(s.lastError().empty());
    // Statements on a session that never connected have to report failure like any other error.
    EXPECT_FALSE(s.exec("select 1"));
    EXPECT_FALSE(s.query("select 1").ok);
    EXPECT_FALSE(s.open(store::Account{"no_such_user_here", "x"}));
}

TEST_F(SessionTest, OpenSelectsTheStationDatabaseInUtf8mb4) {
    store::Session s;
    ASSERT_TRUE(s.open(testAccount())) << s.lastError();
    // The three variables cover text sent, text as the server handles it, and text returned. If
    // one differed, characters could be converted or lost on the way.
    auto r = s.query(
        "select database(), @@character_set_client, @@character_set_connection, @@character_set_results");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.rowCount(), 1u);
    EXPECT_EQ(r.first().text(0), store::databaseName());
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(r.first().text(i), "utf8mb4") << i;
}

TEST_F(SessionTest, MissingDatabaseFailsTheSessionNotTheSystemDatabase) {
    // s_ is already open, so it can drop the database that the new session will then look for.
    ASSERT_TRUE(s_.exec("drop database " + store::databaseName()));
    store::Session s;
    EXPECT_FALSE(s.open(testAccount()));
    EXPECT_FALSE(s.isOpen());
    EXPECT_FALSE(s.lastError().empty());
    // Had open() stayed connected to some other database, this table would have been created
    // there.
    EXPECT_FALSE(s.exec("create table StrayTable (a int)"));
    // Connecting alone is what the credential test and database creation use.
    ASSERT_TRUE(s.connect(testAccount()));
    // connect() selects the mysql system database, which is why it still works with the station
    // database gone.
    EXPECT_EQ(s.query("select database()").first().text(0), "mysql");
}

TEST_F(SessionTest, OpenWithoutAnyAccountFails) {
    // The account and the credential file both live outside the session, so both are cleared
    // before open() is tried without an argument.
    store::clearAccount();
    store::deleteCredentialFile();
    store::Session s;
    EXPECT_FALSE(s.open());
    store::setAccount(testAccount());
    EXPECT_TRUE(s.open());
    // Leaves no account set for tests that run later in the same process.
    store::clearAccount();
}

TEST_F(SessionTest, RowsReadAsTextByPosition) {
    ASSERT_TRUE(
        s_.exec("insert into Names (Name, Num, Val, At, Note) values ('a', 42, 21.5, "
                "'2014-09-17 10:25:00', NULL);"));
    auto r = s_.query("select * from Names;");
    ASSERT_TRUE(r.ok);
    ASSERT_EQ(r.rowCount(), 1u);
    const auto& row = r.first();
    EXPECT_EQ(row.size(), 6u);
    EXPECT_EQ(row.text(1), "a");
    EXPECT_EQ(row.toInt(2), 42);
    EXPECT_DOUBLE_EQ(row.toDouble(3), 21.5);
    EXPECT_EQ(row.toTime(4), (platform::LocalTime{2014, 9, 17, 10, 25, 0}));
    // Only isNull() tells a NULL from a real value: text() gives an empty string for it and
    // toInt() gives 0.
    EXPECT_TRUE(row.isNull(5));
    EXPECT_EQ(row.text(5), "");
    EXPECT_EQ(row.toInt(5), 0);
}

TEST_F(SessionTest, RowCountsAreSixtyFourBit) {
    static_assert(std::is_same_v<decltype(store::Result{}.rowCount()), std::uint64_t>);
    // seq_1_to_5000 is a virtual table of MariaDB's sequence engine, so the rows need no
    // inserting.
    auto r = s_.query("select seq from seq_1_to_5000");
    ASSERT_TRUE(r.ok) << s_.lastError();
    EXPECT_EQ(r.rowCount(), 5000u);
    EXPECT_EQ(r.rows.back().toInt(0), 5000);
}

TEST_F(SessionTest, FailuresAreReportedAndTheSessionGoesOn) {
    EXPECT_FALSE(s_.exec("insert into NoSuchTable values (1)"));
    EXPECT_NE(s_.lastErrorNumber(), 0u);
    auto bad = s_.query("select * from NoSuchTable");
    EXPECT_FALSE(bad.ok);
    EXPECT_TRUE(bad.empty());
    // A select run through exec() is drained, so the next statement works.
    EXPECT_TRUE(s_.exec("select * from Names"));
    EXPECT_TRUE(s_.query("select 1;").ok);
    // A statement without rows through query() is fine and has none.
    auto none = s_.query("update Names set Num=1");
    EXPECT_TRUE(none.ok);
    EXPECT_TRUE(none.empty());
}

TEST_F(SessionTest, AffectedRowsAndInsertIds) {
    ASSERT_TRUE(s_.exec("insert into Names (Name) values ('x'), ('y'), ('z')"));
    EXPECT_EQ(s_.affectedRows(), 3u);
    // The result is tested before it is dereferenced: a failed statement gives no count at all,
    // which differs from a count of 0.
    auto n = s_.execBound("insert into Names (Name) values (?)", {"w"});
    ASSERT_TRUE(n);
    EXPECT_EQ(*n, 1u);
    // The three rows inserted before took ids 1 to 3.
    EXPECT_EQ(s_.lastInsertId(), 4u);
    auto updated = s_.execBound("update Names set Num=? where Name<>?", {7, "w"});
    ASSERT_TRUE(updated);
    // MySQL by default counts rows changed, not rows matched. Num was NULL in x, y and z, so
    // setting it to 7 changes all three.
    EXPECT_EQ(*updated, 3u);
}

// Texts that must reach the table byte for byte, whatever their quotes.
const std::string kAwkwardTexts[] = {
    "温湿度记录仪一号",          "O'Brien's \"lab\"", "back\\slash\\\\ and \\' quote",
    "'; drop table Names; --",   "x' or '1'='1",      "a?b?c",
    std::string("nul\0byte", 8), "😀 four-byte",       "",
};

TEST_F(SessionTest, BoundTextIsStoredVerbatim) {
    for (const auto& text : kAwkwardTexts) {
        ASSERT_TRUE(s_.execBound("insert into Names (Name, Note) values (?, ?)", {text, text}))
            << s_.lastError();
        // The highest id is the row just inserted, so each pass checks its own text.
        auto plain = s_.query("select Name, Note from Names order by id desc limit 1");
        ASSERT_EQ(plain.rowCount(), 1u) << text;
        // Compares the full length, so the text with a NUL in it must come back as all 8 bytes and
        // not stop at "nul".
        EXPECT_EQ(plain.first().text(0), text);
        EXPECT_EQ(plain.first().text(1), text);
        auto bound = s_.queryBound("select count(*) from Names where Name=?", {text});
        ASSERT_TRUE(bound.ok) << s_.lastError();
        // At least one, not exactly one, because the column's collation decides what is equal and
        // may match more than the identical text.
        EXPECT_GE(bound.first().toInt(0), 1) << text;
    }
    EXPECT_TRUE(s_.query("select * from Names").ok) << "the table must still be there";
}

TEST_F(SessionTest, EscapedTextIsStoredVerbatim) {
    for (const auto& text : kAwkwardTexts) {
        // escape() does not add the enclosing quotes, so the statement supplies them.
        ASSERT_TRUE(s_.exec("insert into Names (Name) values ('" + s_.escape(text) + "')")) << s_.lastError();
        auto r = s_.query("select Name from Names order by id desc limit 1");
        EXPECT_EQ(r.first().text(0), text);
    }
    // One row for each text shows that none of them ended its statement early or changed another
    // row.
    EXPECT_EQ(s_.query("select * from Names").rowCount(), std::size(kAwkwardTexts));
}

TEST_F(SessionTest, BoundQueriesGiveTheSameTextAsPlainOnes) {
    const std::string longNote(250, 'n');  // longer than the first fetch buffer
    ASSERT_TRUE(s_.execBound("insert into Names (Name, Num, Val, At, Note) values (?, ?, ?, ?, ?)",
                             {"温度", -12, 21.3, "2014-09-17 10:25:00", longNote}));
    // Covers NULL in a text and a datetime column, and a whole number in a float column.
    ASSERT_TRUE(s_.execBound("insert into Names (Name, Num, Val, At, Note) values (?, ?, ?, ?, ?)",
                             {store::Param::null(), 1000, 1000.0, store::Param::null(), "x"}));
    auto plain = s_.query("select Name, Num, Val, At, Note from Names order by id");
    // Ids start at 1, so "id > 0" selects every row while still giving the statement a value to
    // bind.
    auto bound = s_.queryBound("select Name, Num, Val, At, Note from Names where id > ? order by id", {0});
    ASSERT_TRUE(plain.ok);
    ASSERT_TRUE(bound.ok) << s_.lastError();
    ASSERT_EQ(plain.rowCount(), 2u);
    ASSERT_EQ(bound.rowCount(), 2u);
    for (std::size_t r = 0; r < 2; ++r) {
        for (std::size_t c = 0; c < 5; ++c) {
            EXPECT_EQ(bound.rows[r].text(c), plain.rows[r].text(c)) << r << "," << c;
            EXPECT_EQ(bound.rows[r].isNull(c), plain.rows[r].isNull(c)) << r << "," << c;
        }
    }
    // 21.3 has no exact float form; the nearest is about 21.299999. Both paths must give the short
    // text, not the digits of a value widened to double.
    EXPECT_EQ(plain.rows[0].text(2), "21.3");
    EXPECT_EQ(plain.rows[0].text(4), longNote);
    EXPECT_TRUE(plain.rows[1].isNull(0));
}

TEST_F(SessionTest, PlaceholderCountMustMatch) {
    EXPECT_FALSE(s_.execBound("insert into Names (Name, Num) values (?, ?)", {"only one"}));
    EXPECT_FALSE(s_.queryBound("select * from Names where Name=?", {}).ok);
    EXPECT_FALSE(s_.execBound("insert into Names (Name) values ('x')", {"extra"}));
    // Too few values, none, and one too many were all refused before anything reached the table.
    EXPECT_TRUE(s_.query("select * from Names").empty());
}

TEST_F(SessionTest, SessionsMoveTheirConnection) {
    store::Session a;
    ASSERT_TRUE(a.open(testAccount()));
    store::Session b(std::move(a));
    // Reading a after the move is intended: it has to report itself closed, so that only b owns
    // the connection.
    EXPECT_FALSE(a.isOpen());
    EXPECT_TRUE(b.isOpen());
    // Names is not qualified, so this also shows that the selected database moved along.
    EXPECT_TRUE(b.exec("insert into Names (Name) values ('moved')"));
}

// Each thread opens its own sessions, as every worker does.
TEST_F(SessionTest, ThreadsRunTheirOwnSessionsSideBySide) {
    constexpr int kThreads = 4;
    constexpr int kSessionsEach = 25;
    // Atomic because all threads add to it; the result is checked once, after they have been
    // joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kSessionsEach; ++i) {
                store::Session s;
                // i stays below 1000, so t * 1000 + i is different for every insert: t = 2 and i =
                // 7 give 2007.
                if (!s.open(testAccount()) ||
                    !s.execBound("insert into Names (Name, Num) values (?, ?)", {"线程", t * 1000 + i}))
                    ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    auto r = s_.query("select count(*), count(distinct Num) from Names where Name='线程'");
    // Both counts must be 4 * 25 = 100. The first would reveal a lost insert, the second a value
    // stored twice in place of another.
    EXPECT_EQ(r.first().toInt(0), kThreads * kSessionsEach);
    EXPECT_EQ(r.first().toInt(1), kThreads * kSessionsEach);
}

}  // namespace
