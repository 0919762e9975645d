// The device settings dialog's rules without widgets: the limit checks in
// their order with the corrected values and the field to focus, the tenths
// sent to the host, the progress texts and the result messages.
#include "admin/device_settings.h"

#include <gtest/gtest.h>

namespace {

using admin::LimitFields;

// Checks the device settings rules through plain function calls, with no dialog or host behind
// them. The limit checks run from a table: a row gives a probe type and four typed limits, and one
// loop compares the verdict, notice, corrected limits and focus. The later tests pin the
// conversion to tenths and the request built from it, the texts that turn with a tick counter, and
// the notices picked by result code. No state is shared, so the tests can run in any order.
struct LimitCase {
    const char* what;
    int probeType;
    LimitFields in;
    bool ok;
    const char* caption;
    const char* text;
    LimitFields corrected;
    int focus;
};

TEST(LimitChecks, EachRefusalInItsOrderWithCorrectedValuesAndFocus) {
    // Limits are listed as upper1, lower1, upper2, lower2, and a check stops at the first fault it
    // meets. With {75, 80, 80, 20} the cap comes first: 75 becomes 70, and the lower limit stays
    // at 80 although it is still above the upper. With {10, 20, 120, 20} the order fault in
    // channel one ends the check, so 120 is not cut to 100. An order fault corrects nothing.
    const LimitCase cases[] = {
        {"70.0 is accepted", 4, {70.0, 2, 80, 20}, true, "", "", {70.0, 2, 80, 20}, 0},
        {"ch1 upper above 70",
         4,
         {70.1, 2, 80, 20},
         false,
         "通道一上限",
         "通道一上限最大值为:70",
         {70, 2, 80, 20},
         1004},
        {"ch1 upper checked before order",
         4,
         {75, 80, 80, 20},
         false,
         "通道一上限",
         "通道一上限最大值为:70",
         {70, 80, 80, 20},
         1004},
        {"ch1 lower above upper refused as typed",
         4,
         {20, 30.5, 80, 20},
         false,
         "通道一",
         "下限不能大于上限",
         {20, 30.5, 80, 20},
         1004},
        {"ch2 humidity upper above 100",
         4,
         {8, 2, 100.5, 20},
         false,
         "通道二上限",
         "通道二上限最大值为:100",
         {8, 2, 100, 20},
         1010},
        {"ch2 humidity lower below 0",
         4,
         {8, 2, 80, -1},
         false,
         "通道二下限",
         "通道二下限最小值为:0",
         {8, 2, 80, 0},
         1012},
        {"ch2 two temperatures above 70",
         2,
         {8, 2, 71, -30},
         false,
         "通道二上限",
         "通道二上限最大值为:70",
         {8, 2, 70, -30},
         1010},
        {"ch2 two temperatures may go below 0", 2, {8, 2, 5, -30}, true, "", "", {8, 2, 5, -30}, 0},
        {"ch2 single temperature: only the order", 1, {8, 2, 500, -300}, true, "", "", {8, 2, 500, -300}, 0},
        {"ch2 order", 1, {8, 2, -5.5, 12.7}, false, "通道二", "下限不能大于上限", {8, 2, -5.5, 12.7}, 1010},
        {"ch1 first of two faults",
         4,
         {10, 20, 120, 20},
         false,
         "通道一",
         "下限不能大于上限",
         {10, 20, 120, 20},
         1004},
    };
    for (const LimitCase& c : cases) {
        admin::LimitCheck r = admin::checkLimits(c.in, c.probeType);
        EXPECT_EQ(r.ok, c.ok) << c.what;
        // Accepted rows leave the caption blank in the table, but the returned notice still
        // carries the default one, so the expected caption depends on ok.
        EXPECT_EQ(r.notice.caption, c.ok ? "提示" : c.caption) << c.what;
        EXPECT_EQ(r.notice.text, c.text) << c.what;
        EXPECT_EQ(r.notice.icon, platform::BoxIcon::Information) << c.what;
        EXPECT_DOUBLE_EQ(r.corrected.upper1, c.corrected.upper1) << c.what;
        EXPECT_DOUBLE_EQ(r.corrected.lower1, c.corrected.lower1) << c.what;
        EXPECT_DOUBLE_EQ(r.corrected.upper2, c.corrected.upper2) << c.what;
        EXPECT_DOUBLE_EQ(r.corrected.lower2, c.corrected.lower2) << c.what;
        EXPECT_EQ(r.focus, c.focus) << c.what;
    }
}

// The cut goes toward zero, not down: 25.55 gives 255.5 and then 255, while -0.05 gives -0.5 and
// then 0, where rounding down would give -1.
TEST(LimitChecks, TenthsAreTheIntegerPartOfTenTimesTheValue) {
    EXPECT_EQ(admin::limitTenths(25.55), 255);
    EXPECT_EQ(admin::limitTenths(2.3), 23);
    EXPECT_EQ(admin::limitTenths(-20.5), -205);
    EXPECT_EQ(admin::limitTenths(-0.05), 0);
    EXPECT_EQ(admin::limitTenths(70), 700);
    admin::DeviceSettings d;
    // Slot position 2 and line id 3 differ on purpose, so a request that swapped them fails below.
    d.slot = {2, 7};
    d.lineId = 3;
    acquisition::LimitsRequest r =
        admin::limitsRequest(d, 1, 0, "温度", "℃", "湿度", "%", {25.55, -20.5, 80, 20});
    EXPECT_EQ(r.line, 2);
    EXPECT_EQ(r.device, 7);
    EXPECT_EQ(r.lineId, 3);
    EXPECT_EQ(r.enable1, 1);
    EXPECT_EQ(r.enable2, 0);
    EXPECT_EQ(r.upper1Tenths, 255);
    EXPECT_EQ(r.lower1Tenths, -205);
    EXPECT_EQ(r.upper2Tenths, 800);
    EXPECT_FLOAT_EQ(r.upper1, 25.55f);
    EXPECT_EQ(r.unit1, "℃");
}

TEST(Progress, LimitAndClockTextsTurn) {
    std::vector<std::string> limit, clock;
    // Ten ticks cover two full turns of a four-step cycle. The limit text has a single dot only at
    // tick 0; from tick 1 it repeats two, three, four dots and blank. The clock text starts at two
    // dots and is blank at ticks 3 and 7.
    for (int t = 0; t < 10; ++t) {
        limit.push_back(admin::limitProgressText(t));
        clock.push_back(admin::clockProgressText(t));
    }
    EXPECT_EQ(limit, (std::vector<std::string>{"设置中.", "设置中..", "设置中...", "设置中....", "",
                                               "设置中..", "设置中...", "设置中....", "", "设置中.."}));
    EXPECT_EQ(clock, (std::vector<std::string>{"正在同步时钟..", "正在同步时钟...", "正在同步时钟....", "",
                                               "正在同步时钟..", "正在同步时钟...", "正在同步时钟....", "",
                                               "正在同步时钟..", "正在同步时钟..."}));
    // The two operations number their results separately: 2 shows nothing for limits but reports
    // success for the clock, and the serial port caption comes with 5 for limits and 4 for the
    // clock.
    EXPECT_TRUE(admin::limitResultNotice(2).empty());
    EXPECT_EQ(admin::limitResultNotice(3).text, "报警设置失败");
    EXPECT_EQ(admin::limitResultNotice(5).caption + admin::limitResultNotice(5).text, "串口串口未打开");
    EXPECT_EQ(admin::clockResultNotice(2).text, "时钟同步成功！");
    EXPECT_EQ(admin::clockResultNotice(3).text, "时钟同步失败！");
    EXPECT_EQ(admin::clockResultNotice(4).caption, "串口");
    EXPECT_TRUE(admin::clockResultNotice(1).empty());
}

TEST(DeviceTexts, ProbeTypesAndBatteryStates) {
    // The index does not follow the numeric order of the types, and a type without an entry gives
    // -1.
    EXPECT_EQ(admin::probeTypeIndex(4), 0);
    EXPECT_EQ(admin::probeTypeIndex(2), 1);
    EXPECT_EQ(admin::probeTypeIndex(1), 2);
    EXPECT_EQ(admin::probeTypeIndex(3), -1);
    const char* states[] = {"外接电源", "电量低", "电量适中", "电量足", "未知", "未知"};
    for (int s = 0; s <= 5; ++s) EXPECT_EQ(admin::batteryStateText(s), states[s]) << s;
    EXPECT_EQ(admin::batteryStateText(-1), "未知");
}

}  // namespace
