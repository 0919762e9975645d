/*
 * Wraps one MySQL client connection with its error state, and turns result sets into Row objects
 * or passes them on row by row. connect() reaches the server, open() also selects the station's
 * database; after that, plain statements go through exec(), query() and queryWhile(), and
 * statements with parameters through execBound() and queryBound(). Failures after connecting end
 * in noteFailure(), which keeps number and text and closes the session when the connection is
 * lost, so later calls return at once instead of waiting for another timeout. The statement time
 * limit is shared by all sessions and is read when a connection is made.
 */
#include "session.h"

#include "sql_text.h"

#include "platform/log.h"

#include <errmsg.h>
#include <mysql.h>

#include <mysqld_error.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace store {

namespace {

// The library's own initialisation is not safe to race; sessions of several
// threads may be the first.
void initialiseClientLibrary() {
    // Threads that arrive while the first one is still initialising wait in call_once() until it
    // has finished.
    static std::once_flag once;
    std::call_once(once, [] { mysql_library_init(0, nullptr, nullptr); });
}

// Seconds a local connection attempt may take before it counts as failed.
constexpr unsigned kConnectTimeoutSeconds = 10;

// Room for the text form of any number, time or short string column before a
// longer value is fetched in a second step.
constexpr unsigned long kInitialFieldBuffer = 64;

// Atomic because one thread may change it while others connect.
std::atomic<unsigned> statementTimeoutSeconds{kDefaultStatementTimeoutSeconds};

// The socket named by MYSQL_UNIX_PORT at the time of the connection (the
// client library reads it only once), else the library's default.
const char* socketPath() {
    // A variable that is set but empty counts as unset. The null returned then makes the library
    // choose its default socket.
    const char* path = std::getenv("MYSQL_UNIX_PORT");
    return path && *path ? path : nullptr;
}

// Gives functions that return a reference something that outlives the call when there is no value
// to refer to.
const std::string& emptyText() {
    static const std::string empty;
    return empty;
}

// Closes the statement on every way out of a function. On a lost connection noteFailure() has
// closed the connection by then; mysql_close() detaches its statements, and closing one afterwards
// only frees client memory.
struct StatementCloser {
    void operator()(MYSQL_STMT* s) const {
        if (s) mysql_stmt_close(s);
    }
};
using StatementHandle = std::unique_ptr<MYSQL_STMT, StatementCloser>;

// Bindings of the parameters; `lengths` must outlive the execution.
struct ParamBindings {
    // The binds hold pointers into the three vectors below, so all are sized once in the
    // constructor and must not grow afterwards.
    std::vector<MYSQL_BIND> binds;
    std::vector<unsigned long> lengths;
    std::vector<long long> integers;
    std::vector<double> reals;

