// A cloud server for the station link, for tests and the demo: listens on a
// TCP port, takes one station connection at a time, decodes every frame the
// station sends and sends it queries and commands. In-process for tests;
// the cloudsim program wraps it with a control socket and scripts.
//
//   cloudsim::Server server;            // 127.0.0.1, a free port
//   server.start();
//   ... station connects to server.port()
//   server.waitFor([&] { return server.uploads() > 0; });
//   server.send(network::intervalsFrame(server.stationId(), 5, 2));
#pragma once

#include "network/frame_reader.h"
#include "network/link_frames.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace cloudsim {

struct Received {
    network::Bytes frame;
    std::string text;  // network::describeFrame
};

class Server {
public:
    explicit Server(int port = 0, std::string address = "127.0.0.1");
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool start();  // false with error() when it cannot listen
    void stop();
    int port() const { return port_; }
    const std::string& error() const { return error_; }

    // Every frame received is passed here too (the program prints them).
    void setFrameHandler(std::function<void(const Received&)> h);
    void setLog(std::function<void(const std::string&)> log);

    bool connected() const { return client_.load() >= 0; }
    int connections() const { return connections_.load(); }
    // The id of the station's last frame (zeros before the first).
    network::StationId stationId() const;
    void setStationId(const network::StationId& id);

    // Queues the bytes for the connection (sent by the server's thread);
    // false when no station is connected.
    bool send(const network::Bytes& bytes);
    // Closes the station's connection (the station must reconnect).
    void closeConnection();
    // While refusing, connections are accepted and closed at once.
    void setRefusing(bool refuse) { refusing_.store(refuse); }
    // While not reading, the station's bytes stay in the socket (a server
    // that hangs): the station's writes fill the buffers and time out.
    // `receiveBuffer` > 0 shrinks the buffer of the next connections.
    void setReading(bool read);
    bool reading() const { return reading_.load(); }
    void setReceiveBuffer(int bytes) { receiveBuffer_.store(bytes); }

    std::vector<Received> received() const;
    std::size_t uploads() const;
    void clearReceived();
    // Waits until done() or the limit; true when done.
    bool waitFor(const std::function<bool()>& done,
                 std::chrono::milliseconds limit = std::chrono::seconds(30)) const;

private:
    void run();
    void onBytes(const std::uint8_t* data, std::size_t n);
    void say(const std::string& line);
    void wake();
    // On the server's thread, which alone touches the connection's socket.
    void closeClient(const char* why);
    void flushOutbox();

    std::string address_;
    int port_;
    int listenFd_ = -1;
    int wake_[2] = {-1, -1};
    std::atomic<int> client_{-1};
    std::atomic<int> connections_{0};
    std::atomic<bool> refusing_{false};
    std::atomic<bool> reading_{true};
    std::atomic<int> receiveBuffer_{0};
    std::atomic<bool> stop_{false};
    std::string error_;
    std::thread thread_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Received> received_;
    network::StationId id_{};
    network::FrameReader reader_{network::StationId{}, true, network::FrameReader::kMaxStationFrame};
    std::function<void(const Received&)> onFrame_;
    std::function<void(const std::string&)> log_;
    std::vector<network::Bytes> outbox_;  // under mutex_
    std::atomic<bool> closeRequested_{false};
};

// One control command ("query all 2014-09-17 10:00 2014-09-17 11:00",
// "limits 9 0x11 30.0 -20.0 0x12 80.0 10.0", "clock 2014-09-17 10:30",
// "intervals 5 2", "close", "id 001A2B3C4D5E", "raw AA...", "repeat 30
// limits ...", "reading off"): the frame it sends, or a reply text. See usage().
std::string runCommand(Server& server, const std::string& line);
const char* usage();

}  // namespace cloudsim
