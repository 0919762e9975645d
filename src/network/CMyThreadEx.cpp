/*
 * Runs one loop on a thread of its own that serves posted messages, one socket and the pauses
 * between answer frames. Other threads only queue a message and wake the loop through an eventfd;
 * run() drains the queue, sleeps in poll(), handles the socket and then sends at most one answer
 * frame. An upload that was written whole stays in lastUpload_ until the next upload or reconnect
 * looks at it, so it outlives the connection that carried it. Query answers do not: losing the
 * link empties answers_. The flags in link_ tell the upload clock whether to ask for an upload or
 * a new connection.
 */
#include "CMyThreadEx.h"

#include "cloud_messages.h"
#include "data_query.h"
#include "link_dispatch.h"

#include "platform/log.h"
#include "store/session.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <cstring>

namespace network {

CMyThreadEx::CMyThreadEx(CloudLinkState& link, acquisition::AcquisitionState& state,
                         const acquisition::LineTable& table, Poster toAcquisition)
    : link_(link), state_(state), table_(table), toAcquisition_(std::move(toAcquisition)) {
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

// The thread must have ended before the eventfd is closed, because run() polls and reads it until
// its last round.
CMyThreadEx::~CMyThreadEx() {
    stop();
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void CMyThreadEx::start() {
    if (thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
}

// Queue first, then wake: the loop drains the queue after waking, so the message has to be there
// already. A message posted before start() waits in the queue, which run() empties before its
// first poll().
bool CMyThreadEx::post(platform::Message message) {
    if (!queue_.post(std::move(message))) return false;
    wake();
    return true;
}

void CMyThreadEx::wake() {
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

// stopping_ is set before the wake-up, so the loop sees it in the round that the wake-up starts.
// The quit message has no case in handle() and does nothing there. Since this joins, it must be
// called from another thread; without a running thread it returns at once.
void CMyThreadEx::stop() {
    if (!thread_.joinable()) return;
    stopping_.store(true);
    queue_.post(platform::Message(platform::kQuitMessage));
    wake();
    thread_.join();
}

void CMyThreadEx::run() {
    for (;;) {
        while (auto m = queue_.tryTake()) handle(*m);
        // Leaving only with an empty queue lets messages posted before the stop be handled first.
        if (stopping_.load() && queue_.size() == 0) break;
        // A message posted between the drain above and poll() is not missed: its write leaves the
        // eventfd counter above zero, so poll() returns at once.
        pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {socket_.fd(), 0, 0}};
        nfds_t count = 1;
        if (socket_.fd() >= 0) {
            // A non-blocking connect reports its end, good or bad, as writability; waiting for
            // input makes sense only afterwards.
            fds[1].events = socket_.connecting() ? POLLOUT : POLLIN;
            count = 2;
        }
        // An interrupted poll() leaves revents unusable, so the round starts over with the queue.
        if (::poll(fds, count, msUntilAnswerFrame()) < 0) continue;
        if (fds[0].revents & POLLIN) {
            std::uint64_t n;
            // Reading resets the counter to zero, so three wake-ups cost one round; without it
            // poll() would keep returning at once.
            [[maybe_unused]] ssize_t r = ::read(wakeFd_, &n, sizeof n);
        }
        // Tests for any event, since poll() also reports errors and hang-ups that were not asked
        // for, and these must reach the connect or receive code too.
        if (count == 2 && fds[1].revents) onSocketReady();
        stepAnswer();
    }
    socket_.close();
}

void CMyThreadEx::onSocketReady() {
    if (!socket_.connecting()) {
        onReadable();
        return;
    }
    std::string error;
    if (socket_.finishConnect(error))
        onConnected();
    else
        onConnectFailed(error);
}

void CMyThreadEx::onConnectFailed(const std::string& error) {
    // Retried at the next upload-clock tick, like a reconnect after a close.
    link_.reconnectDue.store(1);
    platform::logLine("cloud link: cannot connect to " + peer_ + ": " + error +
                      "; tried again at the next upload interval");
}

void CMyThreadEx::handle(const platform::Message& m) {
    switch (m.id) {
        case MSG_CLOUD_CONNECT: connectLink(); break;
        case MSG_CLOUD_UPLOAD: upload(); break;
        case MSG_CLOUD_QUERY: answerQuery(m); break;
        case MSG_ACK_CLOCK: sendAck(0, "clock"); break;
        case MSG_ACK_INTERVALS: sendAck(0, "record intervals"); break;
        case MSG_ACK_LIMITS: sendAck(deviceByte(static_cast<int>(m.wParam)), "limits"); break;
        // Clearing reconnectDue keeps the upload clock from reconnecting, and clearing lastUpload_
        // keeps old readings from being sent again when uploading is switched on later.
        case MSG_CLOUD_CLOSE:
            if (socket_.fd() >= 0) platform::logLine("cloud link: closed (uploading switched off)");
            socket_.close();
            link_.connected.store(0);
            link_.reconnectDue.store(0);
            lastUpload_.clear();
            dropAnswers("uploading was switched off");
            break;
        default: break;
    }
}

void CMyThreadEx::connectLink() {
    link_.connected.store(0);
    // A new reader drops the bytes of a frame cut off by the previous connection, which would
    // otherwise be joined to the first bytes of this one. It also takes the current station id.
    reader_ = FrameReader(link_.stationId());
    // Kept as text so that later log lines name the server this attempt went to, even if the
    // settings change meanwhile.
    peer_ = link_.address() + ":" + std::to_string(link_.port.load());
    std::string error;
    switch (socket_.connect(link_.address(), link_.port.load(), error)) {
        case TcpLink::Start::Connected: onConnected(); break;
        // The outcome arrives as a poll event and is picked up by onSocketReady().
        case TcpLink::Start::InProgress: break;
        case TcpLink::Start::Failed: onConnectFailed(error); break;
    }
}

void CMyThreadEx::onConnected() {
    link_.connected.store(1);
    link_.reconnectDue.store(0);
    platform::logLine("cloud link: connected to " + peer_);
    if (lastUpload_.empty()) return;
    // What the dead link did not deliver goes out first.
    std::vector<Bytes> frames = std::move(lastUpload_);
    // A moved-from vector has no guaranteed content; clearing makes it surely empty for the checks
    // on lastUpload_.
    lastUpload_.clear();
    std::size_t sent = 0;
    for (const Bytes& f : frames) {
        if (!send(f)) break;
        ++sent;
    }
    platform::logLine("cloud link: upload of " + std::to_string(lastUploadItems_) + " items sent again, " +
                      std::to_string(sent) + " of " + std::to_string(frames.size()) + " frames written");
    if (sent == frames.size()) {
        lastUpload_ = std::move(frames);
        lastUploadAt_ = std::chrono::steady_clock::now();
    }
}

// Leaves lastUpload_ alone, so onConnected() can send it again. It empties answers_, so a caller
// holding a reference to an answer must not use it afterwards.
void CMyThreadEx::onLinkLost(const std::string& why) {
    socket_.close();
    link_.connected.store(0);
    link_.reconnectDue.store(1);
    platform::logLine("cloud link: disconnected from " + peer_ + " (" + why + ")");
    dropAnswers("the link was lost");
}

// Takes at most 1024 bytes per call; anything left makes the next poll() return at once. A result
// of -1 means nothing to do now, 0 the end of the stream, and lower values an error. Frames may be
// split across calls, as reader_ keeps its state between them.
void CMyThreadEx::onReadable() {
    std::uint8_t buffer[1024];
    int error = 0;
    long n = socket_.receive(buffer, sizeof buffer, error);
    if (n == -1) return;
    if (n == 0) return onLinkLost("closed by the server");
    if (n < 0) return onLinkLost(std::strerror(error));
    // Messages sent through the second target go to this thread's own queue, so they are handled
    // in a later round of run() and not in the middle of the frame loop below.
    const DispatchTargets to{
        toAcquisition_, [this](platform::Message m) { return post(std::move(m)); }, link_.address(),
        link_.allowRemoteChanges.load() != 0,
        [](const store::AuditEntry& e) {
            store::Session db;
            if (!db.open() || !store::appendAudit(db, e))
                platform::logLine("station link: audit row not stored: " + db.lastError());
        }};
    for (const Bytes& f : reader_.feed({buffer, static_cast<std::size_t>(n)})) {
        std::string said = dispatchCommand(parseCommand(f), table_, to);
        if (!said.empty()) platform::logLine(said);
    }
}

// False means the frame was not sent, but the link is closed only when the error counts as a lost
// connection; other errors are logged and the socket stays open.
bool CMyThreadEx::send(const Bytes& frame) {
    int error = socket_.sendAll(frame);
    if (error == 0) return true;
    if (connectionLost(error))
        onLinkLost(std::strerror(error));
    else
        platform::logLine(std::string("cloud link: send failed: ") + std::strerror(error));
    return false;
}

// Compares the unacknowledged bytes with the size of the last upload. For an upload of 300 bytes,
// 340 waiting means none of it arrived, while 120 waiting means part did, which counts as
// delivered. A negative count also passes as delivered. Unless the upload is stuck, lastUpload_ is
// empty on return.
bool CMyThreadEx::lastUploadStuck() {
    if (lastUpload_.empty()) return false;
    std::size_t bytes = 0;
    for (const Bytes& f : lastUpload_) bytes += f.size();
    const long waiting = socket_.unacknowledged();
    // Only the tail of the stream can be waiting; every byte of the last
    // upload among it: none of it reached the server.
    if (waiting >= 0 && static_cast<std::size_t>(waiting) >= bytes) {
        const auto age = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                          lastUploadAt_);
        platform::logLine("cloud link: the upload of " + std::to_string(lastUploadItems_) +
                          " items written " + std::to_string(age.count()) +
                          " s ago was not acknowledged by the server (" + std::to_string(waiting) +
                          " bytes waiting)");
        return true;
    }
    lastUpload_.clear();  // delivered
    return false;
}

void CMyThreadEx::upload() {
    if (!link_.connected.load() || !socket_.open()) return;
    // Runs before new readings are collected: on a dead link this tick only reconnects, and
    // onConnected() sends the kept frames.
    if (lastUploadStuck()) {
        std::vector<Bytes> keep = std::move(lastUpload_);
        onLinkLost("no acknowledgement for a whole upload interval");
        lastUpload_ = std::move(keep);
        connectLink();
        return;
    }
    std::vector<Bytes> frames = upload_.collect(state_.latestReadings, table_, link_.stationId());
    if (frames.empty()) return;
    std::size_t sent = 0, bytes = 0;
    for (const Bytes& f : frames) {
        if (!send(f)) break;
        // Counts frames, not uploads: one upload of three frames adds 3.
        link_.uploadCount.fetch_add(1);
        ++sent;
        bytes += f.size();
    }
    // Written is not delivered: the next upload checks that the server took it.
    platform::logLine(
        "cloud link: upload of " + std::to_string(upload_.lastItemCount()) + " items in " +
        std::to_string(frames.size()) + " frames, " + std::to_string(sent) + " written (" +
        std::to_string(bytes) + " bytes)" +
        (sent == frames.size() ? "" : ", " + std::to_string(frames.size() - sent) + " not sent"));
    if (sent == frames.size()) {
        lastUpload_ = std::move(frames);
        lastUploadItems_ = upload_.lastItemCount();
        lastUploadAt_ = std::chrono::steady_clock::now();
    }
}

void CMyThreadEx::answerQuery(const platform::Message& m) {
    const auto* q = m.payloadAs<QueryCommand>();
    if (!q) return;
    if (answers_.size() >= kMaxQueries) {
        platform::logLine("station link: refused data query from " + link_.address() + ": " +
                          std::to_string(answers_.size()) + " answers are under way; not answered");
        return;
    }
    auto answer = std::make_unique<DataQueryAnswer>(*q, table_);
    if (!answer->begin()) {
        platform::logLine("cloud link: query answer of 0 records, nothing sent");
        return;
    }
    platform::logLine("cloud link: query answer of " + std::to_string(answer->total()) + " records in " +
                      std::to_string((answer->total() + kMaxAnswerRecords - 1) / kMaxAnswerRecords) +
                      " frames");
    // A pause before every frame, so a large answer does not flood the link.
    if (answers_.empty()) nextAnswerFrame_ = std::chrono::steady_clock::now() + pauses_.beforeAnswerFrame;
    answers_.push_back(std::move(answer));
}

int CMyThreadEx::msUntilAnswerFrame() const {
    if (answers_.empty()) return -1;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(nextAnswerFrame_ -
                                                                            std::chrono::steady_clock::now());
    // An overdue frame gives a negative remainder, which poll() would take as waiting without end,
    // so it is raised to 0.
    return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

// Called once per round, whatever woke poll(), hence the check of the time. Sending one frame per
// call lets queued messages run in between.
void CMyThreadEx::stepAnswer() {
    if (answers_.empty() || std::chrono::steady_clock::now() < nextAnswerFrame_) return;
    if (!socket_.open()) return dropAnswers("the link is closed");
    DataQueryAnswer& a = *answers_.front();
    std::optional<Bytes> f = a.nextFrame(link_.stationId());
    if (f && !send(*f)) return;  // the loss dropped the answers
    nextAnswerFrame_ = std::chrono::steady_clock::now() + pauses_.beforeAnswerFrame;
    // No frame ends the answer early even if records remain. The pause set above then also
    // separates the next answer from this one.
    if (f && a.sent() < a.total()) return;
    platform::logLine("cloud link: query answer sent, " + std::to_string(a.sent()) + " of " +
                      std::to_string(a.total()) + " records" +
                      (a.failed() ? " (the database failed midway)" : ""));
    answers_.pop_front();
}

void CMyThreadEx::dropAnswers(const char* why) {
    if (answers_.empty()) return;
    platform::logLine("cloud link: " + std::to_string(answers_.size()) + " query answers dropped: " + why);
    answers_.clear();
}

void CMyThreadEx::sendAck(std::uint8_t device, const char* what) {
    if (!socket_.open()) return;
    if (send(ackFrame(link_.stationId(), device)))
        platform::logLine(std::string("cloud link: acknowledged ") + what);
}

}  // namespace network
