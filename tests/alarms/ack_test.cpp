// The alarm list and its acknowledgement against the private MariaDB, with
// alarm rows made by the acquisition path itself: the station core over the
// real libloggerbus.so and a simulated host whose logger reads out of its
// limits. The alarm output (the host's buzzer coil) is watched on hostsim.
#include "alarms/station_fixture.h"

#include "support/fake_bus.h"
#include "support/station_rows.h"
#include "support/wait.h"
#include "support/widgets.h"

#include "acquisition/library_bus.h"
#include "acquisition/messages.h"

#include "alarms/alarm_ack.h"
#include "alarms/alarm_controller.h"
#include "alarms/views/CAddSolution.h"
#include "alarms/views/CAlarmAck.h"
#include "station/core/page_contexts.h"
#include "station/core/station_core.h"
#include "widgets/ok_cancel_buttons.h"

#include "admin/login_state.h"
#include "hostsim.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "store/audit.h"
#include "store/schema.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace ack_ids = alarms::ids::CAlarmAck;
namespace note_ids = alarms::ids::CAddSolution;

using acquisition::DeviceStatus;
using station::core::StationCore;
using test_support::child;
using test_support::whenModal;

using alarms_test::kPort;
using alarms_test::libraryBus;
// Device 7 of line 1: record table 1007.
constexpr int kLineId = 1, kNumber = 7, kTable = 1007;

// Bit 1 is channel one's lower limit, 2 its upper, 16 and 32 the same for channel two; the lower
// limit wins when both bits of a channel are set, so 3 reads like 1 and 48 like 16. Bits can
// combine across channels: 17 is 1 + 16 and gives both lower-limit texts, channel one first. Bits
// outside these four, as in 4 and 64, give no text.
TEST(AlarmEventText, BitsOfTheLeadingNumberChannelOneFirst) {
    // The digits must stand at the front: "2x" still reads as 2, while "x2" and "A" have no
    // leading number and give an empty text. The R suffix adds its marker only behind an event, so
    // "0R" stays empty. The two spaces after each event are part of the expected text.
    struct Case {
        const char* sign;
        const char* text;
    } cases[] = {
        {"1", "通道一下限超标  "},
        {"2", "通道一上限超标  "},
        {"3", "通道一下限超标  "},
        {"16", "通道二下限超标  "},
        {"32", "通道二上限超标  "},
        {"48", "通道二下限超标  "},
        {"17", "通道一下限超标  通道二下限超标  "},
        {"34", "通道一上限超标  通道二上限超标  "},
        {"2x", "通道一上限超标  "},
        {"x2", ""},
        {"", ""},
        {"A", ""},
        {"4", ""},
        {"64", ""},
        // Refilled from the logger's memory.
        {"2R", "通道一上限超标  （补录）"},
        {"17R", "通道一下限超标  通道二下限超标  （补录）"},
        {"0R", ""},
    };
    // The sign is streamed into the failure message because every case fails on this same
    // statement.
    for (const Case& c : cases)
        EXPECT_EQ(alarms::alarmEventText(c.sign), c.text) << "AlarmSign \"" << c.sign << "\"";
}

// Each test starts with one confirmed, unacknowledged alarm on device 7, its sound playing and no
// message box recorded. The station core and the simulated host stay alive for the whole test, so
// acknowledgements run along the real path.
class Acknowledge : public alarms_test::StationFixture {
protected:
    // The order matters: the host and its logger record exist first, then the line and device
    // rows, and only then does the core start. The first drain lets start-up work finish, the scan
    // pass then finds the reading and raises the alarm, and the second drain waits until that pass
    // and the messages it caused have run.
    void SetUp() override {
        StationFixture::SetUp();
        hostsim::LoggerConfig l;
        l.number = kNumber;
        // The device row sets upper1 to 50 and the logger reads exactly 50.0, so reaching a limit
        // already counts as exceeding it. The 60.0 of channel two raises nothing, which leaves a
        // single event in the text.
        l.channel1 = hostsim::Generator::constant(50.0);  // at its upper limit
        l.channel2 = hostsim::Generator::constant(60.0);
        startHost({l});
        ASSERT_TRUE(host_->insertRecord(kNumber, std::time(nullptr), 50.0, 60.0));
        test_support::insertLine(db_, {.lineId = kLineId, .name = "一号线", .port = kPort});
        test_support::insertDevice(
            db_, {.lineId = kLineId, .number = kNumber, .deviceid = 0, .name = "冷库二", .upper1 = 50});
        startCore();
        drain();
        post(acquisition::MSG_SCAN_PASS);
        drain();
    }

