// The alarm settings page CSystemAlarm and its add-number dialog over the
// station core with the real libloggerbus.so, a simulated host and the
// private MariaDB: the interval rule, the progress of a write, the phone
// rule and list, renaming, the sound switch and the alarm delay.
#include "alarms/station_fixture.h"

#include "support/environment.h"
#include "support/fake_bus.h"
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "acquisition/library_bus.h"
#include "acquisition/messages.h"

#include "alarms/alarm_controller.h"
#include "alarms/alarm_keys.h"
#include "alarms/alarm_settings.h"
#include "alarms/views/CAddPhoneNum.h"
#include "alarms/views/CSystemAlarm.h"
#include "station/core/page_contexts.h"
#include "station/core/station_core.h"
#include "widgets/ok_cancel_buttons.h"

#include "admin/login_state.h"
#include "hostsim.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/audit.h"
#include "store/schema.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace page_ids = alarms::ids::CSystemAlarm;
namespace phone_ids = alarms::ids::CAddPhoneNum;
using station::core::StationCore;
using test_support::child;
using test_support::waitFor;
using test_support::whenModal;

using alarms_test::kPort;

TEST(IntervalRule, AStoredIntervalSelectsTheFirstChoiceItsTextBegins) {
    // From 60 minutes up, the expected choice goes by whole hours: 90 / 60 = 1 gives 1小时, 179 / 60
    // = 2 gives 2小时, while 300 gives 5 hours, for which there is no choice. Below an hour only an
    // exact match counts, so 45 and 59 select nothing although 30分钟 and 1小时 lie close by.
    struct Case {
        int minutes;
        const char* shown;  // nullptr: no selection
    } cases[] = {{3, nullptr},   {45, nullptr},  {0, nullptr},   {300, nullptr}, {59, nullptr},
                 {90, "1小时"},  {120, "2小时"}, {60, "1小时"},  {1, "1分钟"},   {10, "10分钟"},
                 {15, "15分钟"}, {30, "30分钟"}, {240, "4小时"}, {179, "2小时"}, {-5, nullptr}};
    for (const Case& c : cases) {
        int index = alarms::intervalChoiceIndex(c.minutes);
        if (!c.shown) {
            EXPECT_EQ(index, -1) << c.minutes;
        } else {
            // Fatal, because a negative index cast to std::size_t on the next line would reach far
            // outside the table.
            ASSERT_GE(index, 0) << c.minutes;
            EXPECT_STREQ(alarms::kIntervalChoices[static_cast<std::size_t>(index)].text, c.shown)
                << c.minutes;
        }
    }
    // The way back goes by index and not by text: -1, which the loop expects for a stored 3 or 45,
    // still has to become a usable number of minutes.
    EXPECT_EQ(alarms::minutesOfChoice(-1), 10) << "no selection sends 10 minutes";
    EXPECT_EQ(alarms::minutesOfChoice(7), 120);
}

TEST(PhoneRule, ElevenBytesWhateverTheCharacters) {
    // The expected results count two bytes for a Chinese character, as in GBK, and not three as in
    // UTF-8: five of them and a digit make 5 * 2 + 1 = 11 and pass, six make 12 and fail. Letters
    // pass as well, since only the length is judged.
    struct Case {
        const char* number;
        bool ok;
    } cases[] = {{"13800138000", true}, {"1380013800", false}, {"138001380001", false}, {"", false},
                 {"abcdefghijk", true}, {"一二三四五6", true}, {"一二三四五六", false}};
    for (const Case& c : cases) EXPECT_EQ(alarms::validPhoneNumber(c.number), c.ok) << c.number;
    EXPECT_EQ(alarms::firstFreePhonePosition({}), 1) << "a position without a row is free";
    // Positions count from 1, so 0 is left to mean that all ten are taken. Nine numbers leave
    // position 10, the tenth number turns the answer into 0, and an empty text between two numbers
    // counts as free.
    std::vector<std::string> nine(9, "13800000000");
    EXPECT_EQ(alarms::firstFreePhonePosition(nine), 10);
    nine.push_back("13800000010");
    EXPECT_EQ(alarms::firstFreePhonePosition(nine), 0);
    EXPECT_EQ(alarms::firstFreePhonePosition({"1", "", "3"}), 2);
}

