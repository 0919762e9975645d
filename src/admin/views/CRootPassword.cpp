/*
 * Asks for the root password twice and gives it back only when rootPasswordProblem finds nothing
 * wrong. Callers use ask, which runs the dialog and turns its outcome into an optional string.
 * onOk is the gate: as long as there is a problem, it doesn't accept.
 */
#include "CRootPassword.h"

#include "widgets/ok_cancel_buttons.h"

#include "admin/initial_root_password.h"
#include "admin/user_accounts.h"

#include "platform/message_box.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace users {

CRootPassword::CRootPassword(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromUtf8(kRootPasswordCaption));
    auto* notice = new QLabel(QStringLiteral("首次启动：请为系统管理员 root 设置密码"), this);
    notice->setWordWrap(true);
    password_ = new QLineEdit(this);
    password_->setObjectName("1004");
    password_->setEchoMode(QLineEdit::Password);
    repetition_ = new QLineEdit(this);
    repetition_->setObjectName("1005");
    repetition_->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("密  码"), password_);
    form->addRow(QStringLiteral("确认密码"), repetition_);

    QDialogButtonBox* buttons = widgets::okCancelButtons(this, [this] { onOk(); });

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(notice);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

std::string CRootPassword::password() const { return password_->text().toStdString(); }

void CRootPassword::onOk() {
    // An empty optional means the pair may be used; otherwise it holds the message to show.
    if (std::optional<std::string> problem =
            rootPasswordProblem(password(), repetition_->text().toStdString())) {
        platform::messageBoxes().show(*problem, kApplicationCaption);
        // Selects the first entry for retyping; the repetition keeps its text.
        password_->selectAll();
        password_->setFocus();
        return;
    }
    accept();
}

std::optional<std::string> CRootPassword::ask(QWidget* parent) {
    CRootPassword dialog(parent);
    // Cancelling or closing the window gives no value, which the caller can tell apart from any
    // string.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The dialog is hidden by now but still exists, so its field can still be read.
    return dialog.password();
}

}  // namespace users
