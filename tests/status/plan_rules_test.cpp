// The floor plans' pure parts: a new plan's id, the duplicate rule, what the
// plan dialogs refuse, the marker texts and colours, the devices offered.
#include "station/plans/plan_markers.h"
#include "station/plans/plan_store.h"

#include "status/status_test_support.h"

#include <gtest/gtest.h>

namespace {

using namespace station::plans;
using acquisition::DeviceStatus;

// Ids come from the largest key plus one, so gaps are not filled: an empty map gives 1, and plans
// 1 and 4 give 5, not 2.
TEST(PlanRules, NewIdsFollowTheLargestAndDuplicatesAreRefused) {
    EXPECT_EQ(nextPlanId({}), 1);
    PlanMap plans{{1, {1, "一楼", "/p/1.bmp"}}, {4, {4, "二楼", "/p/2.png"}}};
    EXPECT_EQ(nextPlanId(plans), 5);
    // One match is enough for a duplicate: here the name of plan 1 with a new path, on the next
    // line the path of plan 4 with a new name.
    EXPECT_TRUE(duplicatePlan(plans, "一楼", "/p/new.bmp"));
    EXPECT_TRUE(duplicatePlan(plans, "三楼", "/p/2.png"));
    EXPECT_FALSE(duplicatePlan(plans, "三楼", "/p/3.jpg"));
    // The last argument leaves that plan out of the comparison, so plan 4 is compared with plan 1
    // alone. Taking the name of plan 1 is still refused on the next line.
    EXPECT_FALSE(duplicatePlan(plans, "二楼", "/p/2.png", 4)) << "a plan may keep its own name and path";
    EXPECT_TRUE(duplicatePlan(plans, "一楼", "/p/2.png", 4));
    ASSERT_TRUE(planNamed(plans, "二楼").has_value());
    EXPECT_EQ(planNamed(plans, "二楼")->id, 4);
    EXPECT_FALSE(planNamed(plans, "三楼").has_value());
}

TEST(PlanRules, WhatTheDialogsRefuse) {
    const std::string longName(128, 'a'), chinese128 = [] {
        std::string s;
        for (int i = 0; i < 128; ++i) s += "库";  // 256 GBK bytes
        return s;
    }();
    // These two lengths sit on either side of the limit: 255 bytes pass and 256 are refused. The
    // limit counts GBK bytes, which is why 128 two-byte characters (256 bytes) are also too long.
    const std::string fits(255, 'a'), tooLong(256, 'a');
    struct Case {
        std::string name, path;
        std::optional<std::string> added, changed;
    };
    const Case cases[] = {
        {"", "/p.bmp", "平面名称不能为空!", "平台名称或者存放目录不能为空!"},
        {"一楼", "", "请输入平面存放的目录!", "平台名称或者存放目录不能为空!"},
        {chinese128, "/p.bmp", "平面名称太长！", "平台名称或者存放目录字符长度不能超过128个字符!"},
        {tooLong, "/p.bmp", "平面名称太长！", "平台名称或者存放目录字符长度不能超过128个字符!"},
        {"一楼", tooLong, "平面目录太长!", "平台名称或者存放目录字符长度不能超过128个字符!"},
        {fits, fits, std::nullopt, std::nullopt},
        {"一楼", "C:\\plans\\one.bmp", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkNewPlan(c.name, c.path), c.added) << c.name.size() << " " << c.path.size();
        EXPECT_EQ(checkChangedPlan(c.name, c.path), c.changed) << c.name.size() << " " << c.path.size();
    }
}

TEST(PlanMarkers, TextsAndColours) {
    // A marker has three lines: the DevID, the first value and the second value. A new one starts
    // with zeros.
    EXPECT_EQ(newMarkerText(1003), "1003\n0.0 ℃\n0.0 ％");
    // The last argument decides the third line: 0 prints a percentage, 1 leaves the line empty but
    // keeps its line break, 2 prints a second temperature. Values are cut to one decimal, so 23.84
    // becomes 23.8.
    EXPECT_EQ(markerText(1003, 23.84f, 52.0f, 0), "1003\n23.8 ℃\n52.0 ％");
    // A value of 1000.0 stands for no reading and is printed as N/A with the unit kept.
    EXPECT_EQ(markerText(2005, 1000.0f, 1000.0f, 4), "2005\nN/A  ℃\nN/A  ％");
    EXPECT_EQ(markerText(1002, -20.0f, 0.0f, 1), "1002\n-20.0 ℃\n") << "a channel the logger lacks: nothing";
    EXPECT_EQ(markerText(1004, 3.5f, -18.3f, 2), "1004\n3.5 ℃\n-18.3 ℃") << "a second temperature";
    EXPECT_EQ(markerBackground(DeviceStatus::Normal), QColor(95, 255, 180));
    EXPECT_EQ(markerBackground(DeviceStatus::Alarm), QColor(254, 1, 0));
    EXPECT_EQ(markerBackground(DeviceStatus::AlarmCleared), QColor(255, 240, 0));
    EXPECT_EQ(markerBackground(DeviceStatus::Stopped), QColor(226, 226, 226));
    EXPECT_EQ(markerBackground(DeviceStatus::NoAnswer), QColor(226, 226, 226));
}

TEST(PlanMarkers, StaleValuesAreGreyAndAnAlarmKeepsItsFrame) {
    // Stale markers share one grey look whatever their status, except that a stale alarm has a red
    // frame of width 3 instead of the usual 1.
    const QColor grey(226, 226, 226), greyText(140, 140, 140), frame(60, 60, 60), red(254, 1, 0);
    struct Case {
        DeviceStatus status;
        bool current;
        MarkerLook look;
    } cases[] = {
        {DeviceStatus::Normal, true, {QColor(95, 255, 180), QColor(0, 50, 255), frame, 1}},
        {DeviceStatus::Alarm, true, {red, Qt::white, frame, 1}},
        {DeviceStatus::AlarmCleared, true, {QColor(255, 240, 0), QColor(0, 50, 255), frame, 1}},
        {DeviceStatus::Normal, false, {grey, greyText, frame, 1}},
        {DeviceStatus::AlarmCleared, false, {grey, greyText, frame, 1}},
        {DeviceStatus::NoAnswer, false, {grey, greyText, frame, 1}},
        {DeviceStatus::Alarm, false, {grey, greyText, red, 3}},
    };
    // The status is cast to a number because a failed check must print it to a stream.
    for (const Case& c : cases)
        EXPECT_EQ(markerLook(c.status, c.current), c.look)
            << static_cast<int>(c.status) << (c.current ? " current" : " stale");
}

TEST(PlanMarkers, DevicesOfferedAreOnOpenLinesAndNotPlacedYet) {
    acquisition::LineTableData t;
    status_test::fillLine(t, 0, 1, {{.number = 1, .name = "甲"}, {.number = 2, .name = "乙"}, {.number = 3}});
    status_test::fillLine(t, 1, 2, {{.number = 1, .name = "关闭的"}});
    // Either a closed port or port number 0 takes a line's devices off the offer; slots 1 and 2
    // try one each.
    t.lines[1].portOpen = 0;
    status_test::fillLine(t, 2, 19, {{.number = 4, .name = "远程"}});
    t.lines[2].port = 0;
    status_test::fillLine(t, 3, 3, {{.number = 9, .name = "丙"}});
    // Device 1003 counts as placed already, so it is missing from the result although its line is
    // open.
    std::vector<PlaceableDevice> offered = placeableDevices(t, {1003});
    EXPECT_EQ(offered, (std::vector<PlaceableDevice>{
                           {1001, "甲", "线路1", 1}, {1002, "乙", "线路1", 2}, {3009, "丙", "线路3", 9}}));
    EXPECT_EQ(findDeviceByDevId(t, 3009), (acquisition::SlotRef{3, 0}));
    EXPECT_EQ(findDeviceByDevId(t, 19004), (acquisition::SlotRef{2, 0}));
    EXPECT_EQ(findDeviceByDevId(t, 1004).line, -1);
}

}  // namespace
