// End to end: the web-service line of the station core against the
// web-service simulator and the private MariaDB: the exact request lines,
// login and lookup replies, the polling period, and storing.
#include "support/fake_bus.h"
#include "support/log_capture.h"
#include "support/qt_app.h"
#include "support/station_rows.h"
#include "support/wait.h"

#include "station/core/station_core.h"

#include "network/gprs_line.h"
#include "network/web_messages.h"
#include "network_test_support.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/records.h"
#include "store/schema.h"
#include "store/sql_text.h"
#include "store/tables.h"
#include "websim/websim.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

namespace {

using station::core::StationCore;
using namespace network;

// Runs a whole station core against a local web-service simulator and checks both ends: the
// request lines the simulator recorded, and the replies, log, line table and record tables on the
// station's side. Requests take one of two ways: postWeb queues them for the web-service thread,
// while detail() handles one directly on the test's thread. The core's own timers are off, so
// polling advances only through pollTick, and some tests also replace the clock. Lines, devices
// and database settings go in before startCore. Handlers collect replies and alarm notices into
// two lists, which the tests then read.
class WebEndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::coreApp();
        network_test::freshStation(db_, boxes_);
        // The settings file outlives a test, so it is removed to keep one test's settings from
        // reaching the next.
        std::filesystem::remove(platform::settingsFilePath());
        web_.addAccount({"A01", "zhang", "pw", 12});
        web_.addAccount({"A01", "张三", "密码", 13});
        ASSERT_TRUE(web_.start()) << web_.error();
    }
    // The core goes first, so its web-service thread has ended before the simulator stops. The
    // null check is needed because a test that works on the database alone never calls startCore.
    void TearDown() override {
        if (core_) core_->shutdown();
        core_.reset();
        web_.stop();
        platform::setClock(nullptr);
        platform::setMessageBoxes(nullptr);
        store::clearAccount();
    }

    // Writes the line and its devices to the database and registers the same devices with the
    // simulator, so codes and equipment ids agree on both sides. For i = 1 that gives GPRS2 with
    // code GP-2, number 22, equipment 502 and a first value of 21.5. Call it before startCore; a
    // failed ASSERT leaves only this helper, not the test.
    void addLine(int devices) {
        WebLineSettings line{true, "127.0.0.1", web_.port(), "A01", "zhang", "pw", 12};
        ASSERT_TRUE(insertWebServiceLine(db_, line)) << db_.lastError();
        for (int i = 0; i < devices; ++i) {
            const int number = 21 + i;
            const long equipment = 501 + i;
            ASSERT_TRUE(insertWebDevice(
                db_, {"GPRS" + std::to_string(i + 1), "GP-" + std::to_string(i + 1), number, equipment}))
                << db_.lastError();
            web_.addDevice({.equipmentId = equipment,
                            .code = "GP-" + std::to_string(i + 1),
                            .value1 = 20.5 + i,
                            .value2 = 55.0});
        }
    }
    void startCore() {
        StationCore::Options o;
        o.makeBus = [] { return std::make_unique<test_support::FakeBus>(); };
        // With timers running, real seconds would add polls of their own and the tests that count
        // ticks could not be exact.
        o.runTimers = false;
        core_ = std::make_unique<StationCore>(std::move(o));
        // Both handlers are set before start(), so nothing sent during start-up is missed. Of the
        // window messages only alarm notices are kept; the others are dropped here.
        core_->setWindowMessageHandler([this](const platform::Message& m) {
            if (m.id == MSG_ALARM_NOTICE) notices_.push_back(m);
        });
        core_->setWebReplyHandler([this](const platform::Message& m) { replies_.push_back(m); });
        core_->web().setPauses({std::chrono::milliseconds(0)});
        core_->start();
        // The port-open flags come with the acquisition thread's start-up messages.
        ASSERT_TRUE(test_support::waitFor([&] {
            // With no line there is no port to wait for, so a zero count ends the wait at once and
            // lines[0] is not consulted.
            return core_->lineTable().read([](const acquisition::LineTableData& t) {
                return t.lineCount == 0 || t.lines[0].portOpen != 0;
            });
        }));
    }
    // Takes the oldest reply, so several posted requests are read back in order of arrival. EXPECT
    // is used because ASSERT cannot stand in a function that returns a value; after a timeout the
    // failure is recorded and a default message is returned.
    platform::Message reply() {
        EXPECT_TRUE(test_support::waitFor([&] { return !replies_.empty(); }, std::chrono::seconds(30)));
        if (replies_.empty()) return platform::Message();
        platform::Message m = replies_.front();
        replies_.erase(replies_.begin());
        return m;
    }
    // Every request posted to the web-service thread before now has reached
    // the service: the thread takes its requests in order, and this list
    // request posted last is answered after them. The probe for "nothing was
    // requested".
    void webThreadCaughtUp() {
        // A reply left over from before would be taken for the answer to the probe.
        replies_.clear();
        // The probe is a list request, so it adds nothing to the "detail" count that callers
        // compare afterwards.
        core_->postWeb(
            platform::Message(MSG_WEB_LIST, 0, 1, ListRequest{"127.0.0.1", web_.port(), "A01", "GP-2", 22}));
        const platform::Message m = reply();
        EXPECT_EQ(m.id, MSG_WEB_LIST_REPLY);
        replies_.clear();
    }
    // Runs a detail on the test's thread, as the web-service thread would
    // (alarm notices need the thread's owner: those tests post instead).
    void detail(long equipmentId) {
        // handle() runs the request in this call, so the slot and the record table can be checked
        // as soon as detail() returns.
        core_->web().handle(platform::Message(MSG_WEB_DETAIL, 0, 0,
                                              DetailRequest{"127.0.0.1", web_.port(), "A01", equipmentId}));
        QCoreApplication::processEvents();
    }
    acquisition::DeviceSlot slot(int device) { return core_->lineTable().device({0, device}); }
    std::size_t rows(int n) {
        store::Result r = db_.query("select * from " + store::recordTableName(n) + ";");
        return r.ok ? r.rows.size() : 0;
    }
    bool logged(const std::string& part) const { return log_.contains(part); }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    websim::Service web_;
    // Null until startCore, and reset in TearDown before the simulator is stopped.
    std::unique_ptr<StationCore> core_;
    std::vector<platform::Message> replies_, notices_;
    test_support::LogCapture log_;
};

