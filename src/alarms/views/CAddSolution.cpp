/*
 * Lets the operator edit one line of note text, prefilled with the one handed in; OK closes the
 * dialog without a check, so an empty note is accepted too.
 */
#include "CAddSolution.h"

#include "alarms/alarm_ack.h"

#include "widgets/ok_cancel_buttons.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QVBoxLayout>

namespace alarms {

CAddSolution::CAddSolution(const std::string& note, QWidget* parent) : QDialog(parent) {
    setObjectName("257");
    setWindowTitle(QStringLiteral("请输入处理的方法"));
    edit_ = new QLineEdit(this);
    edit_->setObjectName("1003");
    // Typed or pasted text beyond the column's size is not taken.
    edit_->setMaxLength(kNoteChars);
    // Set after the length limit, so a longer note handed in is cut to it as well.
    edit_->setText(QString::fromStdString(note));
    edit_->setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(widgets::okCancelButtons(this, [this] { accept(); }));
}

std::string CAddSolution::note() const { return edit_->text().toStdString(); }

}  // namespace alarms
