#include "library_bus.h"

#include "bus_binding.h"

namespace acquisition {

namespace {

class LibraryBus final : public Bus {
public:
    bool available() const override { return binding_.busBound(); }

    int openCom(int port) override { return entry().W_OpenCom(port); }
    int closeCom(int port) override { return entry().W_CloseCom(port); }
    int getCurrentValue(int port, int addr, int index, float* out) override {
        return entry().GetCurrentValue(port, addr, index, out);
    }
    int downloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut, float* valuesOut) override {
        return entry().DownloadNow(port, addr, deviceNumber, minutes, timeOut, valuesOut);
    }

private:
    const BusEntryPoints& entry() const { return binding_.busEntryPoints(); }
    BusBinding binding_;
};

}  // namespace

std::unique_ptr<Bus> makeLibraryBus() { return std::make_unique<LibraryBus>(); }

}  // namespace acquisition
