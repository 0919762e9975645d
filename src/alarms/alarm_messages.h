// Window messages of the alarm handling, received by the main window (the
// headless station logs them). Any thread posts them through
// station::core::StationCore::postToWindow():
//
//   core.postToWindow(platform::Message(alarms::MSG_ALARM_NOTICE, deviceNumber));
#pragma once

#include "acquisition/messages.h"

namespace alarms {

// Plays the alarm sound (the acquisition thread, every pass with a confirmed alarm).
inline constexpr int MSG_ALARM_SOUND_PLAY = acquisition::MSG_ALARM_SOUND_PLAY;  // 1325
// Stops it (a tile click, the alarm notice button).
inline constexpr int MSG_ALARM_SOUND_STOP = 1326;
// A web-service device reported an alarm: wParam its device number (0 is ignored).
inline constexpr int MSG_ALARM_NOTICE = 2326;

}  // namespace alarms
