// The binding of the two device libraries. The station does not link
// against libloggerbus.so and libQuboDll.so: the acquisition thread object
// owns a BusBinding, which loads both by file name (found through the
// program's RUNPATH, $ORIGIN, or the library path) and looks up every entry
// point by its export name. The signatures come from the libraries' own
// headers.
//
// A library that cannot be loaded, or lacks a name, is reported in a message
// box and the log, and none of its entry points is bound: the station then
// runs without acquisition (or without the panel service).
#pragma once

#include "loggerbus/loggerbus.h"
#include "panel/qubo.h"

#include <array>
#include <memory>
#include <string>

namespace acquisition {

// The bound names of libloggerbus, in binding order (GetEdition is not bound).
// Kept by hand: clang-format moves this macro's backslashes on every run.
// clang-format off
#define TORLAX_BUS_ENTRY_POINTS(X)                                                                      \
    X(W_OpenCom) X(W_CloseCom) X(GetHistory) X(StartSearchDevice) X(RequireRearchStatus)               \
    X(StopSearchDevice) X(GetDeviceNum) X(GetDeviceList) X(SetAlarm) X(GetAlarm) X(SetInterNor)        \
    X(GetInterNor) X(SetInterAlarm) X(GetInterAlarm) X(GetClock) X(SetClock) X(RestartDevice)          \
    X(SetEnableAutoSearch) X(GetEnableAutoSearch) X(SetRelay) X(GetRelay) X(GetCurrentValue)           \
    X(GetDeviceAddr) X(DownloadNow) X(GetAllDeviceName) X(SetAlarmring) X(SetDeviceName)               \
    X(GetPhoneNum) X(SetPhoneNum) X(DeletePhoneNum) X(SetGMSEnable) X(GetGMSEnable) X(SetGMSInter)     \
    X(GetGMSInter) X(UpLoadDll) X(StartThread) X(EndThread) X(SetHostAddr) X(SetRecordState)            \
    X(GetRecordState)
// clang-format on

// The bound names of libQuboDll.
#define TORLAX_PANEL_ENTRY_POINTS(X) \
    X(Qubo_OpenCom) X(Qubo_CloseCom) X(Qubo_ReadRegister) X(Qubo_BackRegister)

#define TORLAX_ENTRY_NAME(name) #name,
inline constexpr std::array kBusEntryNames = {TORLAX_BUS_ENTRY_POINTS(TORLAX_ENTRY_NAME)};
inline constexpr std::array kPanelEntryNames = {TORLAX_PANEL_ENTRY_POINTS(TORLAX_ENTRY_NAME)};
#undef TORLAX_ENTRY_NAME
static_assert(kBusEntryNames.size() == 40 && kPanelEntryNames.size() == 4);

inline constexpr const char* kBusLibraryFile = "libloggerbus.so";
inline constexpr const char* kPanelLibraryFile = "libQuboDll.so";

// One typed pointer per bound name, called with the libraries' arguments:
// entry.GetCurrentValue(port, addr, index, values). A library's pointers are
// either all set or all null.
struct BusEntryPoints {
// The argument names the member, so it cannot stand in parentheses.
// NOLINTNEXTLINE(bugprone-macro-parentheses)
#define TORLAX_ENTRY_MEMBER(name) decltype(&::name) name = nullptr;
    TORLAX_BUS_ENTRY_POINTS(TORLAX_ENTRY_MEMBER)
    TORLAX_PANEL_ENTRY_POINTS(TORLAX_ENTRY_MEMBER)
#undef TORLAX_ENTRY_MEMBER

    bool busBound() const;
    bool panelBound() const;
    void clearBus();
    void clearPanel();
};

// The files to load. The station uses the plain names; tests point the
// binding at libraries of their own.
struct LibraryFiles {
    std::string bus = kBusLibraryFile;
    std::string panel = kPanelLibraryFile;
};

// A bus library loaded and bound once per process, with its reader, shared
// by every BusBinding naming it.
class SharedBus;

class BusBinding {
public:
    // Takes a share of the process's binding of these files. The first
    // share loads and binds both libraries (a box for each it cannot bind)
    // and starts the bus reader (StartThread, before any port is opened);
    // later shares use the same libraries and the same reader.
    explicit BusBinding(LibraryFiles files = {});
    // Gives the share back. With the last share the bus reader ends
    // (EndThread) and the bus library is released. The panel library stays
    // loaded: its service thread may use it until the process ends.
    ~BusBinding();
    BusBinding(const BusBinding&) = delete;
    BusBinding& operator=(const BusBinding&) = delete;

    const BusEntryPoints& busEntryPoints() const { return entry_; }
    bool busBound() const { return entry_.busBound(); }
    bool panelBound() const { return entry_.panelBound(); }
    const LibraryFiles& files() const { return files_; }

private:
    LibraryFiles files_;
    std::shared_ptr<SharedBus> shared_;
    BusEntryPoints entry_;
};

// The process-wide entry points: a copy of what the most recently built
// binding bound. Once the last share of those libraries is gone the bus
// pointers are null; the panel pointers stay, as their library does. All
// null before any binding.
BusEntryPoints busEntryPoints();

// True while some binding holds a bus library whose reader it started.
bool readerRunning();

}  // namespace acquisition
