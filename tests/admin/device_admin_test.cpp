// Adding and deleting devices, adding, renaming and deleting groups: rows,
// line table and audit rows.
#include "support/wait.h"

#include "admin/admin_ops_support.h"

#include "admin/device_admin.h"
#include "admin/device_settings.h"
#include "platform/clock.h"
#include "store/device_rows.h"

namespace {

using namespace admin_ops_test;
using acquisition::LineTableData;

// Two lines, ids 1 and 2 in line slots 0 and 1, on ports that have no simulated host. The tests on
// it therefore show what the operations do to rows, line table and audit rows without a logger
// answering.
class Devices : public AdminOps {
protected:
    void SetUp() override {
        AdminOps::SetUp();
        for (int id : {1, 2})
            ASSERT_TRUE(db_.exec(
                "insert into Clemvorlinetable (EraseSign,lineid,lineName,ComType,SerialPortNum,wired,"
                "ModularAddr,RecordNormal,RecordAlarm,SqlRecord) values (0," +
                std::to_string(id) + ",'线路" + std::to_string(id) + "',1," + std::to_string(id + 10) +
                ",1,1,5,2,1)"));
    }
    // "number:group" of each device slot of a line slot.
    std::vector<std::string> devices(int slot) {
        // The texts are built under the read lock and returned by value, so nothing points into
        // the table once the lock is gone. Group 0 means that the device sits on the line itself.
        return read([&](const LineTableData& t) {
            std::vector<std::string> out;
            const auto& l = t.lines[static_cast<std::size_t>(slot)];
            for (int i = 0; i < l.deviceCount; ++i)
                out.push_back(std::to_string(l.devices[i].number) + ":" +
                              std::to_string(l.devices[i].groupId));
            return out;
        });
    }
    std::vector<std::string> groups(int slot) {
        return read([&](const LineTableData& t) {
            std::vector<std::string> out;
            const auto& l = t.lines[static_cast<std::size_t>(slot)];
            for (int i = 0; i < l.groupCount; ++i)
                out.push_back(std::to_string(l.groups[i].groupId) + ":" + l.groups[i].name);
            return out;
        });
    }
    int total() {
        return read([](const LineTableData& t) { return t.totalDeviceCount; });
    }
};

TEST_F(Devices, AddToAGroupAndToALineThenRefusals) {
    startCore();
    admin::AdminContext ctx = context();
    admin::GroupResult g = admin::addGroup(ctx, 200000, "冷库A");
    ASSERT_EQ(g.outcome, admin::AdminOutcome::Done) << g.notice.text;
    EXPECT_EQ(g.roomId, 201);
    EXPECT_EQ(groups(1), (std::vector<std::string>{"201:冷库A"}));

    admin::DeviceResult inGroup = admin::addDevice(ctx, {"冷柜", 5, 201000, "冷库A"});
    ASSERT_EQ(inGroup.outcome, admin::AdminOutcome::Done) << inGroup.notice.text;
    EXPECT_EQ(inGroup.slot, (acquisition::SlotRef{1, 0}));
    admin::DeviceResult onLine = admin::addDevice(ctx, {"走廊", 6, 200000, "线路2"});
    ASSERT_EQ(onLine.outcome, admin::AdminOutcome::Done) << onLine.notice.text;
    EXPECT_EQ(devices(1), (std::vector<std::string>{"5:201", "6:0"}));
    EXPECT_EQ(total(), 2);

    store::Result rows = db_.query("select * from Clemvordevicetable order by id");
    ASSERT_EQ(rows.rowCount(), 2u);
    namespace c = store::device_col;
    EXPECT_EQ(rows.rows[0].toInt(c::deviceid), 1);
    EXPECT_EQ(rows.rows[1].toInt(c::deviceid), 2);
    EXPECT_EQ(rows.rows[0].toInt(c::RoomID), 201);
    EXPECT_EQ(rows.rows[1].toInt(c::RoomID), 0);
    EXPECT_EQ(rows.rows[0].text(c::CHL2Type), "湿度");
    EXPECT_EQ(rows.rows[0].toInt(c::SamplingInter), 10);
    EXPECT_EQ(rows.rows[0].toInt(c::AlarmSoundDuration), 8);
    EXPECT_EQ(rows.rows[0].text(c::DownLastTime), "2014-01-01 00:00:00");
    EXPECT_EQ(rows.rows[0].toInt(c::SqlRecord), 0);

    struct Case {
        admin::NewDevice device;
        std::string caption, text;
    } cases[] = {
        {{"", 7, 200000, "线路2"}, "设备名称", "设备名长度不符合要求，必须在（1-50）字符之间"},
        {{std::string(51, 'x'), 7, 200000, "线路2"},
         "设备名称",
         "设备名长度不符合要求，必须在（1-50）字符之间"},
        {{"x", 0, 200000, "线路2"}, "设备地址", "设备地址必须在，（1-999）之间！"},
        {{"x", 1000, 200000, "线路2"}, "设备地址", "设备地址必须在，（1-999）之间！"},
        {{"again", 5, 200000, "线路2"}, "设备名称", "线路2 下地址为 5 的设备已经存在"},
    };
    for (const Case& k : cases) {
        admin::DeviceResult r = admin::addDevice(ctx, k.device);
        EXPECT_EQ(r.outcome, admin::AdminOutcome::Refused) << k.text;
        EXPECT_EQ(r.notice.caption + "|" + r.notice.text, k.caption + "|" + k.text);
    }
    // 25 Chinese characters are 50 GBK bytes; the same address on another line is fine.
    std::string name25;
    for (int i = 0; i < 25; ++i) name25 += "温";
    EXPECT_EQ(admin::addDevice(ctx, {name25, 5, 100000, "线路1"}).outcome, admin::AdminOutcome::Done);
    // One more character makes 52 GBK bytes. Address 8 is unused, so the name is what gets
    // refused.
    EXPECT_EQ(admin::addDevice(ctx, {name25 + "温", 8, 100000, "线路1"}).outcome,
              admin::AdminOutcome::Refused);
    EXPECT_EQ(count("select id from Clemvordevicetable"), 3);
    // One row for the group and three for the devices; refusals are not logged, which lets index 1
    // below be the first device.
    EXPECT_EQ(auditRows().size(), 4u);
    EXPECT_EQ(auditRows()[1], "root|添加设备|设备 2:5 冷柜||分组 201");
}

TEST_F(Devices, DeleteKeepsTheRowAndAReuseTakesItOverWithItsSettings) {
    startCore();
    admin::AdminContext ctx = context();
    ASSERT_EQ(admin::addDevice(ctx, {"一", 5, 200000, "线路2"}).outcome, admin::AdminOutcome::Done);
    ASSERT_EQ(admin::addDevice(ctx, {"二", 7, 200000, "线路2"}).outcome, admin::AdminOutcome::Done);
    // The record table's number is line id * 1000 + address, here 2 * 1000 + 5. It is made by hand
    // so that the deletion has a table to drop.
    ASSERT_TRUE(db_.exec(store::schema::createRecordTable(2005)));
    // These limits later tell whether the reused row kept its old settings or got fresh ones.
    ASSERT_TRUE(
        db_.exec("update Clemvordevicetable set CHL1Enable=1,CHL1Upper=8,CHL1Lower=2 where DeviceNumber=5"));
    ASSERT_TRUE(db_.exec("insert into Clemvoralarmtable (DeviceNumber,lineid) values (5,2)"));

    admin::DeviceResult del = admin::deleteDevice(ctx, 200005);
    ASSERT_EQ(del.outcome, admin::AdminOutcome::Done);
    EXPECT_EQ(del.notice.text, "成功删除设备！");
    EXPECT_EQ(count("show tables like 'Clemvordatatable_2005'"), 0);
    EXPECT_EQ(count("select id from Clemvoralarmtable"), 0);
    EXPECT_EQ(count("select id from Clemvordevicetable where DeviceEraseSign=1 and DeviceNumber=5"), 1);
    EXPECT_EQ(devices(1), (std::vector<std::string>{"7:0"})) << "the later slot moved up";
    EXPECT_EQ(total(), 1);
    EXPECT_EQ(admin::deleteDevice(ctx, 900005).notice.text, "未成功删除设备，请重试！");

    // The new address is 9 and not the deleted 5: the erased row of the line is taken over
    // although its old address differs.
    admin::DeviceResult again = admin::addDevice(ctx, {"三", 9, 200000, "线路2"});
    ASSERT_EQ(again.outcome, admin::AdminOutcome::Done);
    EXPECT_TRUE(again.reused);
    EXPECT_EQ(count("select id from Clemvordevicetable"), 2) << "no row inserted";
    store::Row row = db_.query("select * from Clemvordevicetable where DeviceNumber=9").first();
    namespace c = store::device_col;
    EXPECT_EQ(row.toInt(c::deviceid), 1) << "the reused row keeps its deviceid";
    EXPECT_EQ(row.toInt(c::DeviceEraseSign), 0);
    EXPECT_EQ(row.text(c::DeviceName), "三");
    EXPECT_DOUBLE_EQ(row.toDouble(c::CHL1Upper), 8.0) << "and the deleted device's settings";
    // Device 7 moved to slot 0 on the deletion, so the new device sits in slot 1. 8.0 is exact as
    // a float and may be compared directly.
    EXPECT_EQ(read([](const LineTableData& t) { return t.lines[1].devices[1].upper1; }), 8.0f);
    std::vector<std::string> audit = auditRows();
    EXPECT_EQ(audit[2], "root|删除设备|设备 2:5 一|一|");
    EXPECT_EQ(audit[3], "root|添加设备|设备 2:9 三|复用已删除设备行|线路");
}

// A device's slot right after "添加设备" holds what a reload makes of its row:
// above all DownLastTime, from which the gap list counts missing records,
// and AlarmGetSign.
TEST_F(Devices, AnAddedDeviceHoldsWhatAReloadMakesOfItsRow) {
    startCore();
    admin::AdminContext ctx = context();
    ASSERT_EQ(admin::addDevice(ctx, {"一", 5, 200000, "线路2"}).outcome, admin::AdminOutcome::Done);
    ASSERT_EQ(admin::deleteDevice(ctx, 200005).outcome, admin::AdminOutcome::Done);
    // Puts values into the erased row that differ from those of a new device. A slot filled with
    // defaults instead of the row it took over would then not match after the reload.
    ASSERT_TRUE(
        db_.exec("update Clemvordevicetable set AlarmGetSign=1,DownTime3Hour='2020-03-04 05:06:00',"
                 "CHL2Enable=1,CHL2Lower=-5,RecordInter=4 where DeviceNumber=5"));
    ASSERT_EQ(admin::addGroup(ctx, 100000, "冷库").outcome, admin::AdminOutcome::Done);
    ASSERT_TRUE(admin::addDevice(ctx, {"二", 7, 200000, "线路2"}).reused);
    ASSERT_FALSE(admin::addDevice(ctx, {"三", 8, 101000, "冷库"}).reused);

    auto slotTexts = [&] {
        return read([](const LineTableData& t) {
            std::vector<std::string> out;
            t.forEachDevice([&](const acquisition::LineSlot& l, const acquisition::DeviceSlot& d) {
                out.push_back(std::to_string(l.lineId) + ":" + std::to_string(d.number) + " " + d.deviceName +
                              " id " + std::to_string(d.deviceid) + " group " + std::to_string(d.groupId) +
                              " port " + std::to_string(d.devicePort) + " last " +
                              std::to_string(d.lastRecordTime) + " 3h " + std::to_string(d.nextAlarmRowTime) +
                              " sign " + std::to_string(d.alarmGetSign) + " read " +
                              std::to_string(d.settingsRead) + " ch2 " + std::to_string(d.enable2) + " " +
                              std::to_string(d.lower2) + " interval " + std::to_string(d.recordInterval) +
                              "/" + std::to_string(d.alarmInterval));
            });
            return out;
        });
    };
    const std::vector<std::string> added = slotTexts();
    ASSERT_EQ(added.size(), 2u);
    // Both devices carry the starting time of 2014, the reused row too, as nothing has changed its
    // DownLastTime. The blanks around the number in the search keep it from matching part of a
    // longer one.
    const std::int64_t downLastTime = platform::fromLocalTime({2014, 1, 1, 0, 0, 0});
    for (const std::string& s : added)
        EXPECT_NE(s.find(" last " + std::to_string(downLastTime) + " "), std::string::npos) << s;
    ASSERT_TRUE(core_->reloadConfiguration());
    EXPECT_EQ(slotTexts(), added);
}

TEST_F(Devices, GroupsAddRenameDeleteAndTheirRefusals) {
    ASSERT_TRUE(
        db_.exec("insert into Clemvorroomtable (RoomName,LineID,EraseSign,roomid) values ('旧组',1,1,101)"));
    startCore();
    admin::AdminContext ctx = context("张三");
    EXPECT_EQ(admin::addGroup(ctx, 200000, "旧组").notice.text, "旧组 分组名称已经存在")
        << "a deleted group of another line still has the name";
    EXPECT_EQ(admin::addGroup(ctx, 200000, "").notice.text, "分组名不能为空");
    EXPECT_EQ(admin::addGroup(ctx, 200000, std::string(17, 'a')).notice.text,
              "分组名长度不符合要求，必须在（1-16）字符之间");
    ASSERT_EQ(admin::addGroup(ctx, 200000, "甲").roomId, 201);
    ASSERT_EQ(admin::addGroup(ctx, 200000, "乙").roomId, 202);
    // Line 1's deleted group is taken over with its id.
    admin::GroupResult reused = admin::addGroup(ctx, 100000, "丙");
    // The erased row with roomid 101 is used again, so three additions and one old row make three
    // rows.
    EXPECT_EQ(reused.roomId, 101);
    EXPECT_EQ(count("select id from Clemvorroomtable"), 3);
    EXPECT_EQ(groups(0), (std::vector<std::string>{"101:丙"}));

    ASSERT_EQ(admin::addDevice(ctx, {"d", 5, 202000, "乙"}).outcome, admin::AdminOutcome::Done);
    // An unchanged name gets its own notice and not the one for a name in use, although the group
    // itself is using it.
    EXPECT_EQ(admin::renameGroup(ctx, 202000, "乙", "乙").notice.text, "分组名未改变");
    EXPECT_EQ(admin::renameGroup(ctx, 202000, "乙", "").notice.text, "分组名不能为空");
    EXPECT_EQ(admin::renameGroup(ctx, 202000, "乙", "丙").notice.text, "丙 分组名称已经存在");
    admin::GroupResult renamed = admin::renameGroup(ctx, 202000, "乙", "丁");
    EXPECT_EQ(renamed.notice.text, "分组名更新成功");
    EXPECT_EQ(groups(1), (std::vector<std::string>{"201:甲", "202:丁"}));
    EXPECT_EQ(db_.query("select RoomName from Clemvorroomtable where roomid=202").first().text(0), "丁");

    admin::GroupResult del = admin::deleteGroup(ctx, 202000);
    EXPECT_EQ(del.notice.text, "成功删除分组！");
    EXPECT_EQ(groups(1), (std::vector<std::string>{"201:甲"}));
    EXPECT_EQ(devices(1), (std::vector<std::string>{"5:0"})) << "its device moved to the line";
    EXPECT_EQ(db_.query("select RoomID from Clemvordevicetable where DeviceNumber=5").first().toInt(0), 0);
    // Like a device row, a group row stays with its erase mark; that is what the next addition
    // takes its id from.
    EXPECT_EQ(count("select id from Clemvorroomtable where roomid=202 and EraseSign=1"), 1);
    // The next group of line 2 takes the deleted one's id.
    EXPECT_EQ(admin::addGroup(ctx, 200000, "戊").roomId, 202);

    std::vector<std::string> audit = auditRows();
    ASSERT_GE(audit.size(), 6u);
    EXPECT_EQ(audit[0], "张三|添加分组|分组 201 甲||甲");
    // Index 4 follows three groups and one device; the refused additions and renames added
    // nothing. The rename logs the group under its old name, the deletion after it under the new
    // one.
    EXPECT_EQ(audit[4], "张三|编辑分组|分组 202 乙|乙|丁");
    EXPECT_EQ(audit[5], "张三|删除分组|分组 202 丁|丁|");
}

}  // namespace

