// A settings file in the Windows profile format: "[section]" headers and
// "key=value" lines. Section and key names match without regard to (ASCII)
// case; the file's bytes are GBK, the program's texts UTF-8. Each read goes to
// the file, as the station's other writers may have changed it; a write
// rewrites the whole file through a temporary file and a rename, so a crash
// leaves either the old or the new file, never half of one.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class ProfileFile {
public:
    explicit ProfileFile(std::string path) : path_(std::move(path)) {}

    const std::string& path() const { return path_; }

    // The value's leading decimal integer (optional sign); `fallback` when
    // the key is missing or its value does not start with a number, and,
    // with a log line, when the number lies outside the range of int.
    int readInt(std::string_view section, std::string_view key, int fallback) const;
    std::string readString(std::string_view section, std::string_view key,
                           std::string_view fallback = {}) const;

    // Replaces the key's value, or adds the key at the end of its section,
    // or adds the section at the end of the file. Every other line is kept.
    bool writeString(std::string_view section, std::string_view key, std::string_view value);
    bool writeInt(std::string_view section, std::string_view key, int value);

private:
    std::string path_;
};

// Writes `bytes` to `path` atomically: temporary file in the same directory,
// flushed to disk, then renamed over the old file. `mode` applies to a new file.
bool writeFileAtomically(const std::string& path, std::string_view bytes, unsigned mode = 0644);

// Reads a whole file; false when it cannot be read.
bool readWholeFile(const std::string& path, std::string& bytes);

}  // namespace platform