    // A failing ASSERT inside a helper returns from the helper only; the test body carries on
    // after it. The same holds for drain(), buzzerOn() and settled().
    void post(int id) { ASSERT_TRUE(core_->post(id)); }
    // Until every message posted so far has run, window messages included.
    void drain() {
        // Boxes recorded earlier have to go first, or the wait below would end at once on an old
        // text. The wait takes the box that MSG_TEST brings up as the sign that the messages
        // queued before it have run. The final clear removes that box, so tests can compare
        // boxes_.texts() with an exact list.
        boxes_.clear();
        ASSERT_TRUE(core_->post(acquisition::MSG_TEST));
        ASSERT_TRUE(test_support::waitFor([&] { return !boxes_.texts().empty(); }, std::chrono::seconds(60)));
        QCoreApplication::processEvents();
        boxes_.clear();
    }
    // The posting function captures the fixture, so a dialog built from these services must not
    // outlive the test. The dialogs here are locals of the test body, which keeps to that.
    alarms::AckServices services() {
        return {core_->lineTable(), core_->state(), [this](int id) { return core_->post(id); }, *controller_};
    }
    // Addressed by position, first line and first device slot, not by line id 1 and device number
    // 7. It returns by value: a slot kept in a variable is a snapshot and has to be fetched again
    // after an acknowledgement.
    acquisition::DeviceSlot slot() { return core_->lineTable().device({0, 0}); }
    int scalar(const std::string& sql) { return db_.query(sql).first().toInt(0); }
    // Counts straight from the record table, independent of the dialog. The signs '0', '' and 'A'
    // are no alarms to acknowledge, and checksign=0 leaves out the rows already done.
    int unacknowledged() {
        return scalar("select count(*) from Clemvordatatable_" + std::to_string(kTable) +
                      " where AlarmSign not in ('0','','A') and checksign=0;");
    }
    // The buzzer on, as the host would have it during an alarm.
    void buzzerOn() {
        // The switch goes through the core's bus operation instead of calling the library
        // directly. The host's state is checked right afterwards, so this relies on the operation
        // having been carried out when runBusOperation returns.
        core_->runBusOperation([] { return libraryBus().setAlarmring(kPort, 1, 1); });
        ASSERT_TRUE(host_->state().buzzer);
    }
    // The list read, or an acknowledgement's outcome shown (both come from
    // the background).
    static void settled(const alarms::CAlarmAck& dialog) {
        // Call this after building a dialog and after every acknowledgement that goes ahead,
        // before looking at the list, the boxes or the database; until busy() is false the result
        // is still on its way.
        ASSERT_TRUE(test_support::waitFor([&] { return !dialog.busy(); }));
    }
    // Runs the note dialog with this text and OK.
    void noteAndOk(const QString& text) {
        // Has to be called before acknowledgeCommand(), which brings up the modal note dialog and
        // does not return until it is closed. The text is captured by value because the lambda
        // runs after this function has returned.
        whenModal([text](QWidget* d) {
            EXPECT_EQ(d->objectName(), QString::number(note_ids::kDialog));
            EXPECT_EQ(d->windowTitle(), "请输入处理的方法");
            auto* edit = child<QLineEdit>(d, note_ids::kNote);
            edit->setText(text);
            test_support::saveShot(*d, "CAddSolution_257.png");
            child<QPushButton>(d, widgets::ids::kOk)->click();
        });
    }
};

