/*
 * Works on INI text as raw GBK bytes: names and values from callers are converted before any
 * comparison or write, and only readString converts a value back. Reading walks the file with
 * lookup, writing with findKey, and both use the same line splitter and parsers. In both the first
 * match wins, so a key that a write adds to the first section of a name is also the one a later
 * read finds. The parsers hand out views into the byte buffer, which must stay alive and unchanged
 * while they are in use.
 */
#include "profile_file.h"

#include "gbk.h"
#include "log.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <vector>

namespace platform {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// The length test comes first because the views are not null-terminated and a mere prefix must not
// match: "port" is not "port2".
bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// A carriage return stays at the end of its line, which writeString relies on. A final newline
// adds no empty line: "a\nb\n" gives two lines, while "a\n\n" gives "a" and an empty one.
std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        auto nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            lines.push_back(bytes);
            break;
        }
        lines.push_back(bytes.substr(0, nl));
        bytes.remove_prefix(nl + 1);
    }
    return lines;
}

// "[name]" -> name; not a header -> nullopt-like empty with flag.
bool sectionHeader(std::string_view line, std::string_view& name) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return false;
    auto close = line.find(']');
    if (close == std::string_view::npos) return false;
    // For "[config]" the bracket is at 7, so six characters from 1 are taken. Text after the
    // bracket is ignored, and "[]" is a header with an empty name.
    name = trim(line.substr(1, close - 1));
    return true;
}

// Splits at the first '=', so "a=b=c" has the key "a" and the value "b=c". A semicolon or hash
// marks a comment only at the start of a line; later in the line it belongs to the value.
bool keyValue(std::string_view line, std::string_view& key, std::string_view& value) {
    std::string_view t = trim(line);
    if (t.empty() || t.front() == ';' || t.front() == '#') return false;
    auto eq = t.find('=');
    if (eq == std::string_view::npos) return false;
    key = trim(t.substr(0, eq));
    value = trim(t.substr(eq + 1));
    return true;
}

// Finds the value of section/key in the GBK bytes of a file.
bool lookup(std::string_view bytes, std::string_view section, std::string_view key, std::string& value) {
    bool inSection = false;
    for (auto line : splitLines(bytes)) {
        std::string_view name;
        if (sectionHeader(line, name)) {
            // Runs again at each header, so a later section of the same name is searched too when
            // the first one lacks the key.
            inSection = sameName(name, section);
            continue;
        }
        std::string_view k, v;
        if (inSection && keyValue(line, k, v) && sameName(k, key)) {
            // Windows strips one pair of surrounding quotes.
            if (v.size() >= 2 &&
                ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
                v = v.substr(1, v.size() - 2);
            // Trimming happened before the quotes were taken off, so blanks inside the quotes
            // survive. The copy is needed because v points into the file's bytes.
            value.assign(v);
            return true;
        }
    }
    return false;
}

// Where a key stands in its section (its line), or where the section's last
// non-empty line ends (the line after it); -1 for what the file lacks. Only
// the first section of that name counts.
struct KeyPlace {
    long keyLine = -1, sectionEnd = -1;
};

// Takes "[config]", "a=1", an empty line and "[x]", looking for b in config: sectionEnd becomes 1,
// then 2, the empty line leaves it, and "[x]" ends the search with keyLine still -1. A new key
// thus goes right after "a=1", before the gap.
KeyPlace findKey(const std::vector<std::string_view>& lines, std::string_view section, std::string_view key) {
    KeyPlace place;
    bool inSection = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view name;
        if (sectionHeader(lines[i], name)) {
            if (inSection) break;
            inSection = sameName(name, section);
            if (inSection) place.sectionEnd = static_cast<long>(i) + 1;
            continue;
        }
        if (!inSection) continue;
        std::string_view k, v;
        if (keyValue(lines[i], k, v) && sameName(k, key)) {
            place.keyLine = static_cast<long>(i);
            break;
        }
        if (!trim(lines[i]).empty()) place.sectionEnd = static_cast<long>(i) + 1;
    }
    return place;
}

}  // namespace

