// Numbers of the cloud upload thread's messages and the window message of
// the link's socket events.
#pragma once

namespace network {

inline constexpr int MSG_ACK_CLOCK = 1202;
inline constexpr int MSG_ACK_INTERVALS = 1203;
inline constexpr int MSG_ACK_LIMITS = 1204;  // wParam: device number
inline constexpr int MSG_CLOUD_UPLOAD = 1224;
inline constexpr int MSG_CLOUD_QUERY = 1225;  // payload: QueryCommand
inline constexpr int MSG_CLOUD_CONNECT = 1226;
// The switch turned off: close the link's socket at once.
inline constexpr int MSG_CLOUD_CLOSE = 1227;
// Socket events of the link (the thread reports them in the log and the
// link state rather than to a window).
inline constexpr int MSG_CLOUD_SOCKET = 1145;

}  // namespace network
