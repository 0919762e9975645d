// The current-status page over a station core whose line table is filled in
// memory, offscreen: placement on a real page, rebuilds for the root, a line
// and a group, timer 3, clicks through the main window with and without the
// DataView right, more devices than tile slots, and pictures of the tiles.
#include "status/status_test_support.h"

#include "station/status/CCurrentStatus.h"
#include "station/status/tile_button.h"
#include "station/status/tile_picture.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/tree_model.h"
#include "station/window/window_ids.h"

#include "platform/paths.h"
#include "station/core/station_core.h"

#include "admin/login_state.h"
#include "platform/message_box.h"

#include <QLabel>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using namespace station::status;
using acquisition::BatteryState;
using acquisition::DeviceStatus;
using acquisition::LineTableData;
using acquisition::SlotRef;
using status_test::DeviceSpec;

// Tests over a real station core with its timers off: a test fills the line table, builds a page
// or window over the core, and calls the ticks itself. SetUp leaves page_ empty; page() creates
// it, so a test that needs the main window instead can do without it.
class StatusPage : public ::testing::Test {
protected:
    void SetUp() override {
        status_test::qtApp();
        // The scripted boxes and the login are process-wide, so both are set before anything is
        // built over the core and taken back in TearDown. The login has all rights; a test about a
        // missing right replaces it before creating its window.
        platform::setMessageBoxes(&boxes_);
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        station::core::StationCore::Options o;
        o.runTimers = false;
        core_ = std::make_unique<station::core::StationCore>(std::move(o));
    }
    // The page goes before the core because it was built on a reference to it. The message box
    // pointer is cleared after both, while boxes_ still exists, so the global never points at a
    // destroyed fixture.
    void TearDown() override {
        page_.reset();
        core_.reset();
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
    }

    // A page whose tile area is `width` x `height` pixels.
    CCurrentStatus& page(int width = 1000, int height = 600) {
        // A second call destroys the previous page, so a reference from an earlier call must not
        // be used afterwards.
        page_ = std::make_unique<CCurrentStatus>(*core_, platform::settingsFilePath());
        // The scroll bar takes its share of the page, so its width is added on top: page(1000)
        // makes a widget wider than 1000 pixels whose tile area is 1000.
        page_->resize(width + page_->scrollBar()->sizeHint().width(), height);
        page_->show();
        // The layout gives the tile area its size while events are processed; without this the
        // width check below would read a size from before the layout.
        QApplication::processEvents();
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and cannot be
        // used in a function that returns a reference.
        EXPECT_EQ(page_->tileArea()->width(), width);
        return *page_;
    }
    // Changes the table only. Tiles already built keep their old input until a redraw tick or
    // another buildTiles, which the timer 3 test relies on.
    void fill(const std::function<void(LineTableData&)>& f) { core_->lineTable().write(f); }
    std::vector<SlotRef> devicesFor(int code) {
        return *core_->lineTable().read(
            [code](const LineTableData& t) { return station::window::devicesFor(t, code); });
    }
    // Reads the codes back from the button texts in tile order, so a comparison checks both the
    // choice of devices and their placing. A text that is not a number would appear as 0.
    std::vector<int> tileCodes(CCurrentStatus& p) {
        std::vector<int> out;
        for (int i = 0; i < p.tileCount(); ++i) out.push_back(p.tile(i)->text().toInt());
        return out;
    }
    // The key is the tile index plus 1, and 0 for a device without a tile. It is the value
    // lastUpdatedDevice carries, which is why 0 can mean that nothing is named.
    int viewKey(SlotRef r) { return core_->lineTable().device(r).viewKey; }

    // Members are destroyed in reverse order, so even without TearDown the page would go first,
    // then the core, then the boxes.
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<station::core::StationCore> core_;
    std::unique_ptr<CCurrentStatus> page_;
};

std::vector<DeviceSpec> numbered(int from, int count, int groupId = 0) {
    std::vector<DeviceSpec> out;
    for (int i = 0; i < count; ++i)
        out.push_back({.number = from + i, .name = "设备" + std::to_string(from + i), .groupId = groupId});
    return out;
}

