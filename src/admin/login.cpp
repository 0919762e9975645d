/*
 * Builds the list of names for the login and checks, records and sets the current login. The three
 * list functions share readNames, which also runs the creation statements for the database and
 * user table; two of them go on to create root when the table is empty, the third only reports it.
 * checkLogin fills a LoginState without making it current, and logIn does that after writing the
 * audit rows.
 */
#include "login.h"

#include "password_hash.h"
#include "user_levels.h"

#include "platform/gbk.h"
#include "platform/log.h"
#include "store/audit.h"
#include "store/schema.h"
#include "store/session.h"
#include "store/tables.h"

#include <algorithm>

namespace users {

namespace {

std::string userTable() { return store::kUserTable; }

// Used for ordering only. Lowering A to Z makes "Bob" and "bob" share one key.
std::string listKey(const std::string& name) {
    std::string key = platform::toGbk(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return key;
}

bool createRoot(store::Session& session, const std::optional<InitialRootPassword>& initial) {
    if (!initial || initial->password.empty()) return false;
    std::string hash = hashPassword(initial->password);
    // An empty hash means hashing failed; stopping here keeps an account without a usable hash out
    // of the table.
    if (hash.empty()) {
        platform::logLine("cannot hash the initial root password: no random source");
        return false;
    }
    if (!store::schema::insertRootUser(session, hash)) {
        platform::logLine("cannot create the root account: " + session.lastError());
        return false;
    }
    platform::logLine("created the root account");
    // Runs only after the account exists, so after a failure the configured password is still
    // there for the next start.
    retireRootPasswordSource(*initial);
    return true;
}

// The opening's statements up to the names. False without a session; `empty`
// when the user table has no row.
bool readNames(store::Session& session, LoginList& list, bool& empty) {
    std::optional<store::Account> account = store::currentAccount();
    if (!account || !session.connect(*account)) return false;
    list.connected = true;
    // The order matters: the database must exist before it can be selected, and be selected before
    // the user table is created and read.
    session.exec(store::schema::createDatabaseStatement());
    session.exec(store::useDatabaseStatement());
    session.exec(store::schema::createUserTable());
    store::Result users = session.query("select * from " + userTable() + ";");
    // A failed query does not count as empty; otherwise a read error would lead to creating root
    // in a table that may have users.
    empty = users.ok && users.empty();
    for (const store::Row& row : users.rows) list.names.push_back(row.text(store::user_col::User_Name));
    return true;
}

// Sets exactly one of rootCreated and rootMissing, so the caller can tell what became of the
// attempt.
void addRoot(store::Session& session, LoginList& list, const std::optional<InitialRootPassword>& initial) {
    if (createRoot(session, initial)) {
        list.rootCreated = true;
        list.names.push_back(kRootName);
    } else {
        list.rootMissing = true;
    }
}

}  // namespace

LoginList prepareLoginList(const RootPasswordSource& initialRootPassword) {
    LoginList list;
    store::Session session;
    bool empty = false;
    if (!readNames(session, list, empty)) return list;
    // The source is called only when the table is empty, so later starts do not read the setting.
    // Without a source the attempt ends in rootMissing.
    if (empty) addRoot(session, list, initialRootPassword ? initialRootPassword() : std::nullopt);
    sortForList(list.names);
    return list;
}

LoginList readLoginList() {
    LoginList list;
    store::Session session;
    bool empty = false;
    if (!readNames(session, list, empty)) return list;
    // Creates nothing; the caller learns that root is needed and can come back through
    // createRootAccount.
    list.rootNeeded = empty;
    sortForList(list.names);
    return list;
}

LoginList createRootAccount(const std::optional<InitialRootPassword>& initial) {
    LoginList list;
    store::Session session;
    bool empty = false;
    if (!readNames(session, list, empty)) return list;
    // Another station may have created it since the table was read empty.
    if (empty) addRoot(session, list, initial);
    sortForList(list.names);
    return list;
}

void sortForList(std::vector<std::string>& names) {
    // std::string compares bytes as unsigned values, like the GBK order.
    std::vector<std::pair<std::string, std::string>> keyed;
    keyed.reserve(names.size());
    // std::move is only a cast here: the name is moved inside emplace_back, after listKey has read
    // it.
    for (std::string& n : names) keyed.emplace_back(listKey(n), std::move(n));
    // Pairs compare by key and then by name, so "Bob" comes before "bob" in a fixed order although
    // their keys are equal.
    std::sort(keyed.begin(), keyed.end());
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = std::move(keyed[i].second);
}

LoginAttempt checkLogin(const std::string& name, std::string_view password, std::string_view origin) {
    LoginAttempt attempt;
    store::Session session;
    if (!session.open()) return attempt;
    // With the session open, failure now means a wrong password. An unknown name ends with this
    // outcome too, so the two cannot be told apart.
    attempt.outcome = LoginOutcome::WrongPassword;
    // The server compares names without regard to case; the login must not.
    store::Result rows = session.queryBound("select * from " + userTable() + " where User_Name=?", {name});
    namespace c = store::user_col;
    for (const store::Row& row : rows.rows) {
        // A login as "ROOT" may fetch the row of "root"; this exact comparison turns it down.
        if (row.text(c::User_Name) != name) continue;
        const std::string& hash = row.text(c::PassWord);
        if (!verifyPassword(password, hash)) continue;
        attempt.state.name = name;
        attempt.state.level = row.toInt(c::User_Right);
        attempt.state.rowId = row.toInt(c::id);
        attempt.state.passwordHash = hash;
        attempt.state.rights = loadRights(session, name, attempt.state.level);
        attempt.outcome = LoginOutcome::LoggedIn;
        break;
    }
    // An inspector asks who tried to log in as well as who did (logIn).
    if (attempt.outcome == LoginOutcome::WrongPassword)
        store::appendAudit(session,
                           {name, store::audit::kLoginFailed, std::string(origin) + "用户 " + name, "", ""});
    return attempt;
}

void logIn(const LoginState& state) {
    // The audit rows come first because currentLogin still has to name the previous user, whose
    // logout is recorded before the new login.
    logInRows(currentLogin(), state);
    setCurrentLogin(state);
}

// Writes rows only and leaves the current login alone. Without a previous login there is just the
// login row.
void logInRows(const std::optional<LoginState>& previous, const LoginState& state) {
    if (previous) logOutRow(previous->name);
    store::appendAudit({state.name, store::audit::kLogin, "用户 " + state.name, "", ""});
}

void logOutRow(const std::string& name) {
    store::appendAudit({name, store::audit::kLogout, "用户 " + name, "", ""});
}

void logOut() {
    // With nobody logged in no row is written.
    if (std::optional<LoginState> current = currentLogin()) logOutRow(current->name);
}

}  // namespace users
