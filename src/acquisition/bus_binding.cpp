#include "bus_binding.h"

#include "platform/log.h"
#include "platform/message_box.h"

#include <dlfcn.h>
#include <link.h>
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace acquisition {

namespace {

std::atomic<int> gReadersRunning{0};

struct Published {
    std::mutex mutex;
    BusEntryPoints entry;
    const SharedBus* owner = nullptr;
};

Published& published() {
    static Published p;
    return p;
}

// What each library is for, in the operator's words.
struct LibraryRole {
    const char* kind;     // the library
    const char* feature;  // what cannot run without it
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
#define TORLAX_ENTRY_SET(name) &&(name) != nullptr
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

// One loading of a bus library with its reader. It lives as long as the
// longest of its BusBinding shares.
class SharedBus {
public:
    explicit SharedBus(const std::string& file) {
        if (void* handle = load(file, kBusRole)) {
            std::vector<std::string> missing;
#define TORLAX_ENTRY_LOOKUP(name) lookUp(handle, #name, entry_.name, missing);
            TORLAX_BUS_ENTRY_POINTS(TORLAX_ENTRY_LOOKUP)
#undef TORLAX_ENTRY_LOOKUP
            if (complete(handle, file, kBusRole, missing))
                library_ = handle;
            else
                entry_.clearBus();
        }
        // Before any port opens: starting the reader disarms the open ports.
        if (library_) {
            entry_.StartThread();
            ++gReadersRunning;
        }
    }
    ~SharedBus() {
        {
            // Nobody may pick up the bus entry points once they are about to go.
            auto& p = published();
            std::lock_guard lock(p.mutex);
            if (p.owner == this) {
                p.entry.clearBus();
                p.owner = nullptr;
            }
        }
        if (library_) {
            entry_.EndThread();
            --gReadersRunning;
            ::dlclose(library_);
        }
    }
    SharedBus(const SharedBus&) = delete;
    SharedBus& operator=(const SharedBus&) = delete;

    // Only the bus members are set.
    const BusEntryPoints& entryPoints() const { return entry_; }

private:
    void* library_ = nullptr;
    BusEntryPoints entry_;
};

namespace {

// The live bus loadings by file name, and the panel libraries bound so far
// (never released). Taking and giving back shares is serialised, so a
// loading never starts while another of the same file is still ending its
// reader.
struct Registry {
    std::mutex mutex;
    std::map<std::string, std::weak_ptr<SharedBus>> buses;
    std::map<std::string, BusEntryPoints> panels;
};

Registry& registry() {
    static Registry r;
    return r;
}

// The panel members of `entry` from the panel library `file`; a library that
// cannot be bound is tried (and reported) again by the next binding.
void bindPanel(Registry& r, const std::string& file, BusEntryPoints& entry) {
    auto known = r.panels.find(file);
    if (known == r.panels.end()) {
        void* handle = load(file, kPanelRole);
        if (!handle) return;
        BusEntryPoints panel;
        std::vector<std::string> missing;
#define TORLAX_ENTRY_LOOKUP(name) lookUp(handle, #name, panel.name, missing);
        TORLAX_PANEL_ENTRY_POINTS(TORLAX_ENTRY_LOOKUP)
#undef TORLAX_ENTRY_LOOKUP
        if (!complete(handle, file, kPanelRole, missing)) return;
        known = r.panels.emplace(file, panel).first;
    }
#define TORLAX_ENTRY_COPY(name) entry.name = known->second.name;
    TORLAX_PANEL_ENTRY_POINTS(TORLAX_ENTRY_COPY)
#undef TORLAX_ENTRY_COPY
}

}  // namespace

BusBinding::BusBinding(LibraryFiles files) : files_(std::move(files)) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::weak_ptr<SharedBus>& slot = r.buses[files_.bus];
    shared_ = slot.lock();
    if (!shared_) {
        shared_ = std::make_shared<SharedBus>(files_.bus);
        slot = shared_;
    }
    entry_ = shared_->entryPoints();
    bindPanel(r, files_.panel, entry_);

    auto& p = published();
    std::lock_guard publishedLock(p.mutex);
    p.entry = entry_;
    p.owner = shared_.get();
}

BusBinding::~BusBinding() {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    entry_ = {};
    shared_.reset();  // the last share ends the reader here
}

BusEntryPoints busEntryPoints() {
    auto& p = published();
    std::lock_guard lock(p.mutex);
    return p.entry;
}

bool readerRunning() { return gReadersRunning.load() > 0; }

}  // namespace acquisition
