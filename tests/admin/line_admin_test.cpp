// Adding, editing, deleting and searching lines on a simulated host through
// the real bus library, with the audit rows each change leaves.
#include "support/station_rows.h"
#include "support/wait.h"

#include "admin/admin_ops_support.h"

#include "admin/com_ports.h"
#include "admin/host_clock_sync.h"
#include "admin/line_admin.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace admin_ops_test;
using acquisition::LineTableData;

// Runs the line administration calls against a database, a simulated host and a running core, and
// compares what each call leaves in the line row, in the in-memory slot and in the audit trail.
// Tests that need existing lines insert the rows before startCore, so that the slots are filled
// from them; the context is made after that. Ports open and close in the background, so a test
// waits for the slot or the closing flag before it relies on the new state. The last test needs
// none of this and only lists port names from a directory.
struct SlotView {
    int lineCount = 0;
    int lineId = 0, port = 0, hostAddress = 0, wired = 0, deviceCount = 0;
    bool portOpen = false;
    std::string name;
};

class Lines : public AdminOps {
protected:
    // The fields are copied out inside the read callback, so a test holds no reference into the
    // table afterwards. The values are matched to SlotView by position, so a field added there
    // needs its value at the same place here. lineCount belongs to the whole table and is the same
    // for whichever slot is asked for.
    SlotView slot(int i) {
        return read([&](const LineTableData& t) {
            const auto& l = t.lines[static_cast<std::size_t>(i)];
            return SlotView{t.lineCount, l.lineId,      l.port,          l.hostAddress,
                            l.wired,     l.deviceCount, l.portOpen != 0, l.lineName};
        });
    }
    // The five bound values fill the placeholders in the order erased, id, name, port,
    // RecordNormal. The rest is fixed, and tests lean on it: wired 1, host address 1, GSMEnable 1
    // and GSMInter 9 are looked for again later.
    void insertLine(int lineId, const std::string& name, int port, int erased, int recordNormal = 5) {
        auto r = db_.execBound(
            "insert into Clemvorlinetable "
            "(EraseSign,lineid,lineName,ComType,TCPIPPort,HubIPAddr,SerialPortNum,"
            "scantimerInter,scantimerInterUpper,wired,ModularAddr,RecordNormal,RecordAlarm,GSMEnable,"
            "GSMInter,"
            "SqlRecord) values (?,?,?,1,50000,'192.168.1.100',?,3,60,1,1,?,2,1,9,1)",
            {erased, lineId, name, port, recordNormal});
        // The helper has to return void, because a fatal assertion leaves the function with a
        // plain return.
        ASSERT_TRUE(r.has_value()) << db_.lastError();
    }
};

TEST_F(Lines, AddOnTheSimulatedPortFillsRowSlotAndAudit) {
    startHost({});
    startCore();
    admin::AdminContext ctx = context();
    admin::AddLineResult r = admin::addLine(ctx, {"一号线", "COM3", kHostAddress});
    ASSERT_EQ(r.outcome, admin::AddLineOutcome::Added) << r.notice.text;
    // With an empty table the first line gets id 1, while slots count from 0.
    EXPECT_EQ(r.lineId, 1);
    EXPECT_EQ(r.slot, 0);

    store::Result row = db_.query("select * from Clemvorlinetable");
    ASSERT_EQ(row.rowCount(), 1u);
    namespace c = store::line_col;
    // This reference points into the named result above, which has to stay alive as long as the
    // columns are read.
    const store::Row& l = row.first();
    EXPECT_EQ(l.toInt(c::EraseSign), 0);
    EXPECT_EQ(l.text(c::lineName), "一号线");
    EXPECT_EQ(l.toInt(c::SerialPortNum), 3);
    EXPECT_EQ(l.toInt(c::ModularAddr), kHostAddress);
    EXPECT_EQ(l.toInt(c::TCPIPPort), 50000);
    EXPECT_EQ(l.text(c::HubIPAddr), "192.168.1.100");
    EXPECT_EQ(l.toInt(c::scantimerInter), 3);
    EXPECT_EQ(l.toInt(c::RecordNormal), 5);
    EXPECT_EQ(l.toInt(c::RecordAlarm), 2);
    // The row holds 0 for wired while the slot checked below holds 1, so the two are compared
    // separately.
    EXPECT_EQ(l.toInt(c::wired), 0);

    SlotView s = slot(0);
    EXPECT_EQ(s.lineCount, 1);
    EXPECT_EQ(s.lineId, 1);
    EXPECT_EQ(s.port, 3);
    EXPECT_TRUE(s.portOpen);
    EXPECT_EQ(s.wired, 1);
    EXPECT_EQ(s.name, "一号线");
    EXPECT_EQ(core_->state().lineCommandSlot.load(), 0);
    // MSG_READ_LINE_SETTINGS reads the host's intervals into the row.
    EXPECT_TRUE(test_support::waitFor(
        [&] { return db_.query("select SqlRecord from Clemvorlinetable").first().toInt(0) == 1; }));
    // An audit entry reads user, action, target, old value, new value. Adding has no old value, so
    // that part is empty.
    EXPECT_EQ(auditRows(), (std::vector<std::string>{"root|添加线路|线路 1 一号线||COM3 主机地址 1"}));
}

