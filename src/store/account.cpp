/*
 * Holds the process's one database account behind a mutex and settles the database name. Callers
 * receive copies, so a later change does not touch an account already handed out.
 */
#include "account.h"

#include "credential_file.h"

#include <cstdlib>
#include <mutex>

namespace store {

namespace {

std::mutex& accountMutex() {
    static std::mutex m;
    return m;
}

std::optional<Account>& accountSlot() {
    static std::optional<Account> account;
    return account;
}

bool plainIdentifier(const char* s) {
    std::size_t n = 0;
    for (; s[n]; ++n) {
        char c = s[n];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // Index 64 is the 65th character, so names of 1 to 64 characters pass.
        if (!ok || n >= 64) return false;
    }
    return n > 0;
}

}  // namespace

void setAccount(const Account& account) {
    std::lock_guard lock(accountMutex());
    accountSlot() = account;
}

void clearAccount() {
    std::lock_guard lock(accountMutex());
    accountSlot().reset();
}

std::optional<Account> installedAccount() {
    std::lock_guard lock(accountMutex());
    return accountSlot();
}

std::optional<Account> currentAccount() {
    std::lock_guard lock(accountMutex());
    // The lock is held while the file is read, so concurrent callers wait for one result. A failed
    // read leaves the slot empty and the next call tries again.
    if (!accountSlot()) accountSlot() = readCredentialFile();
    return accountSlot();
}

std::string databaseName() {
    const char* name = std::getenv("TORLAX_DB_NAME");
    if (name && plainIdentifier(name)) return name;
    return kDatabaseName;
}

}  // namespace store
