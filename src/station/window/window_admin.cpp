// The main window's line, group and device commands: each asks what the
// Parts of the dialogs ask, runs the operation of src/admin and then
// rebuilds the tree from the line table, gives the page the devices of the
// selected level again and restarts timer 5 for the new device count.
#include "CVarnelProRDlg.h"

#include "tree_codes.h"
#include "window_admin.h"
#include "window_ids.h"

#include "station/core/configuration_load.h"
#include "station/core/station_core.h"

#include "acquisition/device_code.h"
#include "acquisition/messages.h"
#include "admin/device_admin.h"
#include "admin/line_admin.h"
#include "admin/login_state.h"
#include "platform/message_box.h"

#include <QBrush>
#include <QTimer>
#include <QTreeWidget>

namespace station::window {

using acquisition::groupCode;
using acquisition::kRootCode;
using acquisition::lineCode;
using acquisition::lineIdOf;

namespace {

// Only OK counts as consent; any other answer leaves everything as it was.
bool confirmed(const char* question) {
    return platform::messageBoxes().show(question, admin::kDeleteCaption, platform::BoxIcon::Warning,
                                         platform::BoxButtons::OkCancel) == platform::BoxButton::Ok;
}

}  // namespace

admin::AdminContext CVarnelProRDlg::adminContext() {
    return admin::AdminContext{
        core_.lineTable(), core_.state(), admin::DirectBus(core_.busLocks(), core_.bus()),
        [this](platform::Message m) { return core_.post(std::move(m)); }, users::currentUserName()};
}

bool CVarnelProRDlg::runAdminCommand(int command) {
    switch (command) {
        case ids::kCmdAddLine: addLine(); return true;
        case ids::kCmdEditLine: editLine(); return true;
        case ids::kCmdDeleteLine: deleteLine(); return true;
        case ids::kCmdSearchDevices: {
            // The search's own row in the trail waits for the database.
            writeInBackground<admin::Notice>(
                [ctx = adminContext(), lineId = lineIdOf(selectedCode_)]() mutable {
                    return admin::searchLine(ctx, lineId);
                },
                [](const admin::Notice& n) { admin::showNotice(n); });
            return true;
        }
        case ids::kCmdAddGroup: addGroup(); return true;
        case ids::kCmdAddLineDevice:
        case ids::kCmdAddGroupDevice: addDevice(); return true;
        case ids::kCmdEditGroup: editGroup(); return true;
        case ids::kCmdDeleteGroup: deleteGroup(); return true;
        case ids::kCmdDeleteDevice: deleteDevice(); return true;
        default: return false;
    }
}

void CVarnelProRDlg::afterAdminChange(int selectCode) {
    selectedCode_ = selectCode;
    rebuildTree();
    if (QTreeWidgetItem* item = itemForCode(selectCode)) tree_->setCurrentItem(item);
    // The page shows the devices of the level last chosen, now as they are.
    int level = levelOf(kindOf(selectCode));
    showDevicesFor(level < 0 ? acquisition::parentCodeOf(selectCode) : selectCode);
    const int devices =
        core_.lineTable().read([](const acquisition::LineTableData& t) { return t.totalDeviceCount; });
    core_.setScanPeriod(core::scanPeriodForDevices(devices));
}

// Each brush set on an item in the view has the view find the item's place by
// adding up the heights of the rows above it, so only the items whose colour
// changes get one: after a rebuild that is the stopped devices alone.
void CVarnelProRDlg::paintStoppedDevices() {
    if (!adminDialogs_) return;
    std::function<void(QTreeWidgetItem*)> paint = [&](QTreeWidgetItem* item) {
        const int code = item->data(0, Qt::UserRole).toInt();
        if (kindOf(code) == ItemKind::Device) {
            const QBrush wanted = adminDialogs_->stoppedCodes.count(code) ? QBrush(Qt::red) : QBrush();
            if (item->foreground(0) != wanted) item->setForeground(0, wanted);
        }
        for (int i = 0; i < item->childCount(); ++i) paint(item->child(i));
    };
    if (QTreeWidgetItem* root = tree_->topLevelItem(0)) paint(root);
}

void CVarnelProRDlg::addLine() {
    auto& d = adminDialogs_->addLine;
    if (!d) d = std::make_unique<admin::CAddLine>([this] { return adminContext(); }, this);
    d->prepare();
    if (d->exec() != QDialog::Accepted) return;
    // Selects the new line through the id in the dialog's result; id 3 becomes code 300000.
    afterAdminChange(lineCode(d->result().lineId));
}

void CVarnelProRDlg::editLine() {
    auto& d = adminDialogs_->editLine;
    if (!d)
        d = std::make_unique<admin::CEditLine>([this] { return adminContext(); },
                                               [this] { startTimeSyncTimer(); }, this);
    const int code = selectedCode_;
    QTreeWidgetItem* item = itemForCode(code);
    if (!item) return;
    if (!d->prepare(lineIdOf(code), item->text(0).toStdString())) return;
    d->exec();
    if (d->renamed()) afterAdminChange(code);
}

void CVarnelProRDlg::deleteLine() {
    if (!confirmed(admin::kDeleteLineQuestion)) return;
    writeInBackground<admin::DeleteLineResult>(
        [ctx = adminContext(), lineId = lineIdOf(selectedCode_)]() mutable {
            return admin::deleteLine(ctx, lineId);
        },
        [this](const admin::DeleteLineResult& r) {
            if (r.outcome == admin::DeleteLineOutcome::Deleted) afterAdminChange(kRootCode);
            if (r.outcome == admin::DeleteLineOutcome::NoDatabase)
                platform::messageBoxes().show(core::kNoDatabaseText);
            admin::showNotice(r.notice);
        });
}

void CVarnelProRDlg::addGroup() {
    auto& d = adminDialogs_->addRoom;
    if (!d) d = std::make_unique<admin::CAddRoom>([this] { return adminContext(); }, this);
    // Reduces the selection to its line, so that a group or device code would do as well.
    d->prepare(lineCode(lineIdOf(selectedCode_)));
    if (d->exec() != QDialog::Accepted) return;
    afterAdminChange(groupCode(d->result().roomId));
}

void CVarnelProRDlg::addDevice() {
    auto& d = adminDialogs_->addDevice;
    if (!d) d = std::make_unique<admin::CAddDevice>([this] { return adminContext(); }, this);
    const int code = selectedCode_;
    QTreeWidgetItem* item = itemForCode(code);
    // A missing item only means an empty parent name here; the dialog still opens.
    d->prepare(code, item ? item->text(0).toStdString() : std::string());
    if (d->exec() != QDialog::Accepted) return;
    // Selects the parent again, not the new device, so that the page lists the device among its
    // neighbours.
    afterAdminChange(code);
}

void CVarnelProRDlg::editGroup() {
    auto& d = adminDialogs_->editRoom;
    if (!d) d = std::make_unique<admin::CEditRoom>([this] { return adminContext(); }, this);
    const int code = selectedCode_;
    QTreeWidgetItem* item = itemForCode(code);
    if (!item) return;
    d->prepare(code, item->text(0).toStdString());
    if (d->exec() != QDialog::Accepted) return;
    afterAdminChange(code);
}

void CVarnelProRDlg::deleteGroup() {
    if (!confirmed(admin::kDeleteGroupQuestion)) return;
    const int code = selectedCode_;
    writeInBackground<admin::GroupResult>(
        [ctx = adminContext(), code]() mutable { return admin::deleteGroup(ctx, code); },
        [this, code](const admin::GroupResult& r) {
            if (r.outcome == admin::AdminOutcome::NoDatabase)
                platform::messageBoxes().show(admin::kGroupQueryFailedText);
            if (r.outcome != admin::AdminOutcome::Done) return;
            afterAdminChange(lineCode(lineIdOf(code)));
            admin::showNotice(r.notice);
        });
}

void CVarnelProRDlg::deleteDevice() {
    if (!confirmed(admin::kDeleteDeviceQuestion)) return;
    const int code = selectedCode_;
    readInBackground<std::optional<std::uint64_t>>(
        [code] { return admin::deviceRecordCount(code); },
        [this, code](std::optional<std::uint64_t> records) { deleteDeviceCounted(code, records); });
}

void CVarnelProRDlg::deleteDeviceCounted(int code, std::optional<std::uint64_t> records) {
    if (!records) {
        platform::messageBoxes().show(admin::kDeviceNotDeletedText);
        return;
    }
    // Readings are the evidence an inspector asks for: a device with records
    // is asked about once more, and its table stays unless ticked away.
    bool dropRecords = true;
    if (*records > 0) {
        platform::BoxRequest again{admin::deleteDeviceRecordsQuestion(*records), admin::kDeleteCaption,
                                   platform::BoxIcon::Warning, platform::BoxButtons::OkCancel};
        again.cancelByDefault = true;
        again.checkBox = admin::kDeleteRecordsTooText;
        again.checked = &dropRecords;
        if (platform::messageBoxes().show(again) != platform::BoxButton::Ok) return;
    }
    writeInBackground<admin::DeviceResult>(
        [ctx = adminContext(), code, dropRecords]() mutable {
            return admin::deleteDevice(ctx, code, dropRecords);
        },
        [this, code](const admin::DeviceResult& r) {
            if (r.outcome != admin::AdminOutcome::Refused || r.notice.empty()) {
                // Back to the device's group or line, whose page no longer has it.
                afterAdminChange(acquisition::parentCodeOf(code));
            }
            if (r.outcome == admin::AdminOutcome::NoDatabase)
                platform::messageBoxes().show(admin::kDeviceNotDeletedText);
            admin::showNotice(r.notice);
        });
}

}  // namespace station::window
