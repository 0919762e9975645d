// The main window's own database work in its background job: what shows it
// waits, which commands are off meanwhile, the reload's reading and the wait
// of the exit path for the operator's writes.
#include "CVarnelProRDlg.h"

#include "window_ids.h"

#include "station/core/station_core.h"

#include <QAction>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <array>

namespace station::window {

namespace {

// Commands on the lines, groups and devices of the tree: while the window's
// work waits, the tree may be about to change under them.
constexpr std::array kTreeCommands{ids::kCmdAddLine,
                                   ids::kCmdEditLine,
                                   ids::kCmdDeleteLine,
                                   ids::kCmdSearchDevices,
                                   ids::kCmdAddGroup,
                                   ids::kCmdAddLineDevice,
                                   ids::kCmdAddGroupDevice,
                                   ids::kCmdEditGroup,
                                   ids::kCmdDeleteGroup,
                                   ids::kCmdDeleteDevice,
                                   ids::kCmdDeviceSettings,
                                   ids::kCmdAddWebServiceLine,
                                   ids::kCmdEditWebServiceLine,
                                   ids::kCmdDeleteWebServiceLine,
                                   ids::kCmdAddWebServiceDevice};

constexpr int kExitWaitPollMs = 50;

}  // namespace

bool CVarnelProRDlg::waitsForWork(int command) {
    return std::find(kTreeCommands.begin(), kTreeCommands.end(), command) != kTreeCommands.end();
}

void CVarnelProRDlg::beginWork(const char* note) {
    ++commandWork_;
    busyMark_->show(note);
    showWorkState();
}

void CVarnelProRDlg::endWork() {
    --commandWork_;
    showWorkState();
}

void CVarnelProRDlg::showWorkState() {
    if (!workPending() && busyMark_->shown()) busyMark_->hide();
    enableAvailableCommands();
}

void CVarnelProRDlg::runReload(std::function<core::ReloadResult()> read,
                               std::function<void(core::ReloadResult)> apply) {
    // A command's work first: its change must not be overwritten by a
    // reading made before it. The next tick asks again.
    if (commandWork_ > 0 || ending_) {
        core_.state().lineTableChanged.store(true);
        return;
    }
    // A newer reload replaces one that waits for a server that does not
    // answer: they never pile up behind it.
    reloading_ = true;
    busyMark_->show(widgets::kReadingText);
    showWorkState();
    job_.run<core::ReloadResult>([read = std::move(read)](const std::atomic<bool>&) { return read(); },
                                 [this, apply = std::move(apply)](core::ReloadResult r) {
                                     reloading_ = false;
                                     showWorkState();
                                     apply(std::move(r));
                                 });
}

void CVarnelProRDlg::waitForCommandWork() {
    if (commandWork_ == 0) return;
    // The work holds the line table and the bus of the core, which the exit
    // ends next; the window keeps repainting meanwhile.
    QEventLoop loop;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, [&] {
        if (commandWork_ == 0) loop.quit();
    });
    poll.start(kExitWaitPollMs);
    loop.exec();
}

}  // namespace station::window
