/*
 * Creates, appends to and reads the audit table. The appends end in one bound insert in
 * appendAuditInTransaction: the overload that takes a session runs the create statement first, and
 * the one without opens a session and hands it on. Reading runs the create statement too, then
 * selects by the same local-time text the insert writes.
 */
#include "audit.h"

#include "sql_text.h"

#include "platform/clock.h"

#include <pwd.h>
#include <unistd.h>

namespace store {

namespace {

// These repeat the VARCHAR widths in createAuditTableStatement, so a width changed in one place
// needs the same change in the other.
constexpr std::size_t kUserChars = 16, kActionChars = 40, kObjectChars = 120, kValueChars = 255;

}  // namespace

std::string createAuditTableStatement() {
    return std::string("Create Table if not exists ") + kAuditTable +
           " (id int auto_increment primary key, AuditTime datetime not null, UserName VARCHAR(16), "
           "Action VARCHAR(40), Object VARCHAR(120), OldValue VARCHAR(255), NewValue VARCHAR(255), "
           "index (AuditTime))";
}

std::string commandLineUser() {
    const uid_t uid = ::getuid();
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system names no limit, hence the fixed size. The strings of the
    // entry point into this buffer, so the name is copied out before it goes.
    std::string buffer(size > 0 ? static_cast<std::size_t>(size) : 16384, '\0');
    passwd entry{};
    passwd* found = nullptr;
    // An account without an entry gives return value 0 with found still null, so both are tested;
    // uid 1001 then yields "os:1001".
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return std::string("os:") + found->pw_name;
    return "os:" + std::to_string(uid);  // an account without a name
}

bool appendAudit(Session& session, const AuditEntry& e) {
    return session.exec(createAuditTableStatement()) && appendAuditInTransaction(session, e);
}

bool appendAuditInTransaction(Session& session, const AuditEntry& e) {
    const std::string now = formatDateTime(e.at ? platform::toLocalTime(e.at) : platform::clock().localNow());
    return session
        .execBound(std::string("insert into ") + kAuditTable +
                       " (AuditTime,UserName,Action,Object,OldValue,NewValue) values (?,?,?,?,?,?)",
                   {now, truncateChars(e.user, kUserChars), truncateChars(e.action, kActionChars),
                    truncateChars(e.object, kObjectChars), truncateChars(e.oldValue, kValueChars),
                    truncateChars(e.newValue, kValueChars)})
        .has_value();
}

bool appendAudit(const AuditEntry& entry) {
    Session session;
    return session.open() && appendAudit(session, entry);
}

AuditRows readAudit(Session& session, std::time_t from, std::time_t to) {
    AuditRows out;
    // The result is not tested here: if the table is still missing, the select fails as well and
    // ok reports it.
    session.exec(createAuditTableStatement());
    const std::string sql = std::string("select * from ") + kAuditTable + " where AuditTime >= '" +
                            formatDateTime(platform::toLocalTime(from)) + "' and AuditTime <= '" +
                            formatDateTime(platform::toLocalTime(to)) + "' order by AuditTime, id;";
    Result r = session.query(sql);
    out.ok = r.ok;
    // Columns are picked by position from "select *", so the order in the create statement must
    // stay that of audit_col. The time goes into AuditRow::time; entry.at stays 0.
    for (const Row& row : r.rows) {
        namespace c = audit_col;
        out.rows.push_back({row.text(c::AuditTime),
                            {row.text(c::UserName), row.text(c::Action), row.text(c::Object),
                             row.text(c::OldValue), row.text(c::NewValue)}});
    }
    return out;
}

}  // namespace store