// Of the six older rows, those signed 'A' and '0' are no alarms and the '2' row is already
// acknowledged, so three remain. With the record from the scan pass that makes four rows, newest
// first: the fresh one, then 10:10, 10:05 and 10:00.
TEST_F(Acknowledge, TheListShowsTheUnacknowledgedRecordsNewestFirstAndOpeningStopsTheSound) {
    ASSERT_EQ(slot().status, DeviceStatus::Alarm) << "the scan pass confirmed the alarm";
    ASSERT_TRUE(sound_.playing) << "1325 reached the controller";
    ASSERT_EQ(unacknowledged(), 1);
    // Older rows of other kinds, as earlier passes and downloads leave them.
    for (const char* row : {"('2014-09-17 10:00:00',3.0,60.0,0,0,'17',0,'','')",
                            "('2014-09-17 10:05:00',12.0,95.5,0,0,'48',0,'','')",
                            "('2014-09-17 10:10:00',1.0,1.0,0,0,'xy',0,'','')",
                            "('2014-09-17 10:15:00',20.0,50.0,0,0,'A',0,'','')",
                            "('2014-09-17 10:20:00',20.0,50.0,0,0,'0',0,'','')",
                            "('2014-09-17 10:25:00',60.0,50.0,0,0,'2',1,'bob','done')"})
        ASSERT_TRUE(db_.exec(std::string("insert into Clemvordatatable_1007 values") + row + ";"))
            << db_.lastError();

    std::string note;
    // Building the dialog is enough to start reading the list and to stop the sound; neither waits
    // for show().
    alarms::CAlarmAck dialog(services(), kLineId, kNumber, note);
    settled(dialog);
    EXPECT_FALSE(sound_.isOpen()) << "opening the list stops the sound";
    EXPECT_EQ(dialog.windowTitle(), "报警信息 设备名:冷库二  所在线路:一号线");
    dialog.show();
    QTableWidget* list = dialog.list();
    ASSERT_EQ(list->rowCount(), 4);
    EXPECT_EQ(list->item(0, 0)->text(), "1");
    EXPECT_EQ(list->item(0, 2)->text(), "50.0");
    EXPECT_EQ(list->item(0, 3)->text(), "60.0");
    EXPECT_EQ(list->item(0, 4)->text(), "通道一上限超标  ");
    // The row signed 'xy' is neither '0', '' nor 'A', so it counts as an alarm although no event
    // can be read from it. Leaving it out would make it impossible for the operator to see it.
    EXPECT_EQ(list->item(1, 1)->text(), "2014-09-17 10:10:00");
    EXPECT_EQ(list->item(1, 4)->text(), "") << "a sign without digits is listed with no event";
    EXPECT_EQ(list->item(2, 4)->text(), "通道二下限超标  ");
    EXPECT_EQ(list->item(2, 3)->text(), "95.5");
    EXPECT_EQ(list->item(3, 4)->text(), "通道一下限超标  通道二下限超标  ");
    EXPECT_EQ(list->item(3, 0)->text(), "4");
    // The time column takes 8/25 of the viewport, in integer arithmetic with the multiplication
    // first; dividing first would round differently.
    EXPECT_EQ(list->columnWidth(1), list->viewport()->width() * 8 / 25);
    // isHidden() asks whether the button itself was hidden, whatever the state of its parents, so
    // the check does not depend on the dialog being on screen.
    EXPECT_TRUE(child<QPushButton>(&dialog, ack_ids::kOutputOffButton)->isHidden());
    test_support::saveShot(dialog, "CAlarmAck_185.png");
}

