// Messages of the web-service thread CGPRSThread and what it posts back.
// Requests travel by value in the payload.
#pragma once

#include "platform/message_queue.h"

#include <functional>
#include <string>

namespace network {

inline constexpr int MSG_WEB_OWNER = 1324;        // payload: WebOwner
inline constexpr int MSG_WEB_LOGIN = 1325;        // payload: LoginRequest
inline constexpr int MSG_WEB_LOGIN_REPLY = 1326;  // wParam: user id, 0 or less on failure
inline constexpr int MSG_WEB_DETAIL = 1327;       // payload: DetailRequest
inline constexpr int MSG_WEB_LIST = 1328;         // payload: ListRequest; lParam: the user id sent, 1
inline constexpr int MSG_WEB_LIST_REPLY =
    1329;  // wParam: device address, lParam: equipment id (0, 0 on failure)
// To the main window: a web-service device read out of its limits.
// wParam: device number; payload: WebAlarmNotice.
inline constexpr int MSG_ALARM_NOTICE = 2326;

using Poster = std::function<bool(platform::Message)>;

// Where the thread's messages go: the main window (alarm notices) and the
// open line or add-device dialog (the replies 1326 and 1329).
struct WebOwner {
    Poster window;
    Poster dialogs;
};

struct LoginRequest {
    std::string address;
    int port = 0;
    std::string code, userName, password;
};

struct ListRequest {
    std::string address;
    int port = 0;
    std::string code;
    std::string deviceCode;  // looked for among the list's codes
    int deviceAddress = 0;
};

struct DetailRequest {
    std::string address;
    int port = 0;
    std::string code;
    long equipmentId = 0;
};

struct WebAlarmNotice {
    int line = 0;  // slot indexes of the device
    int device = 0;
    int deviceNumber = 0;
    float value1 = 0, value2 = 0;
};

}  // namespace network
