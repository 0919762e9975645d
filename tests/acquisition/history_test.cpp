// History download (1179, 1198) from a simulated host's record memory into
// the record tables: one piece, over midnight, over several days, twice
// without changes, implausible records, closed and web-service lines.
#include "support/station_rows.h"

#include "acquisition/ops_test_support.h"

#include "acquisition/requests.h"
#include "store/records.h"
#include "store/tables.h"

namespace {

using namespace opstest;
using namespace acquisition;
using hostsim::Command;
using hostsim::DateTime;

// Puts history requests through the message handler and judges the result from three sides: the
// getdata lines the simulated host recorded, the rows in the record tables, and the progress and
// running flags in state_. The fixture sets up an open line with two loggers, a line that cannot
// open and a web-service line. Each test fills the host's memory before it downloads, and handling
// has finished by the time a helper returns, so checks can follow directly.
constexpr int kPort = 3;

// The station side takes time_t and the host side takes calendar fields. Both mean local time, so
// a test can write the same wall-clock minute in either form.
std::time_t at(int y, int mo, int d, int h, int mi) { return platform::fromLocalTime({y, mo, d, h, mi, 0}); }

class History : public Operations {
protected:
    void SetUp() override {
        Operations::SetUp();
        host_ = &startHost(kPort, hostConfig({logger(5, 21.3, -5.5), logger(7)}));
        test_support::insertLine(db_, {.lineId = 1, .port = kPort});
        test_support::insertLine(db_, {.lineId = 2, .name = "二号线", .port = 6});  // cannot open
        test_support::insertLine(db_, {.lineId = 19, .name = "web", .port = 0});
        test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
        test_support::insertDevice(db_, {.lineId = 1, .number = 7, .deviceid = 1});
        test_support::insertDevice(db_, {.lineId = 2, .number = 9, .deviceid = 0});
        test_support::insertDevice(db_, {.lineId = 19, .number = 3, .deviceid = 0});
        // Loading comes after all the inserts, because slots such as {1, 0} address the lists
        // built from these rows.
        load();
        // Exchanges made so far are dropped, so the request counts in the tests begin with the
        // download itself.
        host_->clearExchanges();
    }

    void downloadSelected(std::time_t start, std::time_t end, std::vector<SlotRef> selection) {
        state_.historyRunning = 1;
        // Cleared so that a result left by an earlier download in the same test cannot pass for
        // this one's.
        for (auto& p : state_.historyProgress) p = 0;
        handle(platform::Message(MSG_DOWNLOAD_SELECTED, 0, 0,
                                 DownloadSelectedRequest{start, end, std::move(selection)}));
        EXPECT_EQ(state_.historyRunning.load(), 0);
    }
    void downloadAll(std::time_t start, std::time_t end) {
        state_.historyRunning = 1;
        handle(platform::Message(MSG_DOWNLOAD_ALL, 0, 0, DownloadAllRequest{start, end}));
        EXPECT_EQ(state_.historyRunning.load(), 0);
    }

    std::vector<std::string> times(int n) {
        std::vector<std::string> out;
        for (const auto& r : db_.query("select RecordDataTime from Clemvordatatable_" + std::to_string(n) +
                                       " order by RecordDataTime;")
                                 .rows)
            out.push_back(r.text(0));
        return out;
    }
    // The getdata requests for a device, as sent.
    std::vector<std::string> requests(int device) {
        std::vector<std::string> out;
        for (const auto& e : host_->exchanges())
            if (e.command == Command::GetData && e.reg == device) out.push_back(e.request);
        return out;
    }
    // An empty table still counts as existing, since only the success of the query is looked at.
    bool tableExists(int n) {
        return db_.query("select * from Clemvordatatable_" + std::to_string(n) + ";").ok;
    }

