// The start and end pickers (a date and a time each) of the download range,
// shared by the lost-data dialog and the system data page.
#pragma once

#include <ctime>

class QDateEdit;
class QTimeEdit;
class QWidget;

namespace maintenance {

struct RangePickerIds {
    int startDate, startTime, endDate, endTime;
};

class RangePickers {
public:
    RangePickers(QWidget* parent, RangePickerIds ids);

    void set(std::time_t start, std::time_t end);
    // The date of the date picker with the time (seconds included) of its
    // time picker, local time.
    std::time_t start() const;
    std::time_t end() const;
    void setEnabled(bool enabled);

    QDateEdit *startDate, *endDate;
    QTimeEdit *startTime, *endTime;
};

}  // namespace maintenance
