// The cloud upload client as the station core drives it: the start-up
// (timer 102), the upload clock (timer 101), the settings page's switch and
// fields, and the save when the configuration dialog closes. Owns the link
// state and the upload thread.
//
//   network::CloudLink cloud(table, state, [&](auto m) { return core.post(m); });
//   cloud.start();        // the thread
//   cloud.startUp();      // 2 s after start: id, settings row, connect
//   cloud.uploadTick();   // every second
#pragma once

#include "CMyThreadEx.h"
#include "cloud_settings.h"
#include "cloud_state.h"

#include <functional>
#include <memory>
#include <optional>

namespace network {

inline constexpr int kUploadClockMs = 1000;  // timer 101
inline constexpr int kCloudStartMs = 2000;   // timer 102
inline constexpr int kCloudStatusMs = 3000;  // timer 103

inline constexpr const char* kSaveFailedText = "数据保存失败";
inline constexpr const char* kAllowRemoteText = "允许云端修改设置";

struct CloudStatusTexts {
    std::string upload;      // "上传数据:打开" / "上传数据:关闭"
    std::string connection;  // "连接服务器:正常" / "连接服务器:断开"
    std::string count;       // "上传次数:%d"
};

class CloudLink {
public:
    CloudLink(const acquisition::LineTable& table, acquisition::AcquisitionState& state,
              CMyThreadEx::Poster toAcquisition);
    ~CloudLink();

    void start();
    void stop();
    CloudLinkState& state() { return link_; }
    const CloudLinkState& state() const { return link_; }
    CMyThreadEx& thread() { return *thread_; }
    // Where the station id comes from (tests give a fixed one).
    void setStationIdSource(std::function<StationId()> source) { readId_ = std::move(source); }

    // Timer 102: the station id, the settings row (the default row when
    // there is none), the upload interval, and the connect when on.
    void startUp();
    // Timer 101.
    void uploadTick();
    int uploadInterval() const { return state_.uploadInterval.load(); }

    // The settings page.
    void switchOn(const std::string& address, int port);
    void switchOff();
    void keepFields(const std::string& address, int port, bool enabled);  // "保存"
    // The "允许云端修改设置" switch; saved with the other settings.
    void allowRemoteChanges(bool allow);
    // After the configuration dialog closed: writes the row when the page
    // changed something. False when that failed ("数据保存失败").
    bool saveIfChanged();
    // The settings to write when the page changed something since the last
    // call (the flag is cleared); empty when nothing changed. For a caller
    // that writes them elsewhere (saveCloudSettings, off its own thread).
    std::optional<CloudSettings> takeChangedSettings();
    CloudStatusTexts statusTexts() const;

private:
    const acquisition::LineTable& table_;
    acquisition::AcquisitionState& state_;
    CloudLinkState link_;
    std::unique_ptr<CMyThreadEx> thread_;
    std::function<StationId()> readId_ = readStationId;
};

// The shortest normal record interval of the open lines; 1 when none.
int shortestRecordInterval(const acquisition::LineTableData& table);

}  // namespace network
