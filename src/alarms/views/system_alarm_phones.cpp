// CSystemAlarm's phone list: adding and deleting numbers in the database and
// at the line's host.
#include "CSystemAlarm.h"

#include "CAddPhoneNum.h"
#include "alarms/alarm_controller.h"
#include "alarms/alarm_settings.h"

#include "acquisition/messages.h"
#include "acquisition/requests.h"
#include "platform/message_box.h"

#include <QComboBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace alarms {

// Row r holds numbers[r], with r + 1 shown as its position. The table owns the items and deletes
// those they replace.
void CSystemAlarm::fillPhoneList(const std::vector<std::string>& numbers) {
    // Rows that survive setRowCount would keep their selection, and the next delete would then act
    // on a number the user did not pick.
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
    // A fifth of the visible width, but at least 40 pixels: 300 gives 60, while 150 would give 30
    // and is raised to 40.
    phones_->setColumnWidth(0, std::max(40, phones_->viewport()->width() / 5));
}

// Reads the list back from the table. A missing cell gives an empty string instead of being
// skipped, so index r always stands for row r and position r + 1.
std::vector<std::string> CSystemAlarm::phoneNumbers() const {
    std::vector<std::string> numbers;
    numbers.reserve(static_cast<std::size_t>(phones_->rowCount()));
    for (int r = 0; r < phones_->rowCount(); ++r)
        numbers.push_back(phones_->item(r, 1) ? phones_->item(r, 1)->text().toStdString() : std::string());
    return numbers;
}

// Keeps both buttons off until the count of handled phone requests has passed handledBefore: with
// 7 passed in, the wait ends once the count reads 8 or more. There is no time limit here; the
// timer runs until then or until this object goes.
void CSystemAlarm::phoneRequestPosted(std::uint64_t handledBefore) {
    addButton_->setEnabled(false);
    deleteButton_->setEnabled(false);
    auto* poll = new QTimer(this);
    poll->setInterval(kProgressMs);
    connect(poll, &QTimer::timeout, this, [this, poll, handledBefore] {
        // While the mark shows, the buttons are its own: it gives them back.
        if (busyMark_.shown()) return;
        if (ctx_.state.phoneRequestsHandled.load() <= handledBefore) {
            // Disabled again at each tick, because the busy mark may have given the buttons back
            // since the last one.
            addButton_->setEnabled(false);
            deleteButton_->setEnabled(false);
            return;
        }
        // smsAllowed_ is read now, not when the request was posted, so a change made during the
        // wait counts.
        addButton_->setEnabled(smsAllowed_);
        deleteButton_->setEnabled(smsAllowed_);
        // deleteLater, as the timer is still inside its own timeout signal here.
        poll->deleteLater();
    });
    poll->start();
}