TEST_F(Lines, RefusalsLeaveNoRowAndSayWhy) {
    startHost({});
    startCore();
    admin::AdminContext ctx = context();
    // The first case names a port that does not exist. The second names the real port, but nothing
    // answers at an address four above the host's, so the refusal comes only after the port has
    // been tried.
    struct Case {
        admin::NewLine line;
        std::string message;
    } cases[] = {
        {{"一号线", "COM9", kHostAddress}, "COM串口9不存在"},
        {{"一号线", "COM3", kHostAddress + 4}, "模块对应的串口或者地址错误"},
    };
    for (const Case& c : cases) {
        admin::AddLineResult r = admin::addLine(ctx, c.line);
        EXPECT_EQ(r.outcome, admin::AddLineOutcome::Refused);
        EXPECT_EQ(r.notice.text, c.message);
        EXPECT_EQ(r.notice.caption, "提示");
    }
    EXPECT_EQ(count("select id from Clemvorlinetable"), 0);
    EXPECT_EQ(slot(0).lineCount, 0);
    // The refused probe closed the port again: the next add opens it.
    ASSERT_EQ(admin::addLine(ctx, {"一号线", "COM3", kHostAddress}).outcome, admin::AddLineOutcome::Added);

    // Name taken (the port is open, so the name check is what refuses).
    std::filesystem::create_symlink(host_->slavePath(), platform::portDirectory() + "/COM4");
    // COM4 is a link to the simulated host's own port, so it exists and leads to a host, and the
    // repeated name is left as the reason to refuse.
    admin::AddLineResult dup = admin::addLine(ctx, {"一号线", "COM4", kHostAddress});
    EXPECT_EQ(dup.notice.text, "线路名:一号线 重复，重新设置线路名");
    // The port of another line, open or closed, is named with that line.
    admin::AddLineResult inUse = admin::addLine(ctx, {"二号线", "COM3", kHostAddress});
    EXPECT_EQ(inUse.notice.text, "COM串口3 已经被线路1（一号线）占用");
    admin::togglePort(ctx, 1);
    // The close finishes in the background. Without the wait the next add could still meet an open
    // port and would not test the closed case.
    ASSERT_TRUE(test_support::waitFor([&] { return !slot(0).portOpen; }));
    admin::AddLineResult taken = admin::addLine(ctx, {"二号线", "COM3", kHostAddress});
    EXPECT_EQ(taken.notice.text, "COM串口3 已经被线路1（一号线）占用");
    EXPECT_EQ(count("select id from Clemvorlinetable"), 1);
    EXPECT_EQ(slot(0).lineCount, 1);
    // ... and the probe's open was undone: the line's own open works.
    admin::togglePort(ctx, 1);
    EXPECT_TRUE(test_support::waitFor([&] { return slot(0).portOpen; }));
    // The one audit row belongs to the single add that succeeded.
    EXPECT_EQ(auditRows().size(), 1u) << "refusals leave no audit row";
}

