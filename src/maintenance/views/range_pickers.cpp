#include "range_pickers.h"

#include <QDateEdit>
#include <QDateTime>
#include <QTimeEdit>

namespace maintenance {

RangePickers::RangePickers(QWidget* parent, RangePickerIds ids)
    : startDate(new QDateEdit(parent)),
      endDate(new QDateEdit(parent)),
      startTime(new QTimeEdit(parent)),
      endTime(new QTimeEdit(parent)) {
    startDate->setObjectName(QString::number(ids.startDate));
    startTime->setObjectName(QString::number(ids.startTime));
    endDate->setObjectName(QString::number(ids.endDate));
    endTime->setObjectName(QString::number(ids.endTime));
    for (QDateEdit* d : {startDate, endDate}) {
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        d->setCalendarPopup(true);
    }
    for (QTimeEdit* t : {startTime, endTime}) t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
}

void RangePickers::set(std::time_t start, std::time_t end) {
    const QDateTime s = QDateTime::fromSecsSinceEpoch(start), e = QDateTime::fromSecsSinceEpoch(end);
    startDate->setDate(s.date());
    startTime->setTime(s.time());
    endDate->setDate(e.date());
    endTime->setTime(e.time());
}

std::time_t RangePickers::start() const {
    return QDateTime(startDate->date(), startTime->time()).toSecsSinceEpoch();
}
std::time_t RangePickers::end() const {
    return QDateTime(endDate->date(), endTime->time()).toSecsSinceEpoch();
}

void RangePickers::setEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{startDate, startTime, endDate, endTime})
        w->setEnabled(enabled);
}

}  // namespace maintenance
