/*
 * Lists, adds and deletes accounts in the user table, each call in a session of its own. Input is
 * checked before the database is touched, and an added account, or a deleted one whose level could
 * be read, gets an audit row under the current login's name. The built-in root account stays
 * outside: it is not listed, and adding or deleting it is refused.
 */
#include "user_accounts.h"

#include "password_hash.h"
#include "user_levels.h"

#include "login_state.h"

#include "store/audit.h"
#include "store/session.h"
#include "store/tables.h"

namespace users {

namespace {

const std::string kUsers = store::kUserTable;

}  // namespace

std::string userExistsText(const std::string& name) { return "用户名  " + name + "  已经存在！"; }

std::string confirmDeleteText(const std::string& name) { return "确定删除用户: " + name + " ？"; }

// A failed read and a table holding only root both give an empty list here; readManagedUserNames
// tells them apart.
std::vector<std::string> managedUserNames() {
    return readManagedUserNames().value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> readManagedUserNames() {
    store::Session session;
    if (!session.open()) return std::nullopt;
    store::Result users = session.query("select * from " + kUsers + ";");
    if (!users.ok) return std::nullopt;
    std::vector<std::string> names;
    for (const store::Row& row : users.rows) {
        const std::string& name = row.text(store::user_col::User_Name);
        if (name != kRootName) names.push_back(name);
    }
    return names;
}

std::optional<int> userLevel(const std::string& name) {
    store::Session session;
    if (!session.open()) return std::nullopt;
    // BINARY makes the comparison exact, since the server otherwise takes "Root" and "root" for
    // the same name.
    store::Result r =
        session.queryBound("select User_Right from " + kUsers + " where BINARY User_Name=?", {name});
    if (r.empty()) return std::nullopt;
    return r.first().toInt(0);
}

AddResult addUser(const NewUser& user) {
    AddResult result;
    // Converted first, so that the checks, the insert and the audit row all use the same form of
    // the name.
    result.name = storedUserName(user.name);
    // Also builds the answers for success and for a failed insert, in spite of its name.
    auto refuse = [&](AddOutcome outcome, std::string message) {
        result.outcome = outcome;
        result.message = std::move(message);
        return result;
    };
    if (result.name.empty()) return refuse(AddOutcome::EmptyName, kEmptyNameText);
    if (user.password.empty()) return refuse(AddOutcome::EmptyPassword, kEmptyPasswordText);
    if (user.password != user.confirmation) return refuse(AddOutcome::Mismatch, kPasswordMismatchText);

    if (takesRootName(result.name)) return refuse(AddOutcome::Exists, userExistsText(result.name));
    store::Session session;
    if (!session.open()) return result;
    // Without regard to case, as the server compares: "Root" is refused too.
    store::Result existing =
        session.queryBound("select id from " + kUsers + " where User_Name=?", {result.name});
    if (!existing.empty()) return refuse(AddOutcome::Exists, userExistsText(result.name));
    std::string hash = hashPassword(user.password);
    // An empty result means a free name only if the query itself succeeded, and without a hash no
    // row is inserted.
    bool added = existing.ok && !hash.empty() &&
                 session
                     .execBound("insert into " + kUsers + " (User_Name,PassWord,User_Right) values(?,?,?);",
                                {result.name, hash, user.level == kVisitorLevel ? kVisitorLevel : kUserLevel})
                     .has_value();
    // Any level other than the visitor's is stored as the user level, and the audit row names the
    // stored level, not the requested one.
    if (added)
        store::appendAudit(session, {currentUserName(), store::audit::kAddUser, "用户 " + result.name, "",
                                     levelLabel(user.level == kVisitorLevel ? kVisitorLevel : kUserLevel)});
    return added ? refuse(AddOutcome::Added, kUserAddedText) : refuse(AddOutcome::Failed, kUserAddFailedText);
}

DeleteOutcome deleteUser(const std::string& name) {
    if (name == kRootName) return DeleteOutcome::RootRefused;
    store::Session session;
    if (!session.open()) return DeleteOutcome::NoDatabase;
    std::optional<int> level;
    // Read before the delete, because the audit row needs the level and the row is gone
    // afterwards.
    store::Result r =
        session.queryBound("select User_Right from " + kUsers + " where BINARY User_Name=?", {name});
    if (!r.empty()) level = r.first().toInt(0);
    // Without BINARY a name such as "Root" would pass the exact test above and then match root's
    // row. A name that has no row still ends as Deleted, but without an audit row.
    bool ok = session.execBound("delete from " + kUsers + " where BINARY User_Name=?", {name}).has_value();
    if (ok && level)
        store::appendAudit(
            session, {currentUserName(), store::audit::kDeleteUser, "用户 " + name, levelLabel(*level), ""});
    return ok ? DeleteOutcome::Deleted : DeleteOutcome::Failed;
}

}  // namespace users
