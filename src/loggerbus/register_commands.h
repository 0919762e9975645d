// The host's register commands, with the exports' arguments and result codes.
#pragma once

#include <chrono>
#include <functional>

namespace loggerbus::cmd {

// The host needs this long to reach a logger through the parameter window.
inline constexpr std::chrono::milliseconds kApplyPause{3000};
inline constexpr std::chrono::milliseconds kLoadPause{1500};
inline constexpr std::chrono::milliseconds kDeviceListPause{50};

// Rooms for the register answers: the expected answer plus a few bytes.
inline constexpr std::size_t kOneRegisterRoom = 8;
inline constexpr std::size_t kAlarmWindowRoom = 15;
inline constexpr std::size_t kClockRoom = 20;
inline constexpr std::size_t kEditionRoom = 20;
inline constexpr std::size_t kDeviceListRoom = 300;

inline constexpr int kNoDevices = 255;  // GetDeviceNum/GetDeviceList: none registered
inline constexpr int kDeviceAddrFailed = 255;
inline constexpr int kZeroInterval = 255;  // GetGMSInter for an interval of 0
inline constexpr int kOn = 2;
inline constexpr int kOff = 1;

int setHostAddr(int port, int addr, int newAddress);
int getEdition(int port, int addr, unsigned char* out);
int restartDevice(int port, int addr);
int startSearchDevice(int port, int addr);
int requireSearchStatus(int port, int addr);
int stopSearchDevice(int port, int addr);
int setEnableAutoSearch(int port, int addr, int on);
int getEnableAutoSearch(int port, int addr);
int getDeviceNum(int port, int addr);
int getDeviceList(int port, int addr, unsigned char* out);
int getDeviceAddr(int port, int addr, int index);
int getCurrentValue(int port, int addr, int index, float* out);
int setAlarm(int port, int addr, int deviceNumber, int ch1Enable, int ch1Upper, int ch1Lower, int ch2Enable,
             int ch2Upper, int ch2Lower);
int getAlarm(int port, int addr, int deviceNumber, unsigned char* enablesOut, int* limitsOut);
int setRecordState(int port, int addr, int deviceNumber, int on);
int getRecordState(int port, int addr, int deviceNumber, int* stateOut);
int setInterNor(int port, int addr, int minutes);
int getInterNor(int port, int addr);
int setInterAlarm(int port, int addr, int minutes);
int getInterAlarm(int port, int addr);
int getClock(int port, int addr, char* out);
int setClock(int port, int addr, int year, int month, int day, int hour, int minute, int second);
int setRelay(int port, int addr, int on);
int getRelay(int port, int addr);
int setAlarmring(int port, int addr, int on);
int setGmsEnable(int port, int addr, int on);
int getGmsEnable(int port, int addr);
int setGmsInter(int port, int addr, int interval);
int getGmsInter(int port, int addr);

// The waits for the host's parameter window and list (kApplyPause,
// kLoadPause, kDeviceListPause) go through this; fuzzing and simulations put
// a function here that does not sleep. An empty function restores sleeping.
void setPauseForTesting(std::function<void(std::chrono::milliseconds)> pause);

}  // namespace loggerbus::cmd
