// The desktop's message boxes: a QMessageBox on the user-interface thread,
// also when a worker thread asks (it then waits for the answer).
#pragma once

#include "message_box.h"

namespace platform {

class QtMessageBoxes final : public MessageBoxes {
public:
    using MessageBoxes::show;
    BoxButton show(const BoxRequest& request) override;
};

}  // namespace platform