// An empty file is a success with empty bytes. When the open fails, the caller's string is left as
// it was.
bool readWholeFile(const std::string& path, std::string& bytes) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.clear();
    char buf[8192];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        // A signal before any data arrived is no error; the read is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        bytes.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return true;
}

bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode) {
    // The process number keeps two processes from writing the same temporary file, and staying in
    // the same directory keeps the rename within one file system, where it is atomic.
    std::string tmp = path + ".tmp." + std::to_string(::getpid());
    // open() reduces the mode by the umask and ignores it for a leftover temporary file, so fchmod
    // sets it once more.
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    ::fchmod(fd, mode);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        // write() may take only part of the bytes; the loop goes on with the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    // The data must be on disk before the rename, or a crash could leave the new name on
    // incomplete contents.
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) ok = false;
    // After any failure the old file is still in place, and only the temporary one has to go.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

std::string ProfileFile::readString(std::string_view section, std::string_view key,
                                    std::string_view fallback) const {
    std::string bytes, value;
    if (!readWholeFile(path_, bytes)) return std::string(fallback);
    // The fallback stands for a missing key only; a key with nothing after the '=' yields an empty
    // string.
    if (!lookup(bytes, toGbk(section), toGbk(key), value)) return std::string(fallback);
    return fromGbk(value);
}

int ProfileFile::readInt(std::string_view section, std::string_view key, int fallback) const {
    std::string bytes, value;
    if (!readWholeFile(path_, bytes)) return fallback;
    if (!lookup(bytes, toGbk(section), toGbk(key), value)) return fallback;
    const char* s = value.c_str();
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    long long v = std::strtoll(s, &end, 10);
    // No digits were consumed, as with "abc" or an empty value. "12abc" passes and reads as 12.
    if (end == s) return fallback;
    // Wrapped, 4294967297 would read as 1: a number the setting cannot
    // hold is refused instead.
    if (errno == ERANGE || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) {
        logLine("settings: " + path_ + ": [" + std::string(section) + "] " + std::string(key) + "=" +
                std::string(s, static_cast<std::size_t>(end - s)) + " is out of range; " +
                std::to_string(fallback) + " is used");
        return fallback;
    }
    return static_cast<int>(v);
}

bool ProfileFile::writeInt(std::string_view section, std::string_view key, int value) {
    return writeString(section, key, std::to_string(value));
}

bool ProfileFile::writeString(std::string_view sectionUtf8, std::string_view keyUtf8,
                              std::string_view valueUtf8) {
    const std::string section = toGbk(sectionUtf8), key = toGbk(keyUtf8), value = toGbk(valueUtf8);
    std::string bytes;
    bool exists = readWholeFile(path_, bytes);
    // New lines end in CRLF unless the file exists and has only bare newlines.
    const std::string eol =
        (!exists || bytes.find("\r\n") != std::string::npos || bytes.find('\n') == std::string::npos) ? "\r\n"
                                                                                                      : "\n";
    auto lines = splitLines(bytes);

    const KeyPlace place = findKey(lines, section, key);
    const std::string entry = key + "=" + value;
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (static_cast<long>(i) == place.keyLine) {
            // The replaced line keeps its own kind of ending, even in a file that mixes both.
            const bool hadCr = !line.empty() && line.back() == '\r';
            out += entry;
            out += hadCr ? "\r\n" : "\n";
        } else {
            // The line still carries its '\r' if it had one, so only the newline is put back.
            out.append(line);
            out += '\n';
        }
        // sectionEnd is the index after the section's last non-empty line, so a value of 2 inserts
        // the entry after line index 1.
        if (place.keyLine < 0 && static_cast<long>(i) + 1 == place.sectionEnd) out += entry + eol;
    }
    if (place.sectionEnd < 0) {
        if (!out.empty() && out.back() != '\n') out += eol;
        out += "[" + section + "]" + eol + entry + eol;
    }
    return writeFileAtomically(path_, out);
}

}  // namespace platform
