/*
 * Writes a report file that stays only after a successful commit; otherwise commit or the
 * destructor deletes it. Call create first, then write, then commit, which also reports any
 * earlier write error.
 */
#include "report_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace reports {

namespace {
constexpr std::size_t kBufferSize = 1 << 16;
}

ReportFile::~ReportFile() {
    if (file_) {
        std::fclose(file_);
        std::remove(path_.c_str());
    }
}

bool ReportFile::create(const std::string& path) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_) return false;
    // The buffer has to be set before the first write.
    std::setvbuf(file_, nullptr, _IOFBF, kBufferSize);
    return true;
}

void ReportFile::write(std::string_view bytes) {
    if (!file_ || failed_) return;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) failed_ = true;
}

bool ReportFile::commit() {
    if (!file_) return false;
    bool ok = !failed_ && std::fflush(file_) == 0;
    // fclose stands first so that it runs even after a failure.
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) std::remove(path_.c_str());
    return ok;
}

bool openableExclusively(const std::string& path) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // Does not wait: a lock held elsewhere gives false at once.
    bool ok = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (ok) ::flock(fd, LOCK_UN);
    ::close(fd);
    return ok;
}

}  // namespace reports
