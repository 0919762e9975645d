// How a session fails: which connection failures mean a refused account, and
// that a server that stops answering mid-statement ends the statement after
// the time limit instead of blocking its caller.
#include "store_test_support.h"

#include "platform/log.h"
#include "store/session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace {

using store_test::testAccount;

// Points the sessions at another socket for the lifetime of the object.
class SocketOverride {
public:
    explicit SocketOverride(const std::string& path) : old_(store_test::env("MYSQL_UNIX_PORT")) {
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
    EXPECT_FALSE(s.connect(store_test::wrongAccount()));
    EXPECT_EQ(s.lastErrorNumber(), 1045u) << s.lastError();
    EXPECT_EQ(s.connectFailure(), store::ConnectFailure::AccountRefused);
    {
        SocketOverride none(store_test::env("TORLAX_TEST_WORK") + "/no-server.sock");
        EXPECT_FALSE(s.connect(testAccount()));
        EXPECT_EQ(s.connectFailure(), store::ConnectFailure::ServerUnreachable) << s.lastError();
        EXPECT_EQ(s.lastErrorNumber(), 2002u) << s.lastError();
    }
    EXPECT_TRUE(s.connect(testAccount())) << "the socket is read at every connection: " << s.lastError();
}

class StatementTimeout : public ::testing::Test {
protected:
    void SetUp() override {
        platform::setLogSink([this](const std::string& line) {
            std::lock_guard lock(mutex_);
            log_.push_back(line);
        });
        store::setStatementTimeout(1);
    }
    void TearDown() override {
        store::setStatementTimeout(store::kDefaultStatementTimeoutSeconds);
        platform::setLogSink(nullptr);
    }
    bool logged(const std::string& part) {
        std::lock_guard lock(mutex_);
        for (const auto& l : log_)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::mutex mutex_;
    std::vector<std::string> log_;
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
        EXPECT_TRUE(store::isLostConnectionError(s.lastErrorNumber())) << s.lastErrorNumber() << " " << s.lastError();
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
