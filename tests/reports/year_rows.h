// A year of one-minute readings (525,600 rows) for the data page's year
// screenshot and the reports bench: daily and seasonal swings, a spike now and
// then, a missing reading every so often, inserted 10,000 rows a statement.
#pragma once

#include "reports/record_set.h"
#include "store/records.h"
#include "store/session.h"

#include <cmath>
#include <string>

namespace reports_test {

inline constexpr int kYearMinutes = 525600;

// Rows n minutes back from `newest` (civil seconds); false when a statement failed.
inline bool insertMinuteRows(store::Session& s, int table, std::int64_t newest, int n) {
    if (!store::records::createRecordTable(s, table)) return false;
    constexpr int kPerStatement = 10000;
    const std::string head = "insert into Clemvordatatable_" + std::to_string(table) + " values";
    for (int first = 0; first < n; first += kPerStatement) {
        std::string sql = head;
        sql.reserve(static_cast<std::size_t>(kPerStatement) * 56);
        for (int i = first; i < std::min(n, first + kPerStatement); ++i) {
            const double day = 2 * M_PI * i / 1440.0, season = 2 * M_PI * i / 525600.0;
            double t = 5 + 3 * std::sin(day) + 4 * std::sin(season) + (i % 50000 == 777 ? 25 : 0);
            double h = 60 + 15 * std::cos(day / 3) + (i % 70000 == 999 ? -35 : 0);
            const bool missing = i % 9973 == 5;
            char row[96];
            std::snprintf(row, sizeof row, "%s('%s','%s','%s',0,0,'%s',0,'','')", i == first ? "" : ",",
                          reports::timeText(newest - 60LL * i).c_str(),
                          missing ? "1000.0" : reports::tenths(t).c_str(), reports::tenths(h).c_str(),
                          t > 30 ? "2" : "0");
            sql += row;
        }
        if (!s.exec(sql)) return false;
    }
    return true;
}

}  // namespace reports_test
