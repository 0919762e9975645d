// The text-command exports: history, names and phone numbers.
#pragma once

#include <ctime>
#include <functional>

namespace loggerbus::textcmd {

int getHistory(int port, int addr, int deviceNumber, int start, int hours, char* out);
int upLoadDll(int port, int addr, int deviceNumber, const unsigned char* start, int minutes, char* out);
int downloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut, float* valuesOut);
int getAllDeviceName(int port, int addr, char* out);
int setDeviceName(int port, int addr, int deviceNumber, const char* name);
int getPhoneNum(int port, int addr, char* out);
int setPhoneNum(int port, int addr, int index, const char* number);
int deletePhoneNum(int port, int addr, int index);

// The PC clock DownloadNow reads; tests put a fixed time here. An empty
// function restores the real clock.
void setClockForTesting(std::function<std::time_t()> now);

}  // namespace loggerbus::textcmd
