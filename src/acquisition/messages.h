// Numbers of the thread messages the acquisition thread takes, and of the
// window message it posts. Pages, dialogs and the station link post these.
#pragma once

#include <cstdint>
#include <string>

namespace acquisition {

inline constexpr int MSG_TEST = 1174;
inline constexpr int MSG_SCAN_PASS = 1175;
inline constexpr int MSG_INITIAL_READ = 1176;
inline constexpr int MSG_READ_DEVICE_SETTINGS = 1177;
inline constexpr int MSG_OPEN_PORTS = 1178;
inline constexpr int MSG_DOWNLOAD_SELECTED = 1179;
inline constexpr int MSG_DEVICE_ADDED = 1180;
inline constexpr int MSG_SET_HOST_CLOCK = 1181;
inline constexpr int MSG_SET_CHANNEL_SETTINGS = 1182;
inline constexpr int MSG_SET_LINE_INTERVALS = 1183;
inline constexpr int MSG_ALARM_ACTIVE = 1184;
inline constexpr int MSG_ALARM_OUTPUT_OFF = 1185;
inline constexpr int MSG_CLOSE_LINE_PORT = 1186;
inline constexpr int MSG_OPEN_LINE_PORT = 1187;
inline constexpr int MSG_CLOSE_ALL_PORTS = 1188;
inline constexpr int MSG_NO_OPERATION = 1189;
inline constexpr int MSG_SEARCH_DEVICES = 1190;
inline constexpr int MSG_SET_DEVICE_NAME = 1191;
inline constexpr int MSG_SET_SMS_SETTINGS = 1192;
inline constexpr int MSG_READ_LINE_SETTINGS = 1193;
inline constexpr int MSG_DELETE_PHONE_NUMBER = 1194;
inline constexpr int MSG_SET_PHONE_NUMBER = 1195;
inline constexpr int MSG_READ_ALL_LINE_SETTINGS = 1196;
inline constexpr int MSG_DOWNLOAD_ALL = 1198;
inline constexpr int MSG_SET_RECORD_INTERVALS = 1199;
inline constexpr int MSG_SET_LIMITS = 1200;
inline constexpr int MSG_SYNC_HOST_CLOCKS = 1201;

// The thread's own work beyond the numbered commands: entering the gaps of
// devices whose readings are overdue at start-up, refilling one piece of a
// gap from a logger's memory (posted by the thread itself between scan
// passes), and comparing the host clocks with the PC (at start-up and hourly).
inline constexpr int MSG_OPEN_STARTUP_GAPS = 1170;
inline constexpr int MSG_REFILL_GAPS = 1171;
inline constexpr int MSG_CHECK_HOST_CLOCKS = 1172;

// Posted to the main window when a device's alarm is confirmed (every pass
// while it stays confirmed); the window plays the alarm sound.
inline constexpr int MSG_ALARM_SOUND_PLAY = 1325;

// Payload of MSG_ALARM_SOUND_PLAY: the device whose confirmed alarm posted it,
// for the headless station's log.
struct AlarmSoundPlayInfo {
    std::int64_t time = 0;  // of the reading
    int lineId = 0;
    std::string lineName;
    int number = 0;
    std::string deviceName;
    float value1 = 0, value2 = 0;
    bool becameActive = false;  // the device was not in Alarm before this reading
};

// Payload of MSG_ALARM_ACTIVE: the slot indexes travel by value instead of
// by pointer. MSG_CLOSE_LINE_PORT and MSG_OPEN_LINE_PORT carry the line slot
// index as wParam.
struct AlarmActiveRequest {
    int line = 0;
    int device = 0;
};

}  // namespace acquisition
