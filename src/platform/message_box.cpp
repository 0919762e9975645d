/*
 * Answers message boxes without a screen and holds the pointer to the implementation in use.
 * Callers go through messageBoxes(), which falls back to a headless object while none is
 * installed. The headless form logs and answers at once; the scripted form records each request
 * and takes its answer from queues guarded by one mutex.
 */
#include "message_box.h"

#include "log.h"

#include <atomic>

namespace platform {

BoxButton defaultAnswer(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::YesNo:
        case BoxButtons::YesNoCancel: return BoxButton::Yes;
        case BoxButtons::RetryCancel: return BoxButton::Retry;
        case BoxButtons::Ok:
        case BoxButtons::OkCancel: break;
    }
    return BoxButton::Ok;
}

BoxButton dismissedAnswer(BoxButtons buttons) {
    switch (buttons) {
        case BoxButtons::Ok: return BoxButton::Ok;
        case BoxButtons::YesNo: return BoxButton::No;
        case BoxButtons::OkCancel:
        case BoxButtons::YesNoCancel:
        case BoxButtons::RetryCancel: break;
    }
    return BoxButton::Cancel;
}

BoxButton HeadlessMessageBoxes::show(const BoxRequest& request) {
    logLine("[" + request.caption + "] " + request.text);
    // Nobody can tick the box, so the caller's variable gets a definite value whatever it held
    // before.
    if (request.checked) *request.checked = false;
    return defaultAnswer(request.buttons);
}

BoxButton ScriptedMessageBoxes::show(const BoxRequest& request) {
    std::lock_guard lock(mutex_);
    // The record copies the checked pointer, not the bool behind it, so that pointer is good only
    // while the caller's variable lives.
    shown_.push_back(request);
    // Only a box that has both a text for its check box and a place for the state uses up a tick;
    // other boxes leave the queue alone.
    if (request.checked && !request.checkBox.empty()) {
        *request.checked = !ticks_.empty() && ticks_.front();
        if (!ticks_.empty()) ticks_.pop_front();
    }
    // With the script {No}, a first YesNo box gets No and a second gets Yes. A scripted answer is
    // returned without comparing it with the buttons offered.
    if (answers_.empty()) return defaultAnswer(request.buttons);
    BoxButton answer = answers_.front();
    answers_.pop_front();
    return answer;
}

void ScriptedMessageBoxes::script(std::vector<BoxButton> answers) {
    std::lock_guard lock(mutex_);
    // Replaces what is left of an earlier script; it does not add to it.
    answers_.assign(answers.begin(), answers.end());
}

void ScriptedMessageBoxes::scriptChecks(std::vector<bool> ticks) {
    std::lock_guard lock(mutex_);
    ticks_.assign(ticks.begin(), ticks.end());
}

std::vector<BoxRequest> ScriptedMessageBoxes::shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
}

std::vector<std::string> ScriptedMessageBoxes::texts() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& box : shown_) out.push_back(box.text);
    return out;
}

void ScriptedMessageBoxes::clear() {
    std::lock_guard lock(mutex_);
    shown_.clear();
    answers_.clear();
    ticks_.clear();
}

namespace {
HeadlessMessageBoxes& headlessDefault() {
    // Built on first use, so it is there even for a call made during static initialisation.
    static HeadlessMessageBoxes boxes;
    return boxes;
}
std::atomic<MessageBoxes*> current{nullptr};
}  // namespace

MessageBoxes& messageBoxes() {
    // Pairs with the release store in setMessageBoxes: a thread that sees the new pointer also
    // sees the object fully built.
    MessageBoxes* boxes = current.load(std::memory_order_acquire);
    return boxes ? *boxes : headlessDefault();
}

// The pointer is not owned. The object must stay alive while installed, and until calls already
// using it have returned.
void setMessageBoxes(MessageBoxes* boxes) { current.store(boxes, std::memory_order_release); }

}  // namespace platform
