// CDeviceInfo, the information page of the device settings dialog (dialog
// 145, "基本信息"): name (1003) and address (1004) with "修改" (1001); the
// device type combo (1005) with "修改" (1002); "工作" (1094) / "停机" (1030);
// battery voltage (1043), reference (1044) and state (1045); the clock
// button (1000); the device number row (label 1078, field 1079, button 1080)
// of the staging feed.
#pragma once

#include "admin/admin_context.h"
#include "admin/device_settings.h"

#include <QWidget>

#include <functional>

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
    CDeviceInfo(std::function<AdminContext()> context, std::function<void(const DeviceSettings&)> loggingChanged,
                QWidget* parent = nullptr);

    // `mayEdit`: DeviceManagement; `staging`: the device number row shows.
    void fill(DeviceSettings* settings, bool mayEdit, bool staging);

    // What the device's tree item shows after a rename.
    std::function<void(const DeviceSettings&, int oldNumber)> renamed;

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
};

}  // namespace admin