    explicit ParamBindings(const std::vector<Param>& params)
        : binds(params.size()), lengths(params.size()), integers(params.size()), reals(params.size()) {
        for (std::size_t i = 0; i < params.size(); ++i) {
            MYSQL_BIND& b = binds[i];
            // Zeroed fields are meaningful: no null indicator means the value is not null, and
            // integers count as signed.
            std::memset(&b, 0, sizeof b);
            const Param& p = params[i];
            switch (p.kind()) {
                case Param::Kind::Null: b.buffer_type = MYSQL_TYPE_NULL; break;
                case Param::Kind::Text:
                    b.buffer_type = MYSQL_TYPE_STRING;
                    // Text is not copied; the library reads the Param's own bytes, so params must
                    // stay alive until the execution is over. The cast only satisfies the field's
                    // type, as input buffers are not written to.
                    b.buffer = const_cast<char*>(p.text().data());
                    b.buffer_length = static_cast<unsigned long>(p.text().size());
                    lengths[i] = b.buffer_length;
                    b.length = &lengths[i];
                    break;
                case Param::Kind::Integer:
                    integers[i] = p.integer();
                    b.buffer_type = MYSQL_TYPE_LONGLONG;
                    b.buffer = &integers[i];
                    break;
                case Param::Kind::Real:
                    reals[i] = p.real();
                    b.buffer_type = MYSQL_TYPE_DOUBLE;
                    b.buffer = &reals[i];
                    break;
            }
        }
    }
};

// A failed step of a prepared statement.
struct StatementFailure {
    unsigned number;
    std::string text;
};

// Copies the message into a string at once, because the library's text belongs to the statement
// and goes away with it.
StatementFailure failureOf(MYSQL_STMT* st) { return {mysql_stmt_errno(st), mysql_stmt_error(st)}; }

// Prepares, binds and runs a statement; nothing when it ran. The parameters
// travel with the execution, so their bindings may end here.
std::optional<StatementFailure> prepareAndExecute(MYSQL_STMT* st, std::string_view sql,
                                                  const std::vector<Param>& params) {
    if (mysql_stmt_prepare(st, sql.data(), static_cast<unsigned long>(sql.size())) != 0) return failureOf(st);
    // Checked before binding because mysql_stmt_bind_param() reads as many entries as the
    // statement has placeholders. With three placeholders and two parameters it would read past
    // the array.
    if (mysql_stmt_param_count(st) != params.size())
        return StatementFailure{CR_PARAMS_NOT_BOUND, "placeholder count differs from the parameters given"};
    ParamBindings bindings(params);
    if (!params.empty() && mysql_stmt_bind_param(st, bindings.binds.data())) return failureOf(st);
    if (mysql_stmt_execute(st) != 0) return failureOf(st);
    return std::nullopt;
}

// The result columns bound as text, the form the plain queries give: a first
// buffer per column, and a second fetch for a value longer than that.
class TextColumns {
public:
    // The binds point at this object's buffers, lengths and flags, which the library fills at each
    // fetch. A copy would still point at the original's, so the object is meant to be used where
    // it was made.
    explicit TextColumns(unsigned fields)
        : binds_(fields),
          buffers_(fields, std::vector<char>(kInitialFieldBuffer)),
          lengths_(fields),
          nulls_(fields),
          errors_(fields) {
        for (unsigned i = 0; i < fields; ++i) {
            MYSQL_BIND& b = binds_[i];
            std::memset(&b, 0, sizeof b);
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = buffers_[i].data();
            b.buffer_length = kInitialFieldBuffer;
            b.length = &lengths_[i];
            b.is_null = &nulls_[i];
            b.error = &errors_[i];
        }
    }

    // Has to come before the first fetch.
    bool bind(MYSQL_STMT* st) { return binds_.empty() || !mysql_stmt_bind_result(st, binds_.data()); }

    // The columns of the row fetched last; false when a long value failed.
    bool take(MYSQL_STMT* st, Row& row) const {
        // After a fetch lengths_ holds the full length of the value even if the buffer was too
        // small. A value of 64 bytes is taken from the buffer; one of 200 leaves only its first 64
        // there and is fetched again whole. Null is tested first, as the length says nothing then.
        for (unsigned i = 0; i < binds_.size(); ++i) {
            if (nulls_[i]) {
                row.add(std::string(), true);
            } else if (lengths_[i] <= kInitialFieldBuffer) {
                row.add(std::string(buffers_[i].data(), lengths_[i]), false);
            } else {
                std::string full;
                if (!fetchWhole(st, i, full)) return false;
                row.add(std::move(full), false);
            }
        }
        return true;
    }

private:
    // Reads a column of the current row again from offset 0 into a string of the reported length.
    // It works only until the next mysql_stmt_fetch(), which moves on to another row.
    bool fetchWhole(MYSQL_STMT* st, unsigned column, std::string& full) const {
        full.assign(lengths_[column], '\0');
        MYSQL_BIND whole;
        std::memset(&whole, 0, sizeof whole);
        unsigned long wholeLength = 0;
        whole.buffer_type = MYSQL_TYPE_STRING;
        whole.buffer = full.data();
        whole.buffer_length = lengths_[column];
        whole.length = &wholeLength;
        if (mysql_stmt_fetch_column(st, &whole, column, 0) != 0) return false;
        full.resize(std::min<unsigned long>(wholeLength, lengths_[column]));
        return true;
    }

    std::vector<MYSQL_BIND> binds_;
    std::vector<std::vector<char>> buffers_;
    std::vector<unsigned long> lengths_;
    // my_bool is a char type, so the elements have addresses for the binds to point at; a
    // vector<bool> would not offer that.
    std::vector<my_bool> nulls_, errors_;
};

}  // namespace

// A column beyond the row reads as empty text. SQL null is also stored as empty text, with its
// flag kept apart, so this function alone cannot tell the two from an empty value.
const std::string& Row::text(std::size_t column) const {
    return column < fields_.size() ? fields_[column] : emptyText();
}