// 34 is 2 + 32, both upper limits, and the R adds the refill marker. Two events plus the marker
// make the longest text the list has to fit, hence the comparison of the text's drawn width with
// the column's width.
TEST_F(Acknowledge, ARefilledAlarmRecordIsListedAndMarkedWithinItsColumn) {
    ASSERT_TRUE(db_.exec(
        "insert into Clemvordatatable_1007 values ('2014-09-17 10:00:00',40.3,60.0,0,0,'34R',0,'','');"))
        << db_.lastError();
    std::string note;
    alarms::CAlarmAck dialog(services(), kLineId, kNumber, note);
    settled(dialog);
    dialog.show();
    QTableWidget* list = dialog.list();
    ASSERT_EQ(list->rowCount(), 2);
    const QTableWidgetItem* refilled = list->item(1, 4);
    EXPECT_EQ(refilled->text(), "通道一上限超标  通道二上限超标  （补录）");
    EXPECT_LE(list->fontMetrics().horizontalAdvance(refilled->text()), list->columnWidth(4)) << "not cut off";
    test_support::saveShot(dialog, "CAlarmAck_185_refilled.png");
}

TEST_F(Acknowledge, StoresUserAndNoteVerbatimResetsTheDeviceAndSwitchesTheBuzzerOff) {
    buzzerOn();
    // Taken after buzzerOn(), so that its own write is not counted and a later increase can only
    // be a new command to the host.
    const int buzzerWrites = host_->state().buzzerWrites;
    // The note holds a quote, a whole SQL statement, a comment mark, a backslash and a percent
    // sign. It has to arrive in the record as plain text; were it run as SQL, the device name
    // checked further down would have become x.
    const QString note =
        QStringLiteral("冷库门未关好，已关闭'); update Clemvordevicetable set DeviceName='x';-- \\ %");
    std::string kept;
    alarms::CAlarmAck dialog(services(), kLineId, kNumber, kept);
    settled(dialog);
    dialog.show();
    noteAndOk(note);
    dialog.acknowledgeCommand();
    settled(dialog);
    EXPECT_TRUE(dialog.acknowledged());
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"已确认报警信息"});
    // The dialog writes the note into the caller's string, which therefore has to live at least as
    // long as the dialog. Passing the same string to the next dialog is what brings the note back.
    EXPECT_EQ(kept, note.toStdString()) << "the note is kept for the next opening";

    store::Result r = db_.query("select checksign,user_name,checkevent from Clemvordatatable_1007;");
    ASSERT_EQ(r.rowCount(), 1u);
    EXPECT_EQ(r.first().toInt(0), 1);
    EXPECT_EQ(r.first().text(1), "alice");
    EXPECT_EQ(r.first().text(2), note.toStdString());
    // The acknowledgement covers two tables: the alarm record gets its user and note, and the
    // device row's alarm flag is reset.
    EXPECT_EQ(scalar("select AlarmGetSign from Clemvordevicetable where DeviceNumber=7;"), 0);
    EXPECT_EQ(db_.query("select DeviceName from Clemvordevicetable;").first().text(0), "冷库二");
    // The audit trail has who, which device, how many alarms and the note.
    std::vector<store::AuditRow> acks;
    // The trail may hold entries for other actions, so only acknowledgements are picked out before
    // counting.
    for (const store::AuditRow& a : store::readAudit(db_, 0, 4102444800).rows)
        if (a.entry.action == store::audit::kAlarmAck) acks.push_back(a);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].entry.user, "alice");
    EXPECT_EQ(acks[0].entry.object, "设备 1:7 冷库二");
    EXPECT_EQ(acks[0].entry.oldValue, "1条报警");
    EXPECT_EQ(acks[0].entry.newValue, note.toStdString());
    // The in-memory slot has to follow the database: status, raised flag and pending minute all go
    // back to their start values.
    acquisition::DeviceSlot d = slot();
    EXPECT_EQ(d.status, DeviceStatus::Normal);
    EXPECT_EQ(d.alarmRaised, 0);
    EXPECT_TRUE((d.alarmPendingSince == acquisition::PendingMinute{}));
    EXPECT_FALSE(sound_.isOpen());
    EXPECT_EQ(core_->state().lineCommandSlot.load(), 0);
    // The buzzer command is posted and carried out after the dialog reports success, so the test
    // waits for a new write first and reads the buzzer's state only then.
    ASSERT_TRUE(test_support::waitFor([&] { return host_->state().buzzerWrites > buzzerWrites; }));
    EXPECT_FALSE(host_->state().buzzer) << "1185 reached the host: its buzzer is off";

    // Nothing is left to acknowledge: an empty list, and a second
    // acknowledgement changes no record but says it is done.
    alarms::CAlarmAck again(services(), kLineId, kNumber, kept);
    settled(again);
    EXPECT_EQ(again.list()->rowCount(), 0);
    boxes_.clear();
    whenModal([&](QWidget* d) {
        EXPECT_EQ(child<QLineEdit>(d, note_ids::kNote)->text(), note) << "the note typed last";
        child<QPushButton>(d, widgets::ids::kOk)->click();
    });
    again.acknowledgeCommand();
    settled(again);
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"已确认报警信息"});
}

