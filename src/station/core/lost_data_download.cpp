/*
 * Limits how far back a catch-up download of missed readings may reach.
 */
#include "lost_data_download.h"

#include <algorithm>

namespace station::core {

acquisition::DownloadAllRequest lostDataRange(std::time_t oldestOverdue, std::time_t now) {
    // An oldest time of 0 gives now - 604800; one an hour old is kept.
    return {std::max(oldestOverdue, now - kLostDataReachSeconds), now};
}

}  // namespace station::core
