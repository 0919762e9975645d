// The reading upload: takes the new entries of latestReadings, line slot by
// line slot, and turns them into upload frames. It remembers, beside each
// entry, the device number and time it last sent from it, so a reading goes
// out once; devices of the same number on two lines are two items.
#pragma once

#include "link_frames.h"

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

namespace network {

class ReadingUpload {
public:
    // The entries the upload walks (0 ... 998).
    static constexpr int kEntries = 999;

    // Frames for every entry that changed since it was last sent; each taken
    // entry is cleared. More than kMaxUploadItems items go out in further
    // frames, each with the time of its own first item. Empty: nothing new.
    std::vector<Bytes> collect(acquisition::LatestReadings& readings, const acquisition::LineTable& table,
                               const StationId& id);
    std::size_t lastItemCount() const { return lastItems_; }

private:
    struct Sent {
        int number = 0;
        TimeField time;
    };
    std::array<std::array<Sent, kEntries>, acquisition::LatestReadings::kLines> sent_{};
    std::size_t lastItems_ = 0;
};

// The probe type of the first device slot with this number, over the line
// slots in use (or in line slot `line` only); -1 when none has it.
int probeTypeOf(const acquisition::LineTableData& table, int number);
int probeTypeOf(const acquisition::LineTableData& table, int line, int number);

}  // namespace network
