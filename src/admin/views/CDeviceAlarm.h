// CDeviceAlarm, the alarm page of the device settings dialog (dialog 146,
// "报警设置"): channel 1 enable (1007), type (1003), unit (1005), upper
// (1004), lower (1006); channel 2 enable (1008), type (1009), unit (1011),
// upper (1010), lower (1012); the buzzer box (1023) with its monitor
// interval (1024, minutes) and duration (1025, seconds); "设置" (1000).
#pragma once

#include "admin/admin_context.h"
#include "admin/device_settings.h"

#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace admin {

class CDeviceAlarm : public QWidget {
public:
    CDeviceAlarm(std::function<AdminContext()> context, QWidget* parent = nullptr);

    // Fills the fields from the settings record; `mayEdit`: AlarmSetting.
    void fill(DeviceSettings* settings, bool mayEdit);
    // "设置".
    void apply();
    QPushButton* setButton() const { return set_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateEnables();
    void resetButton();
    void poll();
    LimitFields fields() const;
    void showFields(const LimitFields& f);

    std::function<AdminContext()> context_;
    DeviceSettings* settings_ = nullptr;
    bool mayEdit_ = false;
    QCheckBox* enable1_;
    QCheckBox* enable2_;
    QCheckBox* buzzer_;
    QLineEdit *type1_, *unit1_, *upper1_, *lower1_;
    QLineEdit *type2_, *unit2_, *upper2_, *lower2_;
    QLineEdit *monitor_, *duration_;
    QPushButton* set_;
    QTimer* watch_;
    int tick_ = 0;
    acquisition::LimitsRequest pending_;
};

}  // namespace admin

// Resource numbers of the device settings' alarm tab (dialog 146): its controls' objectName.
namespace admin::ids::CDeviceAlarm {

inline constexpr int kDialog = 146;
inline constexpr int kEnable1 = 1007;  // "上限"
inline constexpr int kType1 = 1003;
inline constexpr int kUnit1 = 1005;
inline constexpr int kUpper1 = 1004;
inline constexpr int kLower1 = 1006;
inline constexpr int kEnable2 = 1008;  // "上限"
inline constexpr int kType2 = 1009;
inline constexpr int kUnit2 = 1011;
inline constexpr int kUpper2 = 1010;
inline constexpr int kLower2 = 1012;
inline constexpr int kBuzzer = 1023;  // "监测间隔"
inline constexpr int kMonitorInterval = 1024;
inline constexpr int kDuration = 1025;
inline constexpr int kSetButton = 1000;

}  // namespace admin::ids::CDeviceAlarm
