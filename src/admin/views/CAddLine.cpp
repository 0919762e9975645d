/*
 * Collects a name, a serial port and a module address for a new line and hands them to addLine().
 * prepare() has to run before each showing, because the constructor leaves the port list empty.
 * onOk() closes the dialog when the line was added or there is no database; any other outcome
 * keeps it open with the input intact.
 */
#include "CAddLine.h"

#include "admin/com_ports.h"

#include "widgets/busy_work.h"
#include "widgets/ok_cancel_buttons.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QVBoxLayout>

namespace admin {

CAddLine::CAddLine(std::function<AdminContext()> context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName("151");
    setWindowTitle(QStringLiteral("添加新线路"));
    name_ = new QLineEdit(QString::fromUtf8(kDefaultLineName), this);
    name_->setObjectName("1003");
    port_ = new QComboBox(this);
    port_->setObjectName("1058");
    address_ = new QLineEdit(QStringLiteral("0"), this);
    address_->setObjectName("1007");
    // The validator still lets the field be emptied; toInt() in onOk() then gives 0.
    address_->setValidator(new QIntValidator(0, 255, address_));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("线路名称"), name_);
    form->addRow(QStringLiteral("串口"), port_);
    form->addRow(QStringLiteral("模块地址"), address_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(widgets::okCancelButtons(this, [this] { onOk(); }));
    setMinimumWidth(300);
}

void CAddLine::prepare() {
    // Without this the entries of the previous showing would be listed twice.
    port_->clear();
    for (const std::string& name : comComboEntries()) port_->addItem(QString::fromStdString(name));
    port_->setCurrentIndex(0);
}

void CAddLine::onOk() {
    NewLine line{name_->text().toStdString(), port_->currentText().toStdString(), address_->text().toInt()};
    AdminContext ctx = context_();
    AddLineResult r;
    widgets::runBusy([&] { r = addLine(ctx, line); }, this);
    // This outcome closes the dialog as a cancel and shows no notice.
    if (r.outcome == AddLineOutcome::NoDatabase) {
        reject();
        return;
    }
    showNotice(r.notice);
    if (r.outcome != AddLineOutcome::Added) return;
    result_ = r;
    accept();
}

}  // namespace admin
