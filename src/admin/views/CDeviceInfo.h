// CDeviceInfo, the information page of the device settings dialog (dialog
// 145, "基本信息"): name (1003) and address (1004) with "修改" (1001); the
// device type combo (1005) with "修改" (1002); "工作" (1094) / "停机" (1030);
// battery voltage (1043), reference (1044) and state (1045); the clock
// button (1000); the device number row (label 1078, field 1079, button 1080)
// of the staging feed.
#pragma once

#include "admin/admin_context.h"
#include "admin/device_settings.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace admin {

class CDeviceInfo : public QWidget {
public:
    // loggingChanged(settings): after a start or stop, for the tree's colour.
    CDeviceInfo(std::function<AdminContext()> context,
                std::function<void(const DeviceSettings&)> loggingChanged, QWidget* parent = nullptr);

    // `mayEdit`: DeviceManagement; `staging`: the device number row shows.
    void fill(DeviceSettings* settings, bool mayEdit, bool staging);

    // What the device's tree item shows after a rename.
    std::function<void(const DeviceSettings&, int oldNumber)> renamed;

    // A statement of the page (device code, rename, type, audit) is running
    // off the UI thread.
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return *busyMark_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rename();
    void changeType();
    void storeCode();
    void clockClicked();
    void clockTick();
    void pollClock();
    void logging(bool on);
    void showBattery();
    void readCode(int number);
    // Runs `change` (one of the page's statements) on a copy of the
    // settings in the background; `then` gets the notice, whether it was
    // done and the copy as changed.
    using Change = std::function<Notice(AdminContext&, DeviceSettings&, bool* done)>;
    void changeInBackground(Change change,
                            std::function<void(const Notice&, bool, const DeviceSettings&)> then);
    void showBusy(const char* text);

    std::function<AdminContext()> context_;
    std::function<void(const DeviceSettings&)> loggingChanged_;
    DeviceSettings* settings_ = nullptr;
    bool mayEdit_ = false;
    QLineEdit* name_;
    QLineEdit* address_;
    QComboBox* type_;
    QPushButton* renameButton_;
    QPushButton* typeButton_;
    QRadioButton* work_;
    QRadioButton* stop_;
    QLabel* voltage_;
    QLabel* reference_;
    QLabel* battery_;
    QPushButton* clock_;
    QLabel* codeLabel_;
    QLineEdit* code_;
    QPushButton* codeButton_;
    QTimer* clockTimer_;
    QTimer* clockWatch_;
    int clockTick_ = 0;
    std::unique_ptr<widgets::BusyMark> busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace admin

// Resource numbers of the device settings' information tab (dialog 145): its controls' objectName.
namespace admin::ids::CDeviceInfo {

inline constexpr int kDialog = 145;
inline constexpr int kName = 1003;
inline constexpr int kAddress = 1004;
inline constexpr int kProbeType = 1005;
inline constexpr int kRenameButton = 1001;
inline constexpr int kTypeButton = 1002;
inline constexpr int kWorkRadio = 1094;
inline constexpr int kStopRadio = 1030;
inline constexpr int kVoltage = 1043;
inline constexpr int kReference = 1044;
inline constexpr int kBattery = 1045;
inline constexpr int kClockButton = 1000;
inline constexpr int kCodeLabel = 1078;  // "设备编号"
inline constexpr int kCode = 1079;
inline constexpr int kCodeButton = 1080;

}  // namespace admin::ids::CDeviceInfo
