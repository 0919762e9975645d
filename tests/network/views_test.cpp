// The cloud settings page and the web-service line's dialogs, offscreen,
// against the simulators and the private MariaDB, with scripted message
// boxes. Every view leaves a screenshot in the test's work folder.
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "cloudsim/cloudsim.h"
#include "network/CGPRSThread.h"
#include "network/cloud_link.h"
#include "network/gprs_commands.h"
#include "network/views/CCloudSQL.h"
#include "network/views/CDialogAddEquipment.h"
#include "network/views/m_CDialogAddGPRS.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/ui_messages.h"
#include "store/schema.h"
#include "store/tables.h"
#include "websim/websim.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace network;
using namespace std::chrono_literals;

namespace cloud_ids = views::ids::CCloudSQL;
namespace line_ids = views::ids::m_CDialogAddGPRS;
namespace device_ids = views::ids::CDialogAddEquipment;
using test_support::child;

// Drives the settings page and the dialogs through their widgets: type fills a field by its
// control id, shoot saves a screenshot, and the fixture supplies the database, the simulated web
// service, the CGPRSThread and the scripted message boxes. A dialog's request goes through
// poster() to the thread; the reply comes back through replies_ and the functions in handlers_
// pass it to the dialog's onWebReply. Replies arrive later, so the tests click, wait for a box or
// a result, and then check the widgets, the line table and the database.
void type(QWidget* w, int id, const char* text) { child<QLineEdit>(w, id)->setText(QString::fromUtf8(text)); }

// The widget is fitted to its contents first, so that the picture shows the whole layout.
void shoot(QWidget* w, const std::string& name) {
    w->adjustSize();
    test_support::saveShot(*w, name + ".png");
}

// Holds everything a view needs to work against. SetUp starts the service before the thread that
// talks to it, and TearDown stops them the other way round.
class NetworkViews : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure inside a helper only leaves that helper; the macro makes SetUp stop as
        // well.
        ASSERT_NO_FATAL_FAILURE(test_support::freshStation(db_, boxes_));
        std::filesystem::create_directories(platform::stationDirectory());
        // The tests read the last value, user id 12, back after a login; no test types it into a
        // dialog.
        web_.addAccount({"A01", "zhang", "pw", 12});
        web_.addDevice({.equipmentId = 501, .code = "GP-1"});
        ASSERT_TRUE(web_.start());
        // The list is walked when a reply arrives, so a test can add or clear handlers after
        // SetUp.
        replies_.setHandler([this](const platform::Message& m) {
            for (auto& h : handlers_) h(m);
        });
        thread_.start();
        // Gives the thread the function its replies go to. It is posted before any dialog can send
        // a request, so the first reply already has somewhere to go.
        thread_.post(platform::Message(MSG_WEB_OWNER, 0, 0, WebOwner{{}, [this](platform::Message m) {
                                                                         replies_.post(std::move(m));
                                                                         return true;
                                                                     }}));
    }
    // The thread stops first, because it uses web_ and its reply function captures the fixture.
    // The global message boxes pointer is cleared since boxes_ ends with the fixture.
    void TearDown() override {
        thread_.stop();
        web_.stop();
        platform::setMessageBoxes(nullptr);
        store::clearAccount();
    }
    // The function captures the fixture and hands each message to the running thread; its result
    // tells the dialog whether the message was taken.
    Poster poster() {
        return [this](platform::Message m) { return thread_.post(std::move(m)); };
    }
    // Any recorded text ends the wait, also one from an earlier step, so tests clear boxes_ before
    // the click whose box they wait for.
    bool waitBox() {
        return test_support::waitFor([&] { return !boxes_.texts().empty(); }, 20s);
    }
    std::string lastBox() { return boxes_.texts().empty() ? "" : boxes_.texts().back(); }

    QApplication& app_ = test_support::qtApp();  // before the members that use Qt
    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    websim::Service web_;
    acquisition::LineTable table_;
    acquisition::AcquisitionState state_;
    // Built from table_ and state_, which therefore have to be declared above it: members are
    // constructed in order of declaration and destroyed in reverse.
    CGPRSThread thread_{table_, state_};
    platform::UiMessageTarget replies_;
    // The handlers refer to dialogs that are locals of a test, so a handler must not be called
    // once its dialog is gone.
    std::vector<std::function<void(const platform::Message&)>> handlers_;
};

