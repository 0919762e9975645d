/*
 * Lets the operator type one phone number, starting from the text handed in, and closes as
 * accepted only when the number passes the check.
 */
#include "CAddPhoneNum.h"

#include "alarms/alarm_settings.h"

#include "platform/message_box.h"
#include "widgets/ok_cancel_buttons.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace alarms {

CAddPhoneNum::CAddPhoneNum(const std::string& number, QWidget* parent) : QDialog(parent) {
    setObjectName("249");
    setWindowTitle(QStringLiteral("增加的电话号码"));
    edit_ = new QLineEdit(QString::fromStdString(number), this);
    edit_->setObjectName("1003");
    edit_->setMinimumWidth(200);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(widgets::okCancelButtons(this, [this] { onOk(); }));
}

std::string CAddPhoneNum::number() const { return edit_->text().toStdString(); }

void CAddPhoneNum::onOk() {
    if (!validPhoneNumber(number())) {
        // A refused text stays in the edit and the dialog stays open, so the operator can correct
        // it instead of typing it again.
        platform::messageBoxes().show(kPhoneLengthText, kPhoneLengthCaption);
        return;
    }
    accept();
}

}  // namespace alarms
