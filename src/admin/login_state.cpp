/*
 * Keeps the process-wide login in one mutex-guarded slot. Readers get copies, so a later login
 * cannot change a state they already hold.
 */
#include "login_state.h"

#include <mutex>

namespace users {

namespace {

struct Slot {
    std::mutex mutex;
    std::optional<LoginState> state;
    bool once = false;
};

// Constructed on first use, so it is ready even for calls made during static initialisation. The
// mutex is not recursive: code holding it must not call another function here.
Slot& slot() {
    static Slot s;
    return s;
}

}  // namespace

std::string currentUserName() {
    std::optional<LoginState> login = currentLogin();
    return login ? login->name : std::string();
}

std::optional<LoginState> currentLogin() {
    std::lock_guard lock(slot().mutex);
    return slot().state;
}

void setCurrentLogin(const LoginState& state) {
    std::lock_guard lock(slot().mutex);
    slot().state = state;
    slot().once = true;
}

void clearCurrentLogin() {
    std::lock_guard lock(slot().mutex);
    slot().state.reset();
    slot().once = false;
}

bool loggedInOnce() {
    std::lock_guard lock(slot().mutex);
    return slot().once;
}

bool hasRight(Right right) {
    std::lock_guard lock(slot().mutex);
    return slot().state && slot().state->rights.has(right);
}

}  // namespace users