TEST_F(NetworkViews, CloudPageShowsTheLinkAndSwitchesIt) {
    cloudsim::Server server;
    ASSERT_TRUE(server.start());
    // Messages for the acquisition thread are accepted and dropped, as this test looks only at the
    // page, the link and the database.
    CloudLink cloud(table_, state_, [](platform::Message) { return true; });
    // A fixed id makes the text in the station field predictable, whatever machine the test runs
    // on.
    cloud.setStationIdSource([] { return StationId{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}; });
    cloud.start();
    cloud.startUp();  // the default row
    views::CCloudSQL page(cloud);
    page.show();
    EXPECT_EQ(child<QLineEdit>(&page, cloud_ids::kAddress)->text(), "127.0.0.1");
    EXPECT_EQ(child<QLineEdit>(&page, cloud_ids::kPort)->text(), "10086");
    EXPECT_EQ(child<QLineEdit>(&page, cloud_ids::kStationId)->text(), "001A2B3C4D5E");
    EXPECT_EQ(child<QLabel>(&page, cloud_ids::kUploadStatus)->text(), "上传数据:关闭");
    EXPECT_EQ(child<QLabel>(&page, cloud_ids::kConnectionStatus)->text(), "连接服务器:断开");
    EXPECT_TRUE(child<QPushButton>(&page, cloud_ids::kSaveButton)->isVisible());
    EXPECT_FALSE(child<QPushButton>(&page, cloud_ids::kTestButton)->isVisible());
    shoot(&page, "cloud_page_off");

    // The port has to be in the field before the box is ticked, because ticking starts the link
    // with the values on the page.
    child<QLineEdit>(&page, cloud_ids::kPort)->setText(QString::number(server.port()));
    child<QCheckBox>(&page, cloud_ids::kUpload)->setChecked(true);
    EXPECT_FALSE(child<QLineEdit>(&page, cloud_ids::kAddress)->isEnabled());
    EXPECT_FALSE(child<QPushButton>(&page, cloud_ids::kSaveButton)->isVisible()) << "no 保存 while uploading";
    EXPECT_EQ(child<QLabel>(&page, cloud_ids::kCountStatus)->text(), "上传次数:0");
    ASSERT_TRUE(server.waitFor([&] { return server.connected(); }));
    // The server can see the connection before the link has noted it, and the page shows the
    // link's own state, so both sides are waited for.
    ASSERT_TRUE(test_support::waitFor([&] { return cloud.state().connected.load() == 1; }));
    page.refreshStatus();
    EXPECT_EQ(child<QLabel>(&page, cloud_ids::kUploadStatus)->text(), "上传数据:打开");
    EXPECT_EQ(child<QLabel>(&page, cloud_ids::kConnectionStatus)->text(), "连接服务器:正常");
    shoot(&page, "cloud_page_on");
    EXPECT_TRUE(cloud.saveIfChanged());
    EXPECT_EQ(db_.query("select CloudPort,SignIP from ClemvorCloudDataSQL;").first().toInt(0), server.port());

    child<QCheckBox>(&page, cloud_ids::kUpload)->setChecked(false);
    EXPECT_TRUE(child<QLineEdit>(&page, cloud_ids::kAddress)->isEnabled());
    EXPECT_EQ(cloud.state().settingsChanged.load(), 0) << "switching off alone saves nothing";
    // Unticking acts on the running link only. The save button raises settingsChanged, and
    // saveIfChanged then writes the row, with SignIP at 0.
    child<QPushButton>(&page, cloud_ids::kSaveButton)->click();
    EXPECT_EQ(cloud.state().settingsChanged.load(), 1);
    EXPECT_TRUE(cloud.saveIfChanged());
    EXPECT_EQ(db_.query("select SignIP from ClemvorCloudDataSQL;").first().toInt(0), 0);

    // "允许云端修改设置": on by default, saved beside the other settings.
    auto* allow = child<QCheckBox>(&page, "allowRemoteChanges");
    EXPECT_EQ(allow->text(), "允许云端修改设置");
    EXPECT_TRUE(allow->isChecked());
    EXPECT_TRUE(allow->isVisible());
    allow->setChecked(false);
    // The switch acts on the running link at once; writing it to the database is a separate step.
    EXPECT_EQ(cloud.state().allowRemoteChanges.load(), 0);
    shoot(&page, "cloud_page_changes_off");
    EXPECT_TRUE(cloud.saveIfChanged());
    EXPECT_EQ(db_.query("select AllowRemote from ClemvorCloudDataSQL;").first().toInt(0), 0);
    cloud.stop();
    // A second link that has only read the stored row: an unticked box on its page must come from
    // the database, not from the first link's memory.
    CloudLink again(table_, state_, [](platform::Message) { return true; });
    again.startUp();
    views::CCloudSQL reopened(again);
    EXPECT_FALSE(child<QCheckBox>(&reopened, "allowRemoteChanges")->isChecked());
}

