#include "credentials_command.h"

#include "credential_file.h"
#include "credentials.h"

#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <iostream>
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

// Echo of the terminal on standard input switched off while the password
// is typed, and back on however the read ends (also on Ctrl-C).
struct termios savedTerminal;
volatile std::sig_atomic_t echoOff = 0;

void restoreEcho() {
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    echoOff = 0;
}

extern "C" void restoreEchoAndDie(int sig) {
    restoreEcho();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// The prompt comes once the echo is off, so nothing typed after it shows.
bool readWithoutEcho(std::istream& in, std::string& line, std::ostream& prompt) {
    if (::tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
        prompt << "Password: " << std::flush;
        return static_cast<bool>(std::getline(in, line));
    }
    struct termios quiet = savedTerminal;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;  // the Enter still moves to the next line
    auto oldInt = std::signal(SIGINT, restoreEchoAndDie);
    auto oldTerm = std::signal(SIGTERM, restoreEchoAndDie);
    auto oldHup = std::signal(SIGHUP, restoreEchoAndDie);
    echoOff = ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0;
    prompt << "Password: " << std::flush;
    const bool ok = static_cast<bool>(std::getline(in, line));
    restoreEcho();
    std::signal(SIGINT, oldInt);
    std::signal(SIGTERM, oldTerm);
    std::signal(SIGHUP, oldHup);
    return ok;
}

}  // namespace

int runStoreCredentialsCommand(std::istream& in, std::ostream& err) {
    Account account;
    // Typed by a person: ask for each line, and never show the password.
    const bool terminal = &in == &std::cin && ::isatty(STDIN_FILENO) == 1;
    if (terminal) err << "Database account: " << std::flush;
    if (!std::getline(in, account.user)) {
        err << (terminal ? "\n" : "")
            << "--store-credentials: no input: expected the account name and the password on two lines of "
               "standard input\n";
        return kExitNotStored;
    }
    dropLineEnd(account.user);
    const bool second = terminal ? readWithoutEcho(in, account.password, err)
                                 : static_cast<bool>(std::getline(in, account.password));
    // One line alone is an input cut short, not an empty password: an empty
    // one is an empty second line.
    if (!second) {
        err << (terminal ? "\n" : "")
            << "--store-credentials: no input: the password line is missing (two lines: the account name, "
               "then "
               "the password)\n";
        return kExitNotStored;
    }
    dropLineEnd(account.password);

    std::string reason;
    switch (storeCredentials(account, {}, DatabaseCheck::Require, &reason)) {
        case StoreOutcome::Stored: return kExitStored;
        case StoreOutcome::NotSaved:
            err << "--store-credentials: the account works, but " << credentialFilePath()
                << " could not be written\n";
            return kExitNotStored;
        case StoreOutcome::Rejected:
            err << "--store-credentials: the database server refused the account: " << reason << "\n";
            return kExitRejected;
        case StoreOutcome::Unreachable:
            err << "--store-credentials: the database server cannot be reached: " << reason << "\n";
            return kExitRejected;
        case StoreOutcome::DatabaseUnusable:
            err << "--store-credentials: the account cannot create or use the database " << databaseName()
                << ": " << reason << "\n";
            return kExitRejected;
    }
    return kExitNotStored;
}

}  // namespace store
