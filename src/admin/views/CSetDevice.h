// CSetDevice, the device settings dialog (dialog 144) of the selected
// device: a tab control (1001) with "基本信息" (CDeviceInfo) and "报警设置"
// (CDeviceAlarm). Each opening reloads the device from its slot and row.
#pragma once

#include "CDeviceAlarm.h"
#include "CDeviceInfo.h"
#include "admin/admin_context.h"
#include "admin/device_settings.h"

#include <QDialog>

#include <functional>

class QTabWidget;

namespace admin {

class CSetDevice : public QDialog {
public:
    CSetDevice(std::function<AdminContext()> context, std::function<void(const DeviceSettings&)> loggingChanged,
               QWidget* parent = nullptr);

    // For the device item `code`; false when no slot holds it. The rights
    // decide what may be edited; `staging`: stagingEnabled is 1.
    bool prepare(int code, bool deviceManagement, bool alarmSetting, bool staging);

    CDeviceInfo* infoPage() const { return info_; }
    CDeviceAlarm* alarmPage() const { return alarm_; }
    QTabWidget* tabs() const { return tabs_; }
    const DeviceSettings& settings() const { return settings_; }

private:
    QTabWidget* tabs_;
    CDeviceInfo* info_;
    CDeviceAlarm* alarm_;
    std::function<AdminContext()> context_;
    DeviceSettings settings_;
    bool alarmFilled_ = false;
    bool alarmSetting_ = false;
};

}  // namespace admin
