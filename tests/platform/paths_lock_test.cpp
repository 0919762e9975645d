/*
 * Checks how the station and port folders follow from environment variables, which entries of the
 * port folder count as ports, and that one station folder is locked by one holder at a time. The
 * environment belongs to the whole process and stays changed after a test, so a test sets or
 * clears the variables it depends on before it asks for a path.
 */
#include "platform/instance_lock.h"
#include "platform/paths.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Empties the folder first, so entries from an earlier run cannot change a port list or a lock
// result.
std::string work(const std::string& sub) {
    std::string dir = std::string(std::getenv("TORLAX_TEST_WORK")) + "/" + sub;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

TEST(Paths, StationAndPortDirectoriesFollowTheEnvironment) {
    const std::string home = work("home-env");
    setenv("TORLAX_HOME", home.c_str(), 1);
    // Must be cleared here, because the variable takes precedence over the "ports" folder under
    // the station directory.
    unsetenv("TORLAX_PORT_DIR");
    EXPECT_EQ(platform::stationDirectory(), home);
    EXPECT_EQ(platform::portDirectory(), home + "/ports");
    EXPECT_EQ(platform::portDevicePath(3), home + "/ports/COM3");
    // Port numbers start at 1; 0 gives an empty path rather than COM0.
    EXPECT_EQ(platform::portDevicePath(0), "");
    setenv("TORLAX_PORT_DIR", "/dev/serial-links", 1);
    EXPECT_EQ(platform::portDevicePath(12), "/dev/serial-links/COM12");
    // Without the variable the station directory is the folder of the running program; canonical()
    // resolves the /proc link to that program's real path.
    unsetenv("TORLAX_HOME");
    const std::string exeDir = fs::canonical("/proc/self/exe").parent_path().string();
    EXPECT_EQ(platform::stationDirectory(), exeDir);
}

TEST(Paths, PortListIsNumericAndOnlyComEntries) {
    const std::string dir = work("ports-list");
    setenv("TORLAX_PORT_DIR", dir.c_str(), 1);
    for (const char* name :
         {"COM10", "COM2", "COM1", "COM19", "com3", "COM", "COM0", "COM04", "COMx", "LPT1", "COM3x"})
        std::ofstream(dir + "/" + name) << "";
    // Port entries may be symbolic links to devices, not just plain files.
    fs::create_symlink("/dev/null", dir + "/COM7");
    // Sorted by number: as text, COM10 and COM19 would come before COM2. Lower case, a zero or
    // leading zero, and trailing letters are rejected.
    EXPECT_EQ(platform::listPortNumbers(), (std::vector<int>{1, 2, 7, 10, 19}));
    EXPECT_EQ(platform::listPortNames(),
              (std::vector<std::string>{"COM1", "COM2", "COM7", "COM10", "COM19"}));
    setenv("TORLAX_PORT_DIR", (dir + "/missing").c_str(), 1);
    EXPECT_TRUE(platform::listPortNumbers().empty());
}

TEST(InstanceLock, SecondLockOnSameDirectoryIsRefused) {
    const std::string a = work("lock-a"), b = work("lock-b");
    // Held in an optional so that reset() can release the lock in the middle of the test.
    std::optional<platform::InstanceLock> first;
    first.emplace(a);
    ASSERT_TRUE(first->acquired());
    {
        // The second holder is in the same process. Classic fcntl record locks belong to the
        // process and would let it in, so the kind of lock matters here.
        platform::InstanceLock again(a);
        EXPECT_FALSE(again.acquired());
        platform::InstanceLock other(b);
        EXPECT_TRUE(other.acquired()) << "another station directory has its own lock";
    }
    // Another process is refused as well, and succeeds once the holder is gone.
    auto childTries = [&] {
        pid_t pid = fork();
        // _exit ends the child without running destructors for objects copied by the fork, such as
        // first, and without the test program's exit work. Status 0 means that the child got the
        // lock.
        if (pid == 0) _exit(platform::InstanceLock(a).acquired() ? 0 : 1);
        int status = 0;
        waitpid(pid, &status, 0);
        return WEXITSTATUS(status) == 0;
    };
    EXPECT_FALSE(childTries());
    first.reset();
    EXPECT_TRUE(childTries());
}

TEST(InstanceLock, ALockFileThatCannotBeCreatedIsAFailureWithItsPath) {
    const std::string base = work("lock-fail");
    std::ofstream(base + "/plain-file") << "";
    // A directory with the lock file's own name makes opening it for writing fail.
    fs::create_directories(base + "/dir-in-place/.torlax.lock");
    const struct {
        const char* what;
        std::string dir;
        const char* reason;
    } cases[] = {
        {"missing station directory", base + "/missing", "No such file or directory"},
        {"a file where the directory should be", base + "/plain-file", "Not a directory"},
        {"a directory in place of the lock file", base + "/dir-in-place", "Is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        platform::InstanceLock lock(c.dir);
        EXPECT_FALSE(lock.acquired());
        EXPECT_TRUE(lock.failed());
        EXPECT_EQ(lock.failure(), c.dir + "/.torlax.lock: " + c.reason);
    }
    EXPECT_FALSE(fs::exists(base + "/missing")) << "the station directory is not made up";

    // Held by another is no failure.
    platform::InstanceLock first(base);
    platform::InstanceLock second(base);
    EXPECT_TRUE(first.acquired());
    EXPECT_FALSE(second.acquired());
    // acquired() is false both for a lock held elsewhere and for a lock file that cannot be made;
    // failed() tells the two apart.
    EXPECT_FALSE(second.failed());
    EXPECT_FALSE(first.failed());
}

}  // namespace