// Adds to the station fixture two lines, one device and the page itself. A test first prepares the
// database, with phoneRows() or its own statements, then calls open(), which starts the core and
// reads the first line. After each action that works in the background it calls settle() before
// looking at the page or the database.
class SettingsPage : public alarms_test::StationFixture {
protected:
    void SetUp() override {
        StationFixture::SetUp();
        // Takes the place of the login made by the base fixture. With all rights every control
        // starts enabled, and the audit test expects this user name in its rows.
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        hostsim::LoggerConfig l;
        l.number = 5;
        startHost({l});
        // The two intervals are picked for the interval rule: 90 minutes shows as 1小时, and 3
        // minutes matches no choice.
        test_support::insertLine(
            db_, {.lineId = 1, .name = "一号线", .port = kPort, .recordNormal = 90, .recordAlarm = 3});
        // A second line without a port or a host behind it. The renaming test needs it as the line
        // whose name may not be changed.
        test_support::insertLine(db_, {.lineId = 19, .name = "远程", .port = 0, .hostAddress = 0});
        // The 15 minutes differ from the 30 the simulated host holds, so a test can tell the
        // line's row from the host's own setting.
        ASSERT_TRUE(db_.exec("update Clemvorlinetable set GSMEnable=1,GSMInter=15 where lineid=1;"));
        test_support::insertDevice(db_, {.lineId = 1, .number = 5, .deviceid = 0});
    }
    // The page goes first: it was built on the core's context and the controller, and the base
    // fixture shuts the core down and destroys it.
    void TearDown() override {
        page_.reset();
        StationFixture::TearDown();
    }
    // Phone rows 1..10 as the line-settings read stores them.
    void phoneRows(const std::vector<std::string>& numbers) {
        // Ten rows are written however short the list is, with an empty number for the rest. Three
        // numbers give rows 1 to 3 filled and 4 to 10 empty. Only the database is filled; the
        // simulated host learns nothing of these numbers.
        for (int i = 0; i < 10; ++i) {
            std::string n = i < static_cast<int>(numbers.size()) ? numbers[static_cast<std::size_t>(i)] : "";
            ASSERT_TRUE(
                db_.execBound("insert into Clemvorphonenumtable (PhoneNum,PhoneID,LineID) values (?,?,1);",
                              {n, i + 1})
                    .has_value());
        }
    }
    // To be called once per test, after the rows are in place, because it also starts the core.
    // startCore() switches the sound on with this path, which is what the sound controls then
    // show.
    alarms::CSystemAlarm& open() {
        startCore("/music/old.mp3");
        // The callback takes the place of rebuilding the main window's tree: it only counts, so a
        // test can tell whether a rename asked for a rebuild.
        page_ = std::make_unique<alarms::CSystemAlarm>(station::core::alarmPageContext(*core_), *controller_,
                                                       [this] { ++treeRebuilds_; });
        page_->resize(560, 470);
        page_->show();
        settle();
        return *page_;
    }
    // Until every statement the page gave to the background has answered.
    void settle() {
        // Being fatal in a helper, a timeout here ends only settle(); the test that called it runs
        // on, already marked as failed.
        ASSERT_TRUE(waitFor([&] { return !page_->busy(); }));
    }
    // Finds a control of the page by its numeric id, which the widgets carry as their object name
    // in decimal.
    template <class T>
    T* at(int id) {
        return child<T>(page_.get(), id);
    }
    std::string phoneCell(int row) {
        QTableWidgetItem* i = at<QTableWidget>(page_ids::kPhones)->item(row, 1);
        return i ? i->text().toStdString() : "<none>";
    }
    // Answers the add-number dialog with this number.
    void addWith(const QString& number) {
        // Has to be set up before the button is clicked, since the modal dialog holds up the code
        // that opened it. The number is captured by value because the handler runs after addWith()
        // has returned.
        whenModal([number](QWidget* d) {
            EXPECT_EQ(d->objectName(), QString::number(phone_ids::kDialog));
            child<QLineEdit>(d, phone_ids::kNumber)->setText(number);
            child<QPushButton>(d, widgets::ids::kOk)->click();
        });
    }

