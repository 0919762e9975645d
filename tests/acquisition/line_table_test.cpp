// The line table's vocabulary: device codes, lookups, walks and the named
// writes, on a small table filled by hand.
#include "acquisition/line_table.h"
#include "acquisition/device_code.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using acquisition::DeviceSlot;
using acquisition::GroupSlot;
using acquisition::LineSlot;
using acquisition::LineTable;
using acquisition::LineTableData;
using acquisition::SlotRef;

// Line slot 0: line 3 with devices 5, (free), 7; slot 1: line 19 with 5.
void fill(LineTable& table) {
    // The counts are set by hand because the table does not derive them from the slots. A count
    // that disagrees with the slots is a valid state, which a later test makes use of.
    table.write([](LineTableData& t) {
        t.lineCount = 2;
        t.line(0).lineId = 3;
        t.line(0).port = 4;
        // Counts the slots up to the last one in use and not the devices: slot 1 keeps number 0
        // and is free, so 3 slots hold 2 devices.
        t.line(0).deviceCount = 3;
        t.line(0).device(0).number = 5;
        t.line(0).device(2).number = 7;
        t.line(1).lineId = acquisition::kWebServiceLineId;
        t.line(1).deviceCount = 1;
        t.line(1).device(0).number = 5;
        for (LineSlot& l : t.lines)
            for (int i = 0; i < l.deviceSlotsUsed(); ++i) {
                // Devices carry copies of their line's id and port, so code that changes the line
                // must keep the copies in step.
                l.device(i).deviceLineId = l.lineId;
                l.device(i).devicePort = l.port;
            }
        t.totalDeviceCount = 3;
    });
}

// Flattens a walk into one number per device, line id times 1000 plus device number, in slot
// order. Comparing the list checks which devices were visited and in what order.
std::vector<int> codesOf(const LineTableData& t) {
    std::vector<int> out;
    t.forEachDevice([&](const LineSlot& l, const DeviceSlot& d) {
        out.push_back(acquisition::recordTableNumber(l.lineId, d.number));
    });
    return out;
}

