// What the credential dialog's buttons do, apart from the widgets, so that
// "TORLAX --store-credentials" runs the very same steps. Messages go through
// platform::messageBoxes().
#pragma once

#include "account.h"

#include <functional>

namespace store {

inline constexpr const char* kConnectionErrorCaption = "数据库连接错误";

enum class StoreOutcome {
    Stored,    // the account works and data.kfg holds it
    NotSaved,  // the account works, but data.kfg could not be written
    Rejected,  // the server refused the account; no data.kfg is left
};

// The dialog's OK: writes data.kfg, tests the account, and when it works
// creates the station's database (each failure there has its message, the
// account still counts as stored) and installs it as the process's account.
// A refused account deletes data.kfg again; `beforeRejectionNotice` runs just
// before its message (the dialog selects the password there).
StoreOutcome storeCredentials(const Account& account, const std::function<void()>& beforeRejectionNotice = {});

enum class DropOutcome {
    Cancelled,       // the warning was not confirmed
    MissingAccount,  // name or password empty; nothing was connected
    Dropped,
    DropFailed,
    Rejected,  // the server refused the account
};

// The dialog's drop-database action, with its warning and messages. data.kfg
// is not touched.
DropOutcome dropStationDatabase(const Account& account, const std::function<void()>& beforeRejectionNotice = {});

}  // namespace store