    std::unique_ptr<alarms::CSystemAlarm> page_;
    int treeRebuilds_ = 0;
};

TEST_F(SettingsPage, OpensOnTheFirstLineWithItsRowsAndTheStationsSoundSettings) {
    // The gap at position 2 must stay visible as an empty row; the third number may not move up
    // into it.
    phoneRows({"13800000001", "", "13800000003"});
    open();
    EXPECT_EQ(at<QComboBox>(page_ids::kLines)->count(), 2);
    EXPECT_EQ(at<QComboBox>(page_ids::kLines)->currentText(), "一号线");
    EXPECT_EQ(at<QLineEdit>(page_ids::kLineName)->text(), "一号线");
    EXPECT_EQ(at<QComboBox>(page_ids::kNormalInterval)->currentText(), "1小时") << "90 minutes";
    EXPECT_EQ(at<QComboBox>(page_ids::kAlarmInterval)->currentIndex(), -1) << "3 minutes is no choice";
    EXPECT_EQ(at<QComboBox>(page_ids::kNormalInterval)->count(), 10);
    EXPECT_TRUE(at<QCheckBox>(page_ids::kSmsOn)->isChecked());
    EXPECT_EQ(at<QLineEdit>(page_ids::kSmsInterval)->text(), "15");
    EXPECT_TRUE(at<QCheckBox>(page_ids::kSoundOn)->isChecked());
    EXPECT_EQ(at<QLineEdit>(page_ids::kSoundFile)->text(), "/music/old.mp3");
    EXPECT_EQ(at<QLineEdit>(page_ids::kDelay)->text(), "0");
    auto* phones = at<QTableWidget>(page_ids::kPhones);
    ASSERT_EQ(phones->rowCount(), 10);
    // The first column counts from 1, so row index 2 shows position 3.
    EXPECT_EQ(phones->item(2, 0)->text(), "3");
    EXPECT_EQ(phoneCell(0), "13800000001");
    EXPECT_EQ(phoneCell(1), "");
    test_support::saveShot(*page_, "CSystemAlarm_251.png");
}

// Every control that changes the alarm behaviour needs 报警设置 and says so;
// the line's name is device management; choosing a line needs nothing.
TEST_F(SettingsPage, WithoutTheAlarmSettingRightEveryAlarmControlIsDisabledAndNamesTheRight) {
    // One pass per missing right: which controls must then be disabled, which must stay usable,
    // and the tooltip that names the right.
    struct Case {
        users::Right missing;
        std::vector<int> disabled, enabled;
        const char* tip;
    };
    const Case cases[] = {
        {users::Right::AlarmSetting,
         {page_ids::kSmsOn, page_ids::kSmsInterval, page_ids::kAddPhoneButton, page_ids::kDeletePhoneButton,
          page_ids::kNormalInterval, page_ids::kAlarmInterval, page_ids::kIntervalsButton, page_ids::kSoundOn,
          page_ids::kSoundChooser, page_ids::kDelay, page_ids::kDelayButton, page_ids::kSmsButton},
         {page_ids::kLines, page_ids::kLineName, page_ids::kRenameButton},
         "需要“报警设置”权限"},
        {users::Right::DeviceManagement,
         {page_ids::kLineName, page_ids::kRenameButton},
         {page_ids::kLines, page_ids::kNormalInterval, page_ids::kIntervalsButton, page_ids::kSoundOn,
          page_ids::kDelay, page_ids::kDelayButton, page_ids::kSmsButton},
         "需要“设备设置”权限"},
    };
    // The login is changed before the page is built, and each pass gets a page of its own. Only
    // the first pass goes through open(); a second call would start another core in place of the
    // one the existing page still uses.
    for (const Case& c : cases) {
        users::Rights r = users::Rights::all();
        r.set(c.missing, false);
        users::setCurrentLogin({"bob", 1, 5, "", r});
        if (!page_)
            open();
        else {
            page_ = std::make_unique<alarms::CSystemAlarm>(station::core::alarmPageContext(*core_),
                                                           *controller_, [] {});
            settle();
        }
        for (int id : c.disabled) {
            QWidget* w = page_->findChild<QWidget*>(QString::number(id));
            EXPECT_FALSE(w->isEnabled()) << id;
            EXPECT_EQ(w->toolTip().toStdString(), c.tip) << id;
        }
        for (int id : c.enabled)
            EXPECT_TRUE(page_->findChild<QWidget*>(QString::number(id))->isEnabled()) << id;
    }
}

