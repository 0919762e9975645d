// What the line, device and group operations work on: the line table and
// the shared state of the station core, the direct bus calls of the line
// dialogs (each under both bus locks, so no acquisition handler runs at the
// same time), a way to post to the acquisition thread, and the operator's
// name for the audit trail. Apart from any widget: the dialogs and the tests
// call the same operations.
#pragma once

#include "acquisition/bus.h"
#include "acquisition/bus_lock.h"
#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include "platform/message_box.h"
#include "platform/message_queue.h"

#include <functional>
#include <string>

namespace admin {

// Caption of the messages shown "with the application's name".
inline constexpr const char* kApplicationCaption = "TORLAX";

// The direct calls. Without a bus (the library not loaded, the core not
// started) every call fails as a silent host would.
class DirectBus {
public:
    DirectBus() = default;
    DirectBus(acquisition::BusLocks& locks, acquisition::Bus* bus) : locks_(&locks), bus_(bus) {}

    int openCom(int port) {
        return run([&](acquisition::Bus& b) { return b.openCom(port); });
    }
    int closeCom(int port) {
        return run([&](acquisition::Bus& b) { return b.closeCom(port); });
    }
    int getClock(int port, int addr, char* out) {
        return run([&](acquisition::Bus& b) { return b.getClock(port, addr, out); });
    }
    int setHostAddr(int port, int addr, int newAddress) {
        return run([&](acquisition::Bus& b) { return b.setHostAddr(port, addr, newAddress); });
    }
    int setRecording(int port, int addr, int number, int on) {
        return run([&](acquisition::Bus& b) { return b.setRecording(port, addr, number, on); });
    }
    int getRecording(int port, int addr, int number, int* out) {
        return run([&](acquisition::Bus& b) { return b.getRecording(port, addr, number, out); });
    }

private:
    template <class F>
    int run(F&& f) {
        if (!locks_ || !bus_ || !bus_->available()) return 0;
        return locks_->runExclusive([&] { return f(*bus_); });
    }

    acquisition::BusLocks* locks_ = nullptr;
    acquisition::Bus* bus_ = nullptr;
};

struct AdminContext {
    acquisition::LineTable& table;
    acquisition::AcquisitionState& state;
    DirectBus bus;
    std::function<bool(platform::Message)> post;  // to the acquisition thread
    std::string user;                             // for the audit rows
};

// A message an operation asks the dialog to show.
struct Notice {
    std::string text;
    std::string caption = platform::kNoticeCaption;
    platform::BoxIcon icon = platform::BoxIcon::Information;

    bool empty() const { return text.empty(); }
};

inline void showNotice(const Notice& n) {
    if (!n.empty()) platform::messageBoxes().show(n.text, n.caption, n.icon);
}

}  // namespace admin