TEST_F(NetworkViews, LineDialogLogsInAndStoresTheLine) {
    // A null result means a web-service line may be added; otherwise the result is the text to
    // show.
    EXPECT_EQ(checkAddWebServiceLine(), nullptr);
    views::m_CDialogAddGPRS dialog(table_, poster());
    handlers_.push_back([&](const platform::Message& m) { dialog.onWebReply(m); });
    dialog.setEditMode(std::nullopt);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), "AddGPRS");
    dialog.okButton()->click();
    EXPECT_EQ(lastBox(), kEnterSomethingText) << "0.0.0.0 and empty fields";

    type(&dialog, line_ids::kAddress, "127.0.0.1");
    child<QLineEdit>(&dialog, line_ids::kPort)->setText(QString::number(web_.port()));
    type(&dialog, line_ids::kCode, "A01");
    type(&dialog, line_ids::kUser, "zhang");
    type(&dialog, line_ids::kPassword, "wrong");
    EXPECT_EQ(child<QLineEdit>(&dialog, line_ids::kPassword)->echoMode(), QLineEdit::Password);
    shoot(&dialog, "gprs_line_dialog");
    // The answer is held back long enough to look at the dialog while it waits.
    web_.setDelay(1200ms);
    boxes_.clear();
    dialog.okButton()->click();
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    // The condition is never true, so this is a pause of 1100 ms during which the dialog's timer
    // goes on. Dots are due at 500 and 1000 ms, the answer comes after 1200 ms, and so exactly two
    // are showing.
    test_support::waitFor([] { return false; }, 1100ms);
    EXPECT_EQ(dialog.okButton()->text(), "..") << "one more dot every 500 ms";
    shoot(&dialog, "gprs_line_dialog_waiting");
    ASSERT_TRUE(waitBox());
    EXPECT_EQ(lastBox(), kLoginFailedText);
    EXPECT_EQ(boxes_.shown().back().icon, platform::BoxIcon::Warning);
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_EQ(dialog.okButton()->text(), "确定");
    EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";

    web_.setDelay(0ms);
    type(&dialog, line_ids::kPassword, "pw");
    boxes_.clear();
    dialog.okButton()->click();
    ASSERT_TRUE(waitBox());
    EXPECT_EQ(lastBox(), kAddedText);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    auto line = readWebServiceLine(db_);
    ASSERT_TRUE(line);
    // The user id was never typed: it comes from the service's answer to the login and is stored
    // with the line.
    EXPECT_EQ(line->userId, 12);
    EXPECT_EQ(line->port, web_.port());
    EXPECT_EQ(line->password, "pw");
    // The string_view makes this a comparison of the text and not of two pointers.
    EXPECT_EQ(checkAddWebServiceLine(), std::string_view(kAlreadyThereText));
    // The line must also be in the table in memory, which the running station works from, and not
    // just in the database.
    auto slot = webServiceLineOf(table_);
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->code, "A01");
    EXPECT_EQ(slot->password, "pw");

    // Edit mode: the caption and the fields of the slot; the update.
    views::m_CDialogAddGPRS edit(table_, poster());
    // The first dialog's handler is dropped, so that the next reply reaches only the dialog under
    // test.
    handlers_.clear();
    handlers_.push_back([&](const platform::Message& m) { edit.onWebReply(m); });
    edit.setEditMode(webServiceLineOf(table_));
    edit.show();
    EXPECT_EQ(edit.windowTitle(), "NewGPRS");
    EXPECT_EQ(child<QLineEdit>(&edit, line_ids::kUser)->text(), "zhang");
    child<QCheckBox>(&edit, line_ids::kEnabled)->setChecked(false);
    boxes_.clear();
    edit.okButton()->click();
    ASSERT_TRUE(waitBox());
    EXPECT_EQ(lastBox(), kUpdatedText);
    EXPECT_FALSE(readWebServiceLine(db_)->enabled);
    EXPECT_FALSE(webServiceLineOf(table_)->enabled);
}

