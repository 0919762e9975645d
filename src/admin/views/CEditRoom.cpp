/*
 * Provides two small dialogs, one renaming a group and one adding a group to a line, built from
 * the same form and the same handling of results. The caller runs prepare to set the code and the
 * field. OK then sends the text to the admin call through runBusy, and finish decides whether the
 * dialog may close as accepted. name() and result() are meant to be read after acceptance.
 */
#include "CEditRoom.h"

#include "widgets/busy_work.h"
#include "widgets/ok_cancel_buttons.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace admin {

namespace {

QLineEdit* nameForm(QDialog* dialog, std::function<void()> onOk) {
    auto* edit = new QLineEdit(dialog);
    edit->setObjectName("1003");
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("分组名称"), edit);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(form);
    layout->addWidget(widgets::okCancelButtons(dialog, std::move(onOk)));
    dialog->setMinimumWidth(300);
    return edit;
}

// What both dialogs do with the outcome: close without a database, show
// the message, keep the field for another try after a refusal. True when
// the change was made.
bool finish(QDialog* dialog, QLineEdit* edit, const GroupResult& r) {
    // Without a database the dialog closes as rejected and the notice in the result isn't shown.
    if (r.outcome == AdminOutcome::NoDatabase) {
        dialog->reject();
        return false;
    }
    showNotice(r.notice);
    if (r.outcome != AdminOutcome::Done) {
        // After a refusal the text is selected, so typing replaces it at once.
        edit->setFocus();
        edit->selectAll();
        return false;
    }
    return true;
}

}  // namespace

CEditRoom::CEditRoom(std::function<AdminContext()> context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName("183");
    setWindowTitle(QStringLiteral("编辑分组"));
    // The lambda captures only the dialog, so edit_ is first read when OK is pressed, after this
    // assignment.
    edit_ = nameForm(this, [this] { onOk(); });
}

void CEditRoom::prepare(int groupCode, const std::string& itemText) {
    code_ = groupCode;
    old_ = itemText;
    edit_->setText(QString::fromStdString(itemText));
}

void CEditRoom::onOk() {
    const std::string name = edit_->text().toStdString();
    AdminContext ctx = context_();
    GroupResult r;
    // The old name goes along with the code and the new name, so prepare must have set both code_
    // and old_.
    widgets::runBusy([&] { r = renameGroup(ctx, code_, old_, name); }, this);
    if (!finish(this, edit_, r)) return;
    name_ = name;
    accept();
}

CAddRoom::CAddRoom(std::function<AdminContext()> context, QWidget* parent)
    : QDialog(parent), context_(std::move(context)) {
    setObjectName("184");
    setWindowTitle(QStringLiteral("添加分组"));
    edit_ = nameForm(this, [this] { onOk(); });
}

void CAddRoom::prepare(int lineCode) {
    // Here code_ is the line that gets the group, not a group's own code as in CEditRoom.
    code_ = lineCode;
    edit_->clear();
}

void CAddRoom::onOk() {
    const std::string name = edit_->text().toStdString();
    AdminContext ctx = context_();
    GroupResult r;
    widgets::runBusy([&] { r = addGroup(ctx, code_, name); }, this);
    if (!finish(this, edit_, r)) return;
    name_ = name;
    // Stored before accept, which ends a running exec, so the caller finds the whole result ready.
    result_ = r;
    accept();
}

}  // namespace admin
