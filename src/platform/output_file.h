// A file the station writes for the operator (reports, exports, pictures):
// written to a temporary file beside the target, flushed to the disk and
// renamed over the target only when every byte is there. On any failure the
// target is as it was (an existing file byte for byte, a directory
// untouched) and the temporary file is gone.
//
//   platform::OutputFile f;
//   if (!f.create(path)) return f.error();   // the path is refused as it is
//   f.write(bytes); ...
//   if (!f.commit()) return f.error();       // nothing written, cause kept
#pragma once

#include <string>
#include <string_view>

namespace platform {

enum class WriteFailure {
    None,
    MissingFolder,  // the folder of the path does not exist
    IsDirectory,    // the path names a directory
    NoPermission,   // the folder or the existing file may not be written (also read-only media)
    DiskFull,       // no space left (or quota)
    Locked,         // another program holds the file (reports that ask for it)
    Other,
};

struct WriteError {
    WriteFailure cause = WriteFailure::None;
    int error = 0;  // errno when there was one
    explicit operator bool() const { return cause != WriteFailure::None; }
};

// Whether `path` may be written as a whole new file: its folder exists and
// may be written, it is no directory, and an existing file there may be
// written by this user. A write-protected file (no write bit at all) is
// refused even where the account could override it, such as root.
WriteError checkOutputPath(const std::string& path);

// Whether another program holds an advisory lock on an existing file at
// path (the stand-in for a file a viewer keeps open). A missing file is not
// locked.
bool lockedByOtherProgram(const std::string& path);

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the temporary file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Checks the path and creates the temporary file beside it.
    bool create(const std::string& path);
    // Buffered; false (and the cause kept) once a write failed.
    bool write(std::string_view bytes);
    // Writes out the buffer, syncs, closes and renames over the target.
    bool commit();
    // Drops the temporary file; the target stays as it was.
    void abandon();

    const std::string& path() const { return path_; }
    const WriteError& error() const { return error_; }

private:
    bool flushBuffer();
    void fail(WriteFailure cause, int error);

    int fd_ = -1;
    std::string path_, temp_;
    std::string buffer_;
    WriteError error_;
};

// The whole of `bytes` at path through an OutputFile; the cause on failure.
WriteError writeWholeFile(const std::string& path, std::string_view bytes);

// The cause of an errno of open/write/fsync/close/rename.
WriteFailure writeFailureOf(int error);

// The operator's message for a failure at path (UTF-8 Chinese).
std::string writeFailureText(const WriteError& e, const std::string& path);
// The same for the command line: "<path>: the folder does not exist".
std::string writeFailureReason(const WriteError& e, const std::string& path);

}  // namespace platform