    // Points to the host that startHost returned by reference; the fixture does not delete it.
    hostsim::Host* host_ = nullptr;
};

TEST_F(History, ARangeWithinOneDayIsOnePieceOfNinetyMinutes) {
    // The memory reaches ten minutes beyond the range on both sides, so records from outside would
    // show up in the count and in the first and last times.
    host_->fillHistory(5, {2014, 9, 17, 9, 50}, {2014, 9, 17, 11, 40}, 1);
    // One entry for each kind of line: open, unable to open, and web service. historyProgress is
    // indexed by the place in this list.
    downloadSelected(at(2014, 9, 17, 10, 0), at(2014, 9, 17, 11, 30), {{0, 0}, {1, 0}, {2, 0}});

    EXPECT_EQ(requests(5), std::vector<std::string>{"getdata:1,5,2014-09-17,10:00,11:30\r\n"});
    std::vector<std::string> t = times(1005);
    // Both ends are included: 10:00 to 11:30 is 90 minutes and 91 records.
    ASSERT_EQ(t.size(), 91u);
    EXPECT_EQ(t.front(), "2014-09-17 10:00:00");
    EXPECT_EQ(t.back(), "2014-09-17 11:30:00");
    // No order is given, so the value checks rely on the filled records all carrying the logger's
    // configured 21.3 and -5.5.
    store::Row row = db_.query("select * from Clemvordatatable_1005 limit 1;").first();
    EXPECT_EQ(row.text(store::record_col::CHL1), "21.3");
    EXPECT_EQ(row.text(store::record_col::CHL2), "-5.5");
    EXPECT_EQ(row.text(store::record_col::AlarmSign), "0");
    EXPECT_EQ(row.toInt(store::record_col::checksign), 0);

    EXPECT_EQ(state_.historyProgress[0].load(), 3);
    EXPECT_EQ(state_.historyProgress[1].load(), 0) << "an entry on a closed line is skipped";
    EXPECT_TRUE(tableExists(2009)) << "its record table is created all the same";
    EXPECT_EQ(state_.historyProgress[2].load(), 0) << "web-service devices are never downloaded";
}

TEST_F(History, NoPieceCrossesMidnight) {
    host_->fillHistory(5, {2014, 9, 17, 22, 0}, {2014, 9, 18, 2, 0}, 10);
    downloadSelected(at(2014, 9, 17, 23, 0), at(2014, 9, 18, 0, 30), {{0, 0}});
    // The evening's answer ends at 23:50, before its piece does: it is
    // continued from 23:51 (and found empty).
    EXPECT_EQ(requests(5), (std::vector<std::string>{"getdata:1,5,2014-09-17,23:00,23:59\r\n",
                                                     "getdata:1,5,2014-09-17,23:51,23:59\r\n",
                                                     "getdata:1,5,2014-09-18,00:00,00:30\r\n"}));
    std::vector<std::string> t = times(1005);
    // At ten-minute steps the evening gives six records, 23:00 to 23:50, and the morning four,
    // 00:00 to 00:30. Indexes 5 and 6 are therefore the two sides of midnight.
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[5], "2014-09-17 23:50:00");
    EXPECT_EQ(t[6], "2014-09-18 00:00:00");
}

TEST_F(History, SeveralDaysOfAllDevicesAndTheSecondRunChangesNothing) {
    host_->fillHistory(5, {2014, 9, 17, 21, 0}, {2014, 9, 19, 2, 0}, 30);
    downloadAll(at(2014, 9, 17, 22, 0), at(2014, 9, 19, 1, 0));

    std::vector<std::string> sent = requests(5);
    // Counted out: 1 evening piece and its continuation, 12 middle pieces and one continuation, 1
    // morning piece, so 2 + 13 + 1 = 16. The last middle piece is at index 2 + 11 = 13.
    ASSERT_EQ(sent.size(), 16u) << "the evening, twelve pieces of the middle day, the morning, and the two "
                                   "evenings that end at 23:30 continued";
    EXPECT_EQ(sent[0], "getdata:1,5,2014-09-17,22:00,23:59\r\n");
    EXPECT_EQ(sent[1], "getdata:1,5,2014-09-17,23:31,23:59\r\n");
    EXPECT_EQ(sent[2], "getdata:1,5,2014-09-18,00:00,02:00\r\n");
    EXPECT_EQ(sent[13], "getdata:1,5,2014-09-18,22:00,23:59\r\n");
    EXPECT_EQ(sent[14], "getdata:1,5,2014-09-18,23:31,23:59\r\n");
    EXPECT_EQ(sent[15], "getdata:1,5,2014-09-19,00:00,01:00\r\n");
    // The same pieces without the two continuations: 1 + 12 + 1.
    EXPECT_EQ(requests(7).size(), 14u) << "every device of the open line; an empty answer is not continued";
    // Half-hour records: 22:00 to 23:30 gives 4, the full middle day 48, and 00:00 to 01:00 gives
    // 3.
    EXPECT_EQ(times(1005).size(), 4u + 48u + 3u);
    EXPECT_TRUE(times(1007).empty());
    // This differs from a selected download, which creates the table even for a device on a closed
    // line.
    EXPECT_FALSE(tableExists(2009)) << "the closed line is not visited";
    EXPECT_FALSE(tableExists(19003)) << "nor the web-service line";

    // A live reading with an acknowledged alarm sign for one of the minutes.
    ASSERT_TRUE(
        db_.exec("update Clemvordatatable_1005 set CHL1=40.0,AlarmSign='2',checksign=1,user_name='admin' "
                 "where RecordDataTime='2014-09-18 12:00:00';"));
    store::Result before = db_.query("select * from Clemvordatatable_1005 order by RecordDataTime;");
    downloadAll(at(2014, 9, 17, 22, 0), at(2014, 9, 19, 1, 0));
    store::Result after = db_.query("select * from Clemvordatatable_1005 order by RecordDataTime;");
    // Stops the test on a differing count, because the loop below indexes both results by the same
    // row number.
    ASSERT_EQ(after.rowCount(), before.rowCount());
    for (std::size_t i = 0; i < after.rows.size(); ++i)
        for (std::size_t c = 0; c < store::record_col::count; ++c)
            EXPECT_EQ(after.rows[i].text(c), before.rows[i].text(c)) << i << " " << c;
}

