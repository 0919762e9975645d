// A real small file system for the full-disk cases: a tmpfs of a few KiB
// mounted on a fresh folder (needs root), filled to its last byte on
// request, unmounted again at the end.
//
//   SmallTmpfs disk(workDir());
//   if (!disk.mounted()) GTEST_SKIP() << disk.why();
//   ... put the old file there ...; disk.fill(); ... run the writer ...
#pragma once

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace test_support {

class SmallTmpfs {
public:
    explicit SmallTmpfs(const std::string& parent, std::size_t bytes = 16 * 1024) {
        std::error_code ec;
        std::filesystem::create_directories(parent, ec);
        std::string pattern = parent + "/tmpfs-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!::mkdtemp(name.data())) {
            why_ = "cannot make a folder for the tmpfs: " + std::string(std::strerror(errno));
            return;
        }
        path_ = name.data();
        const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
        if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why_ = "cannot mount a small tmpfs (needs root and CAP_SYS_ADMIN): " +
                   std::string(std::strerror(errno));
            return;
        }
        mounted_ = true;
    }
    ~SmallTmpfs() {
        if (mounted_ && ::umount(path_.c_str()) != 0) ::umount2(path_.c_str(), MNT_DETACH);
        if (!path_.empty()) ::rmdir(path_.c_str());
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& path() const { return path_; }
    const std::string& why() const { return why_; }

    // Writes the file "filler" until the file system refuses another byte.
    // True when it ended full (ENOSPC).
    bool fill() const {
        std::FILE* f = std::fopen((path_ + "/filler").c_str(), "ab");
        if (!f) return false;
        std::setvbuf(f, nullptr, _IONBF, 0);
        const char block[512] = {};
        bool full = false;
        while (std::fwrite(block, 1, sizeof block, f) == sizeof block) {
        }
        full = errno == ENOSPC;
        // The last partial block, byte by byte.
        while (full && std::fwrite(block, 1, 1, f) == 1) {
        }
        std::fclose(f);
        return full;
    }

    // The names in the folder (to see that nothing was left behind).
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(path_, ec))
            out.push_back(e.path().filename());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::string path_, why_;
    bool mounted_ = false;
};

}  // namespace test_support
