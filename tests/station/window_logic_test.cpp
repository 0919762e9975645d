// The main window's pure parts: tree codes and kinds, the tree and the
// device sets built from a line table, the status texts, the scan period,
// the menu tables, the banner's geometry and link, the body's split.
#include "station/window/banner.h"
#include "station/window/body_layout.h"
#include "station/window/menu_tables.h"
#include "station/window/status_texts.h"
#include "station/window/tree_codes.h"
#include "station/window/tree_model.h"
#include "station/window/window_ids.h"

#include "station/core/configuration_load.h"

#include "acquisition/device_code.h"
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

namespace {

using namespace station::window;
using acquisition::deviceCode;
using acquisition::deviceNumberOf;
using acquisition::groupCode;
using acquisition::groupIndexOf;
using acquisition::kRootCode;
using acquisition::lineCode;
using acquisition::lineIdOf;
using acquisition::LineTableData;
using acquisition::SlotRef;

// --- codes -------------------------------------------------------------

TEST(TreeCodes, CodesOfLinesGroupsAndDevices) {
    // Device 17 in the second group of line 3.
    int room = 3 * 100 + 2;
    // A code is line times 100000, plus the group within the line times 1000, plus the device
    // number. Room 302 gives 302 * 1000 = 302000, and adding 17 gives 302017.
    EXPECT_EQ(deviceCode(groupCode(room), 17), 302017);
    EXPECT_EQ(groupCode(room), 302000);
    EXPECT_EQ(lineCode(3), 300000);
    // A device without a group is numbered from its line's code, so the two group digits stay 00:
    // 300000 + 17 = 300017.
    EXPECT_EQ(deviceCode(lineCode(3), 17), 300017);

    // One code with what it must be taken apart into. The level is 0 for the root, 1 for a line
    // and 2 for a group; a device has none and gives -1.
    struct Case {
        int code;
        ItemKind kind;
        int line, group, device, menu, level;
    };
    const Case cases[] = {
        {0, ItemKind::Root, 0, 0, 0, ids::kRootMenu, 0},
        {300000, ItemKind::Line, 3, 0, 0, ids::kLineMenu, 1},
        {1900000, ItemKind::WebServiceLine, 19, 0, 0, ids::kWebServiceLineMenu, 1},
        {1800000, ItemKind::Line, 18, 0, 0, ids::kLineMenu, 1},
        {100000, ItemKind::Line, 1, 0, 0, ids::kLineMenu, 1},
        {302000, ItemKind::Group, 3, 2, 0, ids::kGroupMenu, 2},
        {1999000, ItemKind::Group, 19, 99, 0, ids::kGroupMenu, 2},
        {302017, ItemKind::Device, 3, 2, 17, ids::kDeviceMenu, -1},
        {300017, ItemKind::Device, 3, 0, 17, ids::kDeviceMenu, -1},
        {1900999, ItemKind::Device, 19, 0, 999, ids::kDeviceMenu, -1},
    };
    // The trace adds the code to each failure, since the checks in the loop would otherwise not
    // tell which row broke. Menu and level are looked up from the kind, so a wrong kind usually
    // shows in several checks at once.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(kindOf(c.code), c.kind);
        EXPECT_EQ(lineIdOf(c.code), c.line);
        EXPECT_EQ(groupIndexOf(c.code), c.group);
        EXPECT_EQ(deviceNumberOf(c.code), c.device);
        EXPECT_EQ(menuFor(kindOf(c.code)), c.menu);
        EXPECT_EQ(levelOf(kindOf(c.code)), c.level);
    }
}

// --- tree model ----------------------------------------------------------

class TreeModel : public ::testing::Test {
protected:
    // Each test gets a new table whose counts start at zero. The helpers below only ever add to
    // it.
    void SetUp() override { t_ = std::make_unique<LineTableData>(); }

