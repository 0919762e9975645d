/*
 * Writes a file so that the target changes only by a final rename. create() checks the path and
 * opens a temporary file, write() collects bytes in a buffer, and commit() flushes, syncs, checks
 * the path again and renames. The first error is kept in error_ and makes later writes and the
 * commit fail until the next create(). abandon(), which the destructor also calls, removes
 * whatever temporary file is still named in temp_. The remaining functions turn errno values into
 * causes and causes into messages.
 */
#include "output_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

// "a.csv" gives ".", "/a.csv" gives "/", and "/r/a.csv" gives "/r".
std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string baseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Writes all of [data, data + size) or gives the errno.
int writeAll(int fd, const char* data, std::size_t size) {
    // write() may take fewer bytes than asked, so the loop advances by n until nothing is left.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            // A signal arrived before anything was written; the same bytes are tried again.
            if (errno == EINTR) continue;
            return errno;
        }
        // No progress and no errno: reported as a full disk, as trying again could loop for ever.
        if (n == 0) return ENOSPC;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

// Never yields Locked, which is no errno of a write; a caller that finds a lock has to set that
// cause itself.
WriteFailure writeFailureOf(int error) {
    switch (error) {
        case 0: return WriteFailure::None;
        case ENOENT:
        case ENOTDIR: return WriteFailure::MissingFolder;
        case EISDIR: return WriteFailure::IsDirectory;
        case EACCES:
        case EPERM:
        case EROFS: return WriteFailure::NoPermission;
        case ENOSPC:
        case EDQUOT:
        case EFBIG: return WriteFailure::DiskFull;
        default: return WriteFailure::Other;
    }
}

WriteError checkOutputPath(const std::string& path) {
    // A path ending in a slash has no file name, and an empty one has none either, so both count
    // as directories.
    if (path.empty() || path.back() == '/') return {WriteFailure::IsDirectory, EISDIR};
    const std::string folder = folderOf(path);
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) return {writeFailureOf(errno), errno};
    if (!S_ISDIR(st.st_mode)) return {WriteFailure::MissingFolder, ENOTDIR};
    if (::access(folder.c_str(), W_OK | X_OK) != 0) return {writeFailureOf(errno), errno};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return {WriteFailure::IsDirectory, EISDIR};
        // Devices, pipes and sockets are refused: the rename would put a plain file in their
        // place.
        if (!S_ISREG(st.st_mode)) return {WriteFailure::Other, EINVAL};
        // access() grants root writing whatever the mode says, so the write bits are looked at
        // first.
        if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return {WriteFailure::NoPermission, EACCES};
        if (::access(path.c_str(), W_OK) != 0) return {writeFailureOf(errno), errno};
    } else if (errno != ENOENT) {
        // ENOENT is the ordinary case of a new file; any other error means the target could not be
        // examined.
        return {writeFailureOf(errno), errno};
    }
    return {};
}

bool lockedByOtherProgram(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting if the path is a pipe. A file that cannot be opened
    // is reported as not locked.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    // Tests by trying to take the lock, so a free file is held by this probe for a moment. Errors
    // other than EWOULDBLOCK do not count as a lock.
    const bool locked = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!locked) ::flock(fd, LOCK_UN);
    ::close(fd);
    return locked;
}

OutputFile::~OutputFile() { abandon(); }

void OutputFile::fail(WriteFailure cause, int error) {
    // Keeps the first cause, since later failures usually follow from it.
    if (!error_) error_ = {cause, error};
}

bool OutputFile::create(const std::string& path) {
    // Lets one object be used for several files: a temporary file from an unfinished run is
    // removed first.
    abandon();
    error_ = {};
    path_ = path;
    if (WriteError e = checkOutputPath(path)) {
        error_ = e;
        return false;
    }
    // A hidden name beside the target, so the rename stays on one file
    // system; O_EXCL keeps two writers apart and the mode follows the umask.
    static std::atomic<unsigned> serial{0};
    // For /r/day.csv in process 41 the first name is /r/.day.csv.41.0.part.
    const std::string stem = folderOf(path) + "/." + baseOf(path) + "." + std::to_string(::getpid()) + ".";
    // A name may be taken, for example by a leftover of an ended process with the same id. Each
    // attempt uses a new serial number.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_ = stem + std::to_string(serial.fetch_add(1)) + ".part";
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd_ >= 0) break;
        if (errno != EEXIST) {
            fail(writeFailureOf(errno), errno);
            // Cleared so that abandon() does not unlink a name this object never created.
            temp_.clear();
            return false;
        }
    }
    if (fd_ < 0) {
        fail(WriteFailure::Other, EEXIST);
        temp_.clear();
        return false;
    }
    buffer_.reserve(kBufferSize);
    return true;
}

