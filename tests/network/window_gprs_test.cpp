// The main window's GPRS commands end to end: "添加GPRS" with its login,
// the second "添加GPRS", "添加设备" with its lookup, "删除GPRS", and the
// cloud tab of the system configuration dialog, offscreen over a core with
// the web-service simulator and the private MariaDB.
#include "support/fake_bus.h"
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "admin/login_state.h"
#include "maintenance/views/CSystemSet.h"
#include "network/gprs_commands.h"
#include "network/views/CCloudSQL.h"
#include "network/views/CDialogAddEquipment.h"
#include "network/views/m_CDialogAddGPRS.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "station/core/station_core.h"
#include "station/window/CVarnelProRDlg.h"
#include "station/window/window_ids.h"
#include "store/schema.h"
#include "websim/websim.h"
#include "widgets/ok_cancel_buttons.h"

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidgetItem>

#include "network_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace std::chrono_literals;
namespace cloud_ids = network::views::ids::CCloudSQL;
namespace device_ids = network::views::ids::CDialogAddEquipment;
namespace line_ids = network::views::ids::m_CDialogAddGPRS;
namespace window_ids = station::window::ids;
using station::core::StationCore;
using station::window::CVarnelProRDlg;
using test_support::child;
using test_support::waitFor;
using test_support::whenModal;

// Drives the main window as an operator would: a command opens a dialog, a callback fills it in
// and presses its button, and the results are checked in the item tree, the message boxes and the
// database. The window works over a real station core, with the web-service simulator answering
// login and lookup. A dialog blocks runCommand, so its callback is registered beforehand. Database
// work runs in the background, so tests wait until the window is no longer busy, and they call
// reloadTick themselves because the core's timers are off.
class WindowGprs : public ::testing::Test {
protected:
    void SetUp() override {
        test_support::qtApp();
        network_test::freshStation(db_, boxes_);
        // The line and cloud commands need their rights: the operator is root.
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        std::filesystem::remove(platform::settingsFilePath());
        web_.addAccount({"A01", "zhang", "pw", 12});
        // The device is known to the service only; the database gets it when the test adds it
        // through the dialog.
        web_.addDevice({.equipmentId = 501, .code = "GP-1"});
        ASSERT_TRUE(web_.start());
        StationCore::Options o;
        o.makeBus = [] { return std::make_unique<test_support::FakeBus>(); };
        o.runTimers = false;
        core_ = std::make_unique<StationCore>(std::move(o));
        window_ = std::make_unique<CVarnelProRDlg>(*core_, platform::settingsFilePath());
        window_->openWindow();
    }
    void TearDown() override {
        // The window was built over *core_, so it must be gone before the core is shut down and
        // destroyed.
        window_.reset();
        if (core_) core_->shutdown();
        core_.reset();
        web_.stop();
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
        store::clearAccount();
    }
    // Looks through the texts of all boxes since the last clear, not just the newest, and needs an
    // exact match. It waits up to 20 seconds because a box may come after the command has
    // returned.
    bool boxSaid(const char* text) {
        return waitFor(
            [&] {
                for (const std::string& t : boxes_.texts())
                    if (t == text) return true;
                return false;
            },
            20s);
    }
    void type(QWidget* d, int id, const QString& text) { child<QLineEdit>(d, id)->setText(text); }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    websim::Service web_;
    std::unique_ptr<StationCore> core_;
    // Declared after core_, so it is destroyed before it even where TearDown has not reset it.
    std::unique_ptr<CVarnelProRDlg> window_;
};