TEST_F(Lines, AddTakesOverTheFirstDeletedRowWithItsIntervals) {
    insertLine(1, "一", 7, 0);
    insertLine(2, "二", 8, 1, 7);
    insertLine(3, "三", 9, 0);
    startHost({});
    startCore();
    admin::AdminContext ctx = context();
    admin::AddLineResult r = admin::addLine(ctx, {"二", "COM3", kHostAddress});
    ASSERT_EQ(r.outcome, admin::AddLineOutcome::Added) << r.notice.text;
    EXPECT_EQ(r.lineId, 2);
    EXPECT_EQ(count("select id from Clemvorlinetable"), 3) << "no row inserted";
    // The row is copied, because the query result is a temporary that ends with this statement.
    store::Row row = db_.query("select * from Clemvorlinetable where lineid=2").first();
    EXPECT_EQ(row.toInt(store::line_col::EraseSign), 0);
    EXPECT_EQ(row.toInt(store::line_col::SerialPortNum), 3);
    EXPECT_EQ(row.toInt(store::line_col::RecordNormal), 7);
    EXPECT_EQ(row.toInt(store::line_col::GSMEnable), 1);
    EXPECT_EQ(row.toInt(store::line_col::GSMInter), 9);
    EXPECT_EQ(slot(2).lineId, 2) << "the third slot";

    // With none deleted the next id is the count plus one.
    std::filesystem::create_symlink(host_->slavePath(), platform::portDirectory() + "/COM5");
    admin::togglePort(ctx, 2);
    ASSERT_TRUE(test_support::waitFor([&] { return !slot(2).portOpen; }));
    admin::AddLineResult next = admin::addLine(ctx, {"四", "COM5", kHostAddress});
    ASSERT_EQ(next.outcome, admin::AddLineOutcome::Added) << next.notice.text;
    // All three rows are in use by now, so 3 + 1 gives id 4.
    EXPECT_EQ(next.lineId, 4);
}

// Deleting treats the kinds of data differently: record tables are dropped and phone numbers
// removed, while device, room and line rows stay with their erase flag set. The second line is
// there to show that the remaining slots close the gap.
TEST_F(Lines, DeleteDropsTablesFlagsRowsClosesThePortAndMovesSlotsUp) {
    insertLine(1, "一", kPort, 0);
    insertLine(2, "二", 6, 0);
    for (int n : {5, 7}) {
        ASSERT_TRUE(db_.exec(
            "insert into Clemvordevicetable (DeviceEraseSign,deviceid,LineID,DeviceName,DeviceNumber,"
            "RoomID,SqlRecord,DownLastTime) values (0,0,1,'d'," +
            std::to_string(n) + ",101,1,now())"));
        ASSERT_TRUE(db_.exec(store::schema::createRecordTable(1000 + n)));
    }
    ASSERT_TRUE(
        db_.exec("insert into Clemvorroomtable (RoomName,LineID,EraseSign,roomid) values ('g',1,0,101)"));
    ASSERT_TRUE(
        db_.exec("insert into Clemvorphonenumtable (PhoneNum,PhoneID,LineID) values ('13800000000',1,1)"));
    startHost({logger(5), logger(7)});
    startCore();
    // The port must really be open first, or finding it closed after the delete would prove
    // nothing.
    ASSERT_TRUE(portOpen(0));
    admin::AdminContext ctx = context("operator");
    admin::DeleteLineResult r = admin::deleteLine(ctx, 1);
    ASSERT_EQ(r.outcome, admin::DeleteLineOutcome::Deleted);
    EXPECT_EQ(r.notice.text, "成功删除线路");
    EXPECT_EQ(r.devicesRemoved, 2);
    EXPECT_EQ(count("show tables like 'Clemvordatatable_100%'"), 0);
    EXPECT_EQ(count("select id from Clemvordevicetable where DeviceEraseSign=1"), 2);
    EXPECT_EQ(count("select id from Clemvorroomtable where EraseSign=1"), 1);
    EXPECT_EQ(count("select id from Clemvorphonenumtable"), 0);
    EXPECT_EQ(count("select id from Clemvorlinetable where EraseSign=1 and lineid=1"), 1);
    SlotView s = slot(0);
    EXPECT_EQ(s.lineCount, 1);
    EXPECT_EQ(s.lineId, 2) << "line 2 moved up";
    EXPECT_EQ(read([](const LineTableData& t) { return t.totalDeviceCount; }), 0);
    // The port is closed: it opens again.
    EXPECT_EQ(libraryBus().openCom(kPort), 1);
    libraryBus().closeCom(kPort);
    EXPECT_EQ(auditRows(), (std::vector<std::string>{"operator|删除线路|线路 1 一|COM3 设备 5,7|"}));

    admin::DeleteLineResult again = admin::deleteLine(ctx, 1);
    EXPECT_EQ(again.outcome, admin::DeleteLineOutcome::RowMissing);
    EXPECT_EQ(again.notice.text, "未在数据库中查询到需要删除线路的信息，请重试");
    EXPECT_EQ(slot(0).lineCount, 1);
}