bool OutputFile::flushBuffer() {
    if (fd_ < 0 || error_) return false;
    if (int e = writeAll(fd_, buffer_.data(), buffer_.size())) {
        fail(writeFailureOf(e), e);
        return false;
    }
    buffer_.clear();
    return true;
}

bool OutputFile::write(std::string_view bytes) {
    if (fd_ < 0 || error_) return false;
    // With 60000 bytes waiting and 10000 more coming, the sum passes 65536, so the 60000 go out
    // first.
    if (buffer_.size() + bytes.size() > kBufferSize && !flushBuffer()) return false;
    // Large blocks skip the buffer. Order is kept: had anything been waiting, the sum would have
    // passed the limit and been flushed above.
    if (bytes.size() >= kBufferSize) {
        if (int e = writeAll(fd_, bytes.data(), bytes.size())) {
            fail(writeFailureOf(e), e);
            return false;
        }
        return true;
    }
    buffer_.append(bytes);
    return true;
}

bool OutputFile::commit() {
    if (fd_ < 0) {
        // Without a successful create() there is nothing to commit; a cause left by a failed
        // create() is kept.
        if (!error_) fail(WriteFailure::Other, EBADF);
        return false;
    }
    bool ok = flushBuffer();
    // The data must be on the disk before the rename, or a power cut could leave the target name
    // on an incomplete file.
    if (ok && ::fsync(fd_) != 0) {
        fail(writeFailureOf(errno), errno);
        ok = false;
    }
    // Closed even after a failure, but its error is recorded only if nothing went wrong earlier.
    if (::close(fd_) != 0 && ok) {
        fail(writeFailureOf(errno), errno);
        ok = false;
    }
    // Reset even if close failed, because Linux has released the descriptor by then and its number
    // may be reused.
    fd_ = -1;
    // What is at the target may have changed while the report was written.
    if (ok) {
        if (WriteError e = checkOutputPath(path_)) {
            error_ = e;
            ok = false;
        }
    }
    // On one file system rename replaces the target in a single step, so a reader finds the old
    // file or the new one, never a part.
    if (ok && ::rename(temp_.c_str(), path_.c_str()) != 0) {
        fail(writeFailureOf(errno), errno);
        ok = false;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folderOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The target is already replaced here, so trouble with the folder does not turn the commit
    // into a failure.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

// May be called repeatedly, and after commit(), when it finds nothing to remove. error_ is left
// alone, so the cause can still be read.
void OutputFile::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temp_.empty()) ::unlink(temp_.c_str());
    temp_.clear();
    buffer_.clear();
}

WriteError writeWholeFile(const std::string& path, std::string_view bytes) {
    OutputFile f;
    // Stops at the first step that fails; the destructor of f then removes the temporary file
    // after the error has been copied out.
    if (f.create(path) && f.write(bytes) && f.commit()) return {};
    return f.error();
}

std::string writeFailureText(const WriteError& e, const std::string& path) {
    switch (e.cause) {
        case WriteFailure::None: return {};
        case WriteFailure::MissingFolder: return path + " 所在的文件夹不存在";
        case WriteFailure::IsDirectory: return path + " 是一个文件夹，不能写成文件";
        case WriteFailure::NoPermission: return "没有写入 " + path + " 的权限";
        case WriteFailure::DiskFull: return "磁盘空间不足，" + path + " 未能写入";
        case WriteFailure::Locked: return path + " 已经被其他程序打开，请关闭后再输出";
        case WriteFailure::Other: break;
    }
    // Only this general message needs the errno text; the causes above explain themselves.
    return path + " 写入失败（" + std::strerror(e.error) + "）";
}

std::string writeFailureReason(const WriteError& e, const std::string& path) {
    switch (e.cause) {
        case WriteFailure::None: return {};
        case WriteFailure::MissingFolder: return path + ": its folder does not exist";
        case WriteFailure::IsDirectory: return path + ": is a directory";
        case WriteFailure::NoPermission:
            // The errno text tells a read-only file system from missing rights, which share this
            // cause.
            return path + ": no permission to write it (" + std::strerror(e.error) + ")";
        case WriteFailure::DiskFull: return path + ": the disk is full, nothing was written";
        case WriteFailure::Locked: return path + ": another program holds it open";
        case WriteFailure::Other: break;
    }
    return path + ": could not be written (" + std::strerror(e.error) + ")";
}

}  // namespace platform
