// How a session fails: which connection failures mean a refused account, and
// that a server that stops answering mid-statement ends the statement after
// the time limit instead of blocking its caller.
#include "support/database.h"
#include "support/environment.h"
#include "support/log_capture.h"

#include "store/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using test_support::testAccount;

// Points the sessions at another socket for the lifetime of the object.
class SocketOverride {
public:
    explicit SocketOverride(const std::string& path) : old_(test_support::env("MYSQL_UNIX_PORT")) {
        ::setenv("MYSQL_UNIX_PORT", path.c_str(), 1);
    }
    ~SocketOverride() { ::setenv("MYSQL_UNIX_PORT", old_.c_str(), 1); }

private:
    std::string old_;
};

TEST(ConnectFailures, OnlyAccessDeniedCountsAsARefusedAccount) {
    const struct {
        unsigned number;
        store::ConnectFailure failure;
    } cases[] = {
        {1045, store::ConnectFailure::AccountRefused},     // access denied for user
        {1044, store::ConnectFailure::AccountRefused},     // access denied to the database
        {1698, store::ConnectFailure::AccountRefused},     // access denied without a password
        {2002, store::ConnectFailure::ServerUnreachable},  // no socket: server down
        {2003, store::ConnectFailure::ServerUnreachable},  // cannot connect over TCP
        {2013, store::ConnectFailure::ServerUnreachable},  // lost during the handshake
        {1040, store::ConnectFailure::ServerUnreachable},  // too many connections
        {0, store::ConnectFailure::ServerUnreachable},
    };
    for (const auto& c : cases) EXPECT_EQ(store::classifyConnectFailure(c.number), c.failure) << c.number;
}

TEST(ConnectFailures, ARealServerRefusesAWrongPasswordAndAMissingSocketIsUnreachable) {
    store::Session s;
    EXPECT_FALSE(s.connect(test_support::wrongAccount()));
    EXPECT_EQ(s.lastErrorNumber(), 1045u) << s.lastError();
    EXPECT_EQ(s.connectFailure(), store::ConnectFailure::AccountRefused);
    {
        SocketOverride none(test_support::workPath("no-server.sock"));
        EXPECT_FALSE(s.connect(testAccount()));
        EXPECT_EQ(s.connectFailure(), store::ConnectFailure::ServerUnreachable) << s.lastError();
        EXPECT_EQ(s.lastErrorNumber(), 2002u) << s.lastError();
    }
    EXPECT_TRUE(s.connect(testAccount())) << "the socket is read at every connection: " << s.lastError();
}

class StatementTimeout : public ::testing::Test {
protected:
    void SetUp() override { store::setStatementTimeout(1); }
    void TearDown() override { store::setStatementTimeout(store::kDefaultStatementTimeoutSeconds); }
    bool logged(const std::string& part) const { return log_.contains(part); }
    test_support::LogCapture log_;
};

TEST_F(StatementTimeout, AServerThatDoesNotAnswerEndsTheStatementAndTheSession) {
    EXPECT_EQ(store::statementTimeout(), 1u);
    const struct {
        const char* what;
        bool bound;
    } cases[] = {{"plain", false}, {"bound", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store::Session s;
        ASSERT_TRUE(s.connect(testAccount())) << s.lastError();
        const auto start = std::chrono::steady_clock::now();
        // The server sleeps for 20 s: it hangs as far as the client can tell.
        const bool ran = c.bound ? s.queryBound("select sleep(?)", {20}).ok : s.query("select sleep(20)").ok;
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_FALSE(ran);
        EXPECT_LT(waited, std::chrono::seconds(8)) << "the statement waited far beyond its limit";
        EXPECT_TRUE(store::isLostConnectionError(s.lastErrorNumber()))
            << s.lastErrorNumber() << " " << s.lastError();
        EXPECT_FALSE(s.isOpen()) << "the rest of the operation must not wait again";
        EXPECT_FALSE(s.exec("select 1"));
    }
    EXPECT_TRUE(logged("no answer within 1 s"));
    // The next operation opens a new session and works.
    store::Session again;
    ASSERT_TRUE(again.connect(testAccount()));
    EXPECT_TRUE(again.query("select 1").ok);
}

TEST_F(StatementTimeout, TheLimitIsAtLeastOneSecond) {
    store::setStatementTimeout(0);
    EXPECT_EQ(store::statementTimeout(), 1u);
}

}  // namespace