// The reply's wParam carries the result: a positive user id for a login, -1 for an answer without
// the id, 0 when the HTTP exchange fails. Requests pile up in the simulator during the test, so
// the second login is found at index 1.
TEST_F(WebEndToEnd, LoginSendsTheQueryByteForByteAndRepliesWithTheUserId) {
    startCore();
    core_->postWeb(
        platform::Message(MSG_WEB_LOGIN, 0, 0, LoginRequest{"127.0.0.1", web_.port(), "A01", "zhang", "pw"}));
    EXPECT_EQ(reply().wParam, 12);
    ASSERT_EQ(web_.requests().size(), 1u);
    EXPECT_EQ(
        web_.requests()[0].line,
        "GET /vtas/mobilePhoneHandle?TP=login&eg="
        "%7B%22code%22%3A%22A01%22%2C%22username%22%3A%22zhang%22%2C%22password%22%3A%22pw%22%7D HTTP/1.1");
    EXPECT_EQ(web_.requests()[0].json, "{\"code\":\"A01\",\"username\":\"zhang\",\"password\":\"pw\"}");

    // Each UTF-8 byte becomes one escape: 张 is the three bytes E5 BC A0 and is sent as %E5%BC%A0.
    core_->postWeb(platform::Message(MSG_WEB_LOGIN, 0, 0,
                                     LoginRequest{"127.0.0.1", web_.port(), "A01", "张三", "密码"}));
    EXPECT_EQ(reply().wParam, 13) << "UTF-8 user names reach the service as their bytes";
    EXPECT_EQ(web_.requests()[1].line,
              "GET /vtas/mobilePhoneHandle?TP=login&eg=%7B%22code%22%3A%22A01%22%2C%22username%22%3A"
              "%22%E5%BC%A0%E4%B8%89%22%2C%22password%22%3A%22%E5%AF%86%E7%A0%81%22%7D HTTP/1.1");

    web_.setFault(websim::Kind::Login, websim::Fault::MissingKeys);
    // The account is a valid one, so the failed login can only come from the fault set above.
    core_->postWeb(
        platform::Message(MSG_WEB_LOGIN, 0, 0, LoginRequest{"127.0.0.1", web_.port(), "A01", "zhang", "pw"}));
    EXPECT_EQ(reply().wParam, -1) << "no userId: a failed login";
    web_.setFault(websim::Kind::Login, websim::Fault::Close);
    core_->postWeb(
        platform::Message(MSG_WEB_LOGIN, 0, 0, LoginRequest{"127.0.0.1", web_.port(), "A01", "zhang", "pw"}));
    EXPECT_EQ(reply().wParam, 0) << "an HTTP failure";
    // The fault is lifted so that the last request gets a proper answer and fails because of its
    // password alone.
    web_.setFault(websim::Kind::Login, websim::Fault::None);
    core_->postWeb(platform::Message(MSG_WEB_LOGIN, 0, 0,
                                     LoginRequest{"127.0.0.1", web_.port(), "A01", "zhang", "bad"}));
    EXPECT_LE(reply().wParam, 0) << "a wrong password";
}

