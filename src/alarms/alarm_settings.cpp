/*
 * Translates between the alarm page's choices and the stored values, and runs the page's database
 * statements. Functions that touch the database open a local session first and give up when that
 * fails. The row helpers take an open session instead, which lets readLineAlarmSettings() make
 * both its reads in one. Typed names and numbers are bound to question marks, while integers are
 * written into the text or bound as well.
 */
#include "alarm_settings.h"

#include "platform/gbk.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <cstdio>

namespace alarms {

namespace {

std::string lineIdText(int lineId) { return "'" + std::to_string(lineId) + "'"; }

}  // namespace

// The stored interval is turned into the text a choice would begin with and matched by prefix. 90
// gives "1小时" and so index 6, 300 gives "5小时" and no match; the unit keeps 1 from matching "10分钟".
int intervalChoiceIndex(int minutes) {
    char text[32];
    if (minutes < 60)
        std::snprintf(text, sizeof text, "%d分钟", minutes);
    else
        std::snprintf(text, sizeof text, "%d小时", minutes / 60);
    const std::string prefix = text;
    for (std::size_t i = 0; i < kIntervalChoices.size(); ++i)
        if (std::string_view(kIntervalChoices[i].text).starts_with(prefix)) return static_cast<int>(i);
    return -1;
}

int minutesOfChoice(int index) {
    if (index < 0 || index >= static_cast<int>(kIntervalChoices.size())) return kNoChoiceMinutes;
    return kIntervalChoices[static_cast<std::size_t>(index)].minutes;
}

const char* progressText(int step) {
    static constexpr const char* kTexts[] = {"设置中.", "设置中..", "设置中...", "设置中....", ""};
    return step >= 0 && step < 5 ? kTexts[step] : "";
}

bool validPhoneNumber(const std::string& number) { return platform::gbkLength(number) == 11; }

int firstFreePhonePosition(const std::vector<std::string>& numbers) {
    // The size is tested first, so a short list is not read past its end: three filled rows give
    // 4.
    for (int p = 1; p <= kPhonePositions; ++p)
        if (static_cast<std::size_t>(p) > numbers.size() || numbers[static_cast<std::size_t>(p - 1)].empty())
            return p;
    return 0;
}

namespace {

store::Result lineSmsRow(store::Session& db, int lineId) {
    return db.query(std::string("select GSMEnable,GSMInter from ") + store::kLineTable +
                    " where EraseSign=0 and lineid=" + lineIdText(lineId) + ";");
}

store::Result phoneRows(store::Session& db, int lineId) {
    return db.query(std::string("select PhoneNum from ") + store::kPhoneTable +
                    " where LineID=" + lineIdText(lineId) + " order by id;");
}

std::vector<std::string> numbersOf(const store::Result& r) {
    std::vector<std::string> numbers;
    for (const store::Row& row : r.rows) numbers.push_back(row.text(0));
    return numbers;
}

}  // namespace

std::optional<LineSmsSettings> readLineSmsSettings(int lineId) {
    store::Session db;
    if (!db.open()) return std::nullopt;
    store::Result r = lineSmsRow(db, lineId);
    if (r.empty()) return std::nullopt;
    return LineSmsSettings{r.first().toInt(0), r.first().toInt(1)};
}

std::optional<std::vector<std::string>> readPhoneList(int lineId) {
    store::Session db;
    if (!db.open()) return std::nullopt;
    store::Result r = phoneRows(db, lineId);
    // Tests ok and not emptiness, so a line without phone rows yields an empty list rather than no
    // value.
    if (!r.ok) return std::nullopt;
    return numbersOf(r);
}

LineAlarmSettings readLineAlarmSettings(int lineId) {
    LineAlarmSettings s;
    store::Session db;
    if (!db.open()) return s;
    store::Result sms = lineSmsRow(db, lineId);
    s.reached = sms.ok;
    // When the statement ran but found no row, reached stays true with both parts unset, which
    // sets this apart from a failed read.
    if (sms.empty()) return s;
    s.sms = LineSmsSettings{sms.first().toInt(0), sms.first().toInt(1)};
    store::Result phones = phoneRows(db, lineId);
    // Overwrites the first result: if the phone statement fails, reached turns false although sms
    // is already filled.
    s.reached = phones.ok;
    if (phones.ok) s.phones = numbersOf(phones);
    return s;
}

std::optional<bool> phoneStored(int lineId, const std::string& number) {
    store::Session db;
    if (!db.open()) return std::nullopt;
    store::Result r =
        db.queryBound(std::string("select id from ") + store::kPhoneTable + " where PhoneNum=? and LineID=?;",
                      {number, lineId});
    if (!r.ok) return std::nullopt;
    return !r.empty();
}

bool storePhone(int lineId, int position, const std::string& number) {
    store::Session db;
    if (!db.open()) return false;
    return db
        .execBound(
            std::string("update ") + store::kPhoneTable + " set PhoneNum=? where PhoneID=? and LineID=?;",
            {number, position, lineId})
        .has_value();
}

// The row stays and only its number is emptied, so firstFreePhonePosition() can offer the place
// again. If several rows of the line hold this number, all are emptied.
ClearResult clearPhone(int lineId, const std::string& number) {
    store::Session db;
    if (!db.open()) return {};
    bool ok = db.execBound(std::string("update ") + store::kPhoneTable +
                               " set PhoneNum='' where PhoneNum=? and LineID=?;",
                           {number, lineId})
                  .has_value();
    return {true, ok};
}

bool renameLine(int lineId, const std::string& name) {
    store::Session db;
    if (!db.open()) return false;
    db.exec(store::schema::createLineTable());
    return db
        .execBound(std::string("update ") + store::kLineTable + " set lineName=? where lineid=?;",
                   {name, lineId})
        .has_value();
}

// Without a where clause the value goes into every row of the table. The && skips the statement
// when the session did not open.
bool writeSmsSwitch(int enabled) {
    store::Session db;
    return db.open() && db.exec(std::string("update ") + store::kAlarmDeviceTable + " set GMS='" +
                                std::to_string(enabled) + "'");
}

bool writeSmsInterval(int minutes) {
    store::Session db;
    return db.open() && db.exec(std::string("update ") + store::kAlarmDeviceTable + " set GMSTime='" +
                                std::to_string(minutes) + "'");
}

}  // namespace alarms