namespace {

using namespace admin_ops_test;

// The information page's changes on a line of the simulated host.
class DeviceInfoChanges : public AdminOps {};

// Follows one device through row, slot, host and audit rows. d is read once and handed to each
// change; the later audit rows carry the new name although it is not read again.
TEST_F(DeviceInfoChanges, RenameTypeAndCodeReachRowSlotHostAndAudit) {
    ASSERT_TRUE(
        db_.exec("insert into Clemvorlinetable (EraseSign,lineid,lineName,ComType,SerialPortNum,wired,"
                 "ModularAddr,RecordNormal,RecordAlarm,SqlRecord) values (0,1,'一号线',1,3,0,1,5,2,1)"));
    ASSERT_TRUE(store::insertDeviceRow(db_, {0, 1, "旧名", 5, 10, 8, "2014-01-01 00:00:00", 0}));
    ASSERT_TRUE(store::insertDeviceRow(db_, {1, 1, "邻居", 6, 10, 8, "2014-01-01 00:00:00", 0}));
    startHost({logger(5, "旧名"), logger(6)});
    startCore();
    // The new name has to go out to the logger, so the port must be open before the first change.
    ASSERT_TRUE(portOpen(0));
    admin::AdminContext ctx = context("李四");
    std::optional<admin::DeviceSettings> d = admin::readDeviceSettings(ctx, 100005);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->name, "旧名");
    EXPECT_EQ(d->type1, "温度");
    EXPECT_EQ(d->soundDuration, 8);
    EXPECT_FALSE(admin::readDeviceSettings(ctx, 100009).has_value());

