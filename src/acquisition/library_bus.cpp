/*
 * Carries each bus operation of the acquisition code to the matching entry point of the bound
 * logger library. A call goes from the Bus interface through entry() to the table held by the
 * binding, and the library's return value comes back unchanged. Nothing is retried, converted or
 * logged on the way, so callers must judge results and prepare buffers and text themselves. The
 * binding is a member, so it lives exactly as long as the bus object.
 */
#include "library_bus.h"

#include "bus_binding.h"

namespace acquisition {

namespace {

class LibraryBus final : public Bus {
public:
    // The forwarding methods do not consult this. They call straight through the entry table,
    // whatever the answer is.
    bool available() const override { return binding_.busBound(); }

    int openCom(int port) override { return entry().W_OpenCom(port); }
    int closeCom(int port) override { return entry().W_CloseCom(port); }
    int getCurrentValue(int port, int addr, int index, float* out) override {
        return entry().GetCurrentValue(port, addr, index, out);
    }
    // Both outputs are written into the caller's memory and no sizes are passed, so the caller
    // must provide enough room.
    int downloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut,
                    float* valuesOut) override {
        return entry().DownloadNow(port, addr, deviceNumber, minutes, timeOut, valuesOut);
    }

    int startSearchDevice(int port, int addr) override { return entry().StartSearchDevice(port, addr); }
    // The entry point is spelled differently from the method. The spelling has to match the member
    // of BusEntryPoints.
    int requireSearchStatus(int port, int addr) override { return entry().RequireRearchStatus(port, addr); }
    int getDeviceList(int port, int addr, unsigned char* out) override {
        return entry().GetDeviceList(port, addr, out);
    }
    int getAllDeviceName(int port, int addr, char* out) override {
        return entry().GetAllDeviceName(port, addr, out);
    }
    // The interval getters have no output parameter, so a reading and a failure both have to
    // travel in the return value.
    int getInterNor(int port, int addr) override { return entry().GetInterNor(port, addr); }
    int getInterAlarm(int port, int addr) override { return entry().GetInterAlarm(port, addr); }
    int setInterNor(int port, int addr, int minutes) override {
        return entry().SetInterNor(port, addr, minutes);
    }
    int setInterAlarm(int port, int addr, int minutes) override {
        return entry().SetInterAlarm(port, addr, minutes);
    }
    int getAlarm(int port, int addr, int number, unsigned char* enables, int* limits) override {
        return entry().GetAlarm(port, addr, number, enables, limits);
    }
    int setAlarm(int port, int addr, int number, int e1, int u1, int l1, int e2, int u2, int l2) override {
        return entry().SetAlarm(port, addr, number, e1, u1, l1, e2, u2, l2);
    }
    // The year is passed in full, as the clock check does, unlike the start bytes of upLoadDll,
    // which carry year - 2000.
    int setClock(int port, int addr, int y, int mo, int d, int h, int mi, int s) override {
        return entry().SetClock(port, addr, y, mo, d, h, mi, s);
    }
    int getClock(int port, int addr, char* out) override { return entry().GetClock(port, addr, out); }
    int setHostAddr(int port, int addr, int newAddress) override {
        return entry().SetHostAddr(port, addr, newAddress);
    }
    int setRecording(int port, int addr, int number, int on) override {
        return entry().SetRecordState(port, addr, number, on);
    }
    int getRecording(int port, int addr, int number, int* out) override {
        return entry().GetRecordState(port, addr, number, out);
    }
    int getGMSEnable(int port, int addr) override { return entry().GetGMSEnable(port, addr); }
    int setGMSEnable(int port, int addr, int on) override { return entry().SetGMSEnable(port, addr, on); }
    int getGMSInter(int port, int addr) override { return entry().GetGMSInter(port, addr); }
    int setGMSInter(int port, int addr, int interval) override {
        return entry().SetGMSInter(port, addr, interval);
    }
    int getPhoneNum(int port, int addr, char* out) override { return entry().GetPhoneNum(port, addr, out); }
    int setPhoneNum(int port, int addr, int slot, const char* number) override {
        return entry().SetPhoneNum(port, addr, slot, number);
    }
    int deletePhoneNum(int port, int addr, int slot) override {
        return entry().DeletePhoneNum(port, addr, slot);
    }
    int setAlarmring(int port, int addr, int on) override { return entry().SetAlarmring(port, addr, on); }
    // The name's bytes pass through as they are. onSetDeviceName converts them to GBK beforehand.
    int setDeviceName(int port, int addr, int number, const char* name) override {
        return entry().SetDeviceName(port, addr, number, name);
    }
    // No length accompanies the output. fetchRange provides LOGGERBUS_HISTORY_SIZE bytes, and they
    // are zeroed before each call so that a failed answer reads as empty instead of repeating the
    // previous one.
    int upLoadDll(int port, int addr, int number, const unsigned char* start, int minutes,
                  char* out) override {
        return entry().UpLoadDll(port, addr, number, start, minutes, out);
    }

private:
    // Returns a reference into binding_, so it must not be kept beyond the life of this object.
    const BusEntryPoints& entry() const { return binding_.busEntryPoints(); }
    BusBinding binding_;
};

}  // namespace

// The caller owns the bus, and every call constructs a separate object with a binding of its own.
std::unique_ptr<Bus> makeLibraryBus() { return std::make_unique<LibraryBus>(); }

}  // namespace acquisition
