// records?points=N of the web view against the rows themselves: ten days of
// minute readings (some missing, one minute not yet refilled, old rows of a
// never-set logger clock) in the private MariaDB, the answer of the real
// server for ranges that start and end mid-hour, on the hour, within an
// hour, compared with the buckets computed here from every raw row; then
// again after each way the rows change (a live reading replacing a minute,
// the refilled minute, a web-service reading, the data page's clean-up, a
// table replaced as a restore switches it in, one dropped and made again),
// and the answer without the stored hours (a central copy) the same.
#include "http_client.h"

#include "admin/rights.h"
#include "store/record_hours.h"
#include "store/records.h"
#include "store/schema.h"
#include "store/sql_text.h"
#include "support/users.h"
#include "web/web_server.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

namespace {

using web_test::http;
using web_test::HttpReply;

constexpr int kTable = 1001;
const char* const kName = "Clemvordatatable_1001";

std::string number(double v) {
    char out[40];
    std::snprintf(out, sizeof out, "%.1f", v);
    return out;
}

struct Range {
    const char* from;
    const char* to;
    int points;
};

// The answer recordsJson must give, computed from every row of the range.
std::string bruteForce(const Range& r) {
    const std::time_t from = *web::parseTime(r.from), to = *web::parseTime(r.to);
    const web::RecordBuckets plan = web::recordBuckets(from, to, r.points);
    store::Result rows = test_support::query(
        "select to_seconds(RecordDataTime)-to_seconds(?),date_format(RecordDataTime,'%Y-%m-%d "
        "%H:%i:%s'),CHL1,CHL2 from " +
            std::string(kName) + " where RecordDataTime>=? and RecordDataTime<=? order by RecordDataTime",
        {plan.origin, r.from, r.to});
    EXPECT_TRUE(rows.ok);
    std::string out = "{\"points\":[";
    auto value = [](const std::string& v) {
        return std::atof(v.c_str()) == 1000.0 ? std::string("null") : number(std::atof(v.c_str()));
    };
    auto point = [&](const std::string& time, const std::string& v1, const std::string& v2) {
        if (out.back() != '[') out += ",";
        out += "[\"" + time + "\"," + v1 + "," + v2 + "]";
    };
    if (rows.rowCount() <= static_cast<std::size_t>(r.points)) {
        for (const store::Row& row : rows.rows) point(row.text(1), value(row.text(2)), value(row.text(3)));
        return out + "]}";
    }
    struct Bucket {
        std::string first, last;
        std::optional<double> lo[2], hi[2];
        int rows = 0;
    };
    std::vector<std::pair<long long, Bucket>> buckets;
    for (const store::Row& row : rows.rows) {
        const long long k = std::atoll(row.text(0).c_str()) / plan.width;
        if (buckets.empty() || buckets.back().first != k) buckets.push_back({k, {}});
        Bucket& b = buckets.back().second;
        if (b.rows++ == 0) b.first = row.text(1);
        b.last = row.text(1);
        for (int c = 0; c < 2; ++c) {
            const double v = std::atof(row.text(2 + c).c_str());
            if (v == 1000.0) continue;
            b.lo[c] = b.lo[c] ? std::min(*b.lo[c], v) : v;
            b.hi[c] = b.hi[c] ? std::max(*b.hi[c], v) : v;
        }
    }
    auto text = [](std::optional<double> v) { return v ? number(*v) : std::string("null"); };
    for (const auto& [k, b] : buckets) {
        point(b.first, text(b.lo[0]), text(b.lo[1]));
        if (b.rows > 1) point(b.last, text(b.hi[0]), text(b.hi[1]));
    }
    return out + "]}";
}

class WebRecordsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        curl_global_init(CURL_GLOBAL_ALL);
        test_support::freshUserDatabase();
        test_support::sql(store::schema::createRecordTable(kTable));
        // Ten days of minutes from 2026-03-01 00:00; some readings missing,
        // five hours of channel 1 missing, and the minute a refill brings later.
        test_support::sql("insert into " + std::string(kName) +
                          " (RecordDataTime,CHL1,CHL2) select '2026-03-01' + interval seq minute,"
                          " if(seq % 97 = 5 or seq div 60 between 100 and 104, 1000, 5 + 3 * sin(seq / 37) + "
                          "(seq % 7) / 10),"
                          " if(seq % 89 = 3, 1000, 60 + 12 * cos(seq / 53)) from seq_0_to_14399");
        test_support::sql("delete from " + std::string(kName) +
                          " where RecordDataTime='2026-03-06 08:44:00'");
        // A logger whose clock was never set.
        for (const char* t : {"1977-12-31 23:00:00", "1978-01-01 00:00:00", "1978-01-01 00:30:00"})
            test_support::sql(
                "insert into " + std::string(kName) + " (RecordDataTime,CHL1,CHL2) values(?,1.5,40)", {t});
    }

    void SetUp() override {
        table_.write([](acquisition::LineTableData& t) {
            t.lineCount = 1;
            t.lines[0].lineId = 1;
            t.lines[0].deviceCount = 1;
            t.lines[0].devices[0].number = 1;
            t.lines[0].devices[0].deviceLineId = 1;
        });
        web::WebSettings settings;
        settings.enabled = true;
        settings.port = 0;
        settings.bind = "127.0.0.1";
        server_ = web::WebServer::start(settings, {table_, state_, {}, {}, {}});
        ASSERT_TRUE(server_);
        cookie_ = "Cookie: " + std::string(web::kSessionCookie) + "=" +
                  server_->sessions().create("viewer", users::Rights::all());
    }

    std::string records(const Range& r) {
        auto encoded = [](std::string s) {
            s.replace(s.find(' '), 1, "%20");
            return s;
        };
        HttpReply reply = http({"GET",
                                "http://127.0.0.1:" + std::to_string(server_->port()) +
                                    "/api/v1/devices/1:1/records?from=" + encoded(r.from) +
                                    "&to=" + encoded(r.to) + "&points=" + std::to_string(r.points),
                                {},
                                {cookie_}});
        EXPECT_EQ(reply.status, 200) << reply.body;
        return reply.body;
    }

    // TableCreated and BuiltAt of the table's hours; empty before a build.
    static std::optional<std::pair<long long, long long>> hourState() {
        store::Result r = test_support::query(std::string("select TableCreated,BuiltAt from ") +
                                              store::record_hours::kHourStateTable + " where TableNo=1001");
        if (!r.ok || r.empty()) return std::nullopt;
        return std::pair{std::atoll(r.first().text(0).c_str()), std::atoll(r.first().text(1).c_str())};
    }

    // Asks for a long range until its hours are built in a later second than
    // the table was made (a build within that second does not count, so the
    // next request builds again), and gives that state.
    std::pair<long long, long long> settle() {
        for (int i = 0; i < 100; ++i) {
            records(kLong);
            if (auto st = hourState(); st && st->second > st->first) return *st;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ADD_FAILURE() << "the hours were never built";
        return {};
    }

    static constexpr Range kLong = {"2026-03-02 10:17:30", "2026-03-09 15:42:10", 40};

    // The server's answer, the brute force and the answer without stored
    // hours, over every range.
    void expectRight(const std::vector<Range>& ranges) {
        for (const Range& r : ranges) {
            SCOPED_TRACE(std::string(r.from) + " .. " + r.to + " points " + std::to_string(r.points));
            const std::string answer = records(r);
            EXPECT_EQ(answer, bruteForce(r));
            store::Session db;
            ASSERT_TRUE(db.open(test_support::testAccount()));
            EXPECT_EQ(
                web::recordsJson(db, 1, 1, *web::parseTime(r.from), *web::parseTime(r.to), r.points, false),
                answer);
        }
    }

    acquisition::LineTable table_;
    acquisition::AcquisitionState state_;
    std::unique_ptr<web::WebServer> server_;
    std::string cookie_;
};

