#include "CSetDevice.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace admin {

CSetDevice::CSetDevice(std::function<AdminContext()> context,
                       std::function<void(const DeviceSettings&)> loggingChanged, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName("144");
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName("1001");
    info_ = new CDeviceInfo(context_, std::move(loggingChanged), tabs_);
    alarm_ = new CDeviceAlarm(context_, tabs_);
    tabs_->addTab(info_, QStringLiteral("基本信息"));
    tabs_->addTab(alarm_, QStringLiteral("报警设置"));
    // The alarm page is filled when it is first shown.
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == 1 && !alarmFilled_) {
            alarm_->fill(&settings_, alarmSetting_);
            alarmFilled_ = true;
        }
    });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    setMinimumSize(420, 400);
}

bool CSetDevice::prepare(int code, bool deviceManagement, bool alarmSetting, bool staging) {
    AdminContext ctx = context_();
    std::optional<DeviceSettings> d = readDeviceSettings(ctx, code);
    if (!d) return false;
    settings_ = *d;
    setWindowTitle(QString::fromStdString(" " + settings_.name + " 的设备信息"));
    alarmSetting_ = alarmSetting;
    alarmFilled_ = false;
    tabs_->setCurrentIndex(0);
    info_->fill(&settings_, deviceManagement, staging);
    return true;
}

}  // namespace admin
