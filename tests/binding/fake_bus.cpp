// A stand-in for libloggerbus.so that only counts its calls. Built twice:
// complete, and with GetClock left out of the exports.
#include "loggerbus/loggerbus.h"

#include "call_counter.h"

namespace {
// Exports the logger bus functions with no device behind them. Each one records its own name in a
// single counter and returns a fixed number; arguments are ignored and output buffers are left as
// the caller had them. The two FakeBus_ functions read that counter without adding to it, so a
// test can look as often as it likes. The counter is private to the library and lasts as long as
// it stays loaded, so the two builds count separately.
testlib::CallCounter calls;
// The name is typed by hand at each call and is the key that FakeBus_Calls looks up, so it must
// match the exported function letter for letter. For example, hit("StartThread", 1) raises the
// count of StartThread and the total by one and returns 1.
int hit(const char* name, int result = 0) {
    calls.hit(name);
    return result;
}
}  // namespace

extern "C" {

// CountingLibrary looks this up with dlsym as prefix plus "_Calls". C linkage keeps the name
// unmangled, and the attribute keeps it exported even under a hidden default visibility.
__attribute__((visibility("default"))) int FakeBus_Calls(const char* name) { return calls.count(name); }
__attribute__((visibility("default"))) int FakeBus_TotalCalls(void) { return calls.total(); }

int W_OpenCom(int) { return hit("W_OpenCom"); }
int W_CloseCom(int) { return hit("W_CloseCom"); }
// No thread is created; the 1 is only an answer, and EndThread has nothing to stop.
int StartThread(void) { return hit("StartThread", 1); }
int EndThread(void) { return hit("EndThread", 1); }
int SetHostAddr(int, int, int) { return hit("SetHostAddr"); }
int GetEdition(int, int, unsigned char*) { return hit("GetEdition"); }
int RestartDevice(int, int) { return hit("RestartDevice", 1); }
int StartSearchDevice(int, int) { return hit("StartSearchDevice"); }
int RequireRearchStatus(int, int) { return hit("RequireRearchStatus"); }
int StopSearchDevice(int, int) { return hit("StopSearchDevice"); }
int SetEnableAutoSearch(int, int, int) { return hit("SetEnableAutoSearch"); }
int GetEnableAutoSearch(int, int) { return hit("GetEnableAutoSearch"); }
int GetDeviceNum(int, int) { return hit("GetDeviceNum"); }
int GetDeviceList(int, int, unsigned char*) { return hit("GetDeviceList"); }
// Gives 255 whatever the arguments, although GetDeviceNum answers 0.
int GetDeviceAddr(int, int, int) { return hit("GetDeviceAddr", 255); }
// The float behind the pointer is not written, so a caller sees the value it put there.
int GetCurrentValue(int, int, int, float*) { return hit("GetCurrentValue"); }
int SetAlarm(int, int, int, int, int, int, int, int, int) { return hit("SetAlarm"); }
int GetAlarm(int, int, int, unsigned char*, int*) { return hit("GetAlarm"); }
int SetInterNor(int, int, int) { return hit("SetInterNor"); }
int GetInterNor(int, int) { return hit("GetInterNor"); }
int SetInterAlarm(int, int, int) { return hit("SetInterAlarm"); }
int GetInterAlarm(int, int) { return hit("GetInterAlarm"); }
// In the build without this export dlsym returns null for GetClock while the other names still
// resolve, which is the case failure_test.cpp binds.
int GetClock(int, int, char*) { return hit("GetClock"); }
int SetClock(int, int, int, int, int, int, int, int) { return hit("SetClock"); }
int SetRelay(int, int, int) { return hit("SetRelay"); }
int GetRelay(int, int) { return hit("GetRelay"); }
int SetAlarmring(int, int, int) { return hit("SetAlarmring"); }
int SetGMSEnable(int, int, int) { return hit("SetGMSEnable"); }
int GetGMSEnable(int, int) { return hit("GetGMSEnable"); }
int SetGMSInter(int, int, int) { return hit("SetGMSInter"); }
int GetGMSInter(int, int) { return hit("GetGMSInter"); }
int GetAllDeviceName(int, int, char*) { return hit("GetAllDeviceName"); }
int SetDeviceName(int, int, int, const char*) { return hit("SetDeviceName"); }
int GetPhoneNum(int, int, char*) { return hit("GetPhoneNum"); }
int SetPhoneNum(int, int, int, const char*) { return hit("SetPhoneNum"); }
int DeletePhoneNum(int, int, int) { return hit("DeletePhoneNum"); }
int GetHistory(int, int, int, int, int, char*) { return hit("GetHistory"); }
int UpLoadDll(int, int, int, const unsigned char*, int, char*) { return hit("UpLoadDll"); }
int DownloadNow(int, int, int, int, char*, float*) { return hit("DownloadNow"); }
int SetRecordState(int, int, int, int) { return hit("SetRecordState"); }
int GetRecordState(int, int, int, int*) { return hit("GetRecordState"); }

}  // extern "C"
