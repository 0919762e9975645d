// The main window's one-shot timers for its pages and dialogs: 105 (the
// host clocks after a time synchronisation) and 106 (the view mode).
#include "CVarnelProRDlg.h"
#include "window_ids.h"

#include "station/core/station_core.h"

#include "acquisition/messages.h"
#include "platform/message_box.h"

#include <QTimer>

namespace station::window {

namespace {

constexpr int kViewModeTimerMs = 200;  // timer 106
constexpr const char* kTimeSyncDoneText = "时间同步完成!";

QTimer* oneShot(QObject* owner, int ms, std::function<void()> tick) {
    auto* t = new QTimer(owner);
    t->setSingleShot(true);
    t->setInterval(ms);
    QObject::connect(t, &QTimer::timeout, owner, std::move(tick));
    return t;
}

}  // namespace

void CVarnelProRDlg::buildPageTimers() {
    timer105_ = oneShot(this, ids::kTimeSyncTimerMs, [this] { timeSyncTick(); });
    timer106_ = oneShot(this, kViewModeTimerMs, [this] { viewModeTick(); });
}

void CVarnelProRDlg::startTimeSyncTimer() { timer105_->start(); }

void CVarnelProRDlg::timeSyncTick() {
    timer105_->stop();
    core_.post(acquisition::MSG_SYNC_HOST_CLOCKS);
    platform::messageBoxes().show(kTimeSyncDoneText, kWindowCaption);
}

}  // namespace station::window