    bool done = false;
    std::string fifteen = "一二三四五六七x";  // 15 GBK bytes
    // Seven characters of two GBK bytes and one x make 15, one over the limit of 14. Adding a
    // device allows 50 bytes, so a name accepted there can be too long here.
    admin::Notice n = admin::renameDevice(ctx, *d, fifteen, 5, &done);
    EXPECT_FALSE(done);
    EXPECT_EQ(n.caption + "|" + n.text, "设备名|设备名长度不符合要求，必须在（1-14）字符之间");
    EXPECT_EQ(admin::renameDevice(ctx, *d, "", 5, &done).caption, "设备名");
    EXPECT_EQ(admin::renameDevice(ctx, *d, "新名", 6, &done).text, "设备地址 6 已经存在")
        << "another logger's address";
    EXPECT_FALSE(done);
    admin::renameDevice(ctx, *d, "一二三四五六七", 5, &done);  // 14 bytes
    ASSERT_TRUE(done);
    EXPECT_EQ(db_.query("select DeviceName from Clemvordevicetable where DeviceNumber=5").first().text(0),
              "一二三四五六七");
    EXPECT_EQ(read([](const acquisition::LineTableData& t) { return t.lines[0].devices[0].deviceName; }),
              "一二三四五六七");
    // Polled because the name may reach the host after the call has returned.
    EXPECT_TRUE(test_support::waitFor([&] { return host_->nameUtf8(5) == "一二三四五六七"; }))
        << host_->nameUtf8(5);

