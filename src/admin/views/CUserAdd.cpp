/*
 * Collects a new account's name, passwords and level in a dialog and passes them to addUser,
 * staying open until an account was added or the user cancels. The password fields are emptied at
 * each showing, while the name and level stay. The added name is kept before the dialog accepts,
 * so a caller can read it once exec() has returned Accepted.
 */
#include "CUserAdd.h"

#include "widgets/busy_work.h"
#include "widgets/ok_cancel_buttons.h"

#include "admin/user_accounts.h"
#include "admin/user_levels.h"

#include "platform/message_box.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace users {

CUserAdd::CUserAdd(QWidget* parent) : QDialog(parent) {
    setObjectName("148");
    setWindowTitle(QStringLiteral("新增用户"));
    name_ = new QLineEdit(this);
    name_->setObjectName("1003");
    password_ = new QLineEdit(this);
    password_->setObjectName("1004");
    password_->setEchoMode(QLineEdit::Password);
    confirmation_ = new QLineEdit(this);
    confirmation_->setObjectName("1005");
    confirmation_->setEchoMode(QLineEdit::Password);
    user_ = new QRadioButton(QStringLiteral("用户"), this);
    user_->setObjectName("1033");
    // Both radio buttons have the same parent, so Qt unchecks one when the other is checked. With
    // one preselected, onOk() can decide the level from visitor_ alone.
    user_->setChecked(true);
    visitor_ = new QRadioButton(QStringLiteral("访客"), this);
    visitor_->setObjectName("1031");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名"), name_);
    form->addRow(QStringLiteral("密  码"), password_);
    form->addRow(QStringLiteral("确认密码"), confirmation_);
    auto* levels = new QHBoxLayout;
    levels->addWidget(user_);
    levels->addWidget(visitor_);
    form->addRow(QStringLiteral("权  限"), levels);

    QDialogButtonBox* buttons = widgets::okCancelButtons(this, [this] { onOk(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CUserAdd::showEvent(QShowEvent* event) {
    // The dialog keeps the name and level between openings, never passwords.
    password_->clear();
    confirmation_->clear();
    QDialog::showEvent(event);
}

void CUserAdd::onOk() {
    NewUser user{name_->text().toStdString(), password_->text().toStdString(),
                 confirmation_->text().toStdString(), visitor_->isChecked() ? kVisitorLevel : kUserLevel};
    AddResult result;
    widgets::runBusy([&] { result = addUser(user); }, this);
    // No box is shown from here without a database; the dialog stays open with its input.
    if (result.outcome == AddOutcome::NoDatabase) return;
    platform::messageBoxes().show(result.message, kApplicationCaption);
    if (result.outcome != AddOutcome::Added) return;
    // Set before accept(), which ends exec(). The name comes from the result, not from the field.
    added_ = result.name;
    accept();
}

}  // namespace users