// Ranges of whole hours from the stored hours with part hours at both ends,
// buckets shorter than an hour, one bucket, and few enough rows to come raw.
const std::vector<Range> kRanges = {
    {"2026-03-02 10:17:30", "2026-03-09 15:42:10", 40},  {"2026-03-02 10:17:30", "2026-03-09 15:42:10", 301},
    {"2026-03-01 00:00:00", "2026-03-10 23:59:59", 100}, {"2026-03-04 06:59:59", "2026-03-08 07:00:01", 2},
    {"2026-03-05 00:00:00", "2026-03-05 23:59:59", 100}, {"2026-03-01 00:00:00", "2026-03-10 23:59:59", 2000},
    {"2026-03-06 08:05:00", "2026-03-06 09:20:00", 500}, {"2026-03-06 08:05:00", "2026-03-06 08:55:00", 2},
    {"1977-12-31 00:00:00", "1978-01-01 23:59:59", 2},
};

TEST_F(WebRecordsTest, BucketsOfTheStoredHoursAreThoseOfTheRows) {
    // Buckets of at least an hour are whole hours from a whole hour, and no
    // more than asked for.
    const web::RecordBuckets year = web::recordBuckets(*web::parseTime("2026-01-01 00:00:30"),
                                                       *web::parseTime("2026-12-31 23:59:59"), 2000);
    EXPECT_TRUE(year.hours);
    EXPECT_EQ(year.origin, "2026-01-01 00:00:00");
    EXPECT_EQ(year.width % 3600, 0);
    EXPECT_LE((365 * 86400LL - 1) / year.width + 1, 1000);

    expectRight(kRanges);
    ASSERT_TRUE(hourState()) << "the first long range built the table's hours";
    settle();

    // The hours serve the answer: a figure changed in them shows (and is then mended).
    test_support::sql(std::string("update ") + store::record_hours::kHourTable +
                      " set Max1=77.7 where TableNo=1001 and HourTime='2026-03-05 14:00:00'");
    EXPECT_NE(records(kRanges[0]).find(",77.7,"), std::string::npos);
    {
        store::Session db;
        ASSERT_TRUE(db.open(test_support::testAccount()));
        ASSERT_TRUE(
            store::record_hours::refreshHour(db, kTable, *store::scanDateTime("2026-03-05 14:10:00")));
    }
    EXPECT_EQ(records(kRanges[0]).find(",77.7,"), std::string::npos);
}