TEST_F(SettingsPage, TheProgressTextsRunOnTheButtonUntilTheResultComes) {
    open();
    // 1 stands for a write still under way. The test sets it by hand and calls progressTick()
    // itself, so the texts depend neither on a timer nor on the host.
    core_->state().lineSetResult.store(1);
    auto* sms = at<QPushButton>(page_ids::kSmsButton);
    std::vector<std::string> texts;
    for (int i = 0; i < 7; ++i) {
        page_->progressTick();
        texts.push_back(sms->text().toStdString());
    }
    // The dots grow from one to four and the fifth tick blanks the text. The round then goes on
    // with two dots, not one, so a single dot appears only at the very start.
    EXPECT_EQ(texts, (std::vector<std::string>{"设置中.", "设置中..", "设置中...", "设置中....", "",
                                               "设置中..", "设置中..."}));
    // 3 reports a failed write. The tick that sees it shows the message, makes the button usable
    // again and puts the result back to 0, the value it has when nothing was posted.
    core_->state().lineSetResult.store(3);
    page_->progressTick();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"设置失败"});
    EXPECT_EQ(sms->text(), "再次修改");
    EXPECT_TRUE(sms->isEnabled());
    EXPECT_EQ(core_->state().lineSetResult.load(), 0);
}

TEST_F(SettingsPage, RecordIntervalsReachTheHostAndTheButtonStaysDisabledWhileWaiting) {
    open();
    at<QComboBox>(page_ids::kNormalInterval)->setCurrentIndex(4);  // 15分钟
    at<QComboBox>(page_ids::kAlarmInterval)->setCurrentIndex(1);   // 2分钟
    at<QPushButton>(page_ids::kIntervalsButton)->click();
    // Checked right after the click, before anything waits for the host. Both buttons are locked
    // because the two writes report through the one lineSetResult, and a second write could take
    // the first one's answer for its own.
    EXPECT_FALSE(at<QPushButton>(page_ids::kIntervalsButton)->isEnabled())
        << "the request waits for the acquisition thread";
    EXPECT_FALSE(at<QPushButton>(page_ids::kSmsButton)->isEnabled()) << "the other write shares the result";
    ASSERT_TRUE(waitFor([&] { return at<QPushButton>(page_ids::kIntervalsButton)->text() == "设置完成"; },
                        std::chrono::seconds(30)));
    // After a success the button just used stays disabled and only the other one comes back. A
    // failure, as in the progress test, enables the button again.
    EXPECT_FALSE(at<QPushButton>(page_ids::kIntervalsButton)->isEnabled());
    EXPECT_TRUE(at<QPushButton>(page_ids::kSmsButton)->isEnabled());
    EXPECT_EQ(host_->state().normalInterval, 15);
    EXPECT_EQ(host_->state().alarmInterval, 2);
    // Column 1 of the result is RecordAlarm, so the 2 is the alarm interval chosen above, now in
    // the database as well as on the host.
    EXPECT_EQ(
        db_.query("select RecordNormal,RecordAlarm from Clemvorlinetable where lineid=1;").first().toInt(1),
        2);
}

