// The database account every session connects with, and the name of the
// station's database.
#pragma once

#include <optional>
#include <string>

namespace store {

struct Account {
    std::string user;
    std::string password;
    friend bool operator==(const Account&, const Account&) = default;
};

// The process-wide account. Start-up installs it once (from data.kfg or the
// credential dialog) before the worker threads start; sessions read it.
// Thread-safe.
void setAccount(const Account& account);
void clearAccount();
std::optional<Account> installedAccount();

// The installed account; when none is installed yet, the one stored in
// data.kfg, which is then installed. Empty when neither exists.
std::optional<Account> currentAccount();

// The station's database, "ClemvorDatabase". The environment variable
// TORLAX_DB_NAME overrides it so that test programs sharing one server each
// get a database of their own; only letters, digits and '_' are accepted there
// (it is written into statements), anything else is ignored.
inline constexpr const char* kDatabaseName = "ClemvorDatabase";
std::string databaseName();

}  // namespace store
