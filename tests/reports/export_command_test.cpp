// "TORLAX --export" run as its own process against the private MariaDB.
#include "reports_test_support.h"

#include "reports/csv_report.h"
#include "reports/export_command.h"
#include "reports/pdf_report.h"

#include "store/credential_file.h"

#include "platform/gbk.h"

#include <QImage>

#include <gtest/gtest.h>

#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

using reports_test::insertRow;
namespace fs = std::filesystem;

struct Outcome {
    int exit = -1;
    std::string err;
};

// Runs TORLAX with the arguments; `env` entries replace the inherited ones.
Outcome torlax(const std::vector<std::string>& args, const std::vector<std::string>& env = {}) {
    const std::string program = reports_test::env("TORLAX_BIN_DIR") + "/TORLAX";
    const std::string errFile = reports_test::workDir() + "/export.err";
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& own : env) replaced |= entry.substr(0, entry.find('=')) == own.substr(0, own.find('='));
        if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv{const_cast<char*>(program.c_str())}, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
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

class ExportCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        reports_test::freshDatabase(s_);
        ASSERT_TRUE(store::writeCredentialFile(reports_test::testAccount()));
        reports_test::Device d;
        reports_test::insertDevice(s_, d);
        ASSERT_TRUE(s_.exec("insert into Clemvorlinetable (EraseSign,lineid,lineName,RecordNormal) values (0,2,'L2',5)"));
        insertRow(s_, 2007, "2014-09-17 10:27:00", "1000.0", "55.5", "0");
        insertRow(s_, 2007, "2014-09-17 10:26:00", "31.0", "2.0", "2");
        insertRow(s_, 2007, "2014-09-17 10:25:00", "21.3", "1000.0", "");
        out_ = reports_test::workDir() + "/export";
        fs::remove_all(out_);
        fs::create_directories(out_);
    }

    std::vector<std::string> args(const std::string& kind, const std::string& file,
                                  const std::string& device = "2:7") {
        return {"--export", kind, "--device", device, "--from", "2014-09-17 00:00:00", "--to", "2014-09-17 23:59:59",
                "--out", out_ + "/" + file};
    }

    store::Session s_;
    std::string out_;
};

TEST_F(ExportCommandTest, CsvIsByteForByteThePagesReport) {
    Outcome r = torlax(args("csv", "a.csv"));
    ASSERT_EQ(r.exit, 0) << r.err;
    reports::DeviceReportInfo info;
    info.name = "冷库一号";
    info.lineId = 2;
    info.deviceNumber = 7;
    info.probeType = 0;
    // The export range of the page: the newest and oldest rows of the query.
    ASSERT_EQ(reports::writeReadingsCsv(out_ + "/page.csv", info, {{2014, 9, 17, 10, 25, 0}, {2014, 9, 17, 10, 27, 0}})
                  .status,
              reports::CsvStatus::Written);
    EXPECT_EQ(reports_test::readFile(out_ + "/a.csv"), reports_test::readFile(out_ + "/page.csv"));
    EXPECT_NE(reports_test::readFile(out_ + "/a.csv").find("2014-9-17,10:26:0,31.00,2.00,A  \r\n"), std::string::npos);
}

TEST_F(ExportCommandTest, AlarmsPdfAndChart) {
    Outcome r = torlax(args("alarms", "b.csv"));
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_NE(reports_test::readFile(out_ + "/b.csv").find(platform::toGbk("通道一上限超标  ")), std::string::npos);

    // No Qt chatter on the terminal, not even without a runtime directory.
    r = torlax(args("pdf", "c.pdf"), {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR="});
    ASSERT_EQ(r.exit, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(reports_test::readFile(out_ + "/c.pdf").substr(0, 5), "%PDF-");

    for (const char* file : {"d.png", "e.bmp"}) {
        r = torlax(args("chart", file), {"XDG_RUNTIME_DIR="});
        ASSERT_EQ(r.exit, 0) << r.err;
        EXPECT_EQ(r.err, "") << file;
        QImage image(QString::fromStdString(out_ + "/" + file));
        EXPECT_EQ(image.width(), reports::kExportChartWidth) << file;
    }
    EXPECT_EQ(reports_test::readFile(out_ + "/e.bmp").substr(0, 2), "BM");
    EXPECT_EQ(reports_test::readFile(out_ + "/d.png").substr(1, 3), "PNG");
}

TEST_F(ExportCommandTest, FailuresHaveTheirExitCodesAndLeaveNoFile) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::vector<std::string> env;
        int exit;
    } cases[] = {
        {"unknown kind", args("html", "f"), {}, 2},
        {"bad device", args("csv", "f", "2-7"), {}, 2},
        {"unknown device", args("csv", "f", "2:8"), {}, 2},
        {"bad time", {"--export", "csv", "--device", "2:7", "--from", "2014-02-30 00:00:00", "--to",
                      "2014-09-17 00:00:00", "--out", out_ + "/f"}, {}, 2},
        {"no --out", {"--export", "csv", "--device", "2:7", "--from", "2014-09-17 00:00:00", "--to",
                      "2014-09-17 00:00:00"}, {}, 2},
        {"no rows", {"--export", "csv", "--device", "2:7", "--from", "2015-01-01 00:00:00", "--to",
                     "2015-01-02 00:00:00", "--out", out_ + "/f"}, {}, 1},
        {"start after end", {"--export", "pdf", "--device", "2:7", "--from", "2014-09-18 00:00:00", "--to",
                             "2014-09-17 00:00:00", "--out", out_ + "/f"}, {}, 1},
        {"no database", args("csv", "f"), {"MYSQL_UNIX_PORT=/nonexistent/mysqld.sock"}, 3},
        {"no font", args("pdf", "f"), {"TORLAX_PDF_FONT=/nonexistent.ttf"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Outcome r = torlax(c.args, c.env);
        EXPECT_EQ(r.exit, c.exit) << r.err;
        EXPECT_FALSE(r.err.empty());
        EXPECT_FALSE(fs::exists(out_ + "/f"));
    }
    // A file that cannot be written.
    Outcome r = torlax(args("csv", "no-such-dir/f.csv"));
    EXPECT_EQ(r.exit, 1) << r.err;
    EXPECT_FALSE(fs::exists(out_ + "/no-such-dir/f.csv"));
}

}  // namespace
