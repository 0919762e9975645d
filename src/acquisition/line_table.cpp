/*
 * Hands out copies of single values from the line table, each taken under the shared lock, so
 * callers can go on without holding it. The group lookup takes no lock itself and is meant to be
 * called with the data that read() or write() passes in.
 */
#include "line_table.h"

#include <algorithm>

namespace acquisition {

// The data holds 20 lines of 999 device slots each, far too much for a stack, so it lives on the
// heap.
LineTable::LineTable() : data_(std::make_unique<LineTableData>()) {}

DeviceSlot LineTable::device(SlotRef ref) const {
    if (!validDevice(ref)) return {};
    std::shared_lock lock(mutex_);
    return data_->lines[static_cast<std::size_t>(ref.line)].devices[static_cast<std::size_t>(ref.device)];
}

int LineTable::lineCount() const {
    std::shared_lock lock(mutex_);
    return data_->lineCount;
}

std::uint64_t LineTable::generation() const {
    std::shared_lock lock(mutex_);
    return data_->generation;
}

std::string groupNameOf(const LineTableData& table, int groupId) {
    std::string name;
    int lines = std::min(table.lineCount, kLineSlots);
    for (int i = 0; i < lines; ++i) {
        const LineSlot& line = table.lines[static_cast<std::size_t>(i)];
        int groups = std::min(line.groupCount, kGroupSlots);
        for (int g = 0; g < groups; ++g) {
            const GroupSlot& group = line.groups[static_cast<std::size_t>(g)];
            // The search does not stop at a match, so a later group with the same id replaces the
            // name found earlier.
            if (group.groupId == groupId) name = group.name;
        }
    }
    return name;
}

}  // namespace acquisition
