// The exported C interface. An export runs alone on its port: the hosts
// answer one request at a time, and a multi-step operation (a parameter
// window, the clock) must not be cut into by another caller. Calls on
// different ports run at once, from as many threads as the caller likes.
#include "loggerbus.h"

#include "failure.h"
#include "register_commands.h"
#include "text_commands.h"
#include "transport.h"

#include <array>
#include <mutex>

namespace {

// One operation lock per port. Constant-initialised and trivially destroyed:
// usable from any caller, at any time up to the end of the process.
std::array<std::mutex, loggerbus::transport::kPortCount> g_portMutex;

// A port outside the table has no state to protect: its operation fails
// (BadPort) on its own.
template <typename F>
int run(int port, F f) {
    // Starts out owning nothing, so an invalid port runs without a lock and never indexes the
    // array. Two calls on port 3 take turns, while calls on ports 3 and 4 overlap. The mutex is
    // not recursive: nothing inside f may call an export for the same port, or it would wait for
    // itself.
    std::unique_lock<std::mutex> lock;
    if (loggerbus::transport::validPort(port))
        lock = std::unique_lock(g_portMutex[static_cast<std::size_t>(port)]);
    // Cleared before the operation so that a reason left by an earlier call on this thread cannot
    // be taken for this one's.
    loggerbus::setLastFailure(loggerbus::Failure::None);
    // The lock is released only after f has returned, so the whole operation is covered, however
    // many exchanges it makes.
    return f();
}

// A missing output buffer is refused before anything is sent.
int refuse(int failed) {
    // Must run inside run(), after the reset there; called before it, the reason would be wiped.
    // The caller chooses the return code, which keeps each export's own failure value.
    loggerbus::setLastFailure(loggerbus::Failure::BadArgument);
    return failed;
}

// A reader still running when the library is unloaded would run unmapped code.
__attribute__((destructor)) void stopReaderOnUnload() { loggerbus::transport::endReader(); }

}  // namespace

using namespace loggerbus;

