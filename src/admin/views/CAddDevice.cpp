/*
 * Collects a name and a bus address for a new device and hands them to addDevice(). The parent has
 * to be set through prepare() before the dialog is shown. onOk() closes the dialog only on
 * success, so after a refusal the input stays for correction and another try.
 */
#include "CAddDevice.h"

#include "widgets/busy_work.h"
#include "widgets/ok_cancel_buttons.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace admin {

CAddDevice::CAddDevice(std::function<AdminContext()> context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName("155");
    setWindowTitle(QStringLiteral("添加设备"));
    name_ = new QLineEdit(QString::fromUtf8(kDefaultDeviceName), this);
    name_->setObjectName("1003");
    address_ = new QLineEdit(QStringLiteral("1"), this);
    address_->setObjectName("1004");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("设备名称"), name_);
    form->addRow(QStringLiteral("设备地址"), address_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(widgets::okCancelButtons(this, [this] { onOk(); }));
    setMinimumWidth(300);
}

void CAddDevice::prepare(int parentCode, const std::string& parentText) {
    parentCode_ = parentCode;
    parentText_ = parentText;
}

void CAddDevice::onOk() {
    bool number = false;
    // Blanks around the number are dropped, so " 12 " gives 12, while "12a" fails to parse.
    int address = address_->text().trimmed().toInt(&number);
    if (!number) address = 0;  // not a number: refused as out of range
    AdminContext ctx = context_();
    DeviceResult r;
    const NewDevice device{name_->text().toStdString(), address, parentCode_, parentText_};
    widgets::runBusy([&] { r = addDevice(ctx, device); }, this);
    showNotice(r.notice);
    if (r.outcome != AdminOutcome::Done) return;
    // Set on success alone: after a cancel, result() still holds what the last successful OK left
    // there.
    result_ = r;
    accept();
}

}  // namespace admin
