// CMyThread: the acquisition thread. It owns all traffic on the logger buses
// and handles its numbered messages one at a time in posting order, each
// under the bus lock the dispatch table names for it. The scan pass, the
// initial read and the logger settings reads hand each line to a worker of
// its own for the message's run (the bus library serialises per port), so
// the lock rules see one message as before.
#pragma once

#include "bus.h"
#include "bus_lock.h"
#include "gap_book.h"
#include "history_download.h"
#include "line_table.h"
#include "remote_commands.h"
#include "shared_state.h"

#include "platform/message_queue.h"

#include <array>
#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace store {
class Session;
namespace gaps {
struct Gap;
}
}  // namespace store

namespace acquisition {

struct ScanDecision;
struct AlarmOutcome;

class CMyThread {
public:
    // Receives the messages for the main window (MSG_ALARM_SOUND_PLAY); it
    // is called on the acquisition thread and must only hand them over.
    using WindowPoster = std::function<void(const platform::Message&)>;

    CMyThread(LineTable& table, AcquisitionState& state, BusLocks& locks, Bus& bus,
              WindowPoster toWindow = {});
    ~CMyThread();  // quits and joins
    CMyThread(const CMyThread&) = delete;
    CMyThread& operator=(const CMyThread&) = delete;

    // The pauses the search, line-settings, SMS and download handlers make
    // between exchanges (the hosts' rhythm); tests shorten them. Set them
    // before start().
    struct Pauses {
        std::chrono::milliseconds searchFirst{100};  // before the first search status poll
        std::chrono::milliseconds searchPoll{1000};  // between later polls
        std::chrono::milliseconds beforePhoneList{100};
        std::chrono::milliseconds smsBetweenWrites{1000};
        std::chrono::milliseconds afterDownload{500};  // before historyRunning is cleared
    };
    void setPauses(const Pauses& pauses) { pauses_ = pauses; }
    const Pauses& pauses() const { return pauses_; }

    void start();
    bool post(int id, std::int64_t wParam = 0, std::int64_t lParam = 0);
    bool post(platform::Message message);
    // Posts the quit message; the messages before it are still handled.
    void quit();
    // Makes a running or queued scan pass or initial read leave its device
    // loop at the next device, so that the exit path does not wait for a
    // whole pass over silent loggers. The port messages still run. The
    // search stops polling, the start-up reads stop at the next device or
    // line, a history download at the next fetch.
    void requestStop() { stopping_.store(true); }
    void join();
    bool running() const { return worker_.running(); }

    // Runs one message on the calling thread, as the worker would.
    void handle(const platform::Message& message);

    // The dispatch table's entry for a number: name, lock and whether this
    // build has its handler. Empty name for numbers the thread does not take.
    enum class Lock { None, A, B };
    struct Entry {
        int id;
        const char* name;
        Lock lock;
        void (CMyThread::*handler)(const platform::Message&);
    };
    static const Entry* entryFor(int id);

private:
    friend struct HandlerTable;

    // Handlers; each runs with its lock already held.
    void onTest(const platform::Message&);
    void onScanPass(const platform::Message&);
    void onInitialRead(const platform::Message&);
    void onOpenPorts(const platform::Message&);
    void onAlarmActive(const platform::Message&);
    void onCloseLinePort(const platform::Message&);
    void onOpenLinePort(const platform::Message&);
    void onCloseAllPorts(const platform::Message&);
    void onNoOperation(const platform::Message&);
    // Search and start-up reads.
    void onSearchDevices(const platform::Message&);
    void onReadDeviceSettings(const platform::Message&);
    void onReadAllLineSettings(const platform::Message&);
    void onReadLineSettings(const platform::Message&);
    // Settings commands.
    void onDeviceAdded(const platform::Message&);
    void onSetHostClock(const platform::Message&);
    void onSyncHostClocks(const platform::Message&);
    void onSetChannelSettings(const platform::Message&);
    void onSetLimits(const platform::Message&);
    void onSetLineIntervals(const platform::Message&);
    void onSetRecordIntervals(const platform::Message&);
    void onSetSmsSettings(const platform::Message&);
    void onRemoteCommand(const platform::Message&);
    void onAlarmOutputOff(const platform::Message&);
    void onSetDeviceName(const platform::Message&);
    void onDeletePhoneNumber(const platform::Message&);
    void onSetPhoneNumber(const platform::Message&);
    // History download.
    void onDownloadSelected(const platform::Message&);
    void onDownloadAll(const platform::Message&);
    // Gap list and host clocks.
    void onOpenStartupGaps(const platform::Message&);
    void onRefillGaps(const platform::Message&);
    void onCheckHostClocks(const platform::Message&);

