// "TORLAX --export" run as its own process against the private MariaDB.
#include "reports_test_support.h"

#include "reports/csv_report.h"
#include "reports/pdf_report.h"
#include "reports/views/export_command.h"

#include "store/credential_file.h"

#include "platform/gbk.h"

#include "support/small_tmpfs.h"

#include "store/audit.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace {

using reports_test::insertRow;
namespace fs = std::filesystem;

// exit stays -1 when the program could not be started or was ended by a signal, so it matches none
// of the exit codes the tests expect.
struct Outcome {
    int exit = -1;
    std::string err;
};

// Runs TORLAX with the arguments; `env` entries replace the inherited ones.
Outcome torlax(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    // Starts the program, waits for its end and returns its exit code with what it wrote to
    // stderr. Because the call blocks, a test may look at files and tables right after it.
    const std::string program = reports_test::env("TORLAX_BIN_DIR") + "/TORLAX";
    const std::string errFile = reports_test::workDir() + "/export.err";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        // Only the names before '=' are compared, so "XDG_RUNTIME_DIR=" drops the inherited entry
        // and passes the variable on with an empty value; it does not unset it.
        for (const auto& own : env)
            replaced |= entry.substr(0, entry.find('=')) == own.substr(0, own.find('='));
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    // argv and envp only borrow pointers into program, args and environment, so none of these may
    // change until posix_spawn has returned. posix_spawn takes char* for historical reasons, hence
    // the const_cast. Both arrays must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 2 is redirected. O_TRUNC empties the file at each start, so err holds the
    // messages of this run and not those of an earlier one in the same test.
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = 0;
    Outcome run;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    run.err = reports_test::readFile(errFile);
    return run;
}

// Gives each test a database with one device and three readings, a credential file and an empty
// output folder. The program under test shares nothing with the test process but these and the
// environment, so whatever a run needs must be stored before torlax() is called.
class ExportCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        reports_test::freshDatabase(s_);
        // The child logs in with the account from this file; without it every export ends with
        // exit code 2.
        ASSERT_TRUE(store::writeCredentialFile(reports_test::testAccount()));
        reports_test::Device d;
        reports_test::insertDevice(s_, d);
        ASSERT_TRUE(s_.exec(
            "insert into Clemvorlinetable (EraseSign,lineid,lineName,RecordNormal) values (0,2,'L2',5)"));
        insertRow(s_, 2007, "2014-09-17 10:27:00", "1000.0", "55.5", "0");
        insertRow(s_, 2007, "2014-09-17 10:26:00", "31.0", "2.0", "2");
        insertRow(s_, 2007, "2014-09-17 10:25:00", "21.3", "1000.0", "");
        out_ = reports_test::workDir() + "/export";
        // Emptied each time because tests check that a name is absent or list the whole folder; a
        // leftover of an earlier test would fail them.
        fs::remove_all(out_);
        fs::create_directories(out_);
    }

    // Builds a valid command line over the whole day of the readings. The device is written as
    // line:number, and file may contain a subfolder, which is not created here.
    std::vector<std::string> args(const std::string& kind, const std::string& file,
                                  const std::string& device = "2:7") {
        return {"--export", kind,
                "--device", device,
                "--from",   "2014-09-17 00:00:00",
                "--to",     "2014-09-17 23:59:59",
                "--out",    out_ + "/" + file};
    }

    store::Session s_;
    std::string out_;
};

TEST_F(ExportCommandTest, CsvIsByteForByteThePagesReport) {
    Outcome r = torlax(args("csv", "a.csv"));
    ASSERT_EQ(r.exit, 0) << r.err;
    // The command gets the whole day, while this direct call gets 10:25 to 10:27, the span of the
    // three rows. Equal bytes therefore show that the wider request leaves no trace in the report.
    reports::DeviceReportInfo info;
    info.name = "冷库一号";
    info.lineId = 2;
    info.deviceNumber = 7;
    info.probeType = 0;
    // The export range of the page: the newest and oldest rows of the query.
    ASSERT_EQ(reports::writeReadingsCsv(out_ + "/page.csv", info,
                                        {{2014, 9, 17, 10, 25, 0}, {2014, 9, 17, 10, 27, 0}})
                  .status,
              reports::CsvStatus::Written);
    EXPECT_EQ(reports_test::readFile(out_ + "/a.csv"), reports_test::readFile(out_ + "/page.csv"));
    // Equality alone would also hold for two reports that both lack the readings, so one known
    // line is looked for as well.
    EXPECT_NE(reports_test::readFile(out_ + "/a.csv").find("2014-9-17,10:26:0,31.00,2.00,A  \r\n"),
              std::string::npos);
}