TEST_F(SettingsPage, SmsSettingsReachTheHostAndAFieldWithoutANumberWritesNothing) {
    open();
    // An empty field must be refused before anything is posted, which the unchanged result of 0
    // proves.
    at<QLineEdit>(page_ids::kSmsInterval)->setText("");
    at<QPushButton>(page_ids::kSmsButton)->click();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"请输入一个整数。"});
    EXPECT_EQ(core_->state().lineSetResult.load(), 0) << "nothing posted";
    boxes_.clear();
    at<QLineEdit>(page_ids::kSmsInterval)->setText("20");
    at<QPushButton>(page_ids::kSmsButton)->click();
    ASSERT_TRUE(waitFor([&] { return at<QPushButton>(page_ids::kSmsButton)->text() == "设置完成"; },
                        std::chrono::seconds(30)));
    EXPECT_EQ(host_->state().smsInterval, 20);
    // The switch was not touched here: it is on because the line's row has GSMEnable=1, and the
    // write carries it along with the interval.
    EXPECT_TRUE(host_->state().smsEnabled);
}

TEST_F(SettingsPage, TheSmsSwitchAndIntervalAreStoredAsTyped) {
    open();
    // The switch is stored by a background statement as soon as it is clicked, without 应用, so each
    // query has to wait for settle().
    at<QCheckBox>(page_ids::kSmsOn)->click();  // off
    settle();
    EXPECT_EQ(db_.query("select GMS from Clemvoralarmdevicetable;").first().toInt(0), 0);
    at<QCheckBox>(page_ids::kSmsOn)->click();
    settle();
    EXPECT_EQ(db_.query("select GMS from Clemvoralarmdevicetable;").first().toInt(0), 1);
    {
        // Two edits follow each other without a settle() between them, 4 and then 45. The later
        // one must be what remains stored, so the writes may not overtake each other.
        auto* edit = at<QLineEdit>(page_ids::kSmsInterval);
        edit->clear();
        edit->insert("4");  // as typed: textEdited
        emit edit->textEdited(edit->text());
        edit->insert("5");
        emit edit->textEdited(edit->text());
    }
    settle();
    EXPECT_EQ(db_.query("select GMSTime from Clemvoralarmdevicetable;").first().toInt(0), 45);
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(host_->state().smsInterval, 30) << "the host is written only by 应用";
}

TEST_F(SettingsPage, AddingFindsTheFirstFreePositionAndReachesTheHost) {
    phoneRows({"13800000001", "", "13800000003"});
    open();
    addWith("13912345678");
    // Read before the click. Taken afterwards, it could already include this request, and the
    // check for a higher count below would fail.
    const std::uint64_t handled = core_->state().phoneRequestsHandled.load();
    at<QPushButton>(page_ids::kAddPhoneButton)->click();
    settle();
    EXPECT_EQ(phoneCell(1), "13912345678");
    EXPECT_EQ(
        db_.query("select PhoneNum from Clemvorphonenumtable where PhoneID=2 and LineID=1;").first().text(0),
        "13912345678");
    // The acquisition thread may be done before this line runs, so either state is right: the
    // button still locked, or the request already counted. Testing only for the locked button
    // would make the result depend on timing.
    EXPECT_TRUE(!at<QPushButton>(page_ids::kAddPhoneButton)->isEnabled() ||
                core_->state().phoneRequestsHandled.load() > handled)
        << "disabled until the thread has handled the request";
    ASSERT_TRUE(waitFor([&] { return at<QPushButton>(page_ids::kAddPhoneButton)->isEnabled(); },
                        std::chrono::seconds(30)));
    EXPECT_EQ(host_->phone(2), "13912345678");
    EXPECT_EQ(controller_->phoneDialogText(), "13912345678") << "the dialog keeps the text";

    // The same number again: "电话号码已经存在", and the dialog comes back
    // (once the check answered: a timer, as the dialog opens inside the wait).
    boxes_.clear();
    // whenModal() answers the first dialog, and this timer the one that comes back after the
    // duplicate was found. It starts only once OK was pressed, so it cannot cancel the first
    // dialog before its text was checked.
    QTimer closer;
    int again = 0;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        QWidget* d = QApplication::activeModalWidget();
        // The active modal widget may also be missing or some other window between the two
        // dialogs; those ticks are passed over.
        if (!d || d->objectName() != QString::number(phone_ids::kDialog)) return;
        ++again;
        EXPECT_EQ(child<QLineEdit>(d, phone_ids::kNumber)->text(), "13912345678");
        child<QPushButton>(d, widgets::ids::kCancel)->click();
    });
    whenModal([&](QWidget* d) {
        EXPECT_EQ(child<QLineEdit>(d, phone_ids::kNumber)->text(), "13912345678");
        child<QPushButton>(d, widgets::ids::kOk)->click();
        closer.start(20);
    });
    at<QPushButton>(page_ids::kAddPhoneButton)->click();
    ASSERT_TRUE(waitFor([&] { return again == 1; }));
    settle();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"电话号码已经存在"});
}

