// The link state of the cloud upload: written by the station core's timers,
// the upload thread and the settings page, read by all of them.
#pragma once

#include "link_frames.h"

#include <atomic>
#include <mutex>
#include <string>

namespace network {

class CloudLinkState {
public:
    std::string address() const {
        std::lock_guard lock(mutex_);
        return address_;
    }
    void setAddress(std::string a) {
        std::lock_guard lock(mutex_);
        address_ = std::move(a);
    }
    StationId stationId() const {
        std::lock_guard lock(mutex_);
        return stationId_;
    }
    void setStationId(const StationId& id) {
        std::lock_guard lock(mutex_);
        stationId_ = id;
    }

    std::atomic<int> port{0};
    std::atomic<int> uploadEnabled{0};  // the "上传数据" switch
    std::atomic<int> connected{0};
    std::atomic<int> reconnectDue{0};
    std::atomic<int> uploadCount{0};
    std::atomic<int> secondsCounter{0};
    std::atomic<int> settingsChanged{0};
    // The "允许云端修改设置" switch: off, the server's limits, intervals and
    // clock are refused (queries and uploads go on).
    std::atomic<int> allowRemoteChanges{1};

private:
    mutable std::mutex mutex_;
    std::string address_;
    StationId stationId_{};
};

// "%02X" x 6
std::string stationIdText(const StationId& id);
// The hardware address of the first interface, in interface-index order,
// that is up, not loopback and has a non-zero 6-byte address; zeros when none.
StationId readStationId();

}  // namespace network
