/*
 * Reads an account from a stream, passes it to storeCredentials and translates the outcome into an
 * exit code, with a line on err for each failure. The database check is set to Require, so an
 * account that connects but cannot use the database is not stored.
 */
#include "credentials_command.h"

#include "credential_file.h"
#include "credentials.h"

#include <istream>
#include <ostream>
#include <string>

namespace store {

namespace {

// std::getline removes the LF but leaves the CR of input with CR LF line ends. A CR left in either
// field would make storableAccount() refuse the account.
void dropLineEnd(std::string& line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
}

}  // namespace

int runStoreCredentialsCommand(std::istream& in, std::ostream& err) {
    Account account;
    // Fails when the input holds nothing at all. An empty first line is read successfully and goes
    // on as an empty account name.
    if (!std::getline(in, account.user)) {
        err << "--store-credentials: expected the account name and the password on two lines of standard input\n";
        return kExitNotStored;
    }
    dropLineEnd(account.user);
    // A missing second line is an empty password.
    if (std::getline(in, account.password)) dropLineEnd(account.password);

    std::string reason;
    switch (storeCredentials(account, {}, DatabaseCheck::Require, &reason)) {
    case StoreOutcome::Stored: return kExitStored;
    case StoreOutcome::NotSaved:
        err << "--store-credentials: the account works, but " << credentialFilePath() << " could not be written\n";
        return kExitNotStored;
    case StoreOutcome::Rejected:
        err << "--store-credentials: the database server refused the account: " << reason << "\n";
        return kExitRejected;
    case StoreOutcome::Unreachable:
        err << "--store-credentials: the database server cannot be reached: " << reason << "\n";
        return kExitRejected;
    case StoreOutcome::DatabaseUnusable:
        err << "--store-credentials: the account cannot create or use the database " << databaseName() << ": "
            << reason << "\n";
        return kExitRejected;
    }
    return kExitNotStored;
}

}  // namespace store