    // A success without a message leaves the notice text empty, so done tells whether the change
    // went through.
    ASSERT_EQ(admin::setProbeType(ctx, *d, 2, &done).text, "");
    EXPECT_TRUE(done);
    EXPECT_EQ(
        db_.query("select DeviceProbeType from Clemvordevicetable where DeviceNumber=5").first().toInt(0), 2);
    EXPECT_EQ(admin::readDeviceSettings(ctx, 100005)->probeType, 2) << "the next opening shows it";

    // A device without a code gives an empty text. The lookup takes the address alone, without the
    // line.
    EXPECT_EQ(admin::readDeviceCode(5), "");
    EXPECT_EQ(admin::storeDeviceCode(ctx, *d, "WH-01").text, "修改设备编号成功！");
    EXPECT_EQ(admin::storeDeviceCode(ctx, *d, "WH-02").caption, "TORLAX");
    EXPECT_EQ(admin::readDeviceCode(5), "WH-02");
    EXPECT_EQ(count("select id from XqvDeviceCode"), 1);

    std::vector<std::string> audit = auditRows();
    // Four changes, four rows: the three refused renames are missing. The old value of the first
    // code is empty, since none was stored before.
    ASSERT_EQ(audit.size(), 4u);
    EXPECT_EQ(audit[0], "李四|修改设备名|设备 1:5 旧名|旧名|一二三四五六七");
    EXPECT_EQ(audit[1], "李四|修改设备类型|设备 1:5 一二三四五六七|4|2");
    EXPECT_EQ(audit[2], "李四|修改设备编号|设备 1:5 一二三四五六七||WH-01");
    EXPECT_EQ(audit[3], "李四|修改设备编号|设备 1:5 一二三四五六七|WH-01|WH-02");
}

}  // namespace
