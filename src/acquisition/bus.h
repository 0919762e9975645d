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
};

}  // namespace acquisition