TEST_F(Acknowledge, AFailedUpdateLeavesEverythingUnacknowledgedAndSaysSo) {
    buzzerOn();
    const int buzzerWrites = host_->state().buzzerWrites;
    // The trigger makes each update of the record table fail while reading it and updating the
    // device table still work. The acknowledgement thus breaks down halfway, which is the case
    // where a partial result could be left behind.
    ASSERT_TRUE(
        db_.exec("create trigger refuse_ack before update on Clemvordatatable_1007 for each row "
                 "signal sqlstate '45000' set message_text='disk full';"))
        << db_.lastError();
    std::string kept;
    alarms::CAlarmAck dialog(services(), kLineId, kNumber, kept);
    settled(dialog);
    noteAndOk(QStringLiteral("已处理"));
    dialog.acknowledgeCommand();
    settled(dialog);
    EXPECT_FALSE(dialog.acknowledged());
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{alarms::kAcknowledgeFailedText});
    EXPECT_EQ(unacknowledged(), 1);
    // Both updates belong to one transaction: either the device flag and the record change
    // together or neither does.
    EXPECT_EQ(scalar("select AlarmGetSign from Clemvordevicetable where DeviceNumber=7;"), 1)
        << "the device row's reset went back with the failed record update";
    EXPECT_EQ(slot().status, DeviceStatus::Alarm);
    EXPECT_EQ(slot().alarmRaised, 1);
    EXPECT_EQ(dialog.list()->rowCount(), 1) << "the list still shows the record";
    for (const store::AuditRow& a : store::readAudit(db_, 0, 4102444800).rows)
        EXPECT_NE(a.entry.action, store::audit::kAlarmAck)
            << "no audit row for an acknowledgement not stored";
    // An off command, had one been posted, would have run by the end of this drain, which gives
    // the unchanged write count its meaning.
    drain();
    EXPECT_EQ(host_->state().buzzerWrites, buzzerWrites) << "the buzzer stays on";
    EXPECT_TRUE(host_->state().buzzer);

    // Nothing of it is lost: the note comes back, and once the database
    // takes it the acknowledgement is stored with it.
    ASSERT_TRUE(db_.exec("drop trigger refuse_ack;")) << db_.lastError();
    boxes_.clear();
    whenModal([](QWidget* d) {
        EXPECT_EQ(child<QLineEdit>(d, note_ids::kNote)->text(), "已处理");
        child<QPushButton>(d, widgets::ids::kOk)->click();
    });
    // The same dialog is used again: a failed attempt leaves its list and its note in place, so
    // the operator need not reopen it.
    dialog.acknowledgeCommand();
    settled(dialog);
    EXPECT_TRUE(dialog.acknowledged());
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{alarms::kAcknowledgedText});
    EXPECT_EQ(unacknowledged(), 0);
    EXPECT_EQ(db_.query("select checkevent from Clemvordatatable_1007;").first().text(0), "已处理");
    EXPECT_EQ(slot().status, DeviceStatus::Normal);
}