extern "C" {

// The bool is turned into the interface's 1 or 0. Opening and closing take the port's lock too, so
// a close waits for an operation already running on that port.
int W_OpenCom(int port) {
    return run(port, [&] { return transport::openPort(port) ? 1 : 0; });
}
int W_CloseCom(int port) {
    return run(port, [&] { return transport::closePort(port) ? 1 : 0; });
}

// Goes around run(), as the reader belongs to no single port: no port lock is taken and the last
// failure stays as it was. The result is 1 in every case.
int StartThread(void) {
    transport::startReader();
    return 1;
}

// Takes no port lock either, so it can be called while operations are running on the ports.
int EndThread(void) { return transport::endReader() ? 1 : 0; }

int SetHostAddr(int port, int addr, int newAddress) {
    return run(port, [&] { return cmd::setHostAddr(port, addr, newAddress); });
}
int GetEdition(int port, int addr, unsigned char* out) {
    // The pointer is tested inside the lambda, so BadArgument is set after the reset and is still
    // there when the caller asks for the reason. The other exports with output pointers follow the
    // same pattern.
    return run(port, [&] { return out ? cmd::getEdition(port, addr, out) : refuse(0); });
}
int RestartDevice(int port, int addr) {
    return run(port, [&] { return cmd::restartDevice(port, addr); });
}
// Starting, asking for the status and stopping each lock the port for their own call only. Other
// requests on the port can come in between while a search goes on.
int StartSearchDevice(int port, int addr) {
    return run(port, [&] { return cmd::startSearchDevice(port, addr); });
}
int RequireRearchStatus(int port, int addr) {
    return run(port, [&] { return cmd::requireSearchStatus(port, addr); });
}
int StopSearchDevice(int port, int addr) {
    return run(port, [&] { return cmd::stopSearchDevice(port, addr); });
}
int SetEnableAutoSearch(int port, int addr, int on) {
    return run(port, [&] { return cmd::setEnableAutoSearch(port, addr, on); });
}
int GetEnableAutoSearch(int port, int addr) {
    return run(port, [&] { return cmd::getEnableAutoSearch(port, addr); });
}
int GetDeviceNum(int port, int addr) {
    return run(port, [&] { return cmd::getDeviceNum(port, addr); });
}
// No buffer size is passed, so nothing here can check the room; the caller must provide enough for
// the whole list.
int GetDeviceList(int port, int addr, unsigned char* out) {
    return run(port, [&] { return out ? cmd::getDeviceList(port, addr, out) : refuse(0); });
}
int GetDeviceAddr(int port, int addr, int index) {
    return run(port, [&] { return cmd::getDeviceAddr(port, addr, index); });
}
int GetCurrentValue(int port, int addr, int index, float* out) {
    return run(port, [&] { return out ? cmd::getCurrentValue(port, addr, index, out) : refuse(0); });
}
// Enables and limits for both channels go down in one call, so no other caller's request on this
// port can come between them.
int SetAlarm(int port, int addr, int deviceNumber, int ch1Enable, int ch1Upper, int ch1Lower, int ch2Enable,
             int ch2Upper, int ch2Lower) {
    return run(port, [&] {
        return cmd::setAlarm(port, addr, deviceNumber, ch1Enable, ch1Upper, ch1Lower, ch2Enable, ch2Upper,
                             ch2Lower);
    });
}
// Both outputs are required: if either is null, the call returns 0 and getAlarm is not entered.
int GetAlarm(int port, int addr, int deviceNumber, unsigned char* enablesOut, int* limitsOut) {
    return run(port, [&] {
        return enablesOut && limitsOut ? cmd::getAlarm(port, addr, deviceNumber, enablesOut, limitsOut)
                                       : refuse(0);
    });
}
int SetRecordState(int port, int addr, int deviceNumber, int on) {
    return run(port, [&] { return cmd::setRecordState(port, addr, deviceNumber, on); });
}
// The state comes back through stateOut, which leaves the return value free for the outcome.
int GetRecordState(int port, int addr, int deviceNumber, int* stateOut) {
    return run(
        port, [&] { return stateOut ? cmd::getRecordState(port, addr, deviceNumber, stateOut) : refuse(0); });
}
int SetInterNor(int port, int addr, int minutes) {
    return run(port, [&] { return cmd::setInterNor(port, addr, minutes); });
}
// The result has no output buffer, so there is no pointer to refuse; the return value is passed on
// unchanged.
int GetInterNor(int port, int addr) {
    return run(port, [&] { return cmd::getInterNor(port, addr); });
}
int SetInterAlarm(int port, int addr, int minutes) {
    return run(port, [&] { return cmd::setInterAlarm(port, addr, minutes); });
}
int GetInterAlarm(int port, int addr) {
    return run(port, [&] { return cmd::getInterAlarm(port, addr); });
}
int GetClock(int port, int addr, char* out) {
    return run(port, [&] { return out ? cmd::getClock(port, addr, out) : refuse(0); });
}
// The date and time parts are handed on as given; no range is checked at this level.
int SetClock(int port, int addr, int year, int month, int day, int hour, int minute, int second) {
    return run(port, [&] { return cmd::setClock(port, addr, year, month, day, hour, minute, second); });
}
int SetRelay(int port, int addr, int on) {
    return run(port, [&] { return cmd::setRelay(port, addr, on); });
}
int GetRelay(int port, int addr) {
    return run(port, [&] { return cmd::getRelay(port, addr); });
}
int SetAlarmring(int port, int addr, int on) {
    return run(port, [&] { return cmd::setAlarmring(port, addr, on); });
}
int SetGMSEnable(int port, int addr, int on) {
    return run(port, [&] { return cmd::setGmsEnable(port, addr, on); });
}
int GetGMSEnable(int port, int addr) {
    return run(port, [&] { return cmd::getGmsEnable(port, addr); });
}
int SetGMSInter(int port, int addr, int interval) {
    return run(port, [&] { return cmd::setGmsInter(port, addr, interval); });
}
int GetGMSInter(int port, int addr) {
    return run(port, [&] { return cmd::getGmsInter(port, addr); });
}

int GetAllDeviceName(int port, int addr, char* out) {
    return run(port, [&] { return out ? textcmd::getAllDeviceName(port, addr, out) : refuse(0); });
}
// Only output pointers are tested in these exports; name reaches textcmd as the caller gave it,
// and so does the number in SetPhoneNum.
int SetDeviceName(int port, int addr, int deviceNumber, const char* name) {
    return run(port, [&] { return textcmd::setDeviceName(port, addr, deviceNumber, name); });
}
int GetPhoneNum(int port, int addr, char* out) {
    return run(port, [&] { return out ? textcmd::getPhoneNum(port, addr, out) : refuse(0); });
}
int SetPhoneNum(int port, int addr, int index, const char* number) {
    return run(port, [&] { return textcmd::setPhoneNum(port, addr, index, number); });
}
int DeletePhoneNum(int port, int addr, int index) {
    return run(port, [&] { return textcmd::deletePhoneNum(port, addr, index); });
}
// The port stays locked for the whole transfer, so other callers on it wait until the history is
// in or has failed.
int GetHistory(int port, int addr, int deviceNumber, int start, int hours, char* out) {
    return run(port, [&] {
        return out ? textcmd::getHistory(port, addr, deviceNumber, start, hours, out) : refuse(0);
    });
}
// start is an input, yet it is tested along with out: a null in either returns 0 before upLoadDll
// is entered.
int UpLoadDll(int port, int addr, int deviceNumber, const unsigned char* start, int minutes, char* out) {
    return run(port, [&] {
        return start && out ? textcmd::upLoadDll(port, addr, deviceNumber, start, minutes, out) : refuse(0);
    });
}
// Times and values go to separate buffers, and both must be present. As no sizes are passed, the
// caller must size them for the span it asks for.
int DownloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut, float* valuesOut) {
    return run(port, [&] {
        return timeOut && valuesOut
                   ? textcmd::downloadNow(port, addr, deviceNumber, minutes, timeOut, valuesOut)
                   : refuse(0);
    });
}

}  // extern "C"