TEST_F(SettingsPage, ANumberTheDatabaseRefusesIsReportedAndNotListed) {
    phoneRows({"13800000001"});
    // The trigger fires on updates only, so the rows inserted above are not affected. Adding a
    // number runs into it because it fills the empty row of a position rather than inserting a new
    // one.
    ASSERT_TRUE(
        db_.exec("create trigger refuse_phone before update on Clemvorphonenumtable for each row "
                 "signal sqlstate '45000' set message_text='disk full';"))
        << db_.lastError();
    open();
    addWith("13912345678");
    at<QPushButton>(page_ids::kAddPhoneButton)->click();
    settle();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{alarms::kDatabaseWriteFailedText});
    EXPECT_EQ(phoneCell(1), "") << "the list shows what is stored";
    EXPECT_EQ(controller_->phoneDialogText(), "13912345678") << "the typed number is kept for another try";
}

TEST_F(SettingsPage, ALineWhoseRowsCannotBeReadSaysSoAndShowsWhatWasRead) {
    phoneRows({"13800000001"});
    open();
    ASSERT_EQ(phoneCell(0), "13800000001");
    // 25 differs from the 15 shown so far, which makes the second read of the line's row visible
    // in the field.
    ASSERT_TRUE(db_.exec("update Clemvorlinetable set GSMInter=25 where lineid=1;"));
    // The phone rows' statement fails.
    ASSERT_TRUE(db_.exec("alter table Clemvorphonenumtable drop column PhoneNum;")) << db_.lastError();
    // Selecting the same line again reads its rows anew. The line's row succeeds and the phone
    // rows fail, so the page ends up with the new interval beside the old list.
    page_->selectLine(0);
    settle();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{alarms::kLineSettingsReadFailedText});
    EXPECT_EQ(at<QLineEdit>(page_ids::kSmsInterval)->text(), "25") << "the line row was read";
    EXPECT_EQ(phoneCell(0), "13800000001") << "the list keeps what it had";
    EXPECT_TRUE(at<QPushButton>(page_ids::kAddPhoneButton)->isEnabled()) << "the controls come back";
}

TEST_F(SettingsPage, TenNumbersAreFull) {
    std::vector<std::string> ten;
    for (int i = 0; i < 10; ++i) ten.push_back("1380000000" + std::to_string(i));
    phoneRows(ten);
    open();
    addWith("13912345678");
    at<QPushButton>(page_ids::kAddPhoneButton)->click();
    settle();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"10个号码已经存满，请删除号码后再加入新的号码"});
    // The ten numbers are only in the database and the host has none, so an empty position 10
    // shows that the refused number was not sent.
    EXPECT_EQ(host_->phone(10), "");
}

