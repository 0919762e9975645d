#include "bus_binding.h"

#include "platform/log.h"
#include "platform/message_box.h"

#include <atomic>
#include <cstddef>
#include <dlfcn.h>
#include <link.h>
#include <mutex>
#include <vector>

namespace acquisition {

namespace {

std::atomic<bool> gReaderStarted{false};

struct Published {
    std::mutex mutex;
    BusEntryPoints entry;
    const BusBinding* owner = nullptr;
};

Published& published() {
    static Published p;
    return p;
}

// What each library is for, in the operator's words.
struct LibraryRole {
    const char* kind;      // the library
    const char* feature;   // what cannot run without it
};
constexpr LibraryRole kBusRole{"设备通讯库", "数据采集不能运行"};
constexpr LibraryRole kPanelRole{"显示屏通讯库", "显示屏服务不能运行"};

void report(const std::string& text, const std::string& detail) {
    platform::logLine(detail.empty() ? text : text + " (" + detail + ")");
    platform::messageBoxes().show(text);
}

std::string dlerrorText() {
    const char* e = ::dlerror();
    return e ? e : "";
}

// The directories the dynamic linker searches for the program's own
// libraries: LD_LIBRARY_PATH, the program's RUNPATH ($ORIGIN expanded), the
// system directories.
std::vector<std::string> programSearchPath() {
    std::vector<std::string> dirs;
    void* self = ::dlopen(nullptr, RTLD_NOW);
    if (!self) return dirs;
    Dl_serinfo size{};
    if (::dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
        std::vector<std::max_align_t> storage(size.dls_size / sizeof(std::max_align_t) + 1);
        auto* info = reinterpret_cast<Dl_serinfo*>(storage.data());
        *info = size;
        if (::dlinfo(self, RTLD_DI_SERINFOSIZE, info) == 0 && ::dlinfo(self, RTLD_DI_SERINFO, info) == 0)
            for (unsigned i = 0; i < info->dls_cnt; ++i) dirs.emplace_back(info->dls_serpath[i].dls_name);
    }
    ::dlclose(self);
    return dirs;
}

void* load(const std::string& file, const LibraryRole& role) {
    ::dlerror();
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    const std::string firstError = handle ? "" : dlerrorText();
    // dlopen searches the RUNPATH of the object that calls it. A sanitizer
    // runtime wraps dlopen and so becomes that caller: look along the
    // program's own search path as well.
    if (!handle && file.find('/') == std::string::npos) {
        for (const auto& dir : programSearchPath()) {
            handle = ::dlopen((dir + "/" + file).c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handle) break;
        }
    }
    if (!handle) report(std::string("无法加载") + role.kind + file + "，" + role.feature + "。", firstError);
    return handle;
}

template <typename F>
void lookUp(void* handle, const char* name, F& slot, std::vector<std::string>& missing) {
    void* address = ::dlsym(handle, name);
    if (!address) missing.emplace_back(name);
    slot = reinterpret_cast<F>(address);
}

// True when nothing is missing; otherwise reports the names and releases the
// library, whose entry points must then never be called.
bool complete(void*& handle, const std::string& file, const LibraryRole& role,
              const std::vector<std::string>& missing) {
    if (missing.empty()) return true;
    std::string names;
    for (const auto& n : missing) names += (names.empty() ? "" : "、") + n;
    report(role.kind + file + "缺少函数" + names + "，" + role.feature + "。", {});
    ::dlclose(handle);
    handle = nullptr;
    return false;
}

}  // namespace

bool BusEntryPoints::busBound() const {
#define TORLAX_ENTRY_SET(name) &&name != nullptr
    return true TORLAX_BUS_ENTRY_POINTS(TORLAX_ENTRY_SET);
}

bool BusEntryPoints::panelBound() const { return true TORLAX_PANEL_ENTRY_POINTS(TORLAX_ENTRY_SET); }
#undef TORLAX_ENTRY_SET

void BusEntryPoints::clearBus() {
#define TORLAX_ENTRY_CLEAR(name) name = nullptr;
    TORLAX_BUS_ENTRY_POINTS(TORLAX_ENTRY_CLEAR)
}

void BusEntryPoints::clearPanel() { TORLAX_PANEL_ENTRY_POINTS(TORLAX_ENTRY_CLEAR) }
#undef TORLAX_ENTRY_CLEAR

BusBinding::BusBinding(LibraryFiles files) : files_(std::move(files)) {
#define TORLAX_ENTRY_LOOKUP(name) lookUp(handle, #name, entry_.name, missing);
    if (void* handle = load(files_.bus, kBusRole)) {
        std::vector<std::string> missing;
        TORLAX_BUS_ENTRY_POINTS(TORLAX_ENTRY_LOOKUP)
        if (complete(handle, files_.bus, kBusRole, missing)) busLibrary_ = handle;
        else entry_.clearBus();
    }
    if (void* handle = load(files_.panel, kPanelRole)) {
        std::vector<std::string> missing;
        TORLAX_PANEL_ENTRY_POINTS(TORLAX_ENTRY_LOOKUP)
        if (complete(handle, files_.panel, kPanelRole, missing)) panelLibrary_ = handle;
        else entry_.clearPanel();
    }
#undef TORLAX_ENTRY_LOOKUP

    // Once per process, before any port opens: a second start would disarm
    // the ports already open.
    if (entry_.busBound() && !gReaderStarted.exchange(true)) entry_.StartThread();

    auto& p = published();
    std::lock_guard lock(p.mutex);
    p.entry = entry_;
    p.owner = this;
}

BusBinding::~BusBinding() {
    {
        // Nobody may pick up the bus entry points once they are about to go.
        auto& p = published();
        std::lock_guard lock(p.mutex);
        if (p.owner == this) {
            p.entry.clearBus();
            p.owner = nullptr;
        }
    }
    if (busLibrary_) {
        entry_.EndThread();
        entry_.clearBus();
        ::dlclose(busLibrary_);
        busLibrary_ = nullptr;
    }
    // panelLibrary_ is deliberately not released (see the header).
}

BusEntryPoints busEntryPoints() {
    auto& p = published();
    std::lock_guard lock(p.mutex);
    return p.entry;
}

bool readerStarted() { return gReaderStarted.load(); }

}  // namespace acquisition