TEST_F(History, RecordsWithAnImplausibleDateAreSkippedOneByOne) {
    ASSERT_TRUE(host_->insertRecord(5, DateTime{2012, 12, 31, 23, 50}, 1.0, 2.0));
    ASSERT_TRUE(host_->insertRecord(5, DateTime{2012, 12, 31, 23, 59}, 1.0, 2.0));
    downloadSelected(at(2012, 12, 31, 23, 40), at(2012, 12, 31, 23, 59), {{0, 0}});
    // The second record lies on the last minute of the range, so the piece has no rest to ask for.
    EXPECT_EQ(requests(5).size(), 1u);
    EXPECT_TRUE(times(1005).empty()) << "2012 is before any logger of this station";

    ASSERT_TRUE(host_->insertRecord(5, DateTime{2013, 1, 1, 0, 5}, 3.0, 4.0));
    // This range takes in the two 2012 records again and one from 2013, showing that the skipped
    // ones do not keep a later one from being stored.
    downloadSelected(at(2012, 12, 31, 23, 40), at(2013, 1, 1, 0, 10), {{0, 0}});
    EXPECT_EQ(times(1005), std::vector<std::string>{"2013-01-01 00:05:00"});
}

TEST_F(History, APieceWithoutAnswerYieldsNoRecordsAndTheNextPieceStillComes) {
    host_->fillHistory(5, {2014, 9, 17, 23, 0}, {2014, 9, 18, 0, 30}, 10);
    // The fault swallows one getdata only, which is the evening's since pieces go out in time
    // order.
    host_->addFault({.fault = hostsim::Fault::Silence, .command = Command::GetData, .count = 1});
    downloadSelected(at(2014, 9, 17, 23, 0), at(2014, 9, 18, 0, 30), {{0, 0}});
    // The silent piece is neither repeated nor continued: one request for the evening, one for the
    // morning.
    EXPECT_EQ(requests(5).size(), 2u);
    EXPECT_EQ(times(1005).size(), 4u) << "only the morning piece";
}

// Progress 3 tells the page the records are in the database; records
// that could not be stored must not look done.
TEST_F(History, ProgressIsDoneOnlyWhenTheRecordsWereStored) {
    host_->fillHistory(5, {2014, 9, 17, 9, 50}, {2014, 9, 17, 11, 40}, 1);
    host_->fillHistory(7, {2014, 9, 17, 9, 50}, {2014, 9, 17, 11, 40}, 1);
    // Device 7's table exists but refuses every record.
    ASSERT_TRUE(store::records::createRecordTable(db_, 1007));
    // Dropping a column leaves the table in place but makes its inserts fail, so the failure comes
    // from storing and not from a missing table.
    ASSERT_TRUE(db_.exec("alter table Clemvordatatable_1007 drop column CHL1"));
    downloadSelected(at(2014, 9, 17, 10, 0), at(2014, 9, 17, 10, 30), {{0, 0}, {0, 1}});
    // 10:00 to 10:30 with both ends is 31 records; the refusal at device 7 does not touch device
    // 5.
    EXPECT_EQ(times(1005).size(), 31u);
    EXPECT_EQ(state_.historyProgress[0].load(), kHistoryDone);
    EXPECT_EQ(state_.historyProgress[1].load(), kHistoryFailed);

    // Without a database nothing is stored at all.
    store::setAccount(test_support::wrongAccount());
    // The range starts one minute after the stored one. Its 30 records would raise the count to
    // 61, so a count still at 31 proves that none went in.
    downloadSelected(at(2014, 9, 17, 10, 31), at(2014, 9, 17, 11, 0), {{0, 0}});
    store::setAccount(test_support::testAccount());
    EXPECT_EQ(state_.historyProgress[0].load(), kHistoryFailed);
    EXPECT_EQ(times(1005).size(), 31u);
}

}  // namespace