// The column count follows the tile width of 250, not the step of 252 between tiles: 1000 / 250
// gives 4 and 999 / 250 gives 3. The fourth tile stands at 3 x 252 = 756, and the second row at 5
// + 157 = 162.
TEST_F(StatusPage, AThousandPixelPageHoldsFourTilesAndTheFifthStartsTheSecondRow) {
    fill([](LineTableData& t) { status_test::fillLine(t, 0, 1, numbered(1, 6)); });
    CCurrentStatus& p = page(1000);
    p.buildTiles(devicesFor(0));
    ASSERT_EQ(p.tileCount(), 6);
    EXPECT_EQ(p.columns(), 4);
    EXPECT_EQ(p.tile(0)->geometry(), QRect(0, 5, 250, 150));
    EXPECT_EQ(p.tile(3)->pos(), QPoint(756, 5));
    EXPECT_EQ(p.tile(4)->pos(), QPoint(0, 162));
    // The object name is 7000 plus the tile index, so it belongs to the place and not to the
    // device shown there.
    EXPECT_EQ(p.tile(5)->objectName(), "7005");
    EXPECT_EQ(p.tile(5)->text(), "1006") << "the button's text is the device code";

    // A narrower page re-places the tiles in three columns.
    p.resize(999 + p.scrollBar()->sizeHint().width(), 600);
    // The new size reaches the tile area through events, so the columns are read after these have
    // run.
    QApplication::processEvents();
    EXPECT_EQ(p.columns(), 3);
    EXPECT_EQ(p.tile(3)->pos(), QPoint(0, 162));
}

TEST_F(StatusPage, ScrollingMovesTheTilesByUnitsAndStaysWithinTheRange) {
    fill([](LineTableData& t) { status_test::fillLine(t, 0, 1, numbered(1, 200)); });
    CCurrentStatus& p = page(1000, 600);
    p.buildTiles(devicesFor(0));
    // 200 devices: (200 / 4) x 17 = 850 units, page 50: up to 801.
    EXPECT_EQ(p.maximumScroll(), 801);
    p.lineUp();
    EXPECT_EQ(p.scrollPosition(), 0) << "never above the range";
    p.lineDown();
    EXPECT_EQ(p.scrollPosition(), 1);
    // One unit is 10 pixels: the second row moves from 162 to 152.
    EXPECT_EQ(p.tile(4)->pos(), QPoint(0, 152));
    // A page step is 5 units, from 1 to 6. The two steps back would give 1 and then -4, which is
    // held at 0.
    p.pageDown();
    EXPECT_EQ(p.scrollPosition(), 6);
    p.pageUp();
    p.pageUp();
    EXPECT_EQ(p.scrollPosition(), 0);
    p.scrollTo(5000);
    EXPECT_EQ(p.scrollPosition(), 801);
    // The position is already at the end here, so both steps have to leave it unchanged.
    p.lineDown();
    p.pageDown();
    EXPECT_EQ(p.scrollPosition(), 801) << "never below the range";
    // Tile 199 is in row 49 (199 / 4). Its y is 7693 - 8010 + 5 = -312, which checks that the
    // limited position of 801 was used and not the requested 5000.
    EXPECT_EQ(p.tile(199)->pos().y(), 49 * 157 - 8010 + 5);
}

TEST_F(StatusPage, RebuildsForTheRootALineAGroupAndADeviceOfADeletedGroup) {
    fill([](LineTableData& t) {
        // Line 1 has groups 101 and 102; device 7 names the deleted group 103.
        status_test::fillLine(t, 0, 1,
                              {{.number = 5, .groupId = 101},
                               {.number = 6},
                               {.number = 7, .groupId = 103},
                               {.number = 8, .groupId = 102}},
                              {101, 102});
        status_test::fillLine(t, 1, 3, {{.number = 17, .groupId = 302}}, {302});
    });
    CCurrentStatus& p = page();
    struct Case {
        int treeCode;
        std::vector<int> codes;
    };
    // Device 1007 appears under the root and its line but under neither group. The root comes
    // again at the end to check that tiles hidden by the smaller selections return and that the
    // view keys are given out anew.
    const Case cases[] = {
        {0, {1005, 1006, 1007, 1008, 3017}},
        {100000, {1005, 1006, 1007, 1008}},
        {101000, {1005}},
        {102000, {1008}},
        {300000, {3017}},
        {0, {1005, 1006, 1007, 1008, 3017}},
    };
    for (const Case& c : cases) {
        p.buildTiles(devicesFor(c.treeCode));
        EXPECT_EQ(tileCodes(p), c.codes) << c.treeCode;
        int shown = 0;
        // Goes over all slots rather than tileCount(), because tiles left from a larger selection
        // are what could wrongly stay visible. A slot may have no tile yet, hence the null test.
        for (int i = 0; i < kTileSlots; ++i)
            if (p.tile(i) && p.tile(i)->isVisible()) ++shown;
        EXPECT_EQ(shown, static_cast<int>(c.codes.size())) << "tiles beyond the count are hidden";
        // viewKey = tile index + 1; devices without a tile have 0.
        std::vector<SlotRef> chosen = devicesFor(c.treeCode);
        // Visits all five devices in the table, four on the first line and one on the second. For
        // 102000 slot {0, 3} must have key 1 and the other four 0, so keys of the previous
        // selection have to be cleared.
        for (int l = 0; l < 2; ++l)
            for (int d = 0; d < (l == 0 ? 4 : 1); ++d) {
                auto at = std::find(chosen.begin(), chosen.end(), SlotRef{l, d});
                int expected = at == chosen.end() ? 0 : static_cast<int>(at - chosen.begin()) + 1;
                EXPECT_EQ(viewKey({l, d}), expected) << c.treeCode << " slot " << l << "/" << d;
            }
    }
}