TEST(DeviceCode, TreeCodesAndRecordTableNumbers) {
    EXPECT_EQ(acquisition::recordTableNumber(2, 7), 2007);
    EXPECT_EQ(acquisition::recordTableNumber(19, 7), 19007);
    // The line code is 300000. Divided by 1000 it gives room 300, and adding the group index gives
    // 302.
    const int room = acquisition::lineCode(3) / 1000 + 2;  // line 3, group 2
    struct Case {
        int code, line, room, group, number, parent;
    } cases[] = {
        {acquisition::lineCode(3), 3, 300, 0, 0, 300000},
        {acquisition::deviceCode(acquisition::lineCode(3), 17), 3, 300, 0, 17, 300000},
        {acquisition::groupCode(room), 3, 302, 2, 0, 302000},
        {acquisition::deviceCode(acquisition::groupCode(room), 999), 3, 302, 2, 999, 302000},
        {acquisition::lineCode(19) + 1, 19, 1900, 0, 1, 1900000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(acquisition::lineIdOf(c.code), c.line) << c.code;
        EXPECT_EQ(acquisition::roomIdOf(c.code), c.room) << c.code;
        EXPECT_EQ(acquisition::groupIndexOf(c.code), c.group) << c.code;
        EXPECT_EQ(acquisition::deviceNumberOf(c.code), c.number) << c.code;
        EXPECT_EQ(acquisition::parentCodeOf(c.code), c.parent) << c.code;
        // A parent that is the line itself has no group and gives 0. Otherwise the group id is the
        // whole room number, 302, and not the index 2.
        EXPECT_EQ(acquisition::groupIdOf(c.parent), c.group == 0 ? 0 : c.room) << c.code;
    }
}

TEST(LineTable, FindDeviceByLineIdAndNumber) {
    LineTable table;
    fill(table);
    // Takes a line id and a device number and returns slot indexes. Number 5 exists on both lines,
    // so neither key is enough alone.
    EXPECT_EQ(table.findDevice(3, 5), (SlotRef{0, 0}));
    EXPECT_EQ(table.findDevice(3, 7), (SlotRef{0, 2}));
    EXPECT_EQ(table.findDevice(19, 5), (SlotRef{1, 0}));
    EXPECT_FALSE(table.findDevice(3, 6).valid());
    EXPECT_FALSE(table.findDevice(4, 5).valid());
    // Free slots hold number 0, so a plain comparison would find slot 1 here.
    EXPECT_FALSE(table.findDevice(3, 0).valid()) << "a free slot is no device";
    EXPECT_EQ(table.findLine(19), 1);
    EXPECT_EQ(table.findLine(4), -1);
}

TEST(LineTable, WalksOnlySlotsInUseWhateverTheCountsSay) {
    LineTable table;
    fill(table);
    EXPECT_EQ(table.read(codesOf), (std::vector<int>{3005, 3007, 19005}));
    // Counts beyond the arrays (or below zero) never walk out of them.
    table.write([](LineTableData& t) {
        // The walk has to limit the counts itself: one too high stops at the end of the array, and
        // a negative one means no devices.
        t.lineCount = acquisition::kLineSlots + 5;
        t.line(0).deviceCount = acquisition::kDeviceSlots + 1;
        t.line(1).deviceCount = -3;
        // The last line and the last device slot are filled, so a walk that stops one short is
        // noticed as well.
        t.line(acquisition::kLineSlots - 1).lineId = 7;
        t.line(acquisition::kLineSlots - 1).deviceCount = 1;
        t.line(acquisition::kLineSlots - 1).device(0).number = 9;
        t.line(0).device(acquisition::kDeviceSlots - 1).number = 999;
    });
    // 19005 is gone because its line's count is -3, while 3999 and 7009 come from the last slots.
    EXPECT_EQ(table.read(codesOf), (std::vector<int>{3005, 3007, 3999, 7009}));
    std::vector<SlotRef> refs;
    table.read([&](const LineTableData& t) {
        // The visitor may take the slot reference as a third argument. It has to be the real
        // index, with free slots counted, and not a running number.
        t.forEachDevice([&](const LineSlot&, const DeviceSlot&, SlotRef r) { refs.push_back(r); });
    });
    EXPECT_EQ(refs,
              (std::vector<SlotRef>{
                  {0, 0}, {0, 2}, {0, acquisition::kDeviceSlots - 1}, {acquisition::kLineSlots - 1, 0}}));
}

TEST(LineTable, GuardedWritesLandOnlyInTheSameDevice) {
    LineTable table;
    fill(table);
    // The number and the line id say which device the caller means. Slots move when devices are
    // removed, so a reference kept from earlier may point at another device by now, and the change
    // is then not applied.
    EXPECT_TRUE(table.updateDevice({0, 2}, 7, 3, [](DeviceSlot& d, LineSlot&) { d.deviceName = "七"; }));
    EXPECT_FALSE(table.updateDevice({0, 2}, 5, 3, [](DeviceSlot& d, LineSlot&) { d.deviceName = "五"; }));
    EXPECT_FALSE(table.updateDevice({0, 2}, 7, 19, [](DeviceSlot& d, LineSlot&) { d.deviceName = "五"; }));
    // An invalid reference has to be turned down before it is used as an index.
    EXPECT_FALSE(table.updateDevice({-1, 0}, 7, 3, [](DeviceSlot&, LineSlot&) {}));
    EXPECT_EQ(table.device({0, 2}).deviceName, "七");
    EXPECT_TRUE(table.updateLine(1, 19, [](LineSlot& l) { l.recordNormal = 2; }));
    EXPECT_FALSE(table.updateLine(1, 3, [](LineSlot& l) { l.recordNormal = 9; }));
    EXPECT_EQ(table.read([](const LineTableData& t) { return t.line(1).recordNormal; }), 2);
}

TEST(LineTable, DevicesComeAndGoInSlotOrder) {
    LineTable table;
    fill(table);
    DeviceSlot added;
    added.number = 8;
    added.deviceLineId = 3;
    // Goes behind the last used slot, so the device gets slot 3 and the free slot 1 is not filled.
    EXPECT_EQ(table.appendDevice(0, added), (SlotRef{0, 3}));
    EXPECT_EQ(table.read([](const LineTableData& t) { return t.totalDeviceCount; }), 4);
    const auto generation = table.generation();
    // The 5 is a device number, not a slot. The later slots move down by one, so device 8 goes
    // from slot 3 to slot 2, and the new generation tells holders of old references about it.
    table.removeDevice(0, 5);
    EXPECT_EQ(table.generation(), generation + 1);
    EXPECT_EQ(table.read(codesOf), (std::vector<int>{3007, 3008, 19005}));
    EXPECT_EQ(table.findDevice(3, 8), (SlotRef{0, 2}));
    EXPECT_EQ(table.read([](const LineTableData& t) { return t.line(0).device(3).number; }), 0)
        << "the end is free";
    // The total falls for a number that is not found as well: 4 after the append, 3 after the
    // first removal, 2 now.
    table.removeDevice(0, 42);
    EXPECT_EQ(table.generation(), generation + 1) << "no such device: the slots stay";
    EXPECT_EQ(table.read([](const LineTableData& t) { return t.totalDeviceCount; }), 2)
        << "its row went all the same";

    // The count alone decides that a line is full. The slots in between are still free.
    table.write([](LineTableData& t) { t.line(0).deviceCount = acquisition::kDeviceSlots; });
    EXPECT_FALSE(table.appendDevice(0, added).valid()) << "a full line takes no more";
}

TEST(LineTable, LinesAndGroupsByName) {
    LineTable table;
    fill(table);
    // The line is named by its id, 3, and not by its slot, 0.
    table.setLinePort(3, 6, 2);
    table.renameLine(3, "冷库线");
    table.read([](const LineTableData& t) {
        EXPECT_EQ(t.line(0).port, 6);
        EXPECT_EQ(t.line(0).wired, 2);
        EXPECT_EQ(t.line(0).lineName, "冷库线");
        EXPECT_EQ(t.line(0).device(2).devicePort, 6) << "serial devices follow their line's port";
        EXPECT_EQ(t.line(1).lineName, "");
    });

    ASSERT_TRUE(table.appendGroup(0, GroupSlot{"一号", 3, acquisition::groupCode(301), 301}));
    ASSERT_TRUE(table.appendGroup(0, GroupSlot{"二号", 3, acquisition::groupCode(302), 302}));
    // Gives the group a member, so that its removal has a reference to clear.
    table.write([](LineTableData& t) { t.line(0).device(2).groupId = 301; });
    // Finds the group by its old name. Its id stays 302, so devices that refer to it need no
    // change.
    table.renameGroup("二号", "冷柜");
    EXPECT_EQ(table.read([](const LineTableData& t) { return acquisition::groupNameOf(t, 302); }), "冷柜");
    // The first of the two groups goes, and 302 has to move down to slot 0.
    table.removeGroup(0, 301);
    table.read([](const LineTableData& t) {
        EXPECT_EQ(t.line(0).groupCount, 1);
        EXPECT_EQ(t.line(0).group(0).groupId, 302);
        EXPECT_EQ(t.line(0).device(2).groupId, 0) << "its devices keep no group";
    });

    LineSlot web;
    web.lineId = 8;
    web.port = 9;
    // Two lines are in use, so the new one gets slot 2.
    EXPECT_EQ(table.appendLine(web), 2);
    table.removeLineOnPort(6, 2);
    table.read([](const LineTableData& t) {
        EXPECT_EQ(t.lineCount, 2);
        EXPECT_EQ(t.line(0).lineId, 19);
        EXPECT_EQ(t.line(1).lineId, 8);
        EXPECT_EQ(t.line(2).lineId, 0);
        EXPECT_EQ(t.totalDeviceCount, 1);
    });
}

}  // namespace