TEST_F(SettingsPage, TheAddDialogTakesOnlyElevenBytes) {
    // Starts with ten digits, one short of the rule. The dialog is shown with show() and not run
    // modally, so the clicks return to the test and the dialog can be examined between them.
    alarms::CAddPhoneNum dialog("1380013800");
    EXPECT_EQ(dialog.windowTitle(), "增加的电话号码");
    dialog.show();
    test_support::saveShot(dialog, "CAddPhoneNum_249.png");
    child<QPushButton>(&dialog, widgets::ids::kOk)->click();
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "电话号码必须为11位");
    EXPECT_EQ(boxes_.shown()[0].caption, "电话号码位数有误");
    EXPECT_TRUE(dialog.isVisible()) << "it stays open";
    child<QLineEdit>(&dialog, phone_ids::kNumber)->setText("13800138000");
    child<QPushButton>(&dialog, widgets::ids::kOk)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(SettingsPage, DeletingAsksClearsTheNumberAndReachesTheHost) {
    phoneRows({"13800000001", "13800000002", "13800000003"});
    // phoneRows() fills only the database. Without this the host's position 2 would be empty from
    // the start, and the wait for its deletion would prove nothing.
    ASSERT_TRUE(host_->setPhone(2, "13800000002"));
    open();
    auto* phones = at<QTableWidget>(page_ids::kPhones);
    // Row 1 is selected first, then multiple selection is switched on so that row 2 joins it
    // instead of replacing it. With positions 2 and 3 both selected, only the first may be
    // deleted.
    phones->selectRow(1);
    phones->setSelectionMode(QAbstractItemView::MultiSelection);
    phones->selectRow(2);
    boxes_.script({platform::BoxButton::Ok});
    at<QPushButton>(page_ids::kDeletePhoneButton)->click();
    settle();
    ASSERT_GE(boxes_.shown().size(), 2u);
    EXPECT_EQ(boxes_.shown()[0].text, "确定删除号码: 13800000002 ？");
    EXPECT_EQ(boxes_.shown()[0].caption, "注意！");
    EXPECT_EQ(boxes_.shown()[1].text, "删除成功！");
    EXPECT_EQ(boxes_.shown().size(), 2u) << "one number per click";
    EXPECT_EQ(phoneCell(1), "");
    EXPECT_EQ(phoneCell(2), "13800000003");
    ASSERT_TRUE(waitFor([&] { return host_->phone(2).empty(); }, std::chrono::seconds(30)));
    // The next click needs this wait, because QPushButton::click() does nothing on a disabled
    // button.
    ASSERT_TRUE(waitFor([&] { return at<QPushButton>(page_ids::kDeletePhoneButton)->isEnabled(); },
                        std::chrono::seconds(30)))
        << "enabled again once the thread has handled the request";

    phones->selectRow(0);
    boxes_.clear();
    boxes_.script({platform::BoxButton::Cancel});
    at<QPushButton>(page_ids::kDeletePhoneButton)->click();
    // Just the question was shown: after Cancel no success message follows.
    EXPECT_EQ(boxes_.texts().size(), 1u);
    EXPECT_EQ(phoneCell(0), "13800000001") << "cancelled";
}

TEST_F(SettingsPage, RenamingStoresTheNameButTheWebServiceLineKeepsGprs) {
    open();
    // The quote and the statement after it must be stored as plain characters. Pasted into the SQL
    // text, the quote would end the name early.
    at<QLineEdit>(page_ids::kLineName)->setText("冷库线'; drop table x; --");
    at<QPushButton>(page_ids::kRenameButton)->click();
    settle();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"线路修改成功！"});
    EXPECT_EQ(db_.query("select lineName from Clemvorlinetable where lineid=1;").first().text(0),
              "冷库线'; drop table x; --");
    EXPECT_EQ(treeRebuilds_, 1);
    EXPECT_EQ(at<QComboBox>(page_ids::kLines)->currentText(), "冷库线'; drop table x; --");

    boxes_.clear();
    // Setting the index from code does not send QComboBox::activated, which is kept for choices by
    // the user, so the test calls selectLine() itself.
    at<QComboBox>(page_ids::kLines)->setCurrentIndex(1);
    page_->selectLine(1);
    settle();
    ASSERT_EQ(page_->selectedLine(), 1);
    at<QLineEdit>(page_ids::kLineName)->setText("新名字");
    at<QPushButton>(page_ids::kRenameButton)->click();
    // The typed name is replaced at once, without a message, a write or another tree rebuild; the
    // count stays at the 1 from the first rename.
    EXPECT_EQ(at<QLineEdit>(page_ids::kLineName)->text(), "GPRS");
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(db_.query("select lineName from Clemvorlinetable where lineid=19;").first().text(0), "远程");
    EXPECT_EQ(treeRebuilds_, 1);
}

