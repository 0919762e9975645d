// Adding, editing, deleting and searching lines: the statements and rules
// behind CAddLine, CEditLine and the line menu, keeping the line row, the
// line slot and (through the caller's tree rebuild) the tree item in step.
// Each operation appends its audit row in the same session as its change.
// The direct bus calls run under both bus locks; callers run the operations
// that make them off the user-interface thread.
#pragma once

#include "admin_context.h"

#include <optional>
#include <string>

namespace admin {

inline constexpr const char* kModuleErrorText = "模块对应的串口或者地址错误";
inline constexpr const char* kAddLineFailedText = "线路添加失败";
inline constexpr const char* kLineMissingText = "线路不存在";
inline constexpr const char* kPortClosingText = "请稍候，正在关闭串口";
inline constexpr const char* kCloseFirstText = "请先关闭线路串口";
inline constexpr const char* kEditFailedText = "线路信息修改失败";
inline constexpr const char* kEditDoneText = "线路串口修改成功！";
inline constexpr const char* kRenameFailedText = "线路名修改失败";
inline constexpr const char* kRenameDoneText = "线路修改成功！";
inline constexpr const char* kAddressRefusedText = "主机地址修改失败，请重试";
inline constexpr const char* kAddressDoneText = "主机地址修改成功！";
inline constexpr const char* kAddressNotStoredText = "主机地址修改失败";
inline constexpr const char* kTimeSyncDoneText = "时间同步完成!";
inline constexpr const char* kDeleteLineQuestion = "该操作会删除线路、线路下的设备及对应的数据，确定删除？";
inline constexpr const char* kDeleteCaption = "注意！";
inline constexpr const char* kLineRowMissingText = "未在数据库中查询到需要删除线路的信息，请重试";
inline constexpr const char* kLineDeletedText = "成功删除线路";
inline constexpr const char* kNoLineSelectedText = "无选择的线路";
inline constexpr const char* kLinePortClosedText = "该线路下串口未打开";
inline constexpr const char* kOpenPortCaption = "打开线路串口";
inline constexpr const char* kClosePortCaption = "关闭线路串口";
inline constexpr const char* kDefaultLineName = "线路";

std::string portMissingText(int port);   // "COM串口%d不存在"
std::string portUnusableText(int port);  // "COM串口%d不存在或被占用"
std::string portTakenText(int port);     // "串口;%d 已经被其他线路占用"
// "COM串口%d 已经被线路%d（%s）占用": the line that has the port.
std::string portInUseText(int port, int lineId, const std::string& name);
std::string lineNameTakenText(const std::string& name);  // "线路名:%s 重复，重新设置线路名"

// ---- add ----

struct NewLine {
    std::string name = kDefaultLineName;
    std::string comEntry;  // "COM3"
    int moduleAddress = 0;
};

enum class AddLineOutcome { Added, Refused, NoDatabase };

struct AddLineResult {
    AddLineOutcome outcome = AddLineOutcome::Refused;
    Notice notice;  // a refusal's message; empty otherwise
    int lineId = 0;
    int slot = -1;  // the filled line slot
};

// The add dialog's OK: opens and probes the port, checks name and port,
// takes over a deleted row or inserts one, fills the next line slot and
// posts MSG_READ_LINE_SETTINGS for it. A refusal leaves no row, no slot and
// no port opened by it.
AddLineResult addLine(AdminContext& ctx, const NewLine& line);

// ---- edit ----

// What the edit dialog shows of a line.
struct LineForm {
    bool found = false;  // a row of this line id exists
    int slot = -1;       // its line slot, -1 when none
    bool portOpen = false;
    std::string name;
    int tcpPort = 0;
    std::string hubAddress;
    int updateInterval = 0, updateIntervalUpper = 0;
    int wired = 0;  // as stored; other values than 0 and 1 are kept
    int moduleAddress = 0;
    int comPort = 0;
};

// Reads the row and the slot of line id; with found false the dialog says
// "线路不存在".
LineForm readLineForm(AdminContext& ctx, int lineId);

// "更改线路": the port and wired choice of a line whose port is closed.
// wired is what the dialog's radio pair says, or the stored value when the
// operator picked neither.
Notice changeLinePort(AdminContext& ctx, int lineId, const std::string& comEntry, int wired);

// "关闭线路串口" / "打开线路串口": posts the close or the open; returns the
// button's new caption.
std::string togglePort(AdminContext& ctx, int lineId);

// "修改线路名". Sets *renamed when the row and the slots have the new name.
Notice renameLine(AdminContext& ctx, int lineId, const std::string& name, bool* renamed = nullptr);

// "修改地址": SetHostAddr from currentAddress; on success *currentAddress
// becomes the new address.
Notice changeHostAddress(AdminContext& ctx, int lineId, const std::string& comEntry, int* currentAddress,
                         int newAddress);

// "时间同步", its database part: the audit row. Each device's newest record
// time is left as it is (moving it to now would pass over the minute due
// now); returns the devices of the open lines. The caller starts timer 105,
// which posts MSG_SYNC_HOST_CLOCKS and says "时间同步完成!".
int syncDownloadTimes(AdminContext& ctx);

// ---- delete and search ----

enum class DeleteLineOutcome { Deleted, RowMissing, NoDatabase };

struct DeleteLineResult {
    DeleteLineOutcome outcome = DeleteLineOutcome::NoDatabase;
    Notice notice;
    int devicesRemoved = 0;
};

// Deletes line id after the operator confirmed: drops its devices' record
// tables, flags its rows, deletes its phone numbers, closes its port and
// removes its slot (the later slots move up).
DeleteLineResult deleteLine(AdminContext& ctx, int lineId);

// "扫描设备": posts MSG_SEARCH_DEVICES for the line's slot; the notice says
// why not (caption the application's name).
Notice searchLine(AdminContext& ctx, int lineId);

// The slot of line id, -1 when none.
int lineSlotOf(const acquisition::LineTable& table, int lineId);

}  // namespace admin
