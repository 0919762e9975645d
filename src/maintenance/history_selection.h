// The "数据补传" group of the system data page without its widgets: the
// device list it shows, the range it accepts, the selection it hands to the
// acquisition thread in batches, and the status texts of its rows.
#pragma once

#include "acquisition/line_table.h"
#include "acquisition/requests.h"

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace store {
class Session;
}

namespace maintenance {

inline constexpr const char* kDownloadCaption = "补传数据";
inline constexpr const char* kStartAfterEndText = "查询开始时间必须早于结束时间";
inline constexpr const char* kOverAWeekText = "补传时间间隔不能超过一周";
inline constexpr const char* kDownloadRunningText = "数据补传正在进行中，请稍候";
inline constexpr const char* kUnknownLineText = "未知";
inline constexpr const char* kNotLoadedText = "未加载";
inline constexpr const char* kDownloadingText = "下载中";
inline constexpr const char* kDownloadDoneText = "下载完成！";
inline constexpr const char* kDownloadFailedText = "下载失败";
inline constexpr int kMaxDownloadDays = 7;
inline constexpr std::time_t kDefaultRangeSeconds = 8 * 3600;

// One row of the device list (list control 1034).
struct DataPageDevice {
    std::string name;  // DeviceName
    int number = 0;    // DeviceNumber
    int deviceid = 0;
    int lineId = 0;
    std::string lineName;  // or "未知"
    int modularAddr = 0;
};

// Every device not erased and not of the web-service line, in table order;
// a line that cannot be read shows "未知". Empty when the query fails.
std::vector<DataPageDevice> readDataPageDevices(store::Session& session);

// Empty when the range is accepted, else the refusal's text. `weekLimit`:
// the page allows at most seven whole days, the lost-data dialog any range.
std::optional<std::string> rangeRefusal(std::time_t start, std::time_t end, bool weekLimit);

// The ticked rows as refs of the line table, in row order. A row whose
// line or device has no slot (it was not loaded) is not taken; its index
// goes to `notLoaded`.
struct Selection {
    std::vector<acquisition::SlotRef> refs;
    std::vector<int> rows;       // the list row of each slot
    std::vector<int> notLoaded;  // list rows left out
};
struct TickedRow {
    int row = 0;
    int lineId = 0;
    int number = 0;
};
Selection selectSlots(const acquisition::LineTableData& table, const std::vector<TickedRow>& ticked);

// Consecutive batches of at most kHistoryProgressEntries entries (the most
// one download message takes): [first, first + count) of the selection.
struct Batch {
    std::size_t first = 0, count = 0;
};
std::vector<Batch> batchesOf(std::size_t entries);

// The status text of a row for a progress value, or empty for "leave it".
std::string statusText(int progress, const std::string& dots);

// The dots of the progress caption: one more each tick, six at most, then
// none again.
void advanceDots(std::string& dots);

}  // namespace maintenance
