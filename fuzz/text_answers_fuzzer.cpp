// The station's readers of the host's text answers: the name and phone
// lists, history records, record times and values. Besides not crashing,
// what they return must keep the promises their callers rely on.
#include "acquisition/history_download.h"
#include "acquisition/record_step.h"
#include "acquisition/text_lists.h"
#include "loggerbus/text_frames.h"
#include "store/records.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

// Entries are cut from single lines: none holds a line end (a lone CR or LF
// is a byte of the entry, as the host sent it).
bool noLineBreak(std::string_view s) { return s.find("\r\n") == s.npos; }

void nameAndPhoneLists(std::string_view text) {
    const acquisition::NameList names = acquisition::splitNameList(text);
    require(names[0].empty());
    for (const std::string& n : names) require(noLineBreak(n) && n.size() <= text.size());
    const acquisition::PhoneList phones = acquisition::splitPhoneList(text);
    for (const std::string& p : phones) require(noLineBreak(p) && p.size() <= text.size());
}

void history(std::string_view text) {
    const acquisition::ParsedAnswer parsed = acquisition::parseHistoryAnswer(text);
    // Each record takes at least "Y-M-D H:M,V,V\r\n" of the answer.
    require(parsed.records.size() * 15 <= text.size());
    for (const acquisition::HistoryRecord& r : parsed.records) {
        // "YYYY-MM-DD HH:MM:00", a year the plausibility check lets through.
        require(r.time.size() == 19 && r.time[4] == '-' && r.time[10] == ' ' && r.time.substr(16) == ":00");
        int year = std::atoi(r.time.substr(0, 4).c_str());
        require(year >= 2013 && year <= 2099);
        require(r.tenths1 >= -32768 && r.tenths1 <= 32767 && r.tenths2 >= -32768 && r.tenths2 <= 32767);
    }
    const int v = acquisition::valueTenths(text);
    require(v >= -32768 && v <= 32767);
}

void recordTexts(std::string_view text) {
    // The record step stores a parsed time only when the storer takes it;
    // what it takes must be a real moment the database accepts.
    if (auto t = acquisition::parseRecordTime(text); t && store::records::storableReadingTime(*t)) {
        require(t->month >= 1 && t->month <= 12 && t->day >= 1 && t->day <= 31);
        require(t->hour >= 0 && t->hour <= 23 && t->minute >= 0 && t->minute <= 59);
        require(platform::fromLocalTime(*t) != -1);
    }
    loggerbus::text::Record last =
        loggerbus::text::lastRecord(text, 1 + text.size() / loggerbus::text::kRecordSize);
    require(last.time.size() <= text.size() && last.value1.size() <= text.size());
    float v = loggerbus::text::truncatedValue(text);
    require(v >= -3276.8f && v <= 3276.7f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: nameAndPhoneLists(text); break;
        case 1: history(text); break;
        case 2: recordTexts(text); break;
    }
    // What the bus library hands over is a zero-ended buffer.
    require(acquisition::bufferText(reinterpret_cast<const char*>(data), size).size() <= size);
    return 0;
}
