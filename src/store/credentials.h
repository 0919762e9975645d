// What the credential dialog's buttons do, apart from the widgets, so that
// "TORLAX --store-credentials" runs the very same steps. Messages go through
// platform::messageBoxes().
#pragma once

#include "account.h"

#include <functional>
#include <string>

namespace store {

inline constexpr const char* kConnectionErrorCaption = "数据库连接错误";

// Shown when the server cannot be reached, followed by its error text.
inline constexpr const char* kServerUnreachableText = "无法连接数据库服务器，请确认数据库服务已启动后重试：";

enum class StoreOutcome {
    Stored,            // the account works and data.kfg holds it
    NotSaved,          // the account works, but data.kfg could not be written
    Rejected,          // the server refused the account
    Unreachable,       // the server could not be reached; the account is untested
    DatabaseUnusable,  // (DatabaseCheck::Require) the account cannot create or use the database
};

// Whether an account that connects but cannot create or use the station's
// database is stored anyway (the dialog, after its message) or refused (the
// command line, which must not leave an account behind that cannot work).
enum class DatabaseCheck { Advise, Require };

// The dialog's OK: tests the account, creates the station's database (each
// failure there has its message), and only then writes data.kfg, replacing a
// previous one, and installs the account as the process's. On any failure a
// previous data.kfg stays as it was. `beforeRejectionNotice` runs just before
// the message of a failed connection (the dialog selects the password
// there); `reason`, when given, receives the server's error text.
StoreOutcome storeCredentials(const Account& account, const std::function<void()>& beforeRejectionNotice = {},
                              DatabaseCheck check = DatabaseCheck::Advise, std::string* reason = nullptr);

enum class DropOutcome {
    Cancelled,       // the warning was not confirmed
    MissingAccount,  // name or password empty; nothing was connected
    Dropped,
    DropFailed,
    Rejected,  // the server refused the account
};

// The dialog's drop-database action, with its warning and messages. data.kfg
// is not touched.
DropOutcome dropStationDatabase(const Account& account,
                                const std::function<void()>& beforeRejectionNotice = {});

}  // namespace store
