// CMyThreadEx, the cloud upload thread: owns the station link's socket,
// connects it (non-blocking), sends the reading uploads, the data query
// answers and the acknowledgements, and reads the server's frames, which it
// reassembles and dispatches. It takes numbered messages (cloud_messages.h)
// like every worker, and waits on the socket and its queue at once. A data
// query's answer goes out one frame per pause between the other messages,
// so uploads go on while it runs. An upload the server has not acknowledged
// by the next one means the link is dead: it is closed, connected again at
// once and the upload sent again.
#pragma once

#include "cloud_state.h"
#include "data_query.h"
#include "frame_reader.h"
#include "reading_upload.h"
#include "tcp_link.h"

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"
#include "platform/message_queue.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <thread>

namespace network {

class CMyThreadEx {
public:
    struct Pauses {
        std::chrono::milliseconds beforeAnswerFrame{100};
    };
    using Poster = std::function<bool(platform::Message)>;

    // `toAcquisition` posts to the acquisition thread (limits, intervals,
    // host clocks).
    CMyThreadEx(CloudLinkState& link, acquisition::AcquisitionState& state,
                const acquisition::LineTable& table, Poster toAcquisition);
    ~CMyThreadEx();
    CMyThreadEx(const CMyThreadEx&) = delete;
    CMyThreadEx& operator=(const CMyThreadEx&) = delete;

    void start();
    bool post(platform::Message message);
    bool post(int id, std::int64_t wParam = 0, std::int64_t lParam = 0) {
        return post(platform::Message(id, wParam, lParam));
    }
    // Handles what was posted before, closes the socket and ends the thread.
    void stop();
    void setPauses(Pauses p) { pauses_ = p; }

private:
    void run();
    void handle(const platform::Message& m);
    void connectLink();
    void onConnected();
    void onConnectFailed(const std::string& error);
    // The socket's poll event: the end of a connection attempt, or data.
    void onSocketReady();
    void onLinkLost(const std::string& why);
    void onReadable();
    void upload();
    void answerQuery(const platform::Message& m);
    // Sends the next answer frame when its pause is over; the poll time-out
    // until then (-1: no answer under way).
    void stepAnswer();
    int msUntilAnswerFrame() const;
    void dropAnswers(const char* why);
    // The last upload still unacknowledged a whole interval later: the link is dead.
    bool lastUploadStuck();
    void sendAck(std::uint8_t device, const char* what);
    bool send(const Bytes& frame);
    void wake();

    CloudLinkState& link_;
    acquisition::AcquisitionState& state_;
    const acquisition::LineTable& table_;
    Poster toAcquisition_;
    Pauses pauses_;

    platform::MessageQueue queue_;
    std::atomic<bool> stopping_{false};
    int wakeFd_ = -1;
    std::thread thread_;

    // Thread-owned.
    TcpLink socket_;
    FrameReader reader_{StationId{}};
    ReadingUpload upload_;
    std::string peer_;
    // Data query answers: the first is sent, the others wait their turn.
    static constexpr std::size_t kMaxQueries = 4;
    std::deque<std::unique_ptr<DataQueryAnswer>> answers_;
    std::chrono::steady_clock::time_point nextAnswerFrame_{};
    // The frames of the last upload, kept until the server acknowledged them.
    std::vector<Bytes> lastUpload_;
    std::size_t lastUploadItems_ = 0;
    std::chrono::steady_clock::time_point lastUploadAt_{};
};

}  // namespace network