TEST_F(ExportCommandTest, AlarmsPdfAndChart) {
    Outcome r = torlax(args("alarms", "b.csv"));
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(reports_test::readFile(out_ + "/b.csv").find(platform::toGbk("通道一上限超标  ")),
              std::string::npos);

    // No Qt chatter on the terminal, not even without a runtime directory.
    r = torlax(args("pdf", "c.pdf"), {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR="});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // A PDF starts with these five characters, which tells a real report from an empty or foreign
    // file.
    EXPECT_EQ(reports_test::readFile(out_ + "/c.pdf").substr(0, 5), "%PDF-");

    for (const char* file : {"d.png", "e.bmp"}) {
        r = torlax(args("chart", file), {"XDG_RUNTIME_DIR="});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "") << file;
        QImage image(QString::fromStdString(out_ + "/" + file));
        EXPECT_EQ(image.width(), reports::kExportChartWidth) << file;
    }
    EXPECT_EQ(reports_test::readFile(out_ + "/e.bmp").substr(0, 2), "BM");
    // The PNG signature has one non-text byte before the letters, hence the offset of 1.
    EXPECT_EQ(reports_test::readFile(out_ + "/d.png").substr(1, 3), "PNG");
}

// The codes separate the causes: 2 for a command line that cannot be carried out as given,
// including an unknown device, 3 for a database that cannot be reached, and 1 for an export that
// was started properly but has no rows or cannot produce its file.
TEST_F(ExportCommandTest, FailuresHaveTheirExitCodesAndLeaveNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        // Expected exit code of the process, not a signal number or a status from waitpid.
        int exit;
    } cases[] = {
        {"unknown kind", args("html", "f"), {}, 2},
        {"bad device", args("csv", "f", "2-7"), {}, 2},
        {"unknown device", args("csv", "f", "2:8"), {}, 2},
        {"bad time",
         {"--export", "csv", "--device", "2:7", "--from", "2014-02-30 00:00:00", "--to",
          "2014-09-17 00:00:00", "--out", out_ + "/f"},
         {},
         2},
        {"no --out",
         {"--export", "csv", "--device", "2:7", "--from", "2014-09-17 00:00:00", "--to",
          "2014-09-17 00:00:00"},
         {},
         2},
        {"unknown option",
         {"--export", "csv", "--device", "2:7", "--colour", "red", "--out", out_ + "/f"},
         {},
         2},
        {"option without its value", {"--export", "csv", "--out", out_ + "/f", "--device"}, {}, 2},
        {"no rows",
         {"--export", "csv", "--device", "2:7", "--from", "2015-01-01 00:00:00", "--to",
          "2015-01-02 00:00:00", "--out", out_ + "/f"},
         {},
         1},
        {"start after end",
         {"--export", "pdf", "--device", "2:7", "--from", "2014-09-18 00:00:00", "--to",
          "2014-09-17 00:00:00", "--out", out_ + "/f"},
         {},
         2},
        {"no database", args("csv", "f"), {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"}, 3},
        {"no font", args("pdf", "f"), {"TORLAX_PDF_FONT=/nonexistent.ttf"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = torlax(c.args, c.env);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_FALSE(r.err.empty());
        // Each case that names an output uses this same path, so a file left by one of them would
        // also fail the cases after it.
        EXPECT_FALSE(fs::exists(out_ + "/f"));
    }
    // A file that cannot be written.
    Outcome r = torlax(args("csv", "no-such-dir/f.csv"));
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_FALSE(fs::exists(out_ + "/no-such-dir/f.csv"));
}

// ---- what a failed export leaves behind ----

// The folder's names without the files a case put there itself: what the
// export may have left (a temporary file, a half-written report).
std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> out;
    // With the error code a folder that cannot be opened gives an empty list instead of an
    // exception.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path().filename());
    // Directory order is unspecified; sorting lets callers compare the list with ==.
    std::sort(out.begin(), out.end());
    return out;
}

// Replaces what the file held. The stream is closed on return, so the bytes are in place before a
// child process is started.
void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// An export kind with a file name that suits it. The extension matters for the chart, which picks
// its picture format by it.
struct Kind {
    const char* kind;
    const char* file;
};
constexpr Kind kKinds[] = {
    {"csv", "old.csv"}, {"alarms", "old.csv"}, {"pdf", "old.pdf"}, {"chart", "old.png"}};

// Puts three obstacles in the way of each kind: a directory at the target path, a read-only file
// and a missing folder. Each must give exit code 1 with its own message and leave the old content
// alone. The steps build on each other within one folder per kind.
TEST_F(ExportCommandTest, AFailedExportLeavesWhatWasAtThePathAsItWas) {
    const std::string old(3529, 'o');
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.kind);
        // An existing directory with a file in it.
        const std::string dir = out_ + "/" + k.kind;
        // The last part of the path becomes a directory too, so "old.csv" is a folder here and not
        // a file.
        fs::create_directories(dir + "/" + k.file);
        writeFile(dir + "/" + k.file + "/inside", "kept");
        Outcome r = torlax(args(k.kind, std::string(k.kind) + "/" + k.file));
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_NE(r.err.find("is a directory"), std::string::npos) << r.err;
        EXPECT_EQ(reports_test::readFile(dir + "/" + k.file + "/inside"), "kept");
        // The next step writes a plain file at this very path, which a directory would prevent.
        fs::remove_all(dir + "/" + k.file);

        // A write-protected old file: refused, byte for byte as it was.
        writeFile(dir + "/" + k.file, old);
        ::chmod((dir + "/" + k.file).c_str(), 0444);
        // Replacing a file by renaming another over it needs write permission on the folder only,
        // so mode 0444 would not stop that by itself. The export is expected to refuse all the
        // same.
        r = torlax(args(k.kind, std::string(k.kind) + "/" + k.file), {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_NE(r.err.find("no permission"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("已经打开"), std::string::npos) << "not locked, only protected: " << r.err;
        EXPECT_EQ(reports_test::readFile(dir + "/" + k.file), old);
        struct stat st {};
        ::stat((dir + "/" + k.file).c_str(), &st);
        // The mask strips the file type bits from st_mode. An unchanged 0444 shows that the file
        // was neither made writable nor replaced by one with default permissions.
        EXPECT_EQ(st.st_mode & 0777, 0444u);

        // A folder that does not exist.
        r = torlax(args(k.kind, std::string(k.kind) + "/missing/" + k.file));
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_NE(r.err.find("folder does not exist"), std::string::npos) << r.err;
        // The write-protected file of the step before is still there and must be the only entry.
        // This also catches a "missing" folder that the export had created by itself.
        EXPECT_EQ(namesIn(dir), std::vector<std::string>{k.file}) << "nothing left beside it";
    }
}

// The CSV's rows are read once, as they go into the file: a range without
// readings is found only then, and the old file stays as it was.
TEST_F(ExportCommandTest, ARangeWithoutReadingsLeavesTheOldCsvAsItWas) {
    const std::string old(2741, 'o');
    writeFile(out_ + "/old.csv", old);
    Outcome r = torlax({"--export", "csv", "--device", "2:7", "--from", "2015-01-01 00:00:00", "--to",
                        "2015-01-02 00:00:00", "--out", out_ + "/old.csv"});
    // Same exit code as for a write error, so the message is what tells the two apart.
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("no readings of that device in that range"), std::string::npos) << r.err;
    EXPECT_EQ(reports_test::readFile(out_ + "/old.csv"), old);
    EXPECT_EQ(namesIn(out_), std::vector<std::string>{"old.csv"}) << "nothing left beside it";
    // A range with readings replaces it.
    r = torlax(args("csv", "old.csv"));
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(reports_test::readFile(out_ + "/old.csv").find("2014-9-17,10:26:0,31.00,2.00,A  \r\n"),
              std::string::npos);
}

TEST_F(ExportCommandTest, AFullDiskLeavesTheOldReportByteForByte) {
    test_support::SmallTmpfs disk(out_);
    // Mounting can be impossible where the tests run; the test is then skipped with the reason and
    // not counted as failed.
    if (!disk.mounted()) GTEST_SKIP() << disk.why();
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.kind);
        const std::string target = disk.path() + "/" + k.file;
        // The old content starts with the kind, so it differs from round to round: for csv it is 3
        // + 2000 = 2003 bytes.
        const std::string old = std::string(k.kind) + std::string(2000, 'x');
        // The filler of the round before has to go first, or there would be no room for the old
        // report. In the first round there is nothing to remove, and fs::remove then just returns
        // false.
        fs::remove(disk.path() + "/filler");
        writeFile(target, old);
        // Filled only after the old report is written, so that the export is what runs out of
        // space.
        ASSERT_TRUE(disk.fill());
        Outcome r = torlax({"--export", k.kind, "--device", "2:7", "--from", "2014-09-17 00:00:00", "--to",
                            "2014-09-17 23:59:59", "--out", target},
                           {"QT_QPA_PLATFORM=offscreen"});
        EXPECT_EQ(r.exit, 1) << r.err;
        EXPECT_NE(r.err.find("the disk is full"), std::string::npos) << r.err;
        EXPECT_EQ(reports_test::readFile(target), old);
        EXPECT_EQ(disk.names(), (std::vector<std::string>{"filler", k.file})) << "no temporary file is left";
        // Otherwise old.csv would still be listed in the pdf round, and the check for exactly two
        // names would fail.
        fs::remove(target);
    }
    // With room again the same export is written.
    fs::remove(disk.path() + "/filler");
    Outcome r = torlax({"--export", "csv", "--device", "2:7", "--from", "2014-09-17 00:00:00", "--to",
                        "2014-09-17 23:59:59", "--out", disk.path() + "/new.csv"});
    EXPECT_EQ(r.exit, 0) << r.err;
    // The filler and the last old report are gone by now, so the new file stands alone.
    EXPECT_EQ(disk.names(), std::vector<std::string>{"new.csv"});
}

TEST_F(ExportCommandTest, TheLockedMessageOnlyForAFileAnotherProgramHolds) {
    const std::string pdf = out_ + "/held.pdf";
    writeFile(pdf, "old pdf");
    const int fd = ::open(pdf.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    // A flock belongs to the open file description. The child opens the path anew and so conflicts
    // with this lock, even though it was started by the process that holds it. torlax() returns
    // only after the child has ended, so closing fd afterwards really releases the lock.
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    Outcome r = torlax(args("pdf", "held.pdf"), {"QT_QPA_PLATFORM=offscreen"});
    ::close(fd);
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_NE(r.err.find("another program holds it open"), std::string::npos) << r.err;
    // The refusal must come before anything is written: the held file still has its old bytes.
    EXPECT_EQ(reports_test::readFile(pdf), "old pdf");
    // Released, the same path takes the report.
    r = torlax(args("pdf", "held.pdf"), {"QT_QPA_PLATFORM=offscreen"});
    EXPECT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(reports_test::readFile(pdf).substr(0, 5), "%PDF-");
}

// ---- the chart's picture formats, checked by their real structure ----

std::uint32_t crc32(const unsigned char* p, std::size_t n, std::uint32_t crc = 0xFFFFFFFFu) {
    // Bitwise CRC-32 with the reflected polynomial, as PNG uses it. The final inversion is left to
    // the caller, so a returned value can be passed in again as crc to continue over more bytes.
    for (std::size_t i = 0; i < n; ++i) {
        crc ^= p[i];
        // 0u - (crc & 1u) is all ones when the lowest bit is set and 0 otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc;
}

// Reads four bytes, highest first: 00 00 00 0D gives 13. The casts keep a byte of 0x80 or more
// from being sign-extended where char is signed. There is no bounds check, so the caller must make
// sure that at + 4 lies within b.
std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t(static_cast<unsigned char>(b[at])) << 24) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 1])) << 16) |
           (std::uint32_t(static_cast<unsigned char>(b[at + 2])) << 8) |
           std::uint32_t(static_cast<unsigned char>(b[at + 3]));
}

