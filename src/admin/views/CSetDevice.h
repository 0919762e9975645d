// CSetDevice, the device settings dialog (dialog 144) of the selected
// device: a tab control (1001) with "基本信息" (CDeviceInfo) and "报警设置"
// (CDeviceAlarm). Each opening reloads the device from its slot and row.
#pragma once

#include "CDeviceAlarm.h"
#include "CDeviceInfo.h"
#include "admin/admin_context.h"
#include "admin/device_settings.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QDialog>

#include <functional>
#include <memory>

class QTabWidget;

namespace admin {

class CSetDevice : public QDialog {
public:
    CSetDevice(std::function<AdminContext()> context,
               std::function<void(const DeviceSettings&)> loggingChanged, QWidget* parent = nullptr);

    // For the device item `code`. The rights decide what may be edited;
    // `staging`: stagingEnabled is 1. The slot and the row are read in the
    // background, the pages taking no input meanwhile; a device that no
    // slot holds closes the dialog when the answer comes. True: the read
    // was started.
    bool prepare(int code, bool deviceManagement, bool alarmSetting, bool staging);
    // The device is being read.
    bool loading() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return *busyMark_; }

    CDeviceInfo* infoPage() const { return info_; }
    CDeviceAlarm* alarmPage() const { return alarm_; }
    QTabWidget* tabs() const { return tabs_; }
    const DeviceSettings& settings() const { return settings_; }

private:
    void loaded(const std::optional<DeviceSettings>& d, bool deviceManagement, bool staging);

    QTabWidget* tabs_;
    CDeviceInfo* info_;
    CDeviceAlarm* alarm_;
    std::function<AdminContext()> context_;
    DeviceSettings settings_;
    bool alarmFilled_ = false;
    bool alarmSetting_ = false;
    std::unique_ptr<widgets::BusyMark> busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace admin

// Resource numbers of the device settings dialog (dialog 144): its controls' objectName.
namespace admin::ids::CSetDevice {

inline constexpr int kDialog = 144;
inline constexpr int kTabs = 1001;

}  // namespace admin::ids::CSetDevice