TEST_F(Lines, SearchRegistersTheSimulatedLoggers) {
    startHost({logger(5, "冷库五"), logger(7), logger(9)});
    startCore();
    admin::AdminContext ctx = context();
    // No line exists yet, so id 1 is refused before any port is looked at.
    EXPECT_EQ(admin::searchLine(ctx, 1).text, "无选择的线路");
    ASSERT_EQ(admin::addLine(ctx, {"一号线", "COM3", kHostAddress}).outcome, admin::AddLineOutcome::Added);
    admin::Notice n = admin::searchLine(ctx, 1);
    EXPECT_TRUE(n.empty()) << n.text;
    // An empty notice from the search does not mean that the slot has the devices yet. The flag
    // tells that the table needs a reload, and the test then runs the reload step by hand; reading
    // the slot before that could miss them.
    ASSERT_TRUE(test_support::waitFor([&] { return core_->state().lineTableChanged.load(); }));
    core_->reloadTick();
    EXPECT_EQ(read([](const LineTableData& t) {
                  std::vector<int> numbers;
                  for (int i = 0; i < t.lines[0].deviceCount; ++i)
                      numbers.push_back(t.lines[0].devices[i].number);
                  return numbers;
              }),
              (std::vector<int>{5, 7, 9}));
    // The name set on the simulated logger reaches the device row, so the search takes over more
    // than the numbers.
    EXPECT_EQ(db_.query("select DeviceName from Clemvordevicetable where DeviceNumber=5").first().text(0),
              "冷库五");
    EXPECT_EQ(auditRows().back(), "root|扫描设备|线路 1 一号线||");

    admin::togglePort(ctx, 1);
    ASSERT_TRUE(test_support::waitFor([&] { return !slot(0).portOpen; }));
    // Now the line exists but its port is closed, which gives a different refusal with its own
    // caption.
    admin::Notice closed = admin::searchLine(ctx, 1);
    EXPECT_EQ(closed.text, "该线路下串口未打开");
    EXPECT_EQ(closed.caption, "TORLAX");
}