// What pngcheck checks of the container: the signature, every chunk's
// length and CRC, IHDR first and IEND last with nothing after it.
std::string pngProblem(const std::string& b) {
    // The problem is returned as text and an empty string means none, so a failed EXPECT_EQ prints
    // the cause. A file shorter than the signature fails here too.
    if (b.compare(0, 8, "\x89PNG\r\n\x1a\n", 8) != 0) return "no PNG signature";
    std::size_t at = 8;
    bool first = true;
    // 12 bytes are the smallest chunk: length, type and CRC with 4 bytes each and no data. The
    // test also keeps be32 inside the string.
    while (at + 12 <= b.size()) {
        const std::uint32_t length = be32(b, at);
        if (at + 12 + length > b.size()) return "a chunk runs past the end of the file";
        const std::string type = b.substr(at + 4, 4);
        if (first && type != "IHDR") return "the first chunk is " + type;
        first = false;
        const auto* data = reinterpret_cast<const unsigned char*>(b.data() + at + 4);
        // The CRC covers type and data but not the length field, so data starts at the type and
        // length + 4 bytes are summed. For an IHDR at 8 with length 13, the type is at 12, the
        // stored CRC at 8 + 8 + 13 = 29 and the next chunk at 33.
        if ((crc32(data, length + 4) ^ 0xFFFFFFFFu) != be32(b, at + 8 + length))
            return "CRC error in " + type;
        at += 12 + length;
        if (type == "IEND") return at == b.size() ? "" : "bytes after IEND";
    }
    // Reached when fewer than 12 bytes remain and no IEND was seen, as in a file cut off between
    // two chunks.
    return "no IEND chunk";
}