// Passwords and codes with the characters that mean something in a URL log
// in: the service decodes exactly what was typed, and no value adds a
// parameter or cuts the request.
TEST_F(WebEndToEnd, ValuesWithUrlCharactersReachTheServiceIntact) {
    struct Case {
        websim::Account account;
        std::string line;  // the request line's target
    };
    // Values are escaped twice, first for JSON and then for the URL. A typed quote becomes \" and
    // then %5C%22, and a backslash becomes two and then %5C%5C. A typed %41 must go out as %2541,
    // or the service would decode it to the letter A; a space is sent as %20 and a plus as %2B, so
    // the two stay distinct.
    const Case cases[] = {
        {{"A01", "张三", "a&b#c%d+e 中文", 21},
         "/vtas/"
         "mobilePhoneHandle?TP=login&eg=%7B%22code%22%3A%22A01%22%2C%22username%22%3A%22%E5%BC%A0%E4%B8%89%"
         "22%2C"
         "%22password%22%3A%22a%26b%23c%25d%2Be%20%E4%B8%AD%E6%96%87%22%7D"},
        {{"B&TP=mylist", "li si", "%41+%2B", 22},
         "/vtas/"
         "mobilePhoneHandle?TP=login&eg=%7B%22code%22%3A%22B%26TP%3Dmylist%22%2C%22username%22%3A%22li%20si%"
         "22%2C"
         "%22password%22%3A%22%2541%2B%252B%22%7D"},
        {{"C01", "wang\"5", "back\\slash?x=1/", 23},
         "/vtas/"
         "mobilePhoneHandle?TP=login&eg=%7B%22code%22%3A%22C01%22%2C%22username%22%3A%22wang%5C%225%22%2C"
         "%22password%22%3A%22back%5C%5Cslash%3Fx%3D1%2F%22%7D"},
    };
    for (const Case& c : cases) web_.addAccount(c.account);
    startCore();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.account.password);
        // Cleared for each case, so that the count of one and index 0 below refer to this case's
        // request.
        web_.clearRequests();
        core_->postWeb(platform::Message(
            MSG_WEB_LOGIN, 0, 0,
            LoginRequest{"127.0.0.1", web_.port(), c.account.code, c.account.userName, c.account.password}));
        EXPECT_EQ(reply().wParam, c.account.userId);
        ASSERT_EQ(web_.requests().size(), 1u);
        EXPECT_EQ(web_.requests()[0].line, "GET " + c.line + " HTTP/1.1");
        // For the code "B&TP=mylist" this shows that the text inside the value did not replace the
        // real TP parameter.
        EXPECT_EQ(web_.requests()[0].kind, "login");
    }
}