TEST_F(SettingsPage, SoundSwitchFileAndAlarmDelay) {
    open();
    ASSERT_TRUE(core_->post(acquisition::MSG_NO_OPERATION));
    controller_->playSound();
    // The fake plays only while it is open, so this also shows that the controller opened it.
    // Without a playing sound the check after the switch would pass for nothing.
    ASSERT_TRUE(sound_.playing);
    at<QCheckBox>(page_ids::kSoundOn)->click();  // off
    EXPECT_FALSE(sound_.playing) << "a playing sound stops at once";
    EXPECT_EQ(controller_->soundEnabled(), 0);
    EXPECT_TRUE(controller_->soundSettingsChanged());

    // The file has to exist for the dialog to accept it, but four bytes are enough: the sound
    // behind the controller is the fake, which never reads a file.
    std::string wav = test_support::workPath("siren.wav");
    std::ofstream(wav) << "RIFF";
    whenModal([wav](QWidget* d) {
        auto* files = qobject_cast<QFileDialog*>(d);
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->nameFilters().size(), 3);
        EXPECT_EQ(files->nameFilters()[0], "mp3 Files(*.mp3)");
        files->selectFile(QString::fromStdString(wav));
        // QFileDialog::accept() is protected, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(files, "accept");
    });
    at<QPushButton>(page_ids::kSoundChooser)->click();
    EXPECT_EQ(at<QLineEdit>(page_ids::kSoundFile)->text().toStdString(), wav);
    EXPECT_EQ(controller_->soundPath(), wav);

    at<QLineEdit>(page_ids::kDelay)->setText("");
    at<QPushButton>(page_ids::kDelayButton)->click();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"请输入一个整数。"});
    at<QLineEdit>(page_ids::kDelay)->setText("3");
    at<QPushButton>(page_ids::kDelayButton)->click();
    // The delay goes to two places: the running core, which uses it from now on, and the settings
    // file, where it outlasts the program.
    EXPECT_EQ(core_->state().alarmDelay.load(), 3u);
    EXPECT_EQ(platform::ProfileFile(platform::settingsFilePath()).readString("Config", "AlarmDelay", ""),
              "3");
    at<QPushButton>(page_ids::kDelayButton)->click();  // unchanged: no second row
    settle();

    // Both changes are in the audit trail with who made them.
    std::vector<std::string> rows;
    for (const store::AuditRow& r : store::readAudit(db_, 0, 4102444800).rows)
        if (r.entry.action == store::audit::kAlarmSound || r.entry.action == store::audit::kAlarmDelay)
            rows.push_back(r.entry.user + "|" + r.entry.action + "|" + r.entry.oldValue + "|" +
                           r.entry.newValue);
    // Each row reads user, action, old value, new value. The second click on the delay button
    // would have added a row from 3 to 3 if unchanged values were recorded.
    EXPECT_EQ(rows, (std::vector<std::string>{"root|报警声音|开|关", "root|报警延时|0|3"}));

    // The no-reading delay beside it: five minutes until the operator sets
    // it, 0 switches that alarm off, a text that is no number is refused.
    auto* noReading = page_->findChild<QLineEdit*>("noReadingDelay");
    auto* store = page_->findChild<QPushButton*>("noReadingDelayButton");
    ASSERT_NE(noReading, nullptr);
    ASSERT_NE(store, nullptr);
    EXPECT_EQ(noReading->text(), "5");
    boxes_.clear();
    noReading->setText("");
    store->click();
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"请输入一个整数。"});
    // The refused text leaves the delay in force as it was.
    EXPECT_EQ(core_->noReadingDelay(), 5u);
    noReading->setText("0");
    store->click();
    EXPECT_EQ(core_->noReadingDelay(), 0u);
    EXPECT_EQ(
        platform::ProfileFile(platform::settingsFilePath()).readString("Config", "NoReadingAlarmDelay", ""),
        "0");
    // Reads the stored settings afresh, which shows that 0 comes back as 0 and is not taken for a
    // missing value and replaced by the default of 5.
    EXPECT_EQ(alarms::readAlarmSettings().noReadingDelay, 0u) << "what the next reload reads";
}

}  // namespace
