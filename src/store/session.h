// One database session: connect with the station's account through the
// client library's default local connection, "use ClemvorDatabase", run the
// operation's statements, close. Every operation of every thread opens its
// own; a Session is never shared between threads. Nothing here throws.
//
//   store::Session s;
//   if (!s.open()) return;                       // connect + use
//   s.exec("update ...");
//   for (const auto& row : s.query("select * from ...").rows) row.toInt(3);
//   s.execBound("update T set Name=? where id=5", {name});
#pragma once

#include "account.h"

#include "platform/clock.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct st_mysql;

namespace store {

// A value passed to the server apart from the statement text: operator text,
// peer text, anything the program did not format itself.
class Param {
public:
    enum class Kind { Null, Text, Integer, Real };

    Param(std::string_view text) : kind_(Kind::Text), text_(text) {}
    Param(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}
    Param(const std::string& text) : kind_(Kind::Text), text_(text) {}
    Param(int value) : kind_(Kind::Integer), integer_(value) {}
    Param(long value) : kind_(Kind::Integer), integer_(value) {}
    Param(long long value) : kind_(Kind::Integer), integer_(value) {}
    Param(double value) : kind_(Kind::Real), real_(value) {}
    static Param null() { return Param(); }

    Kind kind() const { return kind_; }
    const std::string& text() const { return text_; }
    long long integer() const { return integer_; }
    double real() const { return real_; }

private:
    Param() = default;
    Kind kind_ = Kind::Null;
    std::string text_;
    long long integer_ = 0;
    double real_ = 0.0;
};

// One result row: fields by column position, as text. NULL reads as empty
// text; a position beyond the row reads as empty too.
class Row {
public:
    Row() = default;
    void add(std::string text, bool null) {
        fields_.push_back(std::move(text));
        nulls_.push_back(null);
    }

    std::size_t size() const { return fields_.size(); }
    const std::string& text(std::size_t column) const;
    bool isNull(std::size_t column) const { return column >= nulls_.size() || nulls_[column]; }
    int toInt(std::size_t column) const;                                  // "%d"
    double toDouble(std::size_t column) const;                            // "%f"
    std::optional<platform::LocalTime> toTime(std::size_t column) const;  // "%d-%d-%d %d:%d:%d"

private:
    std::vector<std::string> fields_;
    std::vector<bool> nulls_;
};

// A row of a streamed result (Session::queryEach): the fields of the row in
// hand, as the client library delivered them; valid only during the call.
class RowView {
public:
    RowView(char** fields, const unsigned long* lengths, unsigned count)
        : fields_(fields), lengths_(lengths), count_(count) {}

    std::size_t size() const { return count_; }
    std::string_view text(std::size_t column) const {
        return column < count_ && fields_[column] ? std::string_view(fields_[column], lengths_[column])
                                                  : std::string_view();
    }
    bool isNull(std::size_t column) const { return column >= count_ || !fields_[column]; }
    int toInt(std::size_t column) const;                                  // "%d"
    double toDouble(std::size_t column) const;                            // "%f"
    std::optional<platform::LocalTime> toTime(std::size_t column) const;  // "%d-%d-%d %d:%d:%d"

private:
    char** fields_;
    const unsigned long* lengths_;
    unsigned count_;
};

struct Result {
    bool ok = false;  // the statement ran
    std::vector<Row> rows;
    // The result's column names, of query() only: for answers such as
    // SHOW ALL SLAVES STATUS whose columns differ between server versions.
    std::vector<std::string> columns;
    // Index of the named column, or -1.
    int column(std::string_view name) const;

    std::uint64_t rowCount() const { return rows.size(); }
    bool empty() const { return rows.empty(); }
    // The first row, or an empty one: a missing row reads as defaults.
    const Row& first() const;
};

// Why a connection attempt failed. Only a refusal of the account itself
// (access denied) calls for a new account; a server that is down, still
// starting or not answering in time may accept the same account later.
enum class ConnectFailure { AccountRefused, ServerUnreachable };
ConnectFailure classifyConnectFailure(unsigned errorNumber);

// Seconds a session waits for the server to answer a statement (reading)
// or to take it (writing) before the statement fails with a lost
// connection: a server that hangs mid-query must not block its caller for
// good. Process-wide; the default suits the station, tests shorten it.
inline constexpr unsigned kDefaultStatementTimeoutSeconds = 60;
void setStatementTimeout(unsigned seconds);
unsigned statementTimeout();
// True for the error numbers of a statement that ran out of that time or
// lost its server meanwhile.
bool isLostConnectionError(unsigned errorNumber);
// True for the server's "unknown database" and "no such table": a server
// that answers, over a database no station has been started on yet.
bool isMissingDatabaseOrTable(unsigned errorNumber);

class Session {
public:
    Session() = default;
    ~Session() { close(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session(Session&& other) noexcept;
    Session& operator=(Session&& other) noexcept;

    // Connects (initial database "mysql") without selecting the station's
    // database: the credential test and database creation use this.
    bool connect(const Account& account);
    // connect() and "use ClemvorDatabase". False (and closed) when either
    // fails: without the station's database the statements would land in the
    // server's system database.
    bool open(const Account& account);
    // With currentAccount(); false also when no account is known.
    bool open();
    void close();

    bool isOpen() const { return handle_ != nullptr; }
    // Whether a transaction is open on the connection, as the server said
    // with its last answer.
    bool inTransaction() const;

    // A statement without result rows (a result set it returns is dropped).
    bool exec(std::string_view sql);
    // A statement with result rows.
    Result query(std::string_view sql);
    // The same with '?' placeholders bound to params in order (a prepared
    // statement). execBound returns the affected row count, or empty on failure.
    std::optional<std::uint64_t> execBound(std::string_view sql, const std::vector<Param>& params);
    Result queryBound(std::string_view sql, const std::vector<Param>& params);
    // A statement with result rows, each handed to onRow as it arrives
    // from the server and not kept: for results too large to hold whole.
    // onRow must not use this session. False when the statement or the
    // transfer failed (the rows handed over so far stay handed over).
    bool queryEach(std::string_view sql, const std::function<void(const RowView&)>& onRow);
    // The same, stopping early when onRow returns false (the rest of the
    // rows are read off the connection and dropped, so the session stays
    // usable); a stop is not a failure.
    bool queryWhile(std::string_view sql, const std::function<bool(const RowView&)>& onRow);

    // Text escaped by the client library for the connection's character
    // set, to go between single quotes. Prefer bound parameters.
    std::string escape(std::string_view text) const;

    // Of the last exec()/execBound().
    std::uint64_t affectedRows() const { return affectedRows_; }
    std::uint64_t lastInsertId() const { return lastInsertId_; }
    // Of the last failure (connection or statement).
    const std::string& lastError() const { return lastError_; }
    unsigned lastErrorNumber() const { return lastErrorNumber_; }
    // Of the last failed connect()/open().
    ConnectFailure connectFailure() const { return classifyConnectFailure(lastErrorNumber_); }

private:
    void noteError();
    void noteFailure(unsigned number, std::string text);

    st_mysql* handle_ = nullptr;
    std::uint64_t affectedRows_ = 0;
    std::uint64_t lastInsertId_ = 0;
    std::string lastError_;
    unsigned lastErrorNumber_ = 0;
};

// "use ClemvorDatabase" (the name of databaseName()).
std::string useDatabaseStatement();

}  // namespace store