// One continuous story in which each step needs the one before: the device goes under the added
// line, and the deletion removes both.
TEST_F(WindowGprs, AddLineAddDeviceDeleteLine) {
    EXPECT_EQ(window_->itemForCode(1900000), nullptr);
    bool accepted = false;
    whenModal([&](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(line_ids::kDialog));
        type(d, line_ids::kAddress, "127.0.0.1");
        type(d, line_ids::kPort, QString::number(web_.port()));
        type(d, line_ids::kCode, "A01");
        type(d, line_ids::kUser, "zhang");
        type(d, line_ids::kPassword, "pw");
        // Connected before the click, since the signal is sent while the click is handled.
        QObject::connect(static_cast<QDialog*>(d), &QDialog::accepted, [&] { accepted = true; });
        child<QPushButton>(d, widgets::ids::kOk)->click();
    });
    window_->runCommand(window_ids::kCmdAddWebServiceLine);
    EXPECT_TRUE(accepted);
    EXPECT_TRUE(boxSaid(network::kAddedText));
    QTreeWidgetItem* line = window_->itemForCode(1900000);
    ASSERT_NE(line, nullptr) << "the GPRS item";
    EXPECT_EQ(line->text(0), "GPRS");
    EXPECT_EQ(window_->selectedCode(), 1900000) << "and selected";

    // Cleared so that the comparison below sees the second command's box alone.
    boxes_.clear();
    // No callback is registered this time: the command is expected to stop at the message box
    // without opening the dialog.
    window_->runCommand(window_ids::kCmdAddWebServiceLine);
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{network::kAlreadyThereText});

    whenModal([&](QWidget* d) {
        EXPECT_EQ(d->objectName(), QString::number(device_ids::kDialog));
        type(d, device_ids::kName, "冷库GPRS");
        type(d, device_ids::kCode, "GP-1");
        type(d, device_ids::kAddress, "21");
        child<QPushButton>(d, widgets::ids::kOk)->click();
    });
    window_->runCommand(window_ids::kCmdAddWebServiceDevice);
    ASSERT_TRUE(waitFor([&] { return !window_->busy(); })) << "the device's row is written in the background";
    // The test typed only the code GP-1, so the 501 in this row must have come from the lookup at
    // the service.
    EXPECT_EQ(db_.query("select count(*) from Clemvordevicetable where LineID=19 and SMSPhone3Enable=501;")
                  .first()
                  .toInt(0),
              1);
    EXPECT_TRUE(core_->state().lineTableChanged.load()) << "the window reloads its lines";
    core_->reloadTick();
    ASSERT_TRUE(test_support::waitFor([&] { return !window_->busy(); }))
        << "the reload reads in the background";
    EXPECT_NE(window_->itemForCode(1900021), nullptr) << "the device under the GPRS item";

    boxes_.clear();
    // The answer to the question is queued before the command runs, as nobody is there to press a
    // button.
    boxes_.script({platform::BoxButton::Yes});
    window_->runCommand(window_ids::kCmdDeleteWebServiceLine);
    ASSERT_TRUE(waitFor([&] { return !window_->busy(); }));
    ASSERT_GE(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.shown()[0].text, network::kDeleteQuestion);
    EXPECT_EQ(boxes_.shown()[0].caption, network::kDeleteCaption);
    EXPECT_EQ(boxes_.shown()[1].text, network::kDeletedText);
    core_->reloadTick();
    ASSERT_TRUE(test_support::waitFor([&] { return !window_->busy(); }));
    EXPECT_EQ(window_->itemForCode(1900000), nullptr);
    // Deleting the line also removes its device rows, not only the item in the tree.
    EXPECT_EQ(db_.query("select count(*) from Clemvordevicetable where LineID=19;").first().toInt(0), 0);
}

TEST_F(WindowGprs, TheCloudTabSavesWhenTheDialogCloses) {
    core_->cloud().startUp();
    whenModal([&](QWidget* d) {
        auto* tabs = child<QTabWidget>(d, maintenance::ids::CSystemSet::kTabs);
        tabs->setCurrentIndex(3);
        QWidget* page = tabs->currentWidget();
        EXPECT_EQ(page->objectName(), QString::number(cloud_ids::kDialog));
        // Only the port is changed, so the device id checked at the end is one the test did not
        // type.
        child<QLineEdit>(page, cloud_ids::kPort)->setText("10099");
        child<QPushButton>(page, cloud_ids::kSaveButton)->click();
        test_support::saveShot(*d, "system_set_cloud_tab.png");
        // The dialog is closed by rejecting it, and the new port must still reach the database.
        static_cast<QDialog*>(d)->reject();
    });
    window_->runCommand(window_ids::kSystemSetButton);
    ASSERT_TRUE(test_support::waitFor([&] { return !window_->busy(); })) << "the save runs in the background";
    EXPECT_EQ(db_.query("select CloudPort,CloudDevID from ClemvorCloudDataSQL;").first().toInt(0), 10099);
    EXPECT_EQ(db_.query("select CloudDevID from ClemvorCloudDataSQL;").first().text(0), "000000");
}

}  // namespace