// Asks for a number, then looks it up in the background; phoneChecked carries on with the answer.
void CSystemAlarm::addNumber() {
    if (!hasLine()) return;
    // Slot and line id are taken before the dialog opens. exec() runs an event loop, and
    // everything after it must stay with the line the user started from.
    const int slot = line_;
    const int lineId =
        ctx_.table.read([&](const acquisition::LineTableData& t) { return t.line(slot).lineId; });
    CAddPhoneNum dialog(controller_.phoneDialogText(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const std::string number = dialog.number();
    // Kept so that the next dialog opens with this text; the retry after a duplicate in
    // phoneChecked depends on it.
    controller_.phoneDialogText() = number;
    beginWork(widgets::kReadingText, {lines_, addButton_, deleteButton_});
    job_.queue<std::optional<bool>>([lineId, number] { return phoneStored(lineId, number); },
                                    [this, slot, lineId, number](std::optional<bool> stored) {
                                        endWork();
                                        phoneChecked(slot, lineId, number, stored);
                                    });
}

// Takes the lookup's three answers: no value means the database failed, true that the number is
// already there, false that it may be added.
void CSystemAlarm::phoneChecked(int slot, int lineId, const std::string& number, std::optional<bool> stored) {
    if (!stored) {
        platform::messageBoxes().show(kDatabaseWriteFailedText);
        return;
    }
    if (*stored) {
        platform::messageBoxes().show(kPhoneExistsText);
        addNumber();  // the dialog again, with the number typed
        return;
    }
    // Positions count from 1, which leaves 0 free to mean that no place is left.
    const int position = firstFreePhonePosition(phoneNumbers());
    if (position == 0) {
        platform::messageBoxes().show(kPhoneListFullText);
        return;
    }
    acquisition::PhoneRequest r{position, number};
    // Read before posting. Read afterwards, the count might already include this request, and the
    // wait would then need another one to end.
    const std::uint64_t handled = ctx_.state.phoneRequestsHandled.load();
    // Only a posted request starts the wait, since nothing would end it otherwise. The database is
    // written whether or not the post succeeded.
    if (ctx_.post(platform::Message(acquisition::MSG_SET_PHONE_NUMBER, 0, slot, r)))
        phoneRequestPosted(handled);
    storeInBackground([lineId, position, number] { return storePhone(lineId, position, number); },
                      {lines_, addButton_, deleteButton_},
                      [this, position, number](bool stored) {
                          if (!stored) {
                              platform::messageBoxes().show(kDatabaseWriteFailedText);
                              return;
                          }
                          // Position 3 is row 2. The row is checked again because the table may
                          // have changed while the number was being stored.
                          if (position <= phones_->rowCount() && phones_->item(position - 1, 1))
                              phones_->item(position - 1, 1)->setText(QString::fromStdString(number));
                      });
}

void CSystemAlarm::deleteNumber() { deleteFrom(0); }

// The first selected number from `row` on: asked, cleared in the background.
void CSystemAlarm::deleteFrom(int row) {
    if (!hasLine()) return;
    const int slot = line_;
    const int lineId =
        ctx_.table.read([&](const acquisition::LineTableData& t) { return t.line(slot).lineId; });
    // Handles one number per pass: with rows 1 and 3 selected, row 1 is asked about first, and row
    // 3 has its turn only if clearing row 1 fails.
    for (int r = row; r < phones_->rowCount(); ++r) {
        if (!phones_->item(r, 0) || !phones_->item(r, 0)->isSelected()) continue;
        const std::string number = phones_->item(r, 1)->text().toStdString();
        char question[128];
        // Cuts the question short if it does not fit the buffer, keeping the terminating null.
        std::snprintf(question, sizeof question, kDeleteQuestionFormat, number.c_str());
        if (platform::messageBoxes().show(question, kDeleteCaption, platform::BoxIcon::Warning,
                                          platform::BoxButtons::OkCancel) != platform::BoxButton::Ok)
            return;
        beginWork(widgets::kWritingText, {lines_, addButton_, deleteButton_});
        job_.queue<ClearResult>([lineId, number] { return clearPhone(lineId, number); },
                                [this, r, slot, lineId](ClearResult cleared) {
                                    endWork();
                                    phoneCleared(r, slot, lineId, cleared);
                                });
        return;
    }
}

// After a failed clear the search goes on below this row. After a successful one the host is told
// and the list is read again from the database.
void CSystemAlarm::phoneCleared(int row, int slot, int lineId, ClearResult cleared) {
    if (!cleared.opened) platform::messageBoxes().show(kDeleteNoDatabaseText);
    if (!cleared.opened || !cleared.ok) {
        deleteFrom(row + 1);
        return;
    }
    const QTableWidgetItem* position = phones_->item(row, 0);
    // The host needs the position, counted from 1; it comes from the first cell, or from the row
    // number if that cell is missing.
    acquisition::PhoneRequest req{position ? position->text().toInt() : row + 1, ""};
    const std::uint64_t handled = ctx_.state.phoneRequestsHandled.load();
    if (ctx_.post(platform::Message(acquisition::MSG_DELETE_PHONE_NUMBER, 0, slot, req)))
        phoneRequestPosted(handled);
    platform::messageBoxes().show(kDeletedText);
    // The refilled list has no selection: one number per click.
    beginWork(widgets::kReadingText, {lines_, addButton_, deleteButton_});
    job_.queue<std::optional<std::vector<std::string>>>(
        [lineId] { return readPhoneList(lineId); },
        [this](std::optional<std::vector<std::string>> numbers) {
            endWork();
            // If the read fails, the table keeps its present rows.
            if (numbers) fillPhoneList(*numbers);
        });
}

}  // namespace alarms