TEST_F(WebRecordsTest, EveryWriterKeepsTheHoursRight) {
    const auto built = settle();
    store::Session db;
    ASSERT_TRUE(db.open(test_support::testAccount()));
    // A live reading fetched again for a minute stored, with a new peak.
    ASSERT_TRUE(store::records::replaceLiveReading(db, kTable, *store::scanDateTime("2026-03-05 13:21:00"),
                                                   99.9, 50.0, 2));
    // The minute missing from the start, refilled from the logger's memory with a new dip.
    ASSERT_EQ(store::records::insertHistoryReading(db, kTable, "2026-03-06 08:44:00", -40.0, 20.0, "1R"),
              true);
    // Downloaded again: nothing changes.
    ASSERT_EQ(store::records::insertHistoryReading(db, kTable, "2026-03-06 08:44:00", 50.0, 50.0), false);
    // A web-service reading within an hour already stored.
    ASSERT_TRUE(store::records::replaceWebReading(db, kTable, *store::scanDateTime("2026-03-07 03:30:30"),
                                                  -12.5, 95.0));
    // A writer within a transaction of its caller's stays within it: rolled
    // back, neither the reading nor its hour stays.
    ASSERT_TRUE(db.exec("start transaction"));
    ASSERT_TRUE(store::records::replaceLiveReading(db, kTable, *store::scanDateTime("2026-03-08 10:10:00"),
                                                   88.8, 50.0, 2));
    EXPECT_TRUE(db.inTransaction());
    ASSERT_TRUE(db.exec("rollback"));
    // The data page's clean-up of a never-set clock.
    ASSERT_TRUE(store::records::cleanUpRecords(db, kTable));
    ASSERT_EQ(test_support::query("select count(*) from " + std::string(kName) +
                                  " where RecordDataTime<'1979-01-01'")
                  .first()
                  .toInt(0),
              1);
    expectRight(kRanges);
    EXPECT_EQ(hourState(), built) << "the writers kept the hours right: they were not built again";
    const std::string year = records({"2026-03-01 00:00:00", "2026-03-10 23:59:59", 40});
    EXPECT_NE(year.find(",99.9,"), std::string::npos) << year;
    EXPECT_NE(year.find(",-40.0,"), std::string::npos) << year;
    EXPECT_NE(year.find(",95.0]"), std::string::npos) << year;
    EXPECT_EQ(year.find(",88.8,"), std::string::npos) << year;

    // The hours hold exactly what the rows give.
    store::Result differ = test_support::query(
        "select count(*) from " + std::string(store::record_hours::kHourTable) +
        " h left join (select date_format(RecordDataTime,'%Y-%m-%d %H:00:00') hour,count(*) n,"
        "min(nullif(CHL1,1000)) a1,max(nullif(CHL1,1000)) b1,min(nullif(CHL2,1000)) "
        "a2,max(nullif(CHL2,1000)) b2 "
        "from " +
        std::string(kName) +
        " group by 1) r on r.hour=h.HourTime where h.TableNo=1001 and "
        "not (h.RowCount<=>coalesce(r.n,0) and h.Min1<=>r.a1 and h.Max1<=>r.b1 and h.Min2<=>r.a2 and "
        "h.Max2<=>r.b2)");
    EXPECT_EQ(differ.first().toInt(0), 0);
}

TEST_F(WebRecordsTest, ATableSwitchedInOrMadeAgainIsReadAfresh) {
    auto built = settle();
    // A restore switches the backup's table in by a rename: here every
    // other minute of the rows, the hours untouched.
    test_support::sql("create table restored_1001 like " + std::string(kName));
    test_support::sql("insert into restored_1001 select * from " + std::string(kName) +
                      " where minute(RecordDataTime) % 2 = 0");
    test_support::sql(
        "update restored_1001 set CHL1=CHL1+20 where RecordDataTime between '2026-03-03' and '2026-03-04'");
    test_support::sql("rename table " + std::string(kName) + " to replaced_1001, restored_1001 to " + kName);
    test_support::sql("drop table replaced_1001");
    expectRight(kRanges);
    EXPECT_NE(hourState(), built) << "the hours were built again for the table switched in";
    built = settle();
    // A device deleted and added again at the same address, or a table loaded by hand.
    test_support::sql("drop table " + std::string(kName));
    test_support::sql(store::schema::createRecordTable(kTable));
    test_support::sql("insert into " + std::string(kName) +
                      " (RecordDataTime,CHL1,CHL2) select '2026-03-03' + "
                      "interval seq * 3 minute, 30 - seq % 11, 70 from seq_0_to_2999");
    expectRight(kRanges);
    EXPECT_NE(hourState(), built) << "the hours were built again for the table made again";
}

}  // namespace
