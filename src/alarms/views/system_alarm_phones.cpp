// CSystemAlarm's phone list: adding and deleting numbers in the database and
// at the line's host.
#include "CSystemAlarm.h"

#include "CAddPhoneNum.h"
#include "alarms/alarm_controller.h"
#include "alarms/alarm_settings.h"

#include "acquisition/messages.h"
#include "acquisition/requests.h"
#include "platform/message_box.h"

#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace alarms {

void CSystemAlarm::fillPhoneList(const std::vector<std::string>& numbers) {
    phones_->clearSelection();
    phones_->setRowCount(static_cast<int>(numbers.size()));
    for (int r = 0; r < static_cast<int>(numbers.size()); ++r) {
        auto* position = new QTableWidgetItem(QString::number(r + 1));
        position->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        auto* number = new QTableWidgetItem(QString::fromStdString(numbers[static_cast<std::size_t>(r)]));
        number->setTextAlignment(Qt::AlignCenter);
        phones_->setItem(r, 0, position);
        phones_->setItem(r, 1, number);
    }
    phones_->setColumnWidth(0, std::max(40, phones_->viewport()->width() / 5));
}

std::vector<std::string> CSystemAlarm::phoneNumbers() const {
    std::vector<std::string> numbers;
    numbers.reserve(static_cast<std::size_t>(phones_->rowCount()));
    for (int r = 0; r < phones_->rowCount(); ++r)
        numbers.push_back(phones_->item(r, 1) ? phones_->item(r, 1)->text().toStdString() : std::string());
    return numbers;
}

void CSystemAlarm::phoneRequestPosted(std::uint64_t handledBefore) {
    addButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    auto* poll = new QTimer(this);
    poll->setInterval(kProgressMs);
    connect(poll, &QTimer::timeout, this, [this, poll, handledBefore] {
        if (ctx_.state.phoneRequestsHandled.load() <= handledBefore) return;
        addButton_->setEnabled(smsAllowed_);
        deleteButton_->setEnabled(smsAllowed_);
        poll->deleteLater();
    });
    poll->start();
}

void CSystemAlarm::addNumber() {
    if (!hasLine()) return;
    const int lineId =
        ctx_.table.read([&](const acquisition::LineTableData& t) { return t.line(line_).lineId; });
    std::string number;
    for (;;) {
        CAddPhoneNum dialog(controller_.phoneDialogText(), this);
        if (dialog.exec() != QDialog::Accepted) return;
        number = dialog.number();
        controller_.phoneDialogText() = number;
        std::optional<bool> stored = phoneStored(lineId, number);
        if (!stored) return;
        if (!*stored) break;
        platform::messageBoxes().show(kPhoneExistsText);
    }
    const int position = firstFreePhonePosition(phoneNumbers());
    if (position == 0) {
        platform::messageBoxes().show(kPhoneListFullText);
        return;
    }
    acquisition::PhoneRequest r{position, number};
    const std::uint64_t handled = ctx_.state.phoneRequestsHandled.load();
    if (ctx_.post(platform::Message(acquisition::MSG_SET_PHONE_NUMBER, 0, line_, r)))
        phoneRequestPosted(handled);
    storePhone(lineId, position, number);
    if (position <= phones_->rowCount() && phones_->item(position - 1, 1))
        phones_->item(position - 1, 1)->setText(QString::fromStdString(number));
}

void CSystemAlarm::deleteNumber() {
    if (!hasLine()) return;
    const int lineId =
        ctx_.table.read([&](const acquisition::LineTableData& t) { return t.line(line_).lineId; });
    for (int r = 0; r < phones_->rowCount(); ++r) {
        if (!phones_->item(r, 0) || !phones_->item(r, 0)->isSelected()) continue;
        const std::string number = phones_->item(r, 1)->text().toStdString();
        char question[128];
        std::snprintf(question, sizeof question, kDeleteQuestionFormat, number.c_str());
        if (platform::messageBoxes().show(question, kDeleteCaption, platform::BoxIcon::Warning,
                                          platform::BoxButtons::OkCancel) != platform::BoxButton::Ok)
            return;
        ClearResult cleared = clearPhone(lineId, number);
        if (!cleared.opened) {
            platform::messageBoxes().show(kDeleteNoDatabaseText);
            continue;
        }
        if (!cleared.ok) continue;
        acquisition::PhoneRequest req{phones_->item(r, 0)->text().toInt(), ""};
        const std::uint64_t handled = ctx_.state.phoneRequestsHandled.load();
        if (ctx_.post(platform::Message(acquisition::MSG_DELETE_PHONE_NUMBER, 0, line_, req)))
            phoneRequestPosted(handled);
        platform::messageBoxes().show(kDeletedText);
        if (std::optional<std::vector<std::string>> numbers = readPhoneList(lineId)) fillPhoneList(*numbers);
        // The refilled list has no selection: one number per click.
        return;
    }
}

}  // namespace alarms
