// The logger-bus operations the acquisition thread uses, behind one seam: the
// station calls the bound entry points of libloggerbus.so (EntryPointBus),
// unit tests put a scripted bus in its place. Results are the library's.
#pragma once

namespace acquisition {

class Bus {
public:
    virtual ~Bus() = default;

    // False when the library could not be bound: nothing may be called then.
    virtual bool available() const = 0;

    virtual int openCom(int port) = 0;
    virtual int closeCom(int port) = 0;
    // out[2]: channel 1, channel 2. 9 on success, 0 failed.
    virtual int getCurrentValue(int port, int addr, int index, float* out) = 0;
    // timeOut must hold kRecordTimeTextSize bytes, valuesOut two floats.
    virtual int downloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut,
                            float* valuesOut) = 0;

    // The search, settings and history operations. A bus that does not carry
    // one fails it, as a host that does not answer would; the bus over the
    // bound library carries them all. Buffer capacities are the library's
    // LOGGERBUS_*_SIZE values (loggerbus/loggerbus.h).
    virtual int startSearchDevice(int, int) { return 0; }
    virtual int requireSearchStatus(int, int) { return 0; }
    virtual int getDeviceList(int, int, unsigned char* /*out[128]*/) { return 0; }
    virtual int getAllDeviceName(int, int, char* /*out[8000]*/) { return 0; }
    virtual int getInterNor(int, int) { return 0; }
    virtual int getInterAlarm(int, int) { return 0; }
    virtual int setInterNor(int, int, int) { return 0; }
    virtual int setInterAlarm(int, int, int) { return 0; }
    // enablesOut[2], limitsOut[4]: upper 1, lower 1, upper 2, lower 2 (signed tenths).
    virtual int getAlarm(int, int, int, unsigned char* /*enablesOut*/, int* /*limitsOut*/) { return 0; }
    virtual int setAlarm(int, int, int /*deviceNumber*/, int, int, int, int, int, int) { return 0; }
    virtual int setClock(int, int, int, int, int, int, int, int) { return 0; }
    // out[LOGGERBUS_CLOCK_TEXT_SIZE]: "2014-09-05 08:07:06" and a zero (the
    // clock check and the line dialogs' direct calls).
    virtual int getClock(int, int, char* /*out*/) { return 0; }
    virtual int setHostAddr(int, int, int /*newAddress*/) { return 0; }
    // A logger's recording: on 1 start, 0 stop; stateOut[LOGGERBUS_RECORD_STATE_COUNT].
    virtual int setRecording(int, int, int /*deviceNumber*/, int /*on*/) { return 0; }
    virtual int getRecording(int, int, int /*deviceNumber*/, int* /*stateOut*/) { return 0; }
    virtual int getGMSEnable(int, int) { return 0; }
    virtual int setGMSEnable(int, int, int) { return 0; }
    virtual int getGMSInter(int, int) { return 0; }
    virtual int setGMSInter(int, int, int) { return 0; }
    virtual int getPhoneNum(int, int, char* /*out[210]*/) { return 0; }
    virtual int setPhoneNum(int, int, int, const char*) { return 0; }
    virtual int deletePhoneNum(int, int, int) { return 0; }
    virtual int setAlarmring(int, int, int) { return 0; }
    virtual int setDeviceName(int, int, int, const char* /*GBK*/) { return 0; }
    // start[6]: year - 2000, month, day, hour, minute, second; out[8000].
    virtual int upLoadDll(int, int, int, const unsigned char* /*start*/, int /*minutes*/, char* /*out*/) {
        return 0;
    }
};

}  // namespace acquisition