int Row::toInt(std::size_t column) const { return scanInt(text(column)); }

double Row::toDouble(std::size_t column) const { return scanDouble(text(column)); }

std::optional<platform::LocalTime> Row::toTime(std::size_t column) const {
    return scanDateTime(text(column));
}

int RowView::toInt(std::size_t column) const { return scanInt(text(column)); }

double RowView::toDouble(std::size_t column) const { return scanDouble(text(column)); }

std::optional<platform::LocalTime> RowView::toTime(std::size_t column) const {
    return scanDateTime(text(column));
}

// The shared empty row lets callers read fields without testing for rows first; its columns all
// read as empty text.
const Row& Result::first() const {
    static const Row none;
    return rows.empty() ? none : rows.front();
}

// Compares with case, unlike the server. Results of queryBound() carry no column names, so this
// gives -1 for them.
int Result::column(std::string_view name) const {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == name) return static_cast<int>(i);
    return -1;
}

std::string useDatabaseStatement() { return "use " + databaseName(); }

// Everything that is not a refusal by the server counts as unreachable, including the 0 that
// open() leaves when no account is stored.
ConnectFailure classifyConnectFailure(unsigned errorNumber) {
    switch (errorNumber) {
        case ER_ACCESS_DENIED_ERROR:
        case ER_DBACCESS_DENIED_ERROR:
        case ER_ACCESS_DENIED_NO_PASSWORD_ERROR: return ConnectFailure::AccountRefused;
        default: return ConnectFailure::ServerUnreachable;
    }
}

// A request for 0 becomes 1 second. Connections already open keep the limit they were made with.
void setStatementTimeout(unsigned seconds) { statementTimeoutSeconds.store(std::max(seconds, 1u)); }

unsigned statementTimeout() { return statementTimeoutSeconds.load(); }

bool isLostConnectionError(unsigned errorNumber) {
    return errorNumber == CR_SERVER_LOST || errorNumber == CR_SERVER_GONE_ERROR;
}

bool isMissingDatabaseOrTable(unsigned errorNumber) {
    return errorNumber == ER_BAD_DB_ERROR || errorNumber == ER_NO_SUCH_TABLE;
}

// The assignment starts by closing handle_, so this relies on handle_ being null from its
// declaration.
Session::Session(Session&& other) noexcept { *this = std::move(other); }

Session& Session::operator=(Session&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        affectedRows_ = other.affectedRows_;
        lastInsertId_ = other.lastInsertId_;
        lastError_ = std::move(other.lastError_);
        lastErrorNumber_ = other.lastErrorNumber_;
        // Leaves one owner of the connection; otherwise both objects would close it.
        other.handle_ = nullptr;
    }
    return *this;
}

void Session::noteError() {
    // Must directly follow the failed call, since the next library call on the handle replaces its
    // error.
    if (!handle_) return;
    noteFailure(mysql_errno(handle_), mysql_error(handle_));
}

void Session::noteFailure(unsigned number, std::string text) {
    // The text arrives as a copy of its own, so it survives close(), which frees the handle the
    // message came from. Errors other than a lost connection leave the session usable.
    lastErrorNumber_ = number;
    lastError_ = std::move(text);
    if (!isLostConnectionError(number)) return;
    // The server hung past the time limit or went away: every further
    // statement of this operation would wait as long, so the session ends
    // here and the caller's next attempt starts afresh.
    platform::logLine("database: no answer within " + std::to_string(statementTimeout()) +
                      " s or the connection was lost (" + lastError_ + "); the operation is given up");
    close();
}

