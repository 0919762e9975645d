// An output file of a report: written through a large buffer to a temporary
// file beside the target and renamed over it only when the report commits,
// so that a failed report leaves what was at the path as it was.
#pragma once

#include "platform/output_file.h"

#include <string>
#include <string_view>

namespace reports {

class ReportFile {
public:
    // False when the path is refused (missing folder, a directory, a file
    // that may not be written) or the temporary file cannot be created.
    bool create(const std::string& path) { return file_.create(path); }
    // False once a write failed (the report may stop there).
    bool write(std::string_view bytes) { return file_.write(bytes); }
    // True when every byte reached the disk and the file is in place.
    bool commit() { return file_.commit(); }
    // Drops what was written; the target stays as it was.
    void abandon() { file_.abandon(); }
    const std::string& path() const { return file_.path(); }
    const platform::WriteError& error() const { return file_.error(); }

private:
    platform::OutputFile file_;
};

}  // namespace reports
