// The desktop's message boxes: a QMessageBox on the user-interface thread,
// also when a worker thread asks (it then waits for the answer). Once the
// exit path has called closeForShutdown(), workers get no box any more: the
// box is logged and answered as dismissed, and a worker waiting for one is
// released with that answer.
#pragma once

#include "message_box.h"

#include <memory>
#include <mutex>
#include <vector>

namespace platform {

struct PendingBox;

class QtMessageBoxes final : public MessageBoxes {
public:
    QtMessageBoxes() = default;
    ~QtMessageBoxes() override { closeForShutdown(); }
    QtMessageBoxes(const QtMessageBoxes&) = delete;
    QtMessageBoxes& operator=(const QtMessageBoxes&) = delete;

    using MessageBoxes::show;
    BoxButton show(const BoxRequest& request) override;
    void closeForShutdown() override;

private:
    std::mutex mutex_;
    bool closing_ = false;
    std::vector<std::weak_ptr<PendingBox>> waiting_;
};

}  // namespace platform
