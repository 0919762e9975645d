// TORLAX: parses the command line and hands over to the part that does the
// work.
#include "maintenance/backup_command.h"
#include "platform/paths.h"
#include "platform/qt_environment.h"
#include "reports/views/export_command.h"
#include "station/core/headless.h"
#include "station/startup.h"
#include "station/window/desktop_window.h"
#include "store/audit_export.h"
#include "store/credentials_command.h"
#include "web/web_central.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Printed to stdout for --help and to stderr when the arguments are wrong. Most exit codes quoted
// here come from the command functions, so a change there has to be repeated in this text.
constexpr const char* kUsage =
    "Usage: TORLAX [option]\n"
    "  (none)                the desktop station\n"
    "  --headless            the station without windows, for a service\n"
    "  --central             the web view, read-only, over every site_NAME database\n"
    "                        of the central server data.kfg names (exit 1: web\n"
    "                        view off, 2: no data.kfg, 3: no database)\n"
    "  --store-credentials   read the database account name and password as two\n"
    "                        lines from standard input, store them in data.kfg\n"
    "                        and create the database (exit 3: account refused)\n"
    "  --export KIND --device L:D --from T --to T --out FILE\n"
    "                        the data page's report of device D on line L over\n"
    "                        T..T (\"YYYY-MM-DD HH:MM:SS\"); KIND csv, alarms, pdf\n"
    "                        or chart (PNG, BMP or JPEG by the extension .png,\n"
    "                        .bmp or .jpg) (exit 2: bad arguments, unknown device\n"
    "                        or no usable data.kfg, 3: no database, 1: no rows or\n"
    "                        not written; a file already there is kept then)\n"
    "  --export audit --from T --to T --out FILE\n"
    "                        the audit trail of T..T (\"YYYY-MM-DD HH:MM:SS\") as a\n"
    "                        GBK CSV file (exit 2 bad arguments or no usable\n"
    "                        data.kfg, 3 no database, 1 no rows or not written)\n"
    "  --backup FILE [--verbose]\n"
    "                        write a backup of the database to FILE (.morva),\n"
    "                        one line per step; --verbose adds the tool's log\n"
    "  --restore FILE [--verbose]\n"
    "                        restore the backup in FILE (tables made since it\n"
    "                        and the audit trail's later entries are kept)\n"
    "                        (exit 1: the server's tool failed, 2: bad FILE or\n"
    "                        no data.kfg, 3: no database)\n"
    "  --help                this text\n"
    "  --version             the program's version\n";

// The kinds of "--export"; a subsystem with a report of its own adds a row.
constexpr reports::ExportKind kExportKinds[] = {
    {"csv", true, reports::exportReadingsCsv},
    {"alarms", true, reports::exportAlarmsCsv},
    {"pdf", true, reports::exportPdf},
    {"chart", true, reports::exportChart},
};

}  // namespace

// The options are tested in a fixed order: those with arguments of their own come first, then argc
// > 2 is refused, so the code below that point can rely on at most one option. A command's return
// value becomes the exit code.
int main(int argc, char** argv) {
    // The one-shot commands print only their own lines; the station logs
    // what Qt has to say.
    const bool oneShot =
        argc >= 2 && (std::strcmp(argv[1], "--export") == 0 || std::strcmp(argv[1], "--backup") == 0 ||
                      std::strcmp(argv[1], "--restore") == 0);
    // Set before the first branch, so that no command starts with Qt's messages unrouted.
    platform::routeQtMessages(oneShot ? platform::QtChatter::Quiet : platform::QtChatter::IntoLog);
    // Has to come before the general export test, which would otherwise catch it: kExportKinds has
    // no row for audit. argv + 3 drops the program name, --export and audit, so the command sees
    // its own arguments alone.
    if (argc >= 3 && std::strcmp(argv[1], "--export") == 0 && std::strcmp(argv[2], "audit") == 0)
        return store::runAuditExportCommand(std::vector<std::string>(argv + 3, argv + argc), std::cerr);
    // Also taken for a bare --export: the whole argument list is handed on, and the missing kind
    // is left to the command.
    if (argc >= 2 && std::strcmp(argv[1], "--export") == 0)
        return reports::runExportCommand(argc, argv, kExportKinds, std::cerr);
    if (argc >= 2 && (std::strcmp(argv[1], "--backup") == 0 || std::strcmp(argv[1], "--restore") == 0)) {
        // Two forms pass: the option and FILE (argc 3), or these with --verbose as the last
        // argument (argc 4). Anything else, a lone --backup included, prints the usage, so argv[2]
        // exists where it is read below.
        const bool verbose = argc == 4 && std::strcmp(argv[3], "--verbose") == 0;
        if (argc != 3 && !verbose) {
            std::fputs(kUsage, stderr);
            return maintenance::kToolExitBadArguments;
        }
        // Index 2 is the first letter after the two dashes, 'b' in --backup and 'r' in --restore;
        // the test above lets no other option in.
        auto command =
            argv[1][2] == 'b' ? maintenance::ToolCommand::Backup : maintenance::ToolCommand::Restore;
        return maintenance::runToolCommand(command, argv[2], std::cerr, verbose);
    }
    // The options left take no further argument, so even --help with a second word ends here with
    // exit 1.
    if (argc > 2) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const char* option = argc == 2 ? argv[1] : "";
    if (std::strcmp(option, "--help") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(option, "--version") == 0) {
        std::printf("TORLAX %s\n", TORLAX_VERSION);
        return 0;
    }
    if (std::strcmp(option, "--store-credentials") == 0)
        return store::runStoreCredentialsCommand(std::cin, std::cerr);
    if (std::strcmp(option, "--headless") == 0) return station::core::runHeadless(argc, argv);
    if (std::strcmp(option, "--central") == 0) return web::runCentral(platform::settingsFilePath());
    // No option, or an empty one, starts the desktop station; the main window is passed in as a
    // hook.
    if (*option == '\0') {
        station::DesktopHooks hooks;
        hooks.mainWindow = station::window::runMainWindow;
        return station::runDesktop(argc, argv, hooks);
    }
    std::fprintf(stderr, "TORLAX: unknown option %s\n", option);
    std::fputs(kUsage, stderr);
    return 1;
}