TEST_F(Acknowledge, AListThatCannotBeReadSaysSoAndStillLetsTheOperatorAcknowledge) {
    // The list's statement fails (the acquisition thread would bring back a missing table).
    ASSERT_TRUE(db_.exec("alter table Clemvordatatable_1007 drop column checksign;")) << db_.lastError();
    std::string kept;
    alarms::CAlarmAck dialog(services(), kLineId, kNumber, kept);
    // Checked before settled(), while the background read is still pending; afterwards the button
    // is enabled even though the read failed.
    EXPECT_FALSE(child<QPushButton>(&dialog, ack_ids::kAckButton)->isEnabled()) << "until the list is read";
    settled(dialog);
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{alarms::kAlarmListReadFailedText});
    EXPECT_EQ(dialog.list()->rowCount(), 0);
    EXPECT_TRUE(child<QPushButton>(&dialog, ack_ids::kAckButton)->isEnabled());
}

// The string handed in fills the note field at once, and Cancel ends the command before any
// record, device status or message box is touched.
TEST_F(Acknowledge, CancellingTheNoteChangesNothing) {
    std::string kept = "上次的备注";
    alarms::CAlarmAck dialog(services(), kLineId, kNumber, kept);
    settled(dialog);
    whenModal([](QWidget* d) {
        EXPECT_EQ(child<QLineEdit>(d, note_ids::kNote)->text(), "上次的备注");
        child<QPushButton>(d, widgets::ids::kCancel)->click();
    });
    dialog.acknowledgeCommand();
    EXPECT_FALSE(dialog.acknowledged());
    EXPECT_TRUE(boxes_.texts().empty());
    EXPECT_EQ(unacknowledged(), 1);
    EXPECT_EQ(slot().status, DeviceStatus::Alarm);
}

TEST_F(Acknowledge, WithoutTheRightTheListDoesNotOpen) {
    // All rights but one are granted, so the refusal can come from the missing AlarmAck right
    // alone. The sound still being open shows that no dialog was built, since building one closes
    // it.
    users::Rights rights = users::Rights::all();
    rights.set(users::Right::AlarmAck, false);
    users::setCurrentLogin({"guest", 1, 3, "", rights});
    std::string note;
    EXPECT_FALSE(alarms::openAlarmList(nullptr, station::core::alarmPageContext(*core_), *controller_,
                                       kLineId, kNumber, note));
    EXPECT_EQ(boxes_.texts(), std::vector<std::string>{"无报警确认权限"});
    EXPECT_TRUE(sound_.isOpen()) << "nothing else happened";
}

// Number 99 is in no slot of the line table, so there is neither a device name for the caption nor
// a record to list. No whenModal() is set up here: a note dialog would find nobody to close it and
// block the test.
TEST_F(Acknowledge, AnUnknownDeviceShowsAnEmptyListUnderThePlainCaption) {
    std::string note;
    alarms::CAlarmAck dialog(services(), kLineId, 99, note);
    settled(dialog);
    EXPECT_EQ(dialog.windowTitle(), "报警信息");
    EXPECT_EQ(dialog.list()->rowCount(), 0);
    dialog.acknowledgeCommand();  // no note dialog comes up
    EXPECT_TRUE(boxes_.texts().empty());
}

TEST_F(Acknowledge, TheNoteTakesAtMostOneHundredTwentyCharacters) {
    alarms::CAddSolution solution("");
    auto* edit = child<QLineEdit>(&solution, note_ids::kNote);
    // The limit counts characters, not bytes: this character takes three bytes in UTF-8, so the
    // 120 that are kept make a note of 360 bytes. The last ten of the 130 are dropped without a
    // message.
    edit->insert(QString(130, QChar(0x51B7)));  // as a paste would
    EXPECT_EQ(edit->text().size(), 120);
    EXPECT_EQ(solution.note(), QString(120, QChar(0x51B7)).toStdString());
}

}  // namespace