    // What one line's worker did in a pass; summed into the pass figures
    // once every worker has ended.
    struct LineWork {
        std::int64_t databaseUs = 0;
        int devicesRead = 0;
        int recordsStored = 0;
        bool databaseDown = false;  // its session could not be opened: nothing read
        bool sessionOpened = false;
    };
    // Runs work(k, lines[k]) for every k, each on a thread of its own, and
    // returns when all have ended: every line's exchanges go out at once,
    // while within a line they keep their order.
    static void runOnLines(const std::vector<int>& lines, const std::function<void(std::size_t, int)>& work);
    // The lines a pass or a settings read goes over: in use, not the
    // web-service line.
    std::vector<int> busLines() const;
    // One line of a scan pass, on its worker, with a database session of
    // its own.
    void scanLine(int line, LineWork& work);
    // One device of a scan pass; false ends the line's device loop.
    bool scanDevice(store::Session& db, int line, int device, LineWork& work);
    void afterGoodRead(store::Session& db, int line, int device, std::uint16_t number, int deviceLineId,
                       const float values[2], LineWork& work);
    // Reads one logger's limits and intervals into its slot and row (1177
    // and the background read); true when settingsRead became 1. A device
    // the passes already read keeps the state they gave it.
    bool readDeviceSettings(int line, int device, bool keepStatus);
    // After a pass: the loggers whose settings were not read yet, a few per
    // line on the lines' workers in the time left before the next pass.
    void readSettingsInBackground(std::chrono::steady_clock::time_point passStart);
    // Fills settingsQueue_ from the table for a new background round.
    void queueUnreadSettings();
    // Logs a jump of the PC clock since the last pass start.
    void notePcClockJump(std::chrono::steady_clock::time_point steadyNow);
    void recordStep(store::Session& db, const ScanDecision& d, LineWork& work);
    void writeAlarmRows(store::Session& db, const ScanDecision& d, const struct AlarmOutcome& rows,
                        LineWork& work);
    // One attempt at reading a line's settings into the database (1196,
    // 1193); true when lineSettingsRead became 1.
    bool readLineSettings(int line);
    // The day split of one device over [start, end]; false when a received
    // record could not be stored or the exit path asked the download to stop.
    bool downloadDevice(int line, int device, std::time_t start, std::time_t end);
    // Gaps reach back at most seven days, as far as an operator may download.
    static constexpr std::time_t kGapReachSeconds = 7 * 24 * 3600;
    static std::time_t gapReach(std::time_t now);
    // Enters [from, to] in the gap list; false when that failed.
    bool enterGap(store::Session& db, int lineId, int number, std::time_t from, std::time_t to,
                  const char* cause);
    // Posts MSG_REFILL_GAPS unless one is queued or no gap is known to be open.
    void queueRefill();
    using RefillTarget = GapTarget;
    // One piece of gap g; true when the gap moved on (or closed).
    bool refillPiece(store::Session& db, const store::gaps::Gap& g, const RefillTarget& target);
    // Judges the minutes of a fetched gap, logs those lost and closes it.
    bool closeRefilledGap(store::Session& db, const store::gaps::Gap& g, int received,
                          const RefillTarget& target);
    // Gaps entered into the table beside this thread (a restore, on the
    // system data page or from the command line): once a minute the open
    // gaps are counted, and a list that differs is read again.
    void lookForGapsEnteredElsewhere();
    // Reads the open gaps into memory once (again after gapListChanged).
    bool loadGapBook(store::Session& db);
    // A read of the device saw this record interval and these limits in force.
    void observeSchedule(int lineId, int number, std::time_t now, int interval, const DeviceSlot& limits);
    // The first minute after `last` at which the device's next record was due
    // (the shorter interval across a change); limit + 60 when none up to limit.
    std::time_t nextRecordDue(int lineId, int number, std::time_t last, std::time_t limit) const;
    // Whether the reads have watched the device's schedule since t.
    bool watchedFrom(int lineId, int number, std::time_t t) const;
    // [start, end] without the minutes of the device's open gaps.
    std::vector<TimeRange> outsideOpenGaps(int lineId, int number, std::time_t start, std::time_t end);
    // The line's host clock was moved on: its loggers skip the minutes between.
    void noteHostClockSet(int line, std::time_t hostBefore, std::time_t hostAfter);
    // A record step that found no record: logs a device that answers but
    // records nothing for three intervals, once per episode.
    void noteRecordMiss(int tableNumber, int interval);
    // Lines whose port could not be opened at start-up: tried at every pass.
    void retryUnopenedPort(int line);
    // A station link command into remote_; false when it is full.
    bool queueRemote(const platform::Message& m);
    void setBusy(int code);
    void postToWindow(const platform::Message& m);

    LineTable& table_;
    AcquisitionState& state_;
    BusLocks& locks_;
    Bus& bus_;
    WindowPoster toWindow_;
    Pauses pauses_;
    std::atomic<bool> stopping_{false};
    // While a pass's line workers run, they share the gap book, the record
    // misses and newestAheadLogged_ below under this lock; every other
    // handler runs alone on this thread.
    std::mutex workersShare_;
    // The background settings read: per line the slots still to try in this
    // round (each tried once per round; a silent one waits for the next),
    // and the request count of the round (AcquisitionState).
    struct UnreadDevice {
        int device;
        std::uint16_t number;
        int deviceLineId;
    };
    std::array<std::vector<UnreadDevice>, kLineSlots> settingsQueue_;
    std::uint64_t settingsRound_ = 0;
    // Gap list and port state of this thread (acquisition thread only).
    bool gapsPending_ = true;  // open gaps may exist (the list survives restarts)
    bool refillQueued_ = false;
    GapBook book_;
    DeviceKey lastRefilled_;
    // The devices with gaps the refill can reach, read again after each pass.
    std::map<DeviceKey, GapTarget> refillReady_;
    bool refillReadyStale_ = true;
    // When the table was last counted for gaps entered beside this thread.
    std::time_t lastGapLook_ = 0;
    std::array<bool, kLineSlots> openFailed_{};
    std::array<bool, kLineSlots> reopenFailureLogged_{};
    struct RecordMiss {
        std::time_t since = 0;
        bool logged = false;
    };
    std::map<int, RecordMiss> recordMisses_;
    RemoteCommandQueue remote_;
    // The PC clock and the steady clock at the last pass start: a jump of the
    // PC clock between passes is logged (acquisition thread only).
    std::time_t lastPassClock_ = 0;
    std::chrono::steady_clock::time_point lastPassSteady_{};
    // Record tables whose newest-record time was found later than the PC
    // clock, logged once until a record is stored again.
    std::map<int, bool> newestAheadLogged_;
    platform::WorkerThread worker_;
};

}  // namespace acquisition