// lastUpdatedDevice holds a single key, so a second report within one period replaces the first.
// The test checks the quick path for the named device and the slower catch-up on the fifth tick.
// No events are processed after the tiles are built, so timer 3 cannot add ticks of its own and
// the direct calls below can be counted.
TEST_F(StatusPage, TimerThreeRedrawsOnlyTheTileOfLastUpdatedDevice) {
    fill([](LineTableData& t) { status_test::fillLine(t, 0, 1, numbered(1, 4)); });
    CCurrentStatus& p = page();
    p.buildTiles(devicesFor(0));
    std::vector<SlotRef> heard;
    p.addDeviceUpdateListener([&](const SlotRef& r) { heard.push_back(r); });
    std::vector<int> before;
    // Building may already have counted updates, so the checks below compare with these starting
    // values instead of fixed numbers.
    for (int i = 0; i < 4; ++i) before.push_back(p.tile(i)->updates());

    // Devices 2 and 3 both report within one period; only 3 is named.
    fill([](LineTableData& t) {
        t.lines[0].devices[1].value1 = 9.9f;
        t.lines[0].devices[2].value1 = 7.7f;
        t.lines[0].devices[2].status = DeviceStatus::Alarm;
    });
    core_->state().lastUpdatedDevice.store(viewKey({0, 1}));
    // Overwrites key 2 with key 3 before any tick has read it; tile 2 is therefore the one
    // redrawn.
    core_->state().lastUpdatedDevice.store(viewKey({0, 2}));
    p.redrawTick();
    // The tick takes the key and resets it to 0, otherwise the same device would be redrawn on the
    // next tick too.
    EXPECT_EQ(core_->state().lastUpdatedDevice.load(), 0);
    EXPECT_EQ(p.tile(2)->updates(), before[2] + 1);
    EXPECT_FLOAT_EQ(p.tile(2)->input().value1, 7.7f);
    EXPECT_EQ(p.tile(2)->input().status, DeviceStatus::Alarm);
    for (int i : {0, 1, 3}) EXPECT_EQ(p.tile(i)->updates(), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_FLOAT_EQ(p.tile(1)->input().value1, 4.5f) << "the earlier report waits for its next one";
    EXPECT_EQ(heard, (std::vector<SlotRef>{{0, 2}}));

    // Nothing named, or a key no tile has: nothing is redrawn (ticks 2, 3).
    p.redrawTick();
    // The four tiles have the keys 1 to 4, so 77 matches none. The tick must still reset it to 0
    // without redrawing or telling a listener.
    core_->state().lastUpdatedDevice.store(77);
    p.redrawTick();
    EXPECT_EQ(p.tile(2)->updates(), before[2] + 1);
    EXPECT_EQ(heard.size(), 1u);
    EXPECT_EQ(core_->state().lastUpdatedDevice.load(), 0);

    // The fifth tick catches up with the device whose report was replaced,
    // and with nothing else.
    p.redrawTick();
    EXPECT_EQ(p.tile(1)->updates(), before[1]) << "not before the fifth tick";
    p.redrawTick();
    // The table has held 9.9 for device 2 since before the first tick. The catch-up finds the tile
    // still at 4.5, redraws it and tells the listener, while tiles 0, 2 and 3, which already match
    // the table, are left alone.
    EXPECT_EQ(p.tile(1)->updates(), before[1] + 1);
    EXPECT_FLOAT_EQ(p.tile(1)->input().value1, 9.9f);
    for (int i : {0, 3}) EXPECT_EQ(p.tile(i)->updates(), before[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(p.tile(2)->updates(), before[2] + 1);
    EXPECT_EQ(heard, (std::vector<SlotRef>{{0, 2}, {0, 1}}));
}

// The table holds 999 + 5 = 1004 devices. tileCount() stops at the 999 slots while chosenCount()
// keeps the full number, and the label's text needs both.
TEST_F(StatusPage, MoreThanNineHundredNinetyNineDevicesFillEveryTileAndSaySo) {
    fill([](LineTableData& t) {
        status_test::fillLine(t, 0, 1, numbered(1, 999));
        status_test::fillLine(t, 1, 2, numbered(1, 5));
    });
    CCurrentStatus& p = page();
    p.buildTiles(devicesFor(0));
    EXPECT_EQ(p.tileCount(), 999);
    EXPECT_EQ(p.chosenCount(), 1004);
    EXPECT_EQ(p.tile(998)->text(), "1999");
    // A key of 0 keeps a report from such a device from being taken for one of the tiles.
    EXPECT_EQ(viewKey({1, 0}), 0) << "the devices beyond the slots have no tile";
    ASSERT_TRUE(p.moreDevicesLabel()->isVisible());
    EXPECT_EQ(p.moreDevicesLabel()->text(), "所选设备共 1004 台，超过 999 个显示位置：只显示前 999 台设备");
    status_test::saveShot(p, "tiles-more-than-999.png");

    // A line of five fits: the text goes.
    p.buildTiles(devicesFor(200000));
    // The label depends on the latest selection, so it has to disappear when that fits, although
    // the table still holds 1004 devices.
    EXPECT_EQ(p.tileCount(), 5);
    EXPECT_FALSE(p.moreDevicesLabel()->isVisible());
}

TEST_F(StatusPage, EveryStateHasItsOwnLookAndTheAlarmIsRed) {
    const std::vector<DeviceSpec> states{
        {.number = 1, .name = "冷库一号", .status = DeviceStatus::Normal, .battery = BatteryState::Full},
        {.number = 2,
         .name = "药品阴凉库",
         .status = DeviceStatus::Alarm,
         .value1 = 23.8f,
         .battery = BatteryState::Low},
        {.number = 3,
         .name = "疫苗冷藏柜（二号门旁边）",
         .status = DeviceStatus::AlarmCleared,
         .value1 = 5.1f,
         .value2 = 5.3f,
         .probeType = 2,
         .battery = BatteryState::Medium},
        {.number = 4,
         .name = "冷冻库",
         .status = DeviceStatus::Stopped,
         .value1 = -20.0f,
         .probeType = 1,
         .battery = BatteryState::External},
        {.number = 5,
         .name = "发货区",
         .status = DeviceStatus::NoAnswer,
         .value1 = 1000.0f,
         .value2 = 1000.0f,
         .battery = BatteryState::Unknown},
        {.number = 6,
         .name = "三号冷库东侧第二排货架上层靠近门口的温湿度记录仪（备用）",
         .value1 = -5.5f,
         .value2 = 88.8f,
         .battery = BatteryState::Medium},
        // Nothing read yet, values gone stale, a broken probe.
        {.number = 7,
         .name = "新装记录仪",
         .status = DeviceStatus::Stopped,
         .value1 = 0.0f,
         .value2 = 0.0f,
         .battery = BatteryState::Unknown,
         .readAgo = -1},
        {.number = 8, .name = "二号冷库", .value1 = 3.9f, .value2 = 61.0f, .readAgo = 17 * 60},
        {.number = 9,
         .name = "探头损坏",
         .value1 = 1000.0f,
         .value2 = 1000.0f,
         .battery = BatteryState::External},
    };
    fill([&](LineTableData& t) { status_test::fillLine(t, 0, 1, states); });
    // 760 pixels give three columns, so the nine devices fill three rows.
    CCurrentStatus& p = page(760, 500);
    p.buildTiles(devicesFor(0));
    ASSERT_TRUE(status_test::saveShot(p, "tiles-states.png"));

    // The first five devices have five different statuses. Their names and readings differ as
    // well, so unequal pictures alone do not prove a look for each state; the colour checks below
    // do that.
    std::vector<QImage> pictures;
    for (int i = 0; i < 5; ++i) pictures.push_back(tilePixmap(p.tile(i)->input()).toImage());
    for (int a = 0; a < 5; ++a)
        for (int b = a + 1; b < 5; ++b) EXPECT_NE(pictures[a], pictures[b]) << a << " " << b;
    // The bands: the alarm's is red, the normal one green, the stopped one grey.
    QColor alarm = pictures[1].pixelColor(3, 20), normal = pictures[0].pixelColor(3, 20),
           stopped = pictures[3].pixelColor(3, 20);
    // The samples are taken at (3, 20), inside the band at the left edge. The limits are loose so
    // that a slightly different shade still passes, but red, green and grey cannot be confused.
    EXPECT_GT(alarm.red(), 180);
    EXPECT_LT(alarm.green(), 40);
    EXPECT_GT(normal.green(), normal.red() + 60);
    EXPECT_LT(std::abs(stopped.red() - stopped.green()), 10);
    // Compared through the colour table, because the body and the band are separate colours and a
    // state may differ from its neighbour in just one of them.
    EXPECT_NE(tileColours(DeviceStatus::AlarmCleared).body, tileColours(DeviceStatus::Normal).body);
    EXPECT_NE(tileColours(DeviceStatus::NoAnswer).band, tileColours(DeviceStatus::Stopped).band);

    // A readAgo of -1 stands for a device that was never read, and this word is shown instead of
    // its zero values.
    EXPECT_EQ(tileWord(p.tile(6)->input()), "未读取");
    EXPECT_EQ(tileWord(p.tile(7)->input()), "过时 17分钟前") << "older than two record intervals";
    // Both values are 1000.0 here, the reading that stands for a broken probe; the tile shows the
    // word for it.
    EXPECT_EQ(tileWord(p.tile(8)->input()), "探头故障");
    // The stale tile is grey like a stopped one, not green.
    QColor stale = tilePixmap(p.tile(7)->input()).toImage().pixelColor(3, 20);
    EXPECT_LT(std::abs(stale.red() - stale.green()), 10);
}

// A logger whose settings were not read yet says so beside its battery;
// the rest of the tile is the same. Web-service devices have no host
// settings and never carry the mark.
TEST_F(StatusPage, ATileSaysWhenTheLoggersSettingsAreNotReadYet) {
    // The first two entries have the same number and name and differ only in settingsRead, so any
    // difference between their pictures comes from the mark.
    const std::vector<DeviceSpec> devices{
        {.number = 1, .name = "冷库一号", .settingsRead = 1},
        {.number = 1, .name = "冷库一号", .settingsRead = 0},
        {.number = 2,
         .name = "药品阴凉库（二号门旁边）",
         .status = DeviceStatus::Alarm,
         .value1 = 23.8f,
         .battery = BatteryState::Low,
         .settingsRead = 0},
        {.number = 3,
         .name = "新装记录仪",
         .status = DeviceStatus::Stopped,
         .battery = BatteryState::Unknown,
         .readAgo = -1,
         .settingsRead = 0},
    };
    fill([&](LineTableData& t) {
        status_test::fillLine(t, 0, 1, devices);
        status_test::fillLine(t, 1, acquisition::kWebServiceLineId,
                              {{.number = 4, .name = "网络设备", .settingsRead = 0}});
    });
    CCurrentStatus& p = page(1010, 340);
    p.buildTiles(devicesFor(0));
    ASSERT_TRUE(status_test::saveShot(p, "tiles-settings-not-read.png"));
    EXPECT_TRUE(p.tile(0)->input().settingsRead);
    EXPECT_FALSE(p.tile(1)->input().settingsRead);
    EXPECT_FALSE(p.tile(3)->input().settingsRead) << "also before the first value";

    // The two pictures of the same device differ only right of the name,
    // under the battery, where the mark stands.
    const QImage read = tilePixmap(p.tile(0)->input()).toImage();
    const QImage unread = tilePixmap(p.tile(1)->input()).toImage();
    // Without this check the loop below would pass on two equal pictures, that is, when no mark is
    // drawn at all.
    ASSERT_NE(read, unread);
    for (int y = 0; y < read.height(); ++y)
        for (int x = 0; x < read.width(); ++x)
            if (read.pixel(x, y) != unread.pixel(x, y)) {
                // The mark has to stay at x 172 or more and y 27 to 43. A pixel outside means that
                // it reached the name or the readings, or that another part of the tile depends on
                // the flag.
                ASSERT_GE(x, 172) << "at " << x << "," << y;
                ASSERT_GE(y, 27) << "at " << x << "," << y;
                ASSERT_LT(y, 44) << "at " << x << "," << y;
            }

    acquisition::DeviceSlot web = core_->lineTable().device({1, 0});
    // The slot was filled with settingsRead 0, so the true comes from tileInput, which treats a
    // device of the web-service line as having nothing left to read.
    EXPECT_TRUE(tileInput(web, platform::clock().now(), 600).settingsRead);
}

// Runs the same core under the whole main window. These tests use the status page the window owns,
// and page_ stays empty.
class MainWindowPages : public StatusPage {
protected:
    station::window::CVarnelProRDlg& window() {
        window_ = std::make_unique<station::window::CVarnelProRDlg>(*core_, platform::settingsFilePath());
        window_->resize(1280, 800);
        window_->show();
        return *window_;
    }
    // The window was built on the core, so it has to go before the base class destroys the core
    // and detaches the message boxes.
    void TearDown() override {
        window_.reset();
        StatusPage::TearDown();
    }
    std::unique_ptr<station::window::CVarnelProRDlg> window_;
};

TEST_F(MainWindowPages, ATileClickWithDataViewShowsTheDataPageAndTheRecordList) {
    fill([](LineTableData& t) {
        status_test::fillLine(t, 0, 1, numbered(1, 3));
        status_test::fillLine(t, 1, 3, numbered(8, 1));
    });
    station::window::CVarnelProRDlg& w = window();
    CCurrentStatus* p = w.statusPage();
    ASSERT_NE(p, nullptr);
    // QTabWidget keeps its pages in an inner stacked widget, so the tab control is the page's
    // grandparent, not its parent.
    EXPECT_EQ(p->objectName(), QString::number(station::status::kPageId));
    EXPECT_EQ(p->parentWidget()->parentWidget(),
              w.findChild<QTabWidget*>(QString::number(station::window::ids::kTab)));
    p->buildTiles(devicesFor(0));
    QApplication::processEvents();
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(w.dataPage()->objectName(), "dataPage");

    // Without a data page installed the click shows the empty frame.
    p->tile(3)->click();
    EXPECT_TRUE(boxes_.shown().empty());
    EXPECT_TRUE(w.dataPageShown());
    EXPECT_FALSE(p->isVisible());
    EXPECT_TRUE(w.recordList()->isVisible());
    EXPECT_FALSE(w.tree()->isVisible());
    // The column widths are set from the list's width, which is final only after the layout has
    // run.
    QApplication::processEvents();
    const int listWidth = w.recordList()->viewport()->width();
    // Guards the two checks below: with a width of 0 they would compare 0 with 0 and pass.
    EXPECT_GT(listWidth, 200);
    // The widths use whole-number division. A list 400 pixels wide gets 200 for the first column
    // and 400 x 9 / 40 = 90 for the third.
    EXPECT_EQ(w.recordList()->columnWidth(0), listWidth / 2);
    EXPECT_EQ(w.recordList()->columnWidth(2), listWidth * 9 / 40);
    EXPECT_EQ(w.recordList()->horizontalHeaderItem(1)->text(), "温度[℃]");

    // The data page another part installs gets the device 50 ms later.
    auto* page = new QWidget;
    std::vector<SlotRef> opened;
    w.setDataPage(page, [&](const SlotRef& d) { opened.push_back(d); });
    EXPECT_EQ(w.dataPage(), page);
    EXPECT_TRUE(w.dataPageShown()) << "the data page stays the one shown";
    // Four empty rows stand in for an earlier device's records, so that the emptying can be seen.
    w.recordList()->setRowCount(4);
    p->tileClicked(1002);
    EXPECT_EQ(w.recordList()->rowCount(), 0) << "list 1034 is emptied";
    EXPECT_TRUE(opened.empty()) << "not at once";
    // Up to 20 rounds with a 10 ms sleep in each give at least 200 ms, well over the delay of 50
    // ms, and the loop ends as soon as the device arrives.
    for (int i = 0; i < 20 && opened.empty(); ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(opened, (std::vector<SlotRef>{{0, 1}}));

    // "当前状态" brings the tiles and the tree back.
    w.runCommand(station::window::ids::kStatusButton);
    EXPECT_FALSE(w.dataPageShown());
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(w.tree()->isVisible());
    EXPECT_FALSE(w.recordList()->isVisible());
}

TEST_F(MainWindowPages, ATileClickWithoutDataViewSaysSoAndLeavesThePage) {
    fill([](LineTableData& t) { status_test::fillLine(t, 0, 1, numbered(1, 3)); });
    users::Rights rights = users::Rights::all();
    rights.set(users::Right::DataView, false);
    // The login is replaced before the window is created, so the window never sees the full rights
    // from SetUp.
    users::setCurrentLogin({"op", 1, 2, "", rights});
    station::window::CVarnelProRDlg& w = window();
    CCurrentStatus* p = w.statusPage();
    p->buildTiles(devicesFor(0));
    QApplication::processEvents();
    p->tile(0)->click();
    // ASSERT, because the next lines read the first box and must not run on an empty list.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "无数据查看权限");
    EXPECT_EQ(boxes_.shown()[0].caption, "提示");
    EXPECT_EQ(boxes_.shown()[0].icon, platform::BoxIcon::Information);
    // A refused click must leave everything as it was: the tiles and tree visible, the record list
    // hidden and no data page shown.
    EXPECT_FALSE(w.dataPageShown());
    EXPECT_TRUE(p->isVisible());
    EXPECT_TRUE(w.tree()->isVisible());
    EXPECT_FALSE(w.recordList()->isVisible());
}

}  // namespace

namespace {

// Runs Qt events until done() holds or the span is over, and returns whether it held. The steady
// clock keeps the limit right if the system time changes. processEvents returns at once when
// nothing is waiting, so the short sleep prevents a busy loop. The last call of done() catches a
// change made in the final round.
bool runEventsFor(std::chrono::milliseconds span, const std::function<bool()>& done) {
    auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST_F(MainWindowPages, TheViewMenuSwitchesThePageThroughTimer106) {
    fill([](LineTableData& t) { status_test::fillLine(t, 0, 1, numbered(1, 3)); });
    station::window::CVarnelProRDlg& w = window();
    CCurrentStatus* p = w.statusPage();
    p->buildTiles(devicesFor(0));
    w.runCommand(station::window::ids::kCmdPlanView);
    EXPECT_TRUE(w.viewModeTimer()->isActive());
    // The command only starts the timer; the mode changes when the timer fires, which needs the
    // events run in the next step.
    EXPECT_EQ(p->viewMode(), 0) << "not before the timer";
    EXPECT_TRUE(runEventsFor(std::chrono::seconds(2), [&] { return p->viewMode() == 1; }));
    EXPECT_FALSE(w.viewModeTimer()->isActive()) << "once";
    // In mode 1 the tiles are hidden but not lost: the list command shows the same tile again
    // without another buildTiles.
    EXPECT_FALSE(p->tile(0)->isVisible());
    EXPECT_EQ(p->scrollPosition(), 0);
    w.runCommand(station::window::ids::kCmdListView);
    EXPECT_TRUE(runEventsFor(std::chrono::seconds(2), [&] { return p->viewMode() == 0; }));
    EXPECT_TRUE(p->tile(0)->isVisible());
}

TEST_F(MainWindowPages, TimeSynchronisationEndsWithTimer105) {
    station::window::CVarnelProRDlg& w = window();
    w.startTimeSyncTimer();
    EXPECT_TRUE(w.timeSyncTimer()->isActive());
    EXPECT_TRUE(boxes_.shown().empty());
    // The limit of 3 seconds is only an upper bound; the wait ends with the first box.
    EXPECT_TRUE(runEventsFor(std::chrono::seconds(3), [&] { return !boxes_.shown().empty(); }));
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "时间同步完成!");
    EXPECT_EQ(boxes_.shown()[0].caption, "TORLAX");
    // The timer must have stopped after its one message, otherwise the box would come again in
    // every period.
    EXPECT_FALSE(w.timeSyncTimer()->isActive());
}

}  // namespace