// A match replies with the device number from the request in wParam and the equipment id in
// lParam; without a match both are 0. The request line carries the account code but not GP-2, so
// the station itself searches the returned list for the device code.
TEST_F(WebEndToEnd, TheDeviceListLookupFindsTheCode) {
    web_.addDevice({.equipmentId = 501, .code = "GP-1"});
    web_.addDevice({.equipmentId = 502, .code = "GP-2"});
    startCore();
    core_->postWeb(
        platform::Message(MSG_WEB_LIST, 0, 1, ListRequest{"127.0.0.1", web_.port(), "A01", "GP-2", 22}));
    platform::Message m = reply();
    EXPECT_EQ(m.wParam, 22);
    EXPECT_EQ(m.lParam, 502);
    EXPECT_EQ(
        web_.requests().back().line,
        "GET /vtas/mobilePhoneHandle?TP=mylist&eg=%7B%22code%22%3A%22A01%22%2C%22userid%22%3A%221%22%7D "
        "HTTP/1.1");

    core_->postWeb(
        platform::Message(MSG_WEB_LIST, 0, 1, ListRequest{"127.0.0.1", web_.port(), "A01", "GP-9", 23}));
    m = reply();
    EXPECT_EQ(m.wParam, 0);
    EXPECT_EQ(m.lParam, 0) << "no such code";
    // GP-2 was found a moment ago, so a zero from here on is the effect of the damaged answer and
    // not of an unknown code.
    web_.setFault(websim::Kind::List, websim::Fault::UnequalBraces);
    core_->postWeb(
        platform::Message(MSG_WEB_LIST, 0, 1, ListRequest{"127.0.0.1", web_.port(), "A01", "GP-2", 22}));
    EXPECT_EQ(reply().lParam, 0) << "unequal braces match nothing";
    web_.setFault(websim::Kind::List, websim::Fault::Garbage);
    core_->postWeb(
        platform::Message(MSG_WEB_LIST, 0, 1, ListRequest{"127.0.0.1", web_.port(), "A01", "GP-2", 22}));
    EXPECT_EQ(reply().lParam, 0);
}

// Three devices give a period of 10 * 3 + 1 = 31 ticks. Ticks 1 to 30 must request nothing, and
// tick 31 requests all three details.
TEST_F(WebEndToEnd, PollingStartsEvery10TimesTheDevicesPlusOneSeconds) {
    addLine(3);
    startCore();
    for (int tick = 1; tick <= 30; ++tick) core_->pollTick();
    // A count of zero proves nothing while a request may still be queued, so the thread is drained
    // before the check.
    webThreadCaughtUp();
    EXPECT_EQ(web_.count("detail"), 0u);
    core_->pollTick();  // the 31st second
    ASSERT_TRUE(test_support::waitFor([&] { return web_.count("detail") == 3; }, std::chrono::seconds(30)));
    // The last request is for 503, the third device, as the cycle goes through the devices in
    // order.
    EXPECT_EQ(
        web_.requests().back().line,
        "GET "
        "/vtas/mobilePhoneHandle?TP=detail&eg=%7B%22code%22%3A%22A01%22%2C%22equipmentid%22%3A%22503%22%7D "
        "HTTP/1.1");
    // The count starts again after a cycle: 30 more ticks stay silent and the next one brings the
    // total to 3 + 3 = 6.
    for (int tick = 1; tick <= 30; ++tick) core_->pollTick();
    webThreadCaughtUp();
    EXPECT_EQ(web_.count("detail"), 3u);
    core_->pollTick();
    ASSERT_TRUE(test_support::waitFor([&] { return web_.count("detail") == 6; }, std::chrono::seconds(30)));
}

