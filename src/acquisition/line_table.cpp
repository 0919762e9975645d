/*
 * Looks up and edits a fixed-size table of lines, each holding arrays of devices and groups. The
 * LineTableData lookups take no lock; LineTable wraps them in a shared lock and makes its changes
 * through write(), which holds the exclusive one. That mutex is not recursive, so code run inside
 * write() works on the table it is given and must not call LineTable's locking methods. Used slots
 * stay packed from index 0: appending fills the slot at the count, removing closes the gap.
 * Removing a line or device shifts positions and therefore also raises the generation.
 */
#include "line_table.h"

#include <algorithm>

namespace acquisition {

namespace {

// Removes element `at` of the first `count`, moving the later ones up and
// leaving a fresh one at the end.
template <class T, std::size_t N>
void eraseShifting(std::array<T, N>& slots, int count, int at) {
    // Needs 0 <= at < count <= N. With count 4 and at 1, slot 2 moves to 1, slot 3 to 2, and slot
    // 3 is then reset.
    for (int j = at; j + 1 < count; ++j)
        slots[static_cast<std::size_t>(j)] = std::move(slots[static_cast<std::size_t>(j + 1)]);
    // The reset matters because renameLine and setLinePort walk the whole array, so an old id left
    // behind the count would still match.
    slots[static_cast<std::size_t>(count - 1)] = T{};
}

}  // namespace

int LineTableData::findLine(int lineId) const {
    for (int i = 0; i < lineSlotsUsed(); ++i)
        if (line(i).lineId == lineId) return i;
    return -1;
}

SlotRef LineTableData::findDevice(int lineId, int number) const {
    const int l = findLine(lineId);
    // Number 0 marks a free slot, so it can never name a device.
    if (l < 0 || number == 0) return {};
    for (int i = 0; i < line(l).deviceSlotsUsed(); ++i)
        if (line(l).device(i).number == number) return {l, i};
    return {};
}

// The table has room for 20 x 999 device slots, so it lives on the heap and a LineTable object
// itself stays small.
LineTable::LineTable() : data_(std::make_unique<LineTableData>()) {}

DeviceSlot LineTable::device(SlotRef ref) const {
    // Checks the array bounds, not the counts, so a position behind the used slots still returns
    // that slot's contents. The copy is made before the lock is released.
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

// The position is certain only while the lock is held. A later write through updateDevice compares
// number and line id again.
SlotRef LineTable::findDevice(int lineId, int number) const {
    std::shared_lock lock(mutex_);
    return data_->findDevice(lineId, number);
}

int LineTable::findLine(int lineId) const {
    std::shared_lock lock(mutex_);
    return data_->findLine(lineId);
}

void LineTable::setPortOpen(int line, bool open) {
    if (!validLine(line)) return;
    write([&](LineTableData& t) { t.line(line).portOpen = open ? 1 : 0; });
}

void LineTable::setHostAddress(int line, int address) {
    if (!validLine(line)) return;
    write([&](LineTableData& t) { t.line(line).hostAddress = address; });
}

void LineTable::renameLine(int lineId, const std::string& name) {
    // Free line slots carry id 0 and the loop covers them too, so id 0 would name every free slot.
    if (lineId == 0) return;
    write([&](LineTableData& t) {
        for (LineSlot& s : t.lines)
            if (s.lineId == lineId) s.lineName = name;
    });
}

void LineTable::setLinePort(int lineId, int port, int wired) {
    if (lineId == 0) return;
    write([&](LineTableData& t) {
        for (LineSlot& s : t.lines) {
            if (s.lineId != lineId) continue;
            s.port = port;
            s.wired = wired;
            // On the web-service line devicePort holds an equipment id, which the port must not
            // overwrite.
            if (s.isWebService()) continue;
            for (int i = 0; i < s.deviceSlotsUsed(); ++i) s.device(i).devicePort = port;
        }
    });
}

int LineTable::appendLine(LineSlot slot) {
    return write([&](LineTableData& t) {
        // Rejects a damaged negative count as well as a full table, since the count becomes the
        // array index.
        if (t.lineCount < 0 || t.lineCount >= kLineSlots) return -1;
        const int at = t.lineCount++;
        t.line(at) = std::move(slot);
        return at;
    });
}

void LineTable::removeLineOnPort(int port, int devices) {
    write([&](LineTableData& t) {
        // Taken off even when no line uses the port, and held at zero: 5 devices less 8 gives 0.
        t.totalDeviceCount = std::max(0, t.totalDeviceCount - devices);
        const int count = t.lineSlotsUsed();
        for (int i = 0; i < count; ++i) {
            if (t.line(i).port != port) continue;
            // The shift needs the count from before the decrement. The break is needed too, as
            // `count` is out of date after one removal.
            eraseShifting(t.lines, count, i);
            --t.lineCount;
            ++t.generation;
            break;
        }
    });
}

SlotRef LineTable::appendDevice(int line, DeviceSlot slot) {
    if (!validLine(line)) return {};
    return write([&](LineTableData& t) {
        LineSlot& l = t.line(line);
        // SlotRef{} is spelled out because both returns of the lambda must deduce the same type.
        if (l.deviceCount < 0 || l.deviceCount >= kDeviceSlots) return SlotRef{};
        const int at = l.deviceCount++;
        l.device(at) = std::move(slot);
        ++t.totalDeviceCount;
        return SlotRef{line, at};
    });
}

void LineTable::removeDevice(int line, int number) {
    if (!validLine(line)) return;
    write([&](LineTableData& t) {
        LineSlot& l = t.line(line);
        const int count = l.deviceSlotsUsed();
        for (int i = 0; i < count; ++i) {
            if (l.device(i).number != number) continue;
            eraseShifting(l.devices, count, i);
            --l.deviceCount;
            ++t.generation;
            break;
        }
        t.totalDeviceCount = std::max(0, t.totalDeviceCount - 1);
    });
}

bool LineTable::appendGroup(int line, GroupSlot group) {
    if (!validLine(line)) return false;
    return write([&](LineTableData& t) {
        LineSlot& l = t.line(line);
        if (l.groupCount < 0 || l.groupCount >= kGroupSlots) return false;
        // The old count is the index and the new one covers the slot: with 2 groups the new one
        // goes to index 2.
        l.group(l.groupCount++) = std::move(group);
        return true;
    });
}

void LineTable::renameGroup(const std::string& oldName, const std::string& name) {
    write([&](LineTableData& t) {
        for (LineSlot& l : t.lines)
            for (int g = 0; g < l.groupSlotsUsed(); ++g)
                if (l.group(g).name == oldName) {
                    l.group(g).name = name;
                    break;
                }
    });
}

void LineTable::removeGroup(int line, int roomId) {
    if (!validLine(line)) return;
    write([&](LineTableData& t) {
        LineSlot& l = t.line(line);
        // Runs whether or not a group slot matches, so no device in use keeps the id. Device
        // positions do not change, hence no new generation.
        for (int i = 0; i < l.deviceSlotsUsed(); ++i)
            if (l.device(i).groupId == roomId) l.device(i).groupId = 0;
        const int count = l.groupSlotsUsed();
        for (int g = 0; g < count; ++g) {
            if (l.group(g).groupId != roomId) continue;
            eraseShifting(l.groups, count, g);
            --l.groupCount;
            break;
        }
    });
}

// Takes no lock itself; for the shared table, call it from inside read() or write().
std::string groupNameOf(const LineTableData& table, int groupId) {
    std::string name;
    for (int i = 0; i < table.lineSlotsUsed(); ++i) {
        const LineSlot& line = table.line(i);
        // There is no early exit, so a later match replaces an earlier one.
        for (int g = 0; g < line.groupSlotsUsed(); ++g)
            if (line.group(g).groupId == groupId) name = line.group(g).name;
    }
    return name;
}

}  // namespace acquisition
