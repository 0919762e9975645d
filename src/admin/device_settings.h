// The device settings dialog's rules and statements (CSetDevice with its
// pages CDeviceInfo and CDeviceAlarm), apart from the widgets: what the
// dialog shows of a device, the limit checks in their order, the texts of
// the progress while the acquisition thread works, rename, type, device
// number, and starting and stopping a logger's recording. Each change that
// succeeds leaves an audit row.
#pragma once

#include "admin_context.h"

#include "acquisition/requests.h"

#include <optional>
#include <string>

namespace admin {

inline constexpr const char* kDeviceNameSizeText = "设备名长度不符合要求，必须在（1-14）字符之间";
inline constexpr const char* kDeviceNameSizeCaption = "设备名";
inline constexpr const char* kDeviceInfoFailedText = "设备信息修改失败！";
inline constexpr const char* kChangedText = "修改成功";
inline constexpr const char* kChangeText = "修改";
inline constexpr const char* kDeviceCodeDoneText = "修改设备编号成功！";
inline constexpr const char* kDeviceCodeFailedText = "修改设备编号失败！";
inline constexpr const char* kClockHoverText = "按下按钮同步时钟";
inline constexpr const char* kClockDoneText = "时钟同步成功！";
inline constexpr const char* kClockFailedText = "时钟同步失败！";
inline constexpr const char* kPortNotOpenText = "串口未打开";
inline constexpr const char* kPortCannotOpenText = "串口无法打开";
inline constexpr const char* kPortCaption = "串口";
inline constexpr const char* kLimitSetButton = "设置";
inline constexpr const char* kLimitSettingText = "正在设置";
inline constexpr const char* kLimitAgainText = "再次设置";
inline constexpr const char* kLimitDoneText = "设置完成";
inline constexpr const char* kLimitFailedText = "报警设置失败";
inline constexpr const char* kLimitRetryText = "再次修改";
inline constexpr const char* kStartDoneText = "设备启动成功";
inline constexpr const char* kStopDoneText = "设备停机成功";
inline constexpr const char* kStartFailedText = "设备启动失败";
inline constexpr const char* kStopFailedText = "设备停机失败";
inline constexpr const char* kStartingText = "正在启动...";
inline constexpr const char* kStoppingText = "正在停机...";
inline constexpr const char* kWorkText = "工作";
inline constexpr const char* kStopText = "停机";

// The device type combo's entries in order, with their probe types.
inline constexpr const char* kProbeTypeNames[] = {"温湿度", "双温度", "单温度"};
inline constexpr int kProbeTypes[] = {4, 2, 1};
// Combo index of a probe type; -1 for another value.
int probeTypeIndex(int probeType);

// "未知" for values outside 0..4.
std::string batteryStateText(int state);

// What the dialog shows and works on: the slot's and the row's values.
struct DeviceSettings {
    acquisition::SlotRef slot;
    int lineId = 0, number = 0, deviceid = 0;
    int port = 0, hostAddress = 0, wired = 0;
    bool portOpen = false;
    std::string name;
    int status = 0;
    float batteryVoltage = 0, batteryReference = 0;
    int batteryState = 4;
    int probeType = 0;
    int enable1 = 0, enable2 = 0;
    std::string type1, unit1, type2, unit2;
    float lower1 = 0, upper1 = 0, lower2 = 0, upper2 = 0;
    int recordInterUnit = 0, recordInter = 0, samplingInter = 0, lcdOffDelay = 0;
    int soundEnable = 0, soundMonitorInter = 0, soundDuration = 0;
    bool webService() const { return lineId == acquisition::kWebServiceLineId; }
};

// The device of a tree item (acquisition/device_code.h); empty when no slot
// holds it. The row fills the channel settings.
std::optional<DeviceSettings> readDeviceSettings(AdminContext& ctx, int deviceItemCode);

// ---- limits ----

// The alarm page's fields: 1004/1006 channel 1 upper/lower, 1010/1012
// channel 2 upper/lower.
struct LimitFields {
    double upper1 = 0, lower1 = 0, upper2 = 0, lower2 = 0;
};

struct LimitCheck {
    bool ok = true;
    LimitFields corrected;  // what goes back into the fields
    Notice notice;          // the refusal
    int focus = 0;          // the field that gets the focus
};

// The checks in their order; the first that refuses decides.
LimitCheck checkLimits(const LimitFields& fields, int probeType);

// The integer part of value x 10 (25.55 gives 255, -20.5 gives -205).
int limitTenths(double value);

// The 1182 request from the page: enables, texts and limits.
acquisition::LimitsRequest limitsRequest(const DeviceSettings& d, int enable1, int enable2,
                                         const std::string& type1, const std::string& unit1,
                                         const std::string& type2, const std::string& unit2,
                                         const LimitFields& limits);

// Button texts while the acquisition thread works, tick 0, 1, 2, ...
std::string limitProgressText(int tick);  // "设置中." once, then "设置中.." ... "设置中...." and ""
std::string clockProgressText(int tick);  // "正在同步时钟.." ... "正在同步时钟...." and "", over and over

// What a finished limitSetResult / clockSetResult says; empty while 1 (running).
Notice limitResultNotice(int result);
Notice clockResultNotice(int result);

// ---- information page ----

// Button 1001: name 1 to 14 GBK bytes; number the address field. Posts
// MSG_SET_DEVICE_NAME, updates the row, the slot and `d`.
Notice renameDevice(AdminContext& ctx, DeviceSettings& d, const std::string& name, int number, bool* done);

// Button 1002: the probe type into the row and the slot (the logger is not told).
Notice setProbeType(AdminContext& ctx, DeviceSettings& d, int probeType, bool* done);

// Field 1079 and button 1080: the device code of the staging feed.
std::string readDeviceCode(int number);
Notice storeDeviceCode(AdminContext& ctx, const DeviceSettings& d, const std::string& code);

// An audit row of a clock set through the device's line (after result 2).
void auditClockSync(AdminContext& ctx, const DeviceSettings& d);

// "工作" (on) / "停机" (off): the logger's recording through the host, then
// its state and battery read back into the slot and `d`. Runs direct bus
// calls: call it off the user-interface thread.
Notice setLogging(AdminContext& ctx, DeviceSettings& d, bool on, bool* done);

}  // namespace admin
