// platform::OutputFile on real folders and a real full tmpfs: the target is
// replaced whole or stays as it was, and nothing is left beside it.
#include "platform/output_file.h"

#include "support/small_tmpfs.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using platform::OutputFile;
using platform::WriteFailure;

// The tests of this fixture share this one folder, so two runs at the same time need different
// values of TORLAX_TEST_WORK.
std::string work() {
    const char* w = std::getenv("TORLAX_TEST_WORK");
    return std::string(w ? w : "/tmp") + "/output_file";
}

// A file that cannot be opened reads as an empty string, so a comparison with non-empty bytes also
// shows that the file is there.
std::string read(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream b;
    b << f.rdbuf();
    return b.str();
}

void put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Sorted because directory_iterator promises no order. Hidden entries are listed too, so comparing
// the whole list exposes any temporary file left beside the target.
std::vector<std::string> names(const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
}

class OutputFileTest : public ::testing::Test {
protected:
    // Starts from an empty folder; leftovers of an earlier test would otherwise show up in
    // names().
    void SetUp() override {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string dir_ = work();
};

TEST_F(OutputFileTest, ReplacesTheOldFileOnlyAtCommit) {
    const std::string target = dir_ + "/r.csv";
    put(target, "old");
    OutputFile f;
    ASSERT_TRUE(f.create(target));
    ASSERT_TRUE(f.write(std::string(200000, 'n')));  // past the buffer
    ASSERT_TRUE(f.write("end"));
    EXPECT_EQ(read(target), "old") << "the target is untouched until the commit";
    ASSERT_TRUE(f.commit()) << static_cast<int>(f.error().cause);
    EXPECT_EQ(read(target), std::string(200000, 'n') + "end");
    EXPECT_EQ(names(dir_), std::vector<std::string>{"r.csv"});
    struct stat st {};
    ::stat(target.c_str(), &st);
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // With the common mask 022 this expects 0644. A temporary file created with a tighter mode
    // such as 0600 must not pass that mode on to the target.
    EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask) << "an ordinary new file's mode";
}

TEST_F(OutputFileTest, AnAbandonedFileLeavesNothing) {
    const std::string target = dir_ + "/r.csv";
    put(target, "old");
    {
        // The inner block ends the object's life without a commit, so its destructor has to do the
        // cleaning up before the checks below.
        OutputFile f;
        ASSERT_TRUE(f.create(target));
        f.write("half");
    }  // never committed
    EXPECT_EQ(read(target), "old");
    EXPECT_EQ(names(dir_), std::vector<std::string>{"r.csv"});
}

TEST_F(OutputFileTest, PathsThatCannotTakeAFileAreRefusedByCause) {
    fs::create_directories(dir_ + "/a-dir/inner");
    // The folder stays writable, so the refusal has to come from the file's own mode, 0444.
    put(dir_ + "/protected", "keep");
    ::chmod((dir_ + "/protected").c_str(), 0444);
    put(dir_ + "/plain", "x");
    struct Case {
        std::string path;
        WriteFailure cause;
    } cases[] = {
        {dir_ + "/a-dir", WriteFailure::IsDirectory},      {dir_ + "/a-dir/", WriteFailure::IsDirectory},
        {dir_ + "/protected", WriteFailure::NoPermission}, {dir_ + "/no-such/f", WriteFailure::MissingFolder},
        {dir_ + "/plain/f", WriteFailure::MissingFolder},
    };
    // create() and checkOutputPath() must name the same cause for a path. In the last case a plain
    // file stands where the folder should be, which counts as a missing folder.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        OutputFile f;
        EXPECT_FALSE(f.create(c.path));
        EXPECT_EQ(f.error().cause, c.cause);
        EXPECT_EQ(platform::checkOutputPath(c.path).cause, c.cause);
        EXPECT_FALSE(platform::writeFailureText(f.error(), c.path).empty());
    }
    EXPECT_EQ(read(dir_ + "/protected"), "keep");
    EXPECT_TRUE(fs::is_directory(dir_ + "/a-dir/inner"));
    // The refused attempts added no entry to the folder.
    EXPECT_EQ(names(dir_), (std::vector<std::string>{"a-dir", "plain", "protected"}));
}

TEST_F(OutputFileTest, ATargetThatBecameADirectoryMeanwhileIsLeftAlone) {
    const std::string target = dir_ + "/late";
    OutputFile f;
    ASSERT_TRUE(f.create(target));
    f.write("report");
    // Nothing was at the target when create() looked, so it is commit() that has to notice the
    // directory. It must also remove its own unfinished file, which is why "late" is the one name
    // left.
    fs::create_directories(target + "/inner");
    EXPECT_FALSE(f.commit());
    EXPECT_EQ(f.error().cause, WriteFailure::IsDirectory);
    EXPECT_TRUE(fs::is_directory(target + "/inner"));
    EXPECT_EQ(names(dir_), std::vector<std::string>{"late"});
}

TEST_F(OutputFileTest, AFullDiskKeepsTheOldFileByteForByte) {
    test_support::SmallTmpfs disk(dir_);
    // Mounting can be refused by the system the test runs on; then the test is skipped with the
    // reason instead of failing.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    const std::string target = disk.path() + "/report.pdf";
    const std::string old(5000, 'o');
    put(target, old);
    // The old report is written before this, since afterwards there is no room for its 5000 bytes.
    ASSERT_TRUE(disk.fill());
    // Small enough to sit in the buffer until the commit, and larger.
    for (std::size_t size : {std::size_t{100}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        OutputFile f;
        ASSERT_TRUE(f.create(target));
        // The result is ignored on purpose: the large size may fail here already, the small one at
        // the commit. Either way commit() must return false and error() must say DiskFull.
        f.write(std::string(size, 'n'));
        EXPECT_FALSE(f.commit());
        EXPECT_EQ(f.error().cause, WriteFailure::DiskFull);
        EXPECT_EQ(read(target), old);
        EXPECT_EQ(disk.names(), (std::vector<std::string>{"filler", "report.pdf"}));
    }
    // Here there is no old file to keep, so a failed write must not leave an empty "other" behind.
    EXPECT_EQ(platform::writeWholeFile(disk.path() + "/other", "x").cause, WriteFailure::DiskFull);
    EXPECT_EQ(disk.names(), (std::vector<std::string>{"filler", "report.pdf"}));
}

}  // namespace
