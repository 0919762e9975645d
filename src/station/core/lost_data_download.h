// The lost-data download when nobody is there to answer the lost-data
// dialog (the headless station): the dialog's default, all devices of all
// open lines from the oldest overdue reading to now, started when its
// countdown runs out. It reaches back at most seven days, as far as the
// system data page lets an operator download: a logger that never stored a
// reading must not hold the bus for weeks.
#pragma once

#include "acquisition/requests.h"

#include <ctime>

namespace station::core {

inline constexpr int kLostDataCountdownMs = 10000;
inline constexpr std::time_t kLostDataReachSeconds = 7 * 24 * 3600;

// [max(oldestOverdue, now - 7 days), now].
acquisition::DownloadAllRequest lostDataRange(std::time_t oldestOverdue, std::time_t now);

}  // namespace station::core