// Two devices make a period of 21 ticks, so the 63 ticks below make three cycles due. They run
// through at once while each answer takes 1.5 seconds, so the second and third come due with the
// first still pending.
TEST_F(WebEndToEnd, ACycleIsLeftOutWhileTheLastOneIsStillRunning) {
    addLine(2);
    web_.setDelay(std::chrono::milliseconds(1500));  // a slow service
    startCore();
    for (int cycle = 0; cycle < 3; ++cycle)
        for (int tick = 0; tick < 21; ++tick) core_->pollTick();
    EXPECT_EQ(core_->web().pendingDetails(), 2) << "one cycle's polls, not three";
    ASSERT_TRUE(
        test_support::waitFor([&] { return core_->web().pendingDetails() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(web_.count("detail"), 2u);
    EXPECT_TRUE(logged("the last polling cycle has not ended"));
    // Skipped cycles are not made up later. Once nothing is pending, the next 21 ticks start an
    // ordinary cycle and the total reaches 2 + 2 = 4.
    for (int tick = 0; tick < 21; ++tick) core_->pollTick();
    ASSERT_TRUE(test_support::waitFor([&] { return web_.count("detail") == 4; }, std::chrono::seconds(30)));
}

// By the same formula no devices would mean a period of one second, so 100 ticks would be ample
// for a stray request to show.
TEST_F(WebEndToEnd, WithoutDevicesTheServiceIsNeverPolled) {
    addLine(0);
    startCore();
    for (int tick = 0; tick < 100; ++tick) core_->pollTick();
    webThreadCaughtUp();
    EXPECT_EQ(web_.count("detail"), 0u);
}

TEST_F(WebEndToEnd, FreshReadingsAreStoredAndAStaleOneMakesTheDeviceStopped) {
    platform::FakeClock clock(std::time(nullptr));
    platform::setClock(&clock);
    // The simulator dates its readings by the same fake clock, so an age set in minutes is exact
    // however long the test takes.
    web_.setClock([&clock] { return clock.now(); });
    addLine(2);
    startCore();
    // The first detail is judged with the initial window of 60 minutes.
    web_.setAge(501, 61);
    detail(501);
    EXPECT_EQ(slot(0).status, acquisition::DeviceStatus::Stopped);
    EXPECT_EQ(rows(19021), 0u) << "a 61-minute-old reading is not stored";

    web_.setAge(502, 1);
    detail(502);
    EXPECT_EQ(slot(1).status, acquisition::DeviceStatus::Normal);
    ASSERT_EQ(rows(19022), 1u);
    store::Row r = db_.query("select * from Clemvordatatable_19022;").first();
    EXPECT_DOUBLE_EQ(r.toDouble(store::record_col::CHL1), 21.5);
    EXPECT_DOUBLE_EQ(r.toDouble(store::record_col::CHL2), 55.0);
    EXPECT_EQ(r.text(store::record_col::AlarmSign), "0");
    platform::LocalTime readAt = platform::toLocalTime(clock.now() - 60);
    readAt.second = 0;
    EXPECT_EQ(r.text(store::record_col::RecordDataTime), store::formatDateTime(readAt))
        << "the reading's own time (a minute old), whole minutes";
    EXPECT_FLOAT_EQ(slot(1).value1, 21.5f);

    // Within RecordNormal (1 minute) nothing more is stored; after it, again.
    web_.setValues(502, 22.0, 56.0);
    detail(502);
    EXPECT_EQ(rows(19022), 1u);
    // The age stays at one minute, so moving the clock also moves the reading's own time on by a
    // minute, and a second row is due.
    clock.advance(std::chrono::minutes(1));
    detail(502);
    EXPECT_EQ(rows(19022), 2u);

    // An HTTP failure is silent: no box, the values stay, the device is Stopped.
    web_.setFault(websim::Kind::Detail, websim::Fault::Close);
    // Another minute passes so that a row would be due again; that the count stays at 2 is then
    // the work of the failure and not of the record interval.
    clock.advance(std::chrono::minutes(1));
    detail(502);
    EXPECT_EQ(slot(1).status, acquisition::DeviceStatus::Stopped);
    EXPECT_FLOAT_EQ(slot(1).value1, 22.0f);
    EXPECT_EQ(rows(19022), 2u);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_TRUE(logged("web service: poll of equipment 502 failed"));
    // A detail without a time is not fresh.
    web_.setFault(websim::Kind::Detail, websim::Fault::MissingKeys);
    detail(502);
    EXPECT_EQ(slot(1).status, acquisition::DeviceStatus::Stopped);
}

// Each reading is stored at the minute the service dated it; one dated more
// than two minutes after the station's clock is not fresh.
TEST_F(WebEndToEnd, ReadingsAreStoredAtTheirOwnTimeAndOnesFromTheFutureAreNotFresh) {
    const std::time_t start = std::time(nullptr);
    // For a start of 1000 this is 1000 - 40 + 30 = 990. Ages are whole minutes, so each reading
    // also falls on second 30, and storing it has seconds to cut off.
    platform::FakeClock clock(start - start % 60 + 30);  // half a minute past
    platform::setClock(&clock);
    web_.setClock([&clock] { return clock.now(); });
    addLine(4);
    // A freshness window of 20 minutes after the first detail.
    ASSERT_TRUE(db_.exec("update Clemvorlinetable set RecordNormal=10 where lineid=19;"));
    startCore();
    struct Case {
        long equipment;
        int ageMinutes;  // negative: dated after the station's clock
        bool fresh;
        const char* what;
    };
    // The order matters. The first detail is judged with the initial 60 minutes and later ones
    // with 20, so the 25-minute-old reading must not come first: it would then count as fresh.
    const Case cases[] = {
        {501, 7, true, "seven minutes old"},
        {502, -2, true, "two minutes ahead: the service's clock may run a little fast"},
        {503, -3, false, "three minutes ahead"},
        {504, 25, false, "older than the window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int device = static_cast<int>(c.equipment - 501);
        const int table = 19021 + device;
        web_.setAge(c.equipment, c.ageMinutes);
        detail(c.equipment);
        EXPECT_EQ(slot(device).status,
                  c.fresh ? acquisition::DeviceStatus::Normal : acquisition::DeviceStatus::Stopped);
        if (!c.fresh) {
            EXPECT_EQ(rows(table), 0u);
            continue;
        }
        ASSERT_EQ(rows(table), 1u);
        // A negative age moves the time forward: -2 gives a reading 120 seconds after the
        // station's clock.
        platform::LocalTime readAt = platform::toLocalTime(clock.now() - c.ageMinutes * 60);
        readAt.second = 0;
        EXPECT_EQ(
            db_.query("select RecordDataTime from " + store::recordTableName(table) + ";").first().text(0),
            store::formatDateTime(readAt));
    }
    EXPECT_TRUE(logged("web service: device 23 stale (dated in the future)"));

    // The record interval counts between reading times: the same reading
    // fetched again is not stored twice, one ten minutes newer is.
    clock.advance(std::chrono::minutes(9));
    // The clock moved 9 minutes and the age grew from 7 to 16, so this is the same reading time as
    // in the first poll.
    web_.setAge(501, 16);
    detail(501);
    EXPECT_EQ(rows(19021), 1u) << "the reading of the first poll again";
    // With the age still 16, the reading is now 10 minutes newer, which just meets the
    // RecordNormal of 10 set above; 16 is also within the 20-minute window.
    clock.advance(std::chrono::minutes(10));
    detail(501);
    ASSERT_EQ(rows(19021), 2u);
    platform::LocalTime second = platform::toLocalTime(clock.now() - 16 * 60);
    second.second = 0;
    EXPECT_EQ(db_.query("select max(RecordDataTime) from Clemvordatatable_19021;").first().text(0),
              store::formatDateTime(second));
}

TEST_F(WebEndToEnd, OutOfLimitReadingsRaiseANoticeButNotWithBothChannelsDisabled) {
    addLine(2);
    // Device 21: channel 1 enabled, upper 30; device 22: both channels disabled.
    ASSERT_TRUE(db_.exec(
        "update Clemvordevicetable set CHL1Enable=1,CHL1Upper=30,CHL1Lower=-10 where DeviceNumber=21;"));
    // 35 is above device 21's upper limit of 30. Device 22 gets 99 on both channels, which must
    // count for nothing as they are disabled.
    web_.setValues(501, 35.0, 50.0);
    web_.setValues(502, 99.0, 99.0);
    startCore();
    // Through the thread, which has taken the owner's posters first.
    for (long id : {501L, 502L})
        core_->postWeb(
            platform::Message(MSG_WEB_DETAIL, 0, 0, DetailRequest{"127.0.0.1", web_.port(), "A01", id}));
    // The notice shows that device 21 was handled, and a status other than Stopped shows the same
    // for device 22. Waiting for both keeps the count of notices from being taken too early.
    ASSERT_TRUE(test_support::waitFor(
        [&] { return !notices_.empty() && slot(1).status != acquisition::DeviceStatus::Stopped; },
        std::chrono::seconds(10)));
    // The condition is never true, so this waits out the full 200 ms to give an unwanted second
    // notice time to arrive.
    test_support::waitFor([] { return false; }, std::chrono::milliseconds(200));
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].wParam, 21);
    const auto* n = notices_[0].payloadAs<WebAlarmNotice>();
    ASSERT_TRUE(n);
    // Line and device are zero-based positions in the line table, while wParam above carries the
    // device number, 21.
    EXPECT_EQ(n->line, 0);
    EXPECT_EQ(n->device, 0);
    EXPECT_FLOAT_EQ(n->value1, 35.0f);
    EXPECT_EQ(slot(0).status, acquisition::DeviceStatus::Alarm);
    EXPECT_EQ(slot(1).status, acquisition::DeviceStatus::Normal);
    EXPECT_EQ(db_.query("select AlarmSign from Clemvordatatable_19021;").first().text(0), "0")
        << "web-service alarms are notices, never alarm records";
}

// Works on the database alone, without a core. The raw column and the read function are checked
// separately: the column must not show the password, yet reading the line must return it.
TEST_F(WebEndToEnd, TheStoredPasswordIsProtectedAndReadBack) {
    addLine(0);
    store::Row row = db_.query("select lineName from Clemvorlinetable where lineid=19;").first();
    EXPECT_EQ(row.text(0).find("pw", 80), std::string::npos);
    EXPECT_EQ(unpackLineName(row.text(0)).code, "A01");
    auto line = readWebServiceLine(db_);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->password, "pw");
    EXPECT_EQ(line->userId, 12);
    // An earlier version's plain text is read unchanged, and protected at the next save.
    ASSERT_TRUE(db_.execBound("update Clemvorlinetable set lineName=? where lineid=19",
                              {*packLineName("A01", "zhang", "oldpass")})
                    .has_value());
    line = readWebServiceLine(db_);
    EXPECT_EQ(line->password, "oldpass");
    // Saving the line just as it was read is enough to convert it: the column no longer holds the
    // typed password, and a read still returns it.
    ASSERT_TRUE(updateWebServiceLine(db_, *line));
    row = db_.query("select lineName from Clemvorlinetable where lineid=19;").first();
    EXPECT_EQ(row.text(0).find("oldpass"), std::string::npos);
    EXPECT_EQ(readWebServiceLine(db_)->password, "oldpass");
}

}  // namespace
