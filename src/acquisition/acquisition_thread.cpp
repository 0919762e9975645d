#include "acquisition_thread.h"

#include "messages.h"

#include "platform/log.h"
#include "platform/message_box.h"

#include <iterator>

namespace acquisition {

// The one place that maps message numbers to handlers and locks. A null
// handler marks a message this build does not carry out yet: it is taken and
// logged, and nothing pretends to have done it.
const CMyThread::Entry* CMyThread::entryFor(int id) {
    using L = Lock;
    static const Entry kEntries[] = {
        {MSG_TEST, "MSG_TEST", L::None, &CMyThread::onTest},
        {MSG_SCAN_PASS, "MSG_SCAN_PASS", L::A, &CMyThread::onScanPass},
        {MSG_INITIAL_READ, "MSG_INITIAL_READ", L::A, &CMyThread::onInitialRead},
        {MSG_READ_DEVICE_SETTINGS, "MSG_READ_DEVICE_SETTINGS", L::A, &CMyThread::onReadDeviceSettings},
        {MSG_OPEN_PORTS, "MSG_OPEN_PORTS", L::A, &CMyThread::onOpenPorts},
        {MSG_DOWNLOAD_SELECTED, "MSG_DOWNLOAD_SELECTED", L::A, &CMyThread::onDownloadSelected},
        {MSG_DEVICE_ADDED, "MSG_DEVICE_ADDED", L::A, &CMyThread::onDeviceAdded},
        {MSG_SET_HOST_CLOCK, "MSG_SET_HOST_CLOCK", L::A, &CMyThread::onSetHostClock},
        {MSG_SET_CHANNEL_SETTINGS, "MSG_SET_CHANNEL_SETTINGS", L::A, &CMyThread::onSetChannelSettings},
        {MSG_SET_LINE_INTERVALS, "MSG_SET_LINE_INTERVALS", L::A, &CMyThread::onSetLineIntervals},
        {MSG_ALARM_ACTIVE, "MSG_ALARM_ACTIVE", L::B, &CMyThread::onAlarmActive},
        {MSG_ALARM_OUTPUT_OFF, "MSG_ALARM_OUTPUT_OFF", L::B, &CMyThread::onAlarmOutputOff},
        {MSG_CLOSE_LINE_PORT, "MSG_CLOSE_LINE_PORT", L::B, &CMyThread::onCloseLinePort},
        {MSG_OPEN_LINE_PORT, "MSG_OPEN_LINE_PORT", L::B, &CMyThread::onOpenLinePort},
        {MSG_CLOSE_ALL_PORTS, "MSG_CLOSE_ALL_PORTS", L::B, &CMyThread::onCloseAllPorts},
        {MSG_NO_OPERATION, "MSG_NO_OPERATION", L::B, &CMyThread::onNoOperation},
        {MSG_SEARCH_DEVICES, "MSG_SEARCH_DEVICES", L::A, &CMyThread::onSearchDevices},
        {MSG_SET_DEVICE_NAME, "MSG_SET_DEVICE_NAME", L::B, &CMyThread::onSetDeviceName},
        {MSG_SET_SMS_SETTINGS, "MSG_SET_SMS_SETTINGS", L::B, &CMyThread::onSetSmsSettings},
        {MSG_READ_LINE_SETTINGS, "MSG_READ_LINE_SETTINGS", L::B, &CMyThread::onReadLineSettings},
        {MSG_DELETE_PHONE_NUMBER, "MSG_DELETE_PHONE_NUMBER", L::B, &CMyThread::onDeletePhoneNumber},
        {MSG_SET_PHONE_NUMBER, "MSG_SET_PHONE_NUMBER", L::B, &CMyThread::onSetPhoneNumber},
        {MSG_READ_ALL_LINE_SETTINGS, "MSG_READ_ALL_LINE_SETTINGS", L::B, &CMyThread::onReadAllLineSettings},
        {MSG_DOWNLOAD_ALL, "MSG_DOWNLOAD_ALL", L::B, &CMyThread::onDownloadAll},
        {MSG_SET_RECORD_INTERVALS, "MSG_SET_RECORD_INTERVALS", L::A, &CMyThread::onSetRecordIntervals},
        {MSG_SET_LIMITS, "MSG_SET_LIMITS", L::A, &CMyThread::onSetLimits},
        {MSG_SYNC_HOST_CLOCKS, "MSG_SYNC_HOST_CLOCKS", L::A, &CMyThread::onSyncHostClocks},
        {MSG_REMOTE_COMMAND, "MSG_REMOTE_COMMAND", L::None, &CMyThread::onRemoteCommand},
        {MSG_OPEN_STARTUP_GAPS, "MSG_OPEN_STARTUP_GAPS", L::A, &CMyThread::onOpenStartupGaps},
        {MSG_REFILL_GAPS, "MSG_REFILL_GAPS", L::A, &CMyThread::onRefillGaps},
        {MSG_CHECK_HOST_CLOCKS, "MSG_CHECK_HOST_CLOCKS", L::A, &CMyThread::onCheckHostClocks},
    };
    for (const Entry& e : kEntries)
        if (e.id == id) return &e;
    return nullptr;
}

// Keeps references to the table, state, locks and bus, so the caller must let all four outlive
// this object. No thread runs yet, which leaves time for setPauses().
CMyThread::CMyThread(LineTable& table, AcquisitionState& state, BusLocks& locks, Bus& bus,
                     WindowPoster toWindow)
    : table_(table), state_(state), locks_(locks), bus_(bus), toWindow_(std::move(toWindow)) {}

// The worker calls handlers on this object, so it must have ended before the members go. Messages
// already queued are still handled first; without an earlier requestStop() that can include a
// whole scan pass.
CMyThread::~CMyThread() {
    if (worker_.running()) {
        worker_.quit();
        worker_.join();
    }
}

void CMyThread::start() {
    worker_.start([this](const platform::Message& m) { handle(m); });
}

bool CMyThread::post(int id, std::int64_t wParam, std::int64_t lParam) {
    return worker_.post(id, wParam, lParam);
}

bool CMyThread::post(platform::Message message) {
    if (message.id == MSG_REMOTE_COMMAND && message.payload.has_value()) return queueRemote(message);
    return worker_.post(std::move(message));
}

bool CMyThread::queueRemote(const platform::Message& m) {
    const auto* c = m.payloadAs<RemoteCommand>();
    if (!c) return false;
    bool turnDue = false;
    switch (remote_.add(c->command, turnDue)) {
        case RemoteCommandQueue::Added::Full: return false;
        case RemoteCommandQueue::Added::Replaced:
            platform::logLine("station link: a newer command replaces the waiting one for the same setting");
            break;
        case RemoteCommandQueue::Added::Queued: break;
    }
    if (turnDue) worker_.post(MSG_REMOTE_COMMAND);
    return true;
}

void CMyThread::onRemoteCommand(const platform::Message& m) {
    if (m.payload.has_value()) {
        queueRemote(m);
        return;
    }
    if (auto command = remote_.take()) handle(*command);
    // The next turn goes behind what was posted meanwhile: the scan passes
    // run between the link's commands.
    if (remote_.moreAfterTurn()) worker_.post(MSG_REMOTE_COMMAND);
}

void CMyThread::quit() { worker_.quit(); }

void CMyThread::join() {
    worker_.join();
    // Their turns came after the quit message.
    if (std::size_t left = remote_.size())
        platform::logLine("station link: " + std::to_string(left) +
                          " commands not carried out: the station stopped");
}

void CMyThread::handle(const platform::Message& message) {
    const Entry* entry = entryFor(message.id);
    if (!entry) {
        platform::logLine("acquisition: message " + std::to_string(message.id) +
                          " is not one of this thread's");
        return;
    }
    if (!entry->handler) {
        platform::logLine("acquisition: " + std::string(entry->name) + " (" + std::to_string(entry->id) +
                          ") is not available in this build; nothing was done");
        return;
    }
    if (!bus_.available() && entry->lock != Lock::None) {
        platform::logLine("acquisition: " + std::string(entry->name) +
                          " skipped: the logger-bus library is not loaded");
        return;
    }
    switch (entry->lock) {
        case Lock::None: (this->*entry->handler)(message); break;
        case Lock::A: {
            BusLockHold hold(locks_.a);
            (this->*entry->handler)(message);
            break;
        }
        case Lock::B: {
            BusLockHold hold(locks_.b);
            (this->*entry->handler)(message);
            break;
        }
    }
}

void CMyThread::setBusy(int code) {
    // exchange() stores the new code and returns the old one in a single step, so setting the same
    // code twice logs only one line.
    int before = state_.busyCode.exchange(code);
    if (before != code) platform::logLine("state: " + busyStateText(code));
}

void CMyThread::postToWindow(const platform::Message& m) {
    // The poster is optional in the constructor, and calling an empty std::function would throw.
    if (toWindow_) toWindow_(m);
}

void CMyThread::onTest(const platform::Message&) { platform::messageBoxes().show("test"); }

void CMyThread::onAlarmActive(const platform::Message&) {
    // Taking and releasing busLockB is all this message does.
}

void CMyThread::onNoOperation(const platform::Message&) {}

}  // namespace acquisition
