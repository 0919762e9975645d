/*
 * Shows one device's settings on two tabs that share a single settings_ object. prepare starts the
 * background read, and loaded stores the answer and fills the information page. The alarm page is
 * filled once per prepare, either when its tab is opened or in loaded if it is already in front.
 */
#include "CSetDevice.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace admin {

CSetDevice::CSetDevice(std::function<AdminContext()> context,
                       std::function<void(const DeviceSettings&)> loggingChanged, QWidget* parent)
    : QDialog(parent), context_(std::move(context)), job_(this) {
    setObjectName("144");
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("1001");
    info_ = new CDeviceInfo(context_, std::move(loggingChanged), tabs_);
    alarm_ = new CDeviceAlarm(context_, tabs_);
    tabs_->addTab(info_, QStringLiteral("基本信息"));
    tabs_->addTab(alarm_, QStringLiteral("报警设置"));
    // The alarm page is filled when it is first shown.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        // During the read settings_ doesn't hold this device yet, so the fill is left to loaded.
        if (index == 1 && !alarmFilled_ && !loading()) {
            alarm_->fill(&settings_, alarmSetting_);
            alarmFilled_ = true;
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    setMinimumSize(420, 400);
    busyMark_ = std::make_unique<widgets::BusyMark>(this);
}

bool CSetDevice::prepare(int code, bool deviceManagement, bool alarmSetting, bool staging) {
    alarmSetting_ = alarmSetting;
    // Cleared so that the alarm page is filled again for the new device.
    alarmFilled_ = false;
    tabs_->setCurrentIndex(0);
    setWindowTitle(QString());
    busyMark_->hide();
    busyMark_->show(widgets::kReadingText, {tabs_});
    job_.run<std::optional<DeviceSettings>>(
        [ctx = context_(), code](const std::atomic<bool>&) mutable { return readDeviceSettings(ctx, code); },
        [this, deviceManagement, staging](const std::optional<DeviceSettings>& d) {
            loaded(d, deviceManagement, staging);
        });
    return true;
}

void CSetDevice::loaded(const std::optional<DeviceSettings>& d, bool deviceManagement, bool staging) {
    busyMark_->hide();
    // No settings were read, so the dialog closes as rejected and the pages aren't filled.
    if (!d) {
        reject();
        return;
    }
    // Must come before the fills, because the pages get a pointer to this member.
    settings_ = *d;
    setWindowTitle(QString::fromStdString(" " + settings_.name + " 的设备信息"));
    info_->fill(&settings_, deviceManagement, staging);
    if (tabs_->currentIndex() == 1 && !alarmFilled_) {
        alarm_->fill(&settings_, alarmSetting_);
        alarmFilled_ = true;
    }
}

}  // namespace admin