bool Session::connect(const Account& account) {
    close();
    initialiseClientLibrary();
    // Kept in a local until the connection stands, so handle_ is either null or connected.
    MYSQL* h = mysql_init(nullptr);
    if (!h) {
        lastError_ = "out of memory";
        lastErrorNumber_ = CR_OUT_OF_MEMORY;
        return false;
    }
    // Every text inside the program is UTF-8; the server must not guess.
    mysql_options(h, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    unsigned timeout = kConnectTimeoutSeconds;
    mysql_options(h, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    unsigned statementSeconds = statementTimeout();
    mysql_options(h, MYSQL_OPT_READ_TIMEOUT, &statementSeconds);
    mysql_options(h, MYSQL_OPT_WRITE_TIMEOUT, &statementSeconds);
    // Host left empty: the local server through its socket.
    if (!mysql_real_connect(h, nullptr, account.user.c_str(), account.password.c_str(), "mysql", 0,
                            socketPath(), 0)) {
        // Number and message are read before mysql_close() frees them together with the handle.
        lastErrorNumber_ = mysql_errno(h);
        lastError_ = mysql_error(h);
        mysql_close(h);
        return false;
    }
    handle_ = h;
    lastError_.clear();
    lastErrorNumber_ = 0;
    return true;
}

// connect() enters the server's own "mysql" database, which is there before the station's has been
// created; the use statement then switches over. While the station's database is missing this
// fails although connect() succeeds, which is why creating the database needs only connect().
bool Session::open(const Account& account) {
    if (!connect(account)) return false;
    if (exec(useDatabaseStatement())) return true;
    std::string error = lastError_;
    unsigned number = lastErrorNumber_;
    close();
    lastError_ = std::move(error);
    lastErrorNumber_ = number;
    return false;
}

bool Session::open() {
    auto account = currentAccount();
    if (!account) {
        close();
        lastError_ = "no database account stored";
        lastErrorNumber_ = 0;
        return false;
    }
    return open(*account);
}

// May be called repeatedly. The last error is left in place, so a caller can still read why a
// session ended.
void Session::close() {
    if (handle_) mysql_close(handle_);
    handle_ = nullptr;
}

bool Session::exec(std::string_view sql) {
    affectedRows_ = 0;
    // Without a connection the earlier error stays as it was, so the first cause remains visible
    // through a series of failing calls.
    if (!handle_) return false;
    if (mysql_real_query(handle_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        noteError();
        return false;
    }
    if (mysql_field_count(handle_) > 0) {
        // A statement that answered with rows: drain them, or the connection
        // stays busy for the next statement.
        MYSQL_RES* res = mysql_store_result(handle_);
        if (res) mysql_free_result(res);
        return true;
    }
    // For an update MySQL counts the rows really changed, not those matched: setting a value a row
    // already has gives 0, which is still a success.
    affectedRows_ = mysql_affected_rows(handle_);
    lastInsertId_ = mysql_insert_id(handle_);
    return true;
}

Result Session::query(std::string_view sql) {
    Result result;
    if (!handle_) return result;
    if (mysql_real_query(handle_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        noteError();
        return result;
    }
    MYSQL_RES* res = mysql_store_result(handle_);
    if (!res) {
        // No result set can mean two things: with columns expected, the transfer failed; without,
        // the statement simply returns no rows.
        if (mysql_field_count(handle_) != 0) {
            noteError();
            return result;
        }
        result.ok = true;  // a statement without a result set: no rows
        return result;
    }
    const unsigned fields = mysql_num_fields(res);
    const std::uint64_t count = mysql_num_rows(res);
    if (const MYSQL_FIELD* f = mysql_fetch_fields(res))
        for (unsigned i = 0; i < fields; ++i) result.columns.emplace_back(f[i].name, f[i].name_length);
    result.rows.reserve(static_cast<std::size_t>(count));
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        // The lengths belong to the current row and are needed because a value may contain zero
        // bytes.
        const unsigned long* lengths = mysql_fetch_lengths(res);
        Row row;
        for (unsigned i = 0; i < fields; ++i) {
            if (r[i]) {
                row.add(std::string(r[i], lengths[i]), false);
            } else {
                row.add(std::string(), true);
            }
        }
        result.rows.push_back(std::move(row));
    }
    mysql_free_result(res);
    result.ok = true;
    return result;
}

// An adapter over queryWhile() whose callback never asks to stop.
bool Session::queryEach(std::string_view sql, const std::function<void(const RowView&)>& onRow) {
    return queryWhile(sql, [&](const RowView& row) {
        onRow(row);
        return true;
    });
}

// The connection stays busy until the result is freed, so onRow must not send statements through
// this session. The row's data belongs to the library and is valid only during the callback; what
// is needed later has to be copied.
bool Session::queryWhile(std::string_view sql, const std::function<bool(const RowView&)>& onRow) {
    if (!handle_) return false;
    if (mysql_real_query(handle_, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
        noteError();
        return false;
    }
    // Rows come one at a time off the connection instead of all at once
    // into the client's memory.
    MYSQL_RES* res = mysql_use_result(handle_);
    if (!res) {
        if (mysql_field_count(handle_) != 0) {
            noteError();
            return false;
        }
        return true;
    }
    const unsigned fields = mysql_num_fields(res);
    bool stopped = false;
    while (MYSQL_ROW r = mysql_fetch_row(res)) {
        if (!onRow(RowView(r, mysql_fetch_lengths(res), fields))) {
            stopped = true;
            break;
        }
    }
    // A transfer broken off shows as an error after the last row.
    bool ok = stopped || mysql_errno(handle_) == 0;
    if (!ok) noteError();
    // Freeing a streamed result reads and drops the rows still on the wire.
    mysql_free_result(res);
    // On false some rows may already have been handed to onRow, so callers must not take them for
    // the whole result. A stop asked for by the callback counts as success.
    return ok;
}

// Returns the number of changed rows; 0 is a success, and only an empty optional means failure.
std::optional<std::uint64_t> Session::execBound(std::string_view sql, const std::vector<Param>& params) {
    affectedRows_ = 0;
    if (!handle_) return std::nullopt;
    StatementHandle st(mysql_stmt_init(handle_));
    if (!st) {
        noteError();
        return std::nullopt;
    }
    if (auto failure = prepareAndExecute(st.get(), sql, params)) {
        noteFailure(failure->number, std::move(failure->text));
        return std::nullopt;
    }
    // A result set nobody asked for is drained with the statement's close.
    affectedRows_ = mysql_stmt_affected_rows(st.get());
    // The library reports -1, as the largest unsigned value, when the statement produced rows
    // instead of changes.
    if (affectedRows_ == static_cast<std::uint64_t>(-1)) affectedRows_ = 0;
    lastInsertId_ = mysql_stmt_insert_id(st.get());
    return affectedRows_;
}

Result Session::queryBound(std::string_view sql, const std::vector<Param>& params) {
    Result result;
    if (!handle_) return result;
    StatementHandle st(mysql_stmt_init(handle_));
    if (!st) {
        noteError();
        return result;
    }
    if (auto failure = prepareAndExecute(st.get(), sql, params)) {
        noteFailure(failure->number, std::move(failure->text));
        return result;
    }
    // Called straight after the failing step, while the statement still holds its error. The new
    // Result discards rows collected so far, so a failed query does not look like a short one.
    auto fail = [&] {
        noteFailure(mysql_stmt_errno(st.get()), mysql_stmt_error(st.get()));
        return Result{};
    };

    MYSQL_RES* meta = mysql_stmt_result_metadata(st.get());
    if (!meta) {
        result.ok = mysql_stmt_field_count(st.get()) == 0;
        return result.ok ? result : fail();
    }
    const unsigned fields = mysql_num_fields(meta);
    mysql_free_result(meta);
    // Brings all rows to the client first, which makes the row count below known and leaves the
    // connection free.
    if (mysql_stmt_store_result(st.get()) != 0) return fail();

    TextColumns columns(fields);
    if (!columns.bind(st.get())) return fail();
    result.rows.reserve(static_cast<std::size_t>(mysql_stmt_num_rows(st.get())));
    for (;;) {
        int rc = mysql_stmt_fetch(st.get());
        if (rc == MYSQL_NO_DATA) break;
        // 1 is an error. The code for truncated data is neither this nor the end, and is let
        // through on purpose: it is the normal case for values over 64 bytes, which take()
        // completes.
        if (rc == 1) return fail();
        Row row;
        if (!columns.take(st.get(), row)) return fail();
        result.rows.push_back(std::move(row));
    }
    result.ok = true;
    return result;
}

// Needs an open session, since escaping depends on the connection's character set. The surrounding
// quotes are left to the caller.
std::string Session::escape(std::string_view text) const {
    if (!handle_) return {};
    // The size the library demands: each byte may become two, plus a terminating zero. Three bytes
    // of text need 7; the string is then cut to the length really written.
    std::string out(text.size() * 2 + 1, '\0');
    unsigned long n =
        mysql_real_escape_string(handle_, out.data(), text.data(), static_cast<unsigned long>(text.size()));
    if (n == static_cast<unsigned long>(-1)) return {};
    out.resize(n);
    return out;
}

// Reads the flag the server sent with its last answer, without a new request. After a lost
// connection the handle is null and the answer is false.
bool Session::inTransaction() const {
    return handle_ && (handle_->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

}  // namespace store
