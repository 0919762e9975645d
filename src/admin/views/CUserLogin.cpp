#include "CUserLogin.h"

#include "widgets/ok_cancel_buttons.h"

#include "platform/message_box.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace users {

CUserLogin::CUserLogin(RootPasswordSource initialRootPassword, QWidget* parent)
    : QDialog(parent), initialRootPassword_(std::move(initialRootPassword)) {
    setObjectName("133");
    setWindowTitle(QString::fromUtf8(kLoginCaption));

    auto* banner = new QLabel(QStringLiteral("TORLAX"), this);
    banner->setObjectName("174");
    banner->setAlignment(Qt::AlignCenter);
    banner->setMinimumHeight(60);
    banner->setStyleSheet("background:#1e90ff;color:white;font-size:20px;font-weight:bold;");

    users_ = new QComboBox(this);
    users_->setObjectName("1006");
    password_ = new QLineEdit(this);
    password_->setObjectName("1004");
    password_->setEchoMode(QLineEdit::Password);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("用户名"), this), 0, 0);
    fields->addWidget(users_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("密  码"), this), 1, 0);
    fields->addWidget(password_, 1, 1);

    QDialogButtonBox* buttons = widgets::okCancelButtons(this, [this] { onOk(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(banner);
    auto* lower = new QVBoxLayout;
    lower->setContentsMargins(10, 4, 10, 0);
    lower->addLayout(fields);
    lower->addWidget(buttons);
    layout->addLayout(lower);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void CUserLogin::prepare() {
    users_->clear();
    LoginList list = prepareLoginList(initialRootPassword_);
    for (const std::string& name : list.names) users_->addItem(QString::fromStdString(name));
    users_->setCurrentIndex(users_->count() > 0 ? 0 : -1);
    password_->clear();
}

int CUserLogin::exec() {
    prepare();
    return QDialog::exec();
}

void CUserLogin::onOk() {
    auto& boxes = platform::messageBoxes();
    if (users_->currentIndex() < 0) {
        boxes.show(kChooseUserText, platform::kNoticeCaption, platform::BoxIcon::Warning);
        return;
    }
    LoginAttempt attempt = checkLogin(users_->currentText().toStdString(), password_->text().toStdString());
    switch (attempt.outcome) {
        case LoginOutcome::NoDatabase: boxes.show(kLoginNoDatabaseText); return;
        case LoginOutcome::WrongPassword:
            boxes.show(kWrongPasswordText, kWrongPasswordCaption);
            password_->selectAll();
            password_->setFocus();
            return;
        case LoginOutcome::LoggedIn:
            logIn(attempt.state);
            accept();
            return;
    }
}

}  // namespace users