// Checks each picture twice, by its raw bytes and by a full decode, so a file with the right first
// bytes but broken content fails as well. d.JPEG shows that the case of the extension does not
// matter.
TEST_F(ExportCommandTest, TheChartFormatFollowsTheExtension) {
    struct Case {
        const char* file;
        const char* magic;
        std::size_t magicSize;
        const char* qtFormat;
    } cases[] = {
        {"a.png", "\x89PNG\r\n\x1a\n", 8, "png"},
        {"b.bmp", "BM", 2, "bmp"},
        {"c.jpg", "\xFF\xD8\xFF", 3, "jpeg"},
        {"d.JPEG", "\xFF\xD8\xFF", 3, "jpeg"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Outcome r = torlax(args("chart", c.file));
        ASSERT_EQ(r.exit, 0) << r.err;
        const std::string bytes = reports_test::readFile(out_ + "/" + c.file);
        // Must stop the test, not just note a failure: the checks below index into bytes and take
        // its last two.
        ASSERT_GT(bytes.size(), c.magicSize);
        EXPECT_EQ(bytes.compare(0, c.magicSize, c.magic, c.magicSize), 0) << "magic bytes";
        if (std::string(c.qtFormat) == "png") {
            EXPECT_EQ(pngProblem(bytes), "");
        }
        if (std::string(c.qtFormat) == "bmp") {
            // BMP stores numbers lowest byte first, so the loop runs from the fourth byte down to
            // the first: 36 10 00 00 gives 0x1036. The file size follows directly after the two
            // letters BM.
            const auto le32 = [&](std::size_t at) {
                std::uint32_t v = 0;
                for (int k = 3; k >= 0; --k) v = (v << 8) | static_cast<unsigned char>(bytes[at + k]);
                return v;
            };
            EXPECT_EQ(le32(2), bytes.size()) << "the BMP header's file size";
        }
        if (std::string(c.qtFormat) == "jpeg") {
            EXPECT_EQ(bytes.substr(bytes.size() - 2), "\xFF\xD9") << "EOI marker";
        }
        // Qt's reader decodes the whole picture by its content.
        QByteArray data(bytes.data(), static_cast<qsizetype>(bytes.size()));
        QBuffer buffer(&data);
        QImageReader reader(&buffer);
        // The format is then found from the bytes alone, which makes the comparison with qtFormat
        // independent of the file's name.
        reader.setDecideFormatFromContent(true);
        EXPECT_EQ(reader.format(), QByteArray(c.qtFormat));
        QImage image = reader.read();
        EXPECT_FALSE(image.isNull()) << reader.errorString().toStdString();
        EXPECT_EQ(image.size(), QSize(reports::kExportChartWidth, reports::kExportChartHeight));
    }
    // Any other extension, or none, is a bad argument, refused before the query.
    for (const char* file : {"e.gif", "f.txt", "g", "h.png.tmp"}) {
        // "h.png.tmp" shows that only the last extension counts; a .png further inside the name
        // does not help.
        SCOPED_TRACE(file);
        Outcome r = torlax(args("chart", file));
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_NE(r.err.find(".png, .bmp or .jpg"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(out_ + "/" + file));
    }
}

// ---- the causes a command line is told ----

TEST_F(ExportCommandTest, ADatabaseWithoutStationTablesIsSaidSo) {
    // Tells three states apart: an empty database and a missing one both give exit code 2 and the
    // same message, because the server did answer. Only a server that does not answer gives 3.
    const std::string db = store::databaseName();
    // A database no station has been started on: there, but empty.
    ASSERT_TRUE(s_.exec("drop database " + db));
    // s_ loses its default database with the drop but keeps its connection, and creating a
    // database needs no default.
    ASSERT_TRUE(s_.exec("create database " + db));
    Outcome r = torlax(args("csv", "f.csv"));
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find("has no station tables yet"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("cannot be reached"), std::string::npos) << r.err;
    // No database at all.
    ASSERT_TRUE(s_.exec("drop database " + db));
    r = torlax(args("pdf", "f.pdf"));
    EXPECT_EQ(r.exit, 2) << r.err;
    EXPECT_NE(r.err.find("has no station tables yet"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out_ + "/f.csv"));
    EXPECT_FALSE(fs::exists(out_ + "/f.pdf"));
    // A server that is down is still "cannot be reached".
    r = torlax(args("csv", "f.csv"), {"MYSQL_UNIX_PORT=" + out_ + "/down.sock"});
    // No socket was ever made at that path, so the connection fails before the missing database
    // can matter.
    EXPECT_EQ(r.exit, 3) << r.err;
    EXPECT_NE(r.err.find("cannot be reached"), std::string::npos) << r.err;
}

TEST_F(ExportCommandTest, AMissingOrGarbledDataKfgIsExitTwoForEveryKind) {
    const std::string kfg = store::credentialFilePath();
    for (const char* state : {"missing", "garbled"}) {
        SCOPED_TRACE(state);
        // Runs for both states: it is all that "missing" needs, and for "garbled" it clears the
        // way for the file written next.
        fs::remove(kfg);
        if (std::string(state) == "garbled") writeFile(kfg, "\x13\x37 not a credential file");
        for (const Kind& k : kKinds) {
            SCOPED_TRACE(k.kind);
            Outcome r = torlax(args(k.kind, k.file));
            EXPECT_EQ(r.exit, 2) << r.err;
            EXPECT_NE(r.err.find("data.kfg"), std::string::npos) << r.err;
            EXPECT_FALSE(fs::exists(out_ + "/" + k.file));
        }
        // The audit export takes no device, so it is not in kKinds and gets its own command line.
        Outcome r = torlax({"--export", "audit", "--from", "2014-09-17 00:00:00", "--to",
                            "2014-09-17 23:59:59", "--out", out_ + "/audit.csv"});
        EXPECT_EQ(r.exit, 2) << r.err;
        EXPECT_FALSE(fs::exists(out_ + "/audit.csv"));
    }
}

TEST_F(ExportCommandTest, AWrittenExportIsInTheAuditTrailUnderTheSystemAccount) {
    Outcome r = torlax(args("csv", "a.csv"));
    ASSERT_EQ(r.exit, 0) << r.err;
    // The child runs under the same user id as the test, so this is the account name it should
    // record. getpwuid gives null for an id without an account entry, which the assertion below
    // catches.
    const passwd* pw = ::getpwuid(::getuid());
    ASSERT_NE(pw, nullptr);
    const std::string user = std::string("os:") + pw->pw_name;
    store::Result rows = s_.query("select UserName,Action,Object,NewValue from ClemvorAuditLog");
    // Exactly one row for one written file. The assertion guards the first() calls that follow.
    ASSERT_EQ(rows.rowCount(), 1u);
    EXPECT_EQ(rows.first().text(0), user);
    EXPECT_EQ(rows.first().text(1), store::audit::kExport);
    EXPECT_EQ(rows.first().text(2), "设备 2:7 冷库一号");
    EXPECT_NE(rows.first().text(3).find(out_ + "/a.csv"), std::string::npos) << rows.first().text(3);
    // A failed export adds none.
    r = torlax(args("csv", "missing/a.csv"));
    EXPECT_EQ(r.exit, 1);
    // Still the one row of the first export, since an entry is added only for a report that was
    // written.
    EXPECT_EQ(s_.query("select count(*) from ClemvorAuditLog").first().toInt(0), 1);
    // The audit export itself names its runner too.
    r = torlax({"--export", "audit", "--from", "2000-01-01 00:00:00", "--to", "2099-12-31 23:59:59", "--out",
                out_ + "/audit.csv"});
    ASSERT_EQ(r.exit, 0) << r.err;
    // Audit rows carry the time of the test run and not of the 2014 readings, hence the wide range
    // above. The file is turned back from GBK because the text looked for is a UTF-8 literal.
    EXPECT_NE(platform::fromGbk(reports_test::readFile(out_ + "/audit.csv")).find("," + user + ",导出报表,"),
              std::string::npos);
    // The first CSV and the audit export itself make two; the failed run between them is not
    // counted.
    EXPECT_EQ(s_.query("select count(*) from ClemvorAuditLog where UserName='" + user + "'").first().toInt(0),
              2);
}

}  // namespace
