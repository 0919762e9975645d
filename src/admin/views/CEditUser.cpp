/*
 * Lets the signed-in user change their own name and password. Each showing starts from prepare,
 * which takes the name from the current login and empties the password fields. OK hands all four
 * texts to changeOwnAccount, and the kind of its result decides whether the dialog stays open,
 * closes as accepted or closes as rejected.
 */
#include "CEditUser.h"

#include "widgets/ok_cancel_buttons.h"

#include "admin/login_state.h"
#include "admin/own_account.h"
#include "admin/user_levels.h"

#include "platform/message_box.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace users {

namespace {

QLineEdit* passwordEdit(QWidget* parent, const char* id) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(id);
    edit->setEchoMode(QLineEdit::Password);
    return edit;
}

}  // namespace

CEditUser::CEditUser(QWidget* parent) : QDialog(parent) {
    setObjectName("179");
    setWindowTitle(QString::fromUtf8(kOwnAccountCaption));
    name_ = new QLineEdit(this);
    name_->setObjectName("1005");
    old_ = passwordEdit(this, "1004");
    new_ = passwordEdit(this, "1015");
    repetition_ = passwordEdit(this, "1016");

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("用户名"), name_);
    form->addRow(QStringLiteral("原密码"), old_);
    form->addRow(QStringLiteral("新密码"), new_);
    form->addRow(QStringLiteral("确认密码"), repetition_);

    QDialogButtonBox* buttons = widgets::okCancelButtons(this, [this] { onOk(); });

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

void CEditUser::prepare() {
    std::optional<LoginState> login = currentLogin();
    // Without a login the name is empty and the field stays editable.
    const std::string name = login ? login->name : std::string();
    name_->setText(QString::fromStdString(name));
    // Disabling only stops typing: for root, onOk still reads the name from the field and passes
    // it on.
    name_->setEnabled(name != kRootName);
    old_->clear();
    new_->clear();
    repetition_->clear();
}

// Filling here rather than in the constructor means that a dialog object shown a second time
// doesn't keep the passwords typed before.
void CEditUser::showEvent(QShowEvent* event) {
    prepare();
    QDialog::showEvent(event);
}

void CEditUser::onOk() {
    OwnAccountForm form{name_->text().toStdString(), old_->text().toStdString(), new_->text().toStdString(),
                        repetition_->text().toStdString()};
    OwnAccountResult result = changeOwnAccount(form);
    using Kind = OwnAccountResult::Kind;
    // An empty text means there is nothing to tell. The message comes before the switch, so the
    // user has read it when the focus moves or the dialog closes.
    if (!result.text.empty()) platform::messageBoxes().show(result.text, result.caption);
    switch (result.kind) {
        // The dialog stays open with its input, and the focus goes to the field the result names.
        // With None the focus stays where it is.
        case Kind::Refused: {
            QLineEdit* field = nullptr;
            switch (result.focus) {
                case OwnAccountField::Name: field = name_; break;
                case OwnAccountField::OldPassword: field = old_; break;
                case OwnAccountField::NewPassword: field = new_; break;
                case OwnAccountField::Repetition: field = repetition_; break;
                case OwnAccountField::None: break;
            }
            if (field) field->setFocus();
            return;
        }
        // Stays open like a refusal, but no field is singled out.
        case Kind::Failed: return;
        case Kind::Changed: accept(); return;
        // Both end as rejected, so that Accepted means a changed account and nothing else.
        case Kind::Unchanged:
        case Kind::NoDatabase: reject(); return;
    }
}

}  // namespace users
