/*
 * Asks for a device's name, code and address and has the code looked up before the dialog closes.
 * onOk() checks the fields and posts the request; the owner hands the answer to onWebReply(),
 * which keeps the equipment id and accepts. After that, device() gives the fields together with
 * this id. waiting_ allows one request at a time.
 */
#include "CDialogAddEquipment.h"

#include "network/gprs_commands.h"

#include "platform/message_box.h"
#include "widgets/ok_cancel_buttons.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace network::views {

CDialogAddEquipment::CDialogAddEquipment(const acquisition::LineTable& table, Poster postWeb, QWidget* parent)
    : QDialog(parent), table_(table), postWeb_(std::move(postWeb)) {
    setObjectName(QStringLiteral("268"));
    setWindowTitle(QStringLiteral("添加设备"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("1092"));
    name_->setMaxLength(60);
    code_ = new QLineEdit(this);
    code_->setObjectName(QStringLiteral("1093"));
    code_->setMaxLength(60);
    address_ = new QLineEdit(this);
    address_->setObjectName(QStringLiteral("1003"));
    address_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]{0,3}$")), address_));
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("设备名称:"), name_);
    form->addRow(QStringLiteral("地址编号:"), code_);
    form->addRow(QStringLiteral("设备地址:"), address_);
    QDialogButtonBox* buttons = widgets::okCancelButtons(this, [this] { onOk(); });
    // The OK button is found by its objectName "1"; onOk() and onWebReply() use the pointer
    // without a test.
    ok_ = buttons->findChild<QPushButton*>(QStringLiteral("1"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(300);
}

// The equipment id is 0 until a lookup has succeeded, and an empty address field reads as 0.
WebDevice CDialogAddEquipment::device() const {
    return {name_->text().toStdString(), code_->text().toStdString(), address_->text().toInt(), equipmentId_};
}

void CDialogAddEquipment::onOk() {
    if (waiting_) return;
    WebDevice d = device();
    if (const char* problem = checkDeviceFields(d, table_)) {
        platform::messageBoxes().show(problem, platform::kNoticeCaption, platform::BoxIcon::Warning);
        return;
    }
    std::optional<ListRequest> r = listRequestFor(d, table_);
    if (!r) return;
    // Set before the request is posted, because onWebReply() drops replies that come while it is
    // false.
    waiting_ = true;
    ok_->setEnabled(false);
    postWeb_(platform::Message(MSG_WEB_LIST, 0, 1, *r));
}

void CDialogAddEquipment::onWebReply(const platform::Message& m) {
    if (m.id != MSG_WEB_LIST_REPLY || !waiting_) return;
    waiting_ = false;
    ok_->setEnabled(true);
    // Both parameters must be non-zero, and lParam is the equipment id. Otherwise the dialog stays
    // open with its fields kept, and OK can be pressed again.
    if (m.wParam != 0 && m.lParam != 0) {
        equipmentId_ = static_cast<long>(m.lParam);
        accept();
        return;
    }
    platform::messageBoxes().show(kDeviceLookupFailedText);
}

}  // namespace network::views