TEST_F(Lines, EditRenamesChangesPortAndHostAddress) {
    insertLine(1, "一", kPort, 0);
    insertLine(2, "旧名", 8, 1);
    startHost({});
    startCore();
    ASSERT_TRUE(portOpen(0));
    admin::AdminContext ctx = context();
    admin::LineForm form = admin::readLineForm(ctx, 1);
    ASSERT_TRUE(form.found);
    EXPECT_TRUE(form.portOpen);
    EXPECT_EQ(form.comPort, kPort);
    EXPECT_EQ(form.wired, 1);
    // An unknown id is reported through found, not through an error.
    EXPECT_FALSE(admin::readLineForm(ctx, 9).found);

    // Renaming to a deleted line's name or to the own name is refused.
    EXPECT_EQ(admin::renameLine(ctx, 1, "旧名").text, "线路名:旧名 重复，重新设置线路名");
    EXPECT_EQ(admin::renameLine(ctx, 1, "一").text, "线路名:一 重复，重新设置线路名");
    // The flag is an optional output: the two refused calls above leave it out, and this one uses
    // it to tell a real rename from a notice.
    bool renamed = false;
    EXPECT_EQ(admin::renameLine(ctx, 1, "冷库线", &renamed).text, "线路修改成功！");
    EXPECT_TRUE(renamed);
    EXPECT_EQ(slot(0).name, "冷库线");
    EXPECT_EQ(db_.query("select lineName from Clemvorlinetable where lineid=1").first().text(0), "冷库线");

    // The port changes only while it is closed.
    EXPECT_EQ(admin::changeLinePort(ctx, 1, "COM4", 1).text, "请先关闭线路串口");
    // The returned text is the label for the next action, so closing the port answers with the
    // wording for opening it.
    EXPECT_EQ(admin::togglePort(ctx, 1), "打开线路串口");
    // This call comes straight after the toggle on purpose, to meet the port while it is still
    // closing.
    EXPECT_EQ(admin::changeLinePort(ctx, 1, "COM4", 1).text, "请稍候，正在关闭串口");
    // Both conditions are needed, the closing flag cleared and the slot shown as closed, or the
    // next call could still get the text asking to wait.
    ASSERT_TRUE(
        test_support::waitFor([&] { return core_->state().portClosing.load() == 0 && !slot(0).portOpen; }));
    // The port is closed now, but COM4 has no entry in the port directory yet. The link made next
    // is the only difference between this refusal and the success after it.
    EXPECT_EQ(admin::changeLinePort(ctx, 1, "COM4", 1).text, "COM串口4不存在或被占用");
    std::filesystem::create_symlink(host_->slavePath(), platform::portDirectory() + "/COM4");
    EXPECT_EQ(admin::changeLinePort(ctx, 1, "COM4", 7).text, "线路串口修改成功！");
    EXPECT_EQ(slot(0).port, 4);
    EXPECT_EQ(slot(0).wired, 7) << "a stored monitor port value is written back unchanged";
    store::Row row = db_.query("select SerialPortNum,wired from Clemvorlinetable where lineid=1").first();
    EXPECT_EQ(row.toInt(0), 4);
    EXPECT_EQ(row.toInt(1), 7);
    EXPECT_EQ(admin::togglePort(ctx, 1), "关闭线路串口");
    ASSERT_TRUE(test_support::waitFor([&] { return slot(0).portOpen; }));

    // Host address: twice in a row, the second from the first's address.
    int current = kHostAddress;
    // The address is passed by pointer and serves both ways: it says where the host answers now,
    // and on success it takes the new value. It goes from 1 to 9 here, and the next call starts
    // from 9 to reach 12.
    EXPECT_EQ(admin::changeHostAddress(ctx, 1, "COM4", &current, 9).text, "主机地址修改成功！");
    EXPECT_EQ(host_->state().address, 9);
    EXPECT_EQ(current, 9);
    EXPECT_EQ(admin::changeHostAddress(ctx, 1, "COM4", &current, 12).text, "主机地址修改成功！");
    EXPECT_EQ(host_->state().address, 12);
    EXPECT_EQ(slot(0).hostAddress, 12);
    EXPECT_EQ(db_.query("select ModularAddr from Clemvorlinetable where lineid=1").first().toInt(0), 12);
    // The host listens at 12 by now, so a request sent to 3 fails. Neither the caller's value nor
    // the host's address may change then.
    int wrong = 3;
    EXPECT_EQ(admin::changeHostAddress(ctx, 1, "COM4", &wrong, 20).text, "主机地址修改失败，请重试");
    EXPECT_EQ(wrong, 3);
    EXPECT_EQ(host_->state().address, 12);

    std::vector<std::string> audit = auditRows();
    // Four changes succeeded: the rename, the port and the two addresses. The refused and failed
    // calls in between add nothing.
    ASSERT_EQ(audit.size(), 4u);
    EXPECT_EQ(audit[0], "root|修改线路名|线路 1 一|一|冷库线");
    EXPECT_EQ(audit[1], "root|修改线路|线路 1 冷库线|COM3 wired 1|COM4 wired 7");
    EXPECT_EQ(audit[2], "root|修改主机地址|线路 1 冷库线|1|9");
    EXPECT_EQ(audit[3], "root|修改主机地址|线路 1 冷库线|9|12");
}

