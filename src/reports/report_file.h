// An output file of a report: written through a large buffer and removed
// again unless the report commits it, so that a failed report leaves no
// partial file behind.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace reports {

class ReportFile {
public:
    ReportFile() = default;
    ~ReportFile();
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    // Creates (truncates) the file. False when it cannot be opened.
    bool create(const std::string& path);
    void write(std::string_view bytes);
    // Flushes and closes; true when every byte reached the file. The file
    // stays only after a successful commit.
    bool commit();
    const std::string& path() const { return path_; }

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    bool failed_ = false;
};

// Whether the file can be opened for writing without truncating it and
// without anybody else holding it: an advisory lock stands in for the
// exclusive opening of a file that a viewer holds open.
bool openableExclusively(const std::string& path);

}  // namespace reports
