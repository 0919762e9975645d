// Starting the database server's own command-line tools (the dump tool and
// the client) for backup and restore: found in the server's directory, else
// on PATH, started directly (no shell), the account handed over in a private
// option file that only the tool reads, never on its command line.
#pragma once

#include "store/account.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace maintenance {

inline constexpr const char* kDumpToolNames[] = {"mariadb-dump", "mysqldump"};
inline constexpr const char* kClientToolNames[] = {"mariadb", "mysql"};

// "select @@basedir": the server's base directory with "/bin/" appended;
// empty when the session is not open or the query gives nothing.
namespace detail {
std::string toolDirectoryFromBase(const std::string& basedir);
}

// The first of the names that is an executable file in `toolDirectory`
// (when not empty), else the first found on PATH; empty when none is found.
std::string findTool(const std::string& toolDirectory, const std::vector<std::string>& names);

// The text of an option file that gives the tool the account and the
// socket of MYSQL_UNIX_PORT (when set), and nothing of the system's files.
std::string optionFileText(const store::Account& account);

// A private option file (mode 0600 in a fresh directory of $TMPDIR or /tmp),
// removed with its directory when the object goes; error() says why it
// could not be written.
class OptionFile {
public:
    explicit OptionFile(const store::Account& account);
    ~OptionFile();
    OptionFile(const OptionFile&) = delete;
    OptionFile& operator=(const OptionFile&) = delete;
    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    const std::string& error() const { return error_; }

private:
    std::string dir_, path_, error_;
};

struct ToolRun {
    bool started = false;
    bool stopped = false;  // ended by us: the feed or the sink gave up
    int exitCode = -1;     // of a started tool; -1 when it died by a signal
    std::string error;     // why it did not start
};

// What the tool reads and writes besides its arguments.
struct ToolStreams {
    // Standard input, piece by piece: an empty view ends it, nullopt stops
    // the tool (a read failed). Unset: /dev/null.
    std::function<std::optional<std::string_view>()> feed;
    // Standard output, in the pieces it arrives in; false stops the tool (a
    // write failed). Unset: it goes with standard error to onOutput.
    std::function<bool(std::string_view)> sink;
    // Standard error, in the pieces it arrives in.
    std::function<void(std::string_view)> onOutput;
};

// Runs `program` with `args` (argv[1...]) over pipes and waits for its end.
// A tool that is stopped gets SIGTERM and is waited for as well.
ToolRun runTool(const std::string& program, const std::vector<std::string>& args, const ToolStreams& streams);

}  // namespace maintenance
