/*
 * Carries the audit export from its arguments to the finished file, stopping at the first failure
 * with a message and an exit code. Arguments, account and output path are checked before the
 * database is contacted. The rows are then read, turned into CSV text, converted to GBK and
 * written in one go. The row that records the export is appended last, so it is absent from the
 * file it describes and exists only for a file that was written.
 */
#include "audit_export.h"

#include "account.h"
#include "credential_file.h"
#include "sql_text.h"

#include "platform/clock.h"
#include "platform/gbk.h"
#include "platform/output_file.h"

#include <cstdio>
#include <filesystem>
#include <optional>

namespace store {

namespace {

struct Span {
    std::time_t from = 0, to = 0;
    std::string out;
};

// fromLocalTime's -1 is taken as failure, so the one real second with that value, just before the
// epoch, is refused too.
std::optional<std::time_t> timeArgument(const std::string& text) {
    std::optional<platform::LocalTime> t = scanDateTime(text);
    if (!t) return std::nullopt;
    std::time_t v = platform::fromLocalTime(*t);
    if (v == static_cast<std::time_t>(-1)) return std::nullopt;
    return v;
}

// Takes the arguments in pairs, option then value, whatever the value looks like: in "--from
// --to", "--to" is the value of --from and is refused as a time. A repeated option keeps its last
// value.
std::optional<Span> parseArguments(const std::vector<std::string>& args, std::ostream& err) {
    Span span;
    // Separate flags, because 0 is a valid time and cannot stand for a missing option.
    bool from = false, to = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Comes before the name is looked at, so an unknown option in last place is reported as
        // lacking its value.
        if (i + 1 >= args.size()) {
            err << "--export audit: " << a << " without its value\n";
            return std::nullopt;
        }
        const std::string& v = args[++i];
        if (a == "--from" || a == "--to") {
            std::optional<std::time_t> t = timeArgument(v);
            if (!t) {
                err << "--export audit: " << a << " wants \"YYYY-MM-DD HH:MM:SS\", not \"" << v << "\"\n";
                return std::nullopt;
            }
            (a == "--from" ? span.from : span.to) = *t;
            (a == "--from" ? from : to) = true;
        } else if (a == "--out") {
            span.out = v;
        } else {
            err << "--export audit: unknown option " << a << "\n";
            return std::nullopt;
        }
    }
    if (!from || !to || span.out.empty()) {
        err << "--export audit: needs --from T --to T --out FILE\n";
        return std::nullopt;
    }
    // Equal times pass: both ends are included, so they select a single second.
    if (span.to < span.from) {
        err << "--export audit: --to lies before --from\n";
        return std::nullopt;
    }
    return span;
}

}  // namespace

// The text a"b becomes "a""b" with the outer quotes added; an empty text stays empty and unquoted.
std::string csvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string auditCsv(const std::vector<AuditRow>& rows) {
    std::string out = std::string(kAuditCsvHeader) + "\r\n";
    for (const AuditRow& r : rows) {
        const AuditEntry& e = r.entry;
        out += csvField(r.time) + "," + csvField(e.user) + "," + csvField(e.action) + "," +
               csvField(e.object) + "," + csvField(e.oldValue) + "," + csvField(e.newValue) + "\r\n";
    }
    return out;
}

int runAuditExportCommand(const std::vector<std::string>& args, std::ostream& err) {
    std::optional<Span> span = parseArguments(args, err);
    if (!span) return kExportBadArguments;
    std::optional<Account> account = readCredentialFile();
    if (!account) {
        err << "--export audit: no database account: " << credentialFileProblem() << "\n";
        return kExportBadArguments;
    }
    // A WriteError that tests true is a failure. Testing the path here ends the run before a
    // session is opened or rows are read.
    if (platform::WriteError e = platform::checkOutputPath(span->out)) {
        err << "--export audit: " << platform::writeFailureReason(e, span->out) << "\n";
        return kExportFailed;
    }
    Session session;
    if (!session.open(*account)) {
        // A missing database is told apart from an unreachable server: it gives exit code 1, not
        // 3.
        if (isMissingDatabaseOrTable(session.lastErrorNumber())) {
            err << "--export audit: the database " << databaseName()
                << " does not exist yet (no station has been started on it), so it has no audit rows\n";
            return kExportFailed;
        }
        err << "--export audit: the database cannot be reached: " << session.lastError() << "\n";
        return kExportNoDatabase;
    }
    AuditRows rows = readAudit(session, span->from, span->to);
    if (!rows.ok) {
        err << "--export audit: the audit trail cannot be read: " << session.lastError() << "\n";
        return kExportFailed;
    }
    // Returns before the write, so an empty span leaves a previous file at the path as it was.
    if (rows.rows.empty()) {
        err << "--export audit: no audit rows in that span\n";
        return kExportFailed;
    }
    if (platform::WriteError e = platform::writeWholeFile(span->out, platform::toGbk(auditCsv(rows.rows)))) {
        err << "--export audit: " << platform::writeFailureReason(e, span->out) << "\n";
        return kExportFailed;
    }
    // The result is ignored: the file is already in place, so the command reports success even if
    // this row cannot be added. The path comes last in the new value, so the column's cut shortens
    // the path first.
    appendAudit(session, {commandLineUser(), audit::kExport, "审计记录", "",
                          "audit " + formatDateTime(platform::toLocalTime(span->from)) + " .. " +
                              formatDateTime(platform::toLocalTime(span->to)) + " " + span->out});
    return kExportWritten;
}

}  // namespace store