TEST_F(NetworkViews, AddDeviceDialogLooksTheCodeUpAndTheDeviceIsStoredOnce) {
    views::CDialogAddEquipment dialog(table_, poster());
    handlers_.push_back([&](const platform::Message& m) { dialog.onWebReply(m); });
    dialog.show();
    type(&dialog, device_ids::kName, "冷库GPRS");
    type(&dialog, device_ids::kCode, "GP-1");
    type(&dialog, device_ids::kAddress, "21");
    dialog.okButton()->click();
    EXPECT_EQ(lastBox(), kAddLineFirstText);
    // There is still no web-service line, yet the message is now the one about empty fields: the
    // fields are checked before the line is.
    type(&dialog, device_ids::kAddress, "0");
    dialog.okButton()->click();
    EXPECT_EQ(lastBox(), kEnterSomethingText);
    EXPECT_EQ(boxes_.shown().back().icon, platform::BoxIcon::Warning);

    // Stores the line directly, without the login dialog, so that the next click gets as far as
    // the lookup.
    ASSERT_TRUE(
        saveWebServiceLine(table_, {true, "127.0.0.1", web_.port(), "A01", "zhang", "pw", 12}, false).saved);
    type(&dialog, device_ids::kAddress, "21");
    // The service knows only GP-1, so this lookup fails and the dialog must become usable again.
    type(&dialog, device_ids::kCode, "GP-9");
    boxes_.clear();
    dialog.okButton()->click();
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    ASSERT_TRUE(waitBox());
    EXPECT_EQ(lastBox(), kDeviceLookupFailedText);
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    shoot(&dialog, "gprs_add_device");

    type(&dialog, device_ids::kCode, "GP-1");
    dialog.okButton()->click();
    // A successful lookup shows no box to wait for, and the box of the failed one is still
    // recorded, so the dialog's result is watched instead.
    ASSERT_TRUE(test_support::waitFor([&] { return dialog.result() == QDialog::Accepted; }, 20s));
    // The dialog only gathers the device: 501 comes from the service and 21 from the address
    // field. Storing it is left to addWebDevice.
    WebDevice d = dialog.device();
    EXPECT_EQ(d.equipmentId, 501);
    EXPECT_EQ(d.number, 21);
    EXPECT_EQ(addWebDevice(d), nullptr);
    store::Row row = db_.query("select * from Clemvordevicetable where LineID=19;").first();
    EXPECT_EQ(row.text(store::device_col::DeviceName), "冷库GPRS");
    EXPECT_EQ(row.toInt(store::device_col::DeviceProbeType), 4);
    // Devices of this line keep the service's equipment id and code in the two columns named for a
    // third SMS phone.
    EXPECT_EQ(row.toInt(store::device_col::SMSPhone3Enable), 501);
    EXPECT_EQ(row.text(store::device_col::SMSPhone3Number), "GP-1");
    EXPECT_EQ(row.text(store::device_col::DownLastTime), "2000-11-11 11:11:11");
    EXPECT_EQ(row.text(store::device_col::CHL2Type), "湿度");
    EXPECT_EQ(addWebDevice(d), std::string_view(kDeviceExistsText));

    // Deleting the line takes its devices and their tables along.
    table_.write([](acquisition::LineTableData& t) {
        // The slot in memory is given the device here, so that the deletion finds device 21 on the
        // line.
        t.lines[0].deviceCount = 1;
        t.lines[0].devices[0].number = 21;
    });
    ASSERT_TRUE(db_.exec("create table Clemvordatatable_19021 (x int);"));
    EXPECT_TRUE(deleteWebServiceLine(table_));
    EXPECT_EQ(db_.query("select count(*) from Clemvorlinetable where lineid=19;").first().toInt(0), 0);
    EXPECT_EQ(db_.query("select count(*) from Clemvordevicetable where LineID=19;").first().toInt(0), 0);
    // The query fails because the table itself is gone; a table that was merely emptied would
    // still answer.
    EXPECT_FALSE(db_.query("select * from Clemvordatatable_19021;").ok);
    EXPECT_FALSE(webServiceLineOf(table_));
}

}  // namespace