// "时间同步" reads the host clock over the real bus before anything is set:
// a host two hours ahead is shown with both times and the difference, and
// "取消" leaves its clock and the trail as they were.
TEST_F(Lines, TimeSyncReadsTheHostClockAndCancelLeavesIt) {
    insertLine(1, "冷库线", kPort, 0);
    startHost({logger(5)});
    startCore();
    ASSERT_TRUE(portOpen(0));
    admin::AdminContext ctx = context();
    const std::time_t ahead = host_->now() + 7200;
    host_->setHostClock(hostsim::toDateTime(ahead));
    // The count is taken after the test has set the clock itself, so only later writes could
    // change it.
    const int writes = host_->state().clockWrites;

    const admin::HostClockSurvey survey = admin::readHostClocks(ctx);
    ASSERT_EQ(survey.hosts.size(), 1u);
    const admin::HostClockReading& h = survey.hosts[0];
    EXPECT_EQ(h.lineId, 1);
    EXPECT_EQ(h.port, kPort);
    EXPECT_EQ(h.address, kHostAddress);
    ASSERT_TRUE(h.read);
    // Both clocks run on between setting and reading, so the drift is only near 7200 seconds.
    EXPECT_NEAR(static_cast<double>(h.drift), 7200.0, 5.0);
    const admin::TimeSyncPrompt p = admin::timeSyncPrompt(survey);
    EXPECT_EQ(p.step, admin::TimeSyncStep::Ask);
    // The expected line is built from the reading itself, since the drift may be a second or so
    // off and its wording would change with it.
    EXPECT_NE(p.text.find("线路 1 冷库线（COM3 地址1）\n主机时间：" + h.hostText + "，" +
                          admin::driftText(h.drift) + "\n"),
              std::string::npos)
        << p.text;
    EXPECT_NE(p.text.find(admin::kTimeSyncHourWarning), std::string::npos) << p.text;

    boxes_.script({platform::BoxButton::Cancel});
    EXPECT_FALSE(admin::confirmTimeSync(survey));
    EXPECT_EQ(host_->state().clockWrites, writes);
    // The allowance of 60 seconds covers the time the test takes. If the PC time had been written,
    // the difference would be about -7200.
    EXPECT_NEAR(static_cast<double>(hostsim::fromDateTime(host_->hostClock()) - ahead), 0.0, 60.0);
    EXPECT_EQ(auditRows(), std::vector<std::string>{});

    // Set right, nothing is worth setting; a closed line is not read.
    host_->setHostClock(hostsim::toDateTime(host_->now()));
    // The clocks now agree to within the second that counts as equal, so the same survey path ends
    // without a question.
    EXPECT_EQ(admin::timeSyncPrompt(admin::readHostClocks(ctx)).step, admin::TimeSyncStep::NothingToSet);
    EXPECT_EQ(admin::togglePort(ctx, 1), "打开线路串口");
    ASSERT_TRUE(
        test_support::waitFor([&] { return core_->state().portClosing.load() == 0 && !slot(0).portOpen; }));
    // The line still exists in its slot, but without an open port it gives no reading at all, not
    // even an unread one.
    EXPECT_TRUE(admin::readHostClocks(ctx).hosts.empty());
}

TEST(ComPorts, ListFromThePortDirectory) {
    const std::string dir = platform::portDirectory();
    std::filesystem::create_directories(dir);
    // Plain files stand in for ports, as the listing goes by name. ttyS0 and COMX do not fit the
    // pattern of COM and a number, and COM007 is left out for its leading zeros. The order is
    // numeric: COM2 comes before COM10, where sorting as text would put COM10 first.
    for (const char* name : {"COM10", "COM2", "ttyS0", "COMX", "COM007"})
        std::ofstream(dir + "/" + name).put('x');
    auto names = admin::comPortNames();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"COM2", "COM10"}));
    EXPECT_EQ(admin::comNumber("COM10"), 10);
    // The placeholder entry for no port gives 0, so it cannot be taken for a real port number.
    EXPECT_EQ(admin::comNumber("无串口"), 0);
    // The files are removed again so that later tests using the same directory do not find them.
    for (const char* name : {"COM10", "COM2", "ttyS0", "COMX", "COM007"})
        std::filesystem::remove(dir + "/" + name);

    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    ::setenv("TORLAX_PORT_DIR", "/nonexistent/ports", 1);
    // A directory that cannot be read gives the placeholder as the only entry and one message box,
    // so the list is not left empty.
    EXPECT_EQ(admin::comComboEntries(), (std::vector<std::string>{"无串口"}));
    EXPECT_EQ(boxes.texts(), (std::vector<std::string>{"无法获取串口名"}));
    ::setenv("TORLAX_PORT_DIR", dir.c_str(), 1);
    platform::setMessageBoxes(nullptr);
}

}  // namespace