    // Slot and line id are independent: the slot is the place in the table, the id goes into the
    // codes. lineCount becomes the highest used slot plus one, so filling slot 2 first would count
    // slots 0 and 1 as well.
    acquisition::LineSlot& line(int slot, int lineId, const std::string& name) {
        auto& l = t_->lines[static_cast<std::size_t>(slot)];
        l.lineId = lineId;
        l.lineName = name;
        t_->lineCount = std::max(t_->lineCount, slot + 1);
        return l;
    }
    void group(acquisition::LineSlot& l, int roomId, const std::string& name) {
        auto& g = l.groups[static_cast<std::size_t>(l.groupCount++)];
        g.groupId = roomId;
        g.lineId = l.lineId;
        g.name = name;
    }
    // Appends the device and raises both the line's count and the table's total, which have to
    // agree. The room id is stored unchecked: 0 means no group, and an id without a group slot
    // stands for a deleted group, as sample() uses with 103.
    void device(acquisition::LineSlot& l, int number, int roomId, const std::string& name) {
        auto& d = l.devices[static_cast<std::size_t>(l.deviceCount++)];
        d.number = static_cast<std::uint16_t>(number);
        d.groupId = roomId;
        d.deviceName = name;
        d.deviceLineId = l.lineId;
        ++t_->totalDeviceCount;
    }
    // Line 1 with groups 101 and 102, a device in each, one without a
    // group and one whose group 103 was deleted; line 3 with group 302 and
    // device 17; the web-service line.
    void sample() {
        auto& a = line(0, 1, "一号线");
        group(a, 101, "冷库");
        group(a, 102, "药库");
        device(a, 5, 101, "冷库一");
        device(a, 6, 0, "门口");
        device(a, 7, 103, "旧分组");
        device(a, 8, 102, "药库一");
        auto& b = line(1, 3, "三号线");
        group(b, 301, "一区");
        group(b, 302, "二区");
        device(b, 17, 302, "二区十七");
        auto& w = line(2, 19, "packed settings");
        device(w, 2, 0, "远程一");
    }

    std::unique_ptr<LineTableData> t_;
};

// Writes the tree as text, parent before children and two blanks per level, so one comparison
// covers names, codes, nesting and order.
std::string describe(const TreeNode& n, int depth = 0) {
    std::string out(static_cast<std::size_t>(depth) * 2, ' ');
    out += n.text + " " + std::to_string(n.code) + "\n";
    for (const TreeNode& c : n.children) out += describe(c, depth + 1);
    return out;
}

// Group 301 has no devices and still gets its item, while device 7 of the absent group 103 gets
// none. Device 6 has no group and follows the groups, although its slot lies before that of device
// 8.
TEST_F(TreeModel, LinesThenGroupsWithTheirDevicesThenUngroupedDevices) {
    sample();
    EXPECT_EQ(describe(buildTree(*t_, "监测系统")),
              "监测系统 0\n"
              "  一号线 100000\n"
              "    冷库 101000\n"
              "      冷库一 101005\n"
              "    药库 102000\n"
              "      药库一 102008\n"
              "    门口 100006\n"
              "  三号线 300000\n"
              "    一区 301000\n"
              "    二区 302000\n"
              "      二区十七 302017\n"
              "  GPRS 1900000\n"
              "    远程一 1900002\n");
}

// Neither groups nor devices are sorted by number: group 102 was added first and comes first, and
// device 9 precedes device 1. Device 4 sits in the middle slot but is listed last because it has
// no group.
TEST_F(TreeModel, DevicesOfAGroupKeepTheirSlotOrderAmongOthers) {
    auto& a = line(0, 1, "一号线");
    group(a, 102, "药库");
    group(a, 101, "冷库");
    device(a, 9, 101, "九");
    device(a, 3, 102, "三");
    device(a, 4, 0, "四");
    device(a, 1, 101, "一");
    device(a, 2, 102, "二");
    EXPECT_EQ(describe(buildTree(*t_, "s")),
              "s 0\n"
              "  一号线 100000\n"
              "    药库 102000\n"
              "      三 102003\n"
              "      二 102002\n"
              "    冷库 101000\n"
              "      九 101009\n"
              "      一 101001\n"
              "    四 100004\n");
}

