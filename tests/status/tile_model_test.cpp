// The tiles' pure parts: value and unit texts, placement, scroll bounds,
// finding a device by its code or viewKey.
#include "station/status/tile_model.h"
#include "station/status/CCurrentStatus.h"

#include "status/status_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace station::status;
using acquisition::DeviceStatus;

// Checks the functions that turn table data into what a tile shows and where it sits, with no
// widget created. The text and placement tests pass literal numbers straight in. The word test
// builds a device slot per case, turns it into a TileInput against a fixed now and a 120-second
// limit, and derives the word from that input. The lookup test fills a line table and searches it.
// No state passes from one test to the next, so they may run in any order.
TEST(TileTexts, ValuesUnitsAndMissingReadings) {
    struct Case {
        float value;
        int probe;
        const char* first;
        const char* second;
    };
    // A reading of 1000 counts as missing and shows as N/A. Probe type 1 leaves the second text
    // empty even then, because the absence of a channel outranks a missing value. Rounding is to
    // one decimal, so -20.06 gives -20.1.
    const Case cases[] = {
        {4.54f, 0, "4.5", "4.5"}, {-20.06f, 4, "-20.1", "-20.1"}, {1000.0f, 0, "N/A", "N/A"},
        {1000.0f, 1, "N/A", ""},  {12.0f, 1, "12.0", ""},         {0.0f, 2, "0.0", "0.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(channelText(c.value), c.first) << c.value;
        EXPECT_EQ(secondChannelText(c.value, c.probe), c.second) << c.value << " type " << c.probe;
    }
    EXPECT_EQ(unitLabels(1), (std::pair<std::string, std::string>{"温度(℃)", ""}));
    EXPECT_EQ(unitLabels(2), (std::pair<std::string, std::string>{"温度(℃)", "温度(℃)"}));
    EXPECT_EQ(unitLabels(4), (std::pair<std::string, std::string>{"温度(℃)", "湿度(%)"}));
    EXPECT_EQ(unitLabels(0), unitLabels(4)) << "any other type is temperature and humidity";
}

// What a tile says about its values: nothing read yet, stale with the
// age, a broken probe, or the device's state.
TEST(TileTexts, WordByReadingAgeProbeAndState) {
    const std::time_t now = 1'800'000'000;
    struct Case {
        std::int64_t lastRead;  // seconds before now; -1 never
        DeviceStatus status;
        int probe;
        float v1, v2;
        const char* word;
    } cases[] = {
        {-1, DeviceStatus::Stopped, 4, 0.0f, 0.0f, "未读取"},
        {-1, DeviceStatus::Normal, 4, 21.0f, 50.0f, "未读取"},
        {30, DeviceStatus::Normal, 4, 21.0f, 50.0f, "正常"},
        {120, DeviceStatus::Alarm, 4, 21.0f, 50.0f, "报警"},
        {121, DeviceStatus::Normal, 4, 21.0f, 50.0f, "过时 2分钟前"},
        {3 * 3600, DeviceStatus::Alarm, 4, 21.0f, 50.0f, "过时 3小时前"},
        {700, DeviceStatus::NoAnswer, 4, 21.0f, 50.0f, "无应答 11分钟前"},
        {30, DeviceStatus::Normal, 4, 1000.0f, 1000.0f, "探头故障"},
        {30, DeviceStatus::AlarmCleared, 2, 5.0f, 1000.0f, "探头故障"},
        {30, DeviceStatus::Normal, 1, 5.0f, 1000.0f, "正常"},  // type 1 has no channel 2
        {30, DeviceStatus::Alarm, 4, 1000.0f, 50.0f, "报警"},
    };
    // The cases fix the precedence: never read comes first, then age, then an alarm, then a broken
    // probe. An alarm with channel 1 at 1000 still reads as an alarm. An age of 120 seconds is
    // still fresh and 121 is stale; ages are cut to whole units, so 700 seconds gives 11 minutes.
    for (const Case& c : cases) {
        acquisition::DeviceSlot d;
        d.status = c.status;
        d.probeType = c.probe;
        d.value1 = c.v1;
        d.value2 = c.v2;
        // Zero in lastReadTime stands for never read, so -1 must not be subtracted from now.
        d.lastReadTime = c.lastRead < 0 ? 0 : now - c.lastRead;
        TileInput in = tileInput(d, now, 120);
        EXPECT_EQ(tileWord(in), c.word) << c.lastRead << " " << static_cast<int>(c.status) << " " << c.v1;
    }
    acquisition::DeviceSlot d;
    d.lastReadTime = now - 30;
    EXPECT_EQ(tileInput(d, now + 60, 120), tileInput(d, now, 120)) << "a fresh tile keeps its picture";
    // The ages here are 230 and 170 seconds, which round down to 3 and 2 minutes, so the inputs
    // must differ.
    EXPECT_FALSE(tileInput(d, now + 200, 120) == tileInput(d, now + 140, 120)) << "a stale one shows its age";
}

TEST(TilePlacement, ColumnsAndPositions) {
    EXPECT_EQ(tileColumns(1000), 4);
    EXPECT_EQ(tileColumns(999), 3);
    EXPECT_EQ(tileColumns(250), 1);
    EXPECT_EQ(tileColumns(100), 1) << "at least one column";
    struct Case {
        int index, columns, scroll;
        TilePosition pos;
    };
    // Columns are 252 pixels apart, rows 157, and the first row starts at 5. One scroll unit moves
    // tiles up by 10 pixels: index 4 in four columns at scroll 3 lies at 5 + 157 - 30 = 132.
    const Case cases[] = {
        {0, 4, 0, {0, 5}},   {3, 4, 0, {756, 5}},   {4, 4, 0, {0, 162}},  {5, 4, 0, {252, 162}},
        {4, 4, 3, {0, 132}}, {9, 2, 0, {252, 633}}, {2, 1, 10, {0, 219}},
    };
    for (const Case& c : cases) EXPECT_EQ(tilePosition(c.index, c.columns, c.scroll), c.pos) << c.index;
}

TEST(TilePlacement, ScrollBoundsFollowTheDeviceCountAndTheTiles) {
    // (total / 4) x 17 units with a page of 50: the position reaches 17 x 25 - 49.
    EXPECT_EQ(maximumScroll(100, 0, 4, 600), 17 * 25 - 49);
    EXPECT_EQ(maximumScroll(3, 3, 4, 600), 0);
    EXPECT_EQ(maximumScroll(0, 0, 4, 600), 0);
    // Twelve tiles in one column need 12 x 157 + 5 pixels; a 600-pixel view
    // must reach the last row although the device count gives only 2 units.
    EXPECT_EQ(maximumScroll(12, 12, 1, 600), (12 * 157 + 5 - 600 + 9) / 10);
}

TEST(TileLookup, ByCodeAndByViewKey) {
    acquisition::LineTableData t;
    status_test::fillLine(t, 0, 1, {{.number = 5}, {.number = 6}});
    status_test::fillLine(t, 1, 3, {{.number = 5}});
    // Set after fillLine, which resets each slot it fills and would wipe the key.
    t.lines[1].devices[0].viewKey = 7;
    EXPECT_EQ(findDeviceByCode(t, 3005), (acquisition::SlotRef{1, 0}));
    EXPECT_EQ(findDeviceByCode(t, 1006), (acquisition::SlotRef{0, 1}));
    EXPECT_EQ(findDeviceByCode(t, 1007).line, -1);
    EXPECT_EQ(findDeviceByViewKey(t, 7), (acquisition::SlotRef{1, 0}));
    EXPECT_EQ(findDeviceByViewKey(t, 0).line, -1) << "0 names no device";
    EXPECT_EQ(findDeviceByViewKey(t, 8).line, -1);
}

}  // namespace
