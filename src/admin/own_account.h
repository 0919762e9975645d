// The own-account dialog's OK apart from its widgets: which checks apply,
// which message answers, what is stored, and the login state afterwards.
#pragma once

#include <string>

namespace users {

inline constexpr const char* kOwnAccountCaption = "用户名设置";

struct OwnAccountForm {
    std::string name;         // N
    std::string oldPassword;  // O
    std::string newPassword;  // P
    std::string repetition;   // R
};

// The dialog's fields, for the focus after a refusal.
enum class OwnAccountField { None, Name, OldPassword, NewPassword, Repetition };

struct OwnAccountResult {
    enum class Kind {
        Refused,     // a check failed: show the message, focus the field, stay
        Unchanged,   // nothing to change: close
        Changed,     // stored; the login state follows: show, close
        Failed,      // the update failed: show, stay
        NoDatabase,  // close without a change
    };
    Kind kind = Kind::NoDatabase;
    std::string text;
    std::string caption;
    OwnAccountField focus = OwnAccountField::None;
};

// Applies the form to the logged-in user's row (by its id) and, on success,
// to the login state. Nobody logged in counts as no database.
OwnAccountResult changeOwnAccount(const OwnAccountForm& form);

}  // namespace users