TEST_F(TreeModel, ADeviceOfADeletedGroupHasNoItemButBelongsToItsLineAndTheRoot) {
    sample();
    std::vector<int> codes = codesOf(buildTree(*t_, "s"));
    for (int code : codes) EXPECT_NE(deviceNumberOf(code), 7) << code;

    auto root = devicesFor(*t_, kRootCode);
    ASSERT_TRUE(root);
    // A reference is the line's slot followed by the device's slot. {0, 2} is device 7, which has
    // no tree item and is still read and shown with its line and the root.
    EXPECT_EQ(*root, (std::vector<SlotRef>{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {2, 0}}));
    auto line1 = devicesFor(*t_, lineCode(1));
    ASSERT_TRUE(line1);
    EXPECT_EQ(*line1, (std::vector<SlotRef>{{0, 0}, {0, 1}, {0, 2}, {0, 3}}));
    EXPECT_EQ(*devicesFor(*t_, groupCode(101)), (std::vector<SlotRef>{{0, 0}}));
    EXPECT_EQ(*devicesFor(*t_, groupCode(302)), (std::vector<SlotRef>{{1, 0}}));
    // An empty set and no set are different answers. A group without devices gives an empty set,
    // which empties the page; a device code gives no set, so the page is not touched.
    EXPECT_TRUE(devicesFor(*t_, groupCode(301))->empty());
    EXPECT_EQ(*devicesFor(*t_, lineCode(19)), (std::vector<SlotRef>{{2, 0}}));
    EXPECT_FALSE(devicesFor(*t_, 302017)) << "a device item leaves the page as it is";
}

TEST_F(TreeModel, SlotsBeyondTheCountsAreNotShown) {
    sample();
    // What an earlier, larger configuration left in the slots.
    t_->lines[0].devices[10].number = 99;
    t_->lines[0].devices[10].deviceName = "stale";
    t_->lines[5].lineId = 6;
    std::vector<int> codes = codesOf(buildTree(*t_, "s"));
    // 13 is the root, 3 lines, 4 groups and 5 devices. The root's device set has 6 entries because
    // it also holds device 7, which has no item.
    EXPECT_EQ(codes.size(), 13u);
    EXPECT_EQ(std::set<int>(codes.begin(), codes.end()).count(100099), 0u);
    EXPECT_EQ(std::set<int>(codes.begin(), codes.end()).count(600000), 0u);
    EXPECT_EQ(devicesFor(*t_, kRootCode)->size(), 6u);
}

TEST_F(TreeModel, AnEmptyTableIsTheRootAlone) {
    TreeNode root = buildTree(*t_, "系统");
    EXPECT_EQ(root.text, "系统");
    EXPECT_TRUE(root.children.empty());
    EXPECT_TRUE(devicesFor(*t_, kRootCode)->empty());
}

// --- status texts --------------------------------------------------------

TEST(StatusTexts, DotsGrowToSixAndTheSeventhTickStartsAgain) {
    StateText s;
    std::array<bool, 20> none{};
    // The object remembers the dots between ticks and adds one before it builds the text. The
    // seventh tick therefore shows none, and the eighth starts again with one.
    const char* expected[] = {"检测设备中. ",     "检测设备中.. ",     "检测设备中... ", "检测设备中.... ",
                              "检测设备中..... ", "检测设备中...... ", "检测设备中 ",    "检测设备中. "};
    for (const char* e : expected) EXPECT_EQ(s.tick(acquisition::kBusyCheckingDevices, none), e);
}

TEST(StatusTexts, EveryBusyCodeHasItsTextAndUnknownCodesKeepThePrevious) {
    struct Case {
        int code;
        const char* text;
    };
    // The rows depend on their order: all go to one object, so row n shows n dots. Code 999 is the
    // seventh tick, which empties the dots, yet the text on show is still the one from 107 with
    // its six dots.
    const Case cases[] = {
        {102, "获取设备电量. "},
        {103, "获取设备设置参数.."},
        {104, "读取新设备测量值... "},
        {105, "获取历史记录中.... "},
        {106, "正在扫描设备..... "},
        {107, "正在获取线路设置信息...... "},
        {999, "正在获取线路设置信息...... "},  // the dots move on, the text stays
        {0, "空闲"},
    };
    StateText s;
    std::array<bool, 20> none{};
    for (const Case& c : cases) EXPECT_EQ(s.tick(c.code, none), c.text) << c.code;
    EXPECT_EQ(s.dots(), "") << "the unknown code took the seventh tick";
}

