// Adding and deleting devices, adding, renaming and deleting groups: the
// statements and rules behind CAddDevice, CEditRoom, the group dialog and
// the group and device menus. Each keeps the rows, the line table and (by
// the caller's tree rebuild) the tree in step, and appends its audit row.
// Items are named by their tree codes (acquisition/device_code.h).
#pragma once

#include "admin_context.h"

#include <cstdint>
#include <optional>
#include <string>

namespace admin {

inline constexpr const char* kDefaultDeviceName = "VarnelPro";
inline constexpr const char* kDeviceNameLengthText = "设备名长度不符合要求，必须在（1-50）字符之间";
inline constexpr const char* kDeviceNameCaption = "设备名称";
inline constexpr const char* kDeviceAddressText = "设备地址必须在，（1-999）之间！";
inline constexpr const char* kDeviceAddressCaption = "设备地址";
inline constexpr const char* kDeleteDeviceQuestion =
    "该操作将会删除数据库中设备信息和对应的数据记录，确定要删除该设备？";
inline constexpr const char* kDeviceNotDeletedRetryText = "未成功删除设备，请重试！";
inline constexpr const char* kRecordTableNotDroppedText = "未成功删除对应的数据表！";
inline constexpr const char* kDeviceNotDeletedText = "未成功删除设备！";
inline constexpr const char* kDeviceDeletedText = "成功删除设备！";

inline constexpr const char* kGroupUnchangedText = "分组名未改变";
inline constexpr const char* kGroupEmptyText = "分组名不能为空";
inline constexpr const char* kGroupNameLengthText = "分组名长度不符合要求，必须在（1-16）字符之间";
inline constexpr const char* kGroupQueryFailedText = "打开数据库失败";
inline constexpr const char* kGroupUpdateFailedText = "数据更新失败";
inline constexpr const char* kGroupUpdateFailedCaption = "数据库";
inline constexpr const char* kGroupRenamedText = "分组名更新成功";
inline constexpr const char* kGroupAddedText = "分组添加成功";
inline constexpr const char* kGroupAddFailedText = "分组添加失败";
inline constexpr const char* kDeleteGroupQuestion =
    "该操作会删除分组,分组下的设备及对应的数据不会被删除，但设备会从分组中移动到线路下，确定删除？";
inline constexpr const char* kGroupDeletedText = "成功删除分组！";
inline constexpr int kGroupNameMaxChars = 16;

std::string deviceExistsText(const std::string& parent, int number);  // "%s 下地址为 %d 的设备已经存在"
std::string groupExistsText(const std::string& name);                 // "%s 分组名称已经存在"

// ---- devices ----

struct NewDevice {
    std::string name = kDefaultDeviceName;
    int number = 1;
    int parentCode = 0;      // the selected group or line item
    std::string parentText;  // its text, for the duplicate message
};

enum class AdminOutcome { Done, Refused, NoDatabase };

struct DeviceResult {
    AdminOutcome outcome = AdminOutcome::Refused;
    Notice notice;
    acquisition::SlotRef slot;  // the new device's slot
    bool reused = false;        // a deleted row of the line was taken over
};

// CAddDevice's OK: checks, reuse or insert, the next device slot, and
// MSG_DEVICE_ADDED. A refusal changes nothing.
DeviceResult addDevice(AdminContext& ctx, const NewDevice& device);

// The rows of the device's record table; 0 when it has none or none can be
// counted, empty when the database could not be opened (a delete then
// stops: it must not drop readings nobody was asked about).
std::optional<std::uint64_t> deviceRecordCount(int deviceItemCode);

// Asked once more when the device has records; the readings stay unless the
// operator ticks that they go too.
inline constexpr const char* kDeleteRecordsTooText = "同时删除该设备的全部数据记录（不可恢复）";
std::string deleteDeviceRecordsQuestion(std::uint64_t records);

// Delete the device of a device item after the operator confirmed.
// outcome Done: the slot is gone (the notice says "成功删除设备！"). Its
// record table and alarm log rows go only with dropRecords.
DeviceResult deleteDevice(AdminContext& ctx, int deviceItemCode, bool dropRecords = true);

// ---- groups ----

struct GroupResult {
    AdminOutcome outcome = AdminOutcome::Refused;
    Notice notice;
    int roomId = 0;
};

// "添加分组" on a line item: name 1..16 characters, not the name of any group
// row (deleted ones and other lines' included); takes over a deleted group
// of the same line or gets line id x 100 + groups in use + 1.
GroupResult addGroup(AdminContext& ctx, int lineItemCode, const std::string& name);

// CEditRoom's OK.
GroupResult renameGroup(AdminContext& ctx, int groupItemCode, const std::string& oldName,
                        const std::string& name);

// Delete a group after the operator confirmed; its devices move to the line.
GroupResult deleteGroup(AdminContext& ctx, int groupItemCode);

}  // namespace admin