TEST(StatusTexts, IdleLeavesTheDotsAndTheFirstTextIsTheInitialOne) {
    StateText s;
    std::array<bool, 20> none{};
    // Code 55 has no text, so the initial one stays, but the tick still counts. That is why one
    // dot is already there when idle is shown.
    EXPECT_EQ(s.tick(55, none), "状态:");
    EXPECT_EQ(s.tick(0, none), "空闲");
    EXPECT_EQ(s.dots(), ".");
    EXPECT_EQ(s.tick(0, none), "空闲");
    EXPECT_EQ(s.dots(), ".");
    // The two idle ticks added nothing, so the busy text goes on from one dot to two.
    EXPECT_EQ(s.tick(101, none), "检测设备中.. ");
}

TEST(StatusTexts, AnOutageStandsWhereIdleWould) {
    StateText s;
    std::array<bool, 20> flags{};
    flags[1] = true;
    EXPECT_EQ(s.tick(0, flags, "数据库无法连接"), "数据库无法连接! 线路2断开!");
    EXPECT_EQ(s.tick(acquisition::kBusyCheckingDevices, {}, "数据库无法连接"), "检测设备中. ")
        << "a busy station says what it does";
    EXPECT_EQ(s.tick(0, {}), "空闲") << "over once the outage is";
}

TEST(StatusTexts, DisconnectedLinesAreNamedBySlotPlusOne) {
    StateText s;
    std::array<bool, 20> flags{};
    flags[0] = true;
    flags[19] = true;
    EXPECT_EQ(s.tick(0, flags), "空闲 线路1断开! 线路20断开!");

    // Only the disconnected field decides. Slot 4 has a port and nothing else, so its flag has to
    // stay off.
    acquisition::AcquisitionState state;
    state.lineDisconnected[2].disconnected = 1;
    state.lineDisconnected[4].port = 5;  // a port alone is no disconnection
    std::array<bool, 20> read = disconnectedLines(state);
    for (std::size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i], i == 2) << i;
}

TEST(StatusTexts, ClockText) {
    // The time is built from local fields and printed as local time, so the expected text does not
    // depend on the machine's time zone.
    std::time_t t = platform::fromLocalTime({2016, 2, 3, 4, 5, 6});
    EXPECT_EQ(clockText(t), "当前时间:2016-02-03 04:05:06");
}

TEST(ScanPeriod, GrowsByThirtySecondsPerTenDevices) {
    // The period is (devices + 10) / 10 in whole numbers, times 30 seconds. 35 devices give 45 /
    // 10 = 4, so 120000 ms; 9 give 1 and 10 give 2, which is where the step lies.
    EXPECT_EQ(station::core::scanPeriodForDevices(35), 120000);
    EXPECT_EQ(station::core::scanPeriodForDevices(1), 30000);
    EXPECT_EQ(station::core::scanPeriodForDevices(9), 30000);
    EXPECT_EQ(station::core::scanPeriodForDevices(10), 60000);
    EXPECT_EQ(station::core::scanPeriodForDevices(999), 30000 * 100);
}

// --- menus -----------------------------------------------------------------

TEST(MenuTables, PopupMenusHoldTheirCommandsInOrder) {
    struct Case {
        int menu;
        std::vector<int> commands;
    };
    // The commands are compared as a list, so an added, dropped or moved entry fails just as a
    // wrong number does.
    const Case cases[] = {
        {ids::kRootMenu, {32789, 32779, 32830}},
        {ids::kLineMenu, {32787, 32784, 32800, 32840, 32841}},
        {ids::kWebServiceLineMenu, {32831, 32832, 32833}},
        {ids::kGroupMenu, {32799, 32798, 32786}},
        {ids::kDeviceMenu, {32802, 32781}},
        {ids::kTrayMenu, {32795, 32794, 32796}},
        {ids::kPlanMenu, {32820, 32821, 32822}},
    };
    for (const Case& c : cases) {
        const MenuDefinition* m = findMenu(c.menu);
        ASSERT_NE(m, nullptr) << c.menu;
        std::vector<int> got;
        for (const MenuItem& i : m->items) got.push_back(i.command);
        EXPECT_EQ(got, c.commands) << c.menu;
    }
    // An unknown menu number gives null, so a caller has to check the result before it reads the
    // items.
    EXPECT_EQ(findMenu(999), nullptr);
    EXPECT_STREQ(findMenu(ids::kWebServiceLineMenu)->items[0].text, "修改GPRS");
    EXPECT_STREQ(findMenu(ids::kTrayMenu)->items[2].text, "关于TORLAX");
}

TEST(MenuTables, MainMenuAndWhatIsBuilt) {
    auto menus = mainMenus();
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_STREQ(menus[0].title, "系统(&S)");
    EXPECT_STREQ(menus[1].title, "视图(&M)");
    std::vector<int> system;
    for (const MenuItem& i : menus[0].items) system.push_back(i.command);
    EXPECT_EQ(system, (std::vector<int>{32803, 32804, 32810, 32807, 32771, 32805, 32806, 0, 16}));

    for (int built : {1000,  32803, 1005,  32804, 32807, 32771, 32805, 1007,  32806, 2,     32795, 32794,
                      32796, 16,    32813, 32802, 32815, 32820, 32821, 32822, 1014,  32779, 32787, 32784,
                      32800, 32840, 32841, 32799, 32798, 32786, 32781, 32830, 32831, 32832, 32833})
        EXPECT_TRUE(commandBuilt(built)) << built;
    for (int maintenance : {32789, 32810}) EXPECT_TRUE(commandBuilt(maintenance)) << maintenance;
}

// --- banner and body ---------------------------------------------------------

TEST(Banner, TheNameStartsTenPixelsLeftPerByte) {
    // The left edge is 460 minus 10 per byte: 14 bytes give 320, and 60 bytes would give -140,
    // which is held at 0. The right edge stays at 527; QRect counts both corner points as inside.
    EXPECT_EQ(bannerTextRect(14), QRect(QPoint(320, 3), QPoint(527, 61)));
    EXPECT_EQ(bannerTextRect(0).left(), 460);
    EXPECT_EQ(bannerTextRect(60).left(), 0) << "a long name starts at the picture's edge";
}

TEST(Banner, OnlyWebAddressesAreOpened) {
    EXPECT_EQ(bannerLink("http://127.0.0.1/"), "http://127.0.0.1/");
    EXPECT_EQ(bannerLink(" https://example.com/a?b=1 "), "https://example.com/a?b=1");
    EXPECT_EQ(bannerLink("www.example.com"), "http://www.example.com");
    for (const char* refused : {"", "   ", "file:///etc/passwd", "/usr/bin/xterm", "javascript:alert(1)",
                                "ftp://example.com/", "smb://host/share", "http://"})
        EXPECT_FALSE(bannerLink(refused)) << refused;
}

TEST(Body, TheTreeColumnTakesHalfOfEveryWidthChange) {
    // The arguments are the present width, the full width and the gap. At full width the tree has
    // 300; 200 more pixels give 300 + 100 = 400, and 200 fewer give 300 - 100 = 200.
    EXPECT_EQ(treeColumnWidth(1200, 1200, 4), 300);
    EXPECT_EQ(treeColumnWidth(1400, 1200, 4), 400);
    EXPECT_EQ(treeColumnWidth(1000, 1200, 4), 200);
    // Half of the lost 1320 pixels would leave 300 - 660, a negative width, so the lower limit
    // applies. In the next case nothing was lost, but 300 would leave the pages too little, so the
    // tree gives way.
    EXPECT_EQ(treeColumnWidth(600, 1920, 4), kMinTreeWidth) << "never below its smallest width";
    EXPECT_EQ(treeColumnWidth(400, 400, 4), 400 - 4 - kMinPageWidth) << "the pages keep their smallest width";
}

}  // namespace
