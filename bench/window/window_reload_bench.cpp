// Figures of the main window's configuration reload: the load and the tree
// rebuild for stations of 1 x 50 up to 19 x 999 loggers, with the time per
// device. The lines have no port; the bus is the tests' scripted one.
//
//   window_reload_bench [runs]      (default 5)
#include "acquisition/fake_bus.h"
#include "common/bench_station.h"
#include "common/station_rows.h"

#include "station/core/station_core.h"
#include "station/core/station_settings.h"
#include "station/window/CVarnelProRDlg.h"

#include "admin/login_state.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/sql_text.h"

#include <QApplication>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

using bench_station::msSince;
using bench_station::SteadyClock;

// The count includes the item itself, so a leaf gives 1 and a parent with two leaves gives 3. The
// item must not be null; main checks the root before calling.
int items(const QTreeWidgetItem* item) {
    int n = 1;
    for (int i = 0; i < item->childCount(); ++i) n += items(item->child(i));
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    // atoi returns 0 for text that is not a number, and max lifts zero and negatives to 1, so the
    // list of times is never empty when the median is picked.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::optional<bench_station::Directories> dirs = bench_station::prepare("torlax_bench_win", "torlax-win-bench");
    if (!dirs) return 1;
    // Qt picks its platform plugin when the application is constructed, so the environment
    // variable has to be set before this. A value already in the environment is kept.
    QApplication app(argc, argv);
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    platform::setLogSink([](const std::string&) {});
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    if (!bench_station::freshDatabase()) return 1;

    // Declared before the core because the factory lambda below holds a reference to it; the bus
    // is then destroyed after the core.
    acqtest::FakeBus bus;
    station::core::StationCore::Options o;
    o.makeBus = [&bus] { return std::make_unique<acqtest::ForwardingBus>(bus); };
    o.runTimers = false;
    station::core::StationCore core(std::move(o));
    station::window::CVarnelProRDlg window(core, station::core::settingsFilePath());
    window.openWindow();

    const std::string last = store::formatDateTime(platform::toLocalTime(std::time(nullptr) - 60));
    struct Size {
        int lines, loggers;
    };
    // What the database already holds. Rows are only added between sizes, never removed.
    int linesMade = 0, loggersMade = 0;
    std::printf("window_reload_bench: reload with the main window open (load and tree), median of %d\n", runs);
    // Neither number may shrink from one size to the next, or the rows left from a larger size
    // would be measured under the smaller label.
    for (Size size : {Size{1, 50}, Size{1, 999}, Size{5, 999}, Size{19, 999}}) {
        {
            store::Session s;
            if (!s.open()) return 1;
            // Grow the station to the size: new lines, then more loggers.
            for (int line = 1; line <= size.lines; ++line) {
                if (line > linesMade && (!bench_rows::insertLine(s, line, 100 + line) ||
                                         !bench_rows::insertGroups(s, line, 20)))
                    return 1;
                int from = line > linesMade ? 1 : loggersMade + 1;
                if (from <= size.loggers && !bench_rows::insertDevices(s, line, from, size.loggers, last, 20))
                    return 1;
            }
            // Updated after the loop, since each pass compares with the previous size.
            linesMade = std::max(linesMade, size.lines);
            loggersMade = std::max(loggersMade, size.loggers);
        }
        std::vector<double> ms;
        for (int r = 0; r < runs; ++r) {
            auto t0 = SteadyClock::now();
            core.reloadConfiguration();
            ms.push_back(msSince(t0));
        }
        // Sorted so that the middle element is the median: index 2 of 5 runs. An even number of
        // runs takes the upper of the two middle times.
        std::sort(ms.begin(), ms.end());
        // Taken from the loaded table instead of multiplying the size out, so the time per device
        // rests on what the reload really read.
        int devices = core.lineTable().read([](const acquisition::LineTableData& t) { return t.totalDeviceCount; });
        const QTreeWidgetItem* root = window.tree()->topLevelItem(0);
        std::printf("  %2d x %3d: %5d devices, %5d tree items, reload %8.1f ms, %6.2f us per device\n", size.lines,
                    size.loggers, devices, root ? items(root) : 0, ms[ms.size() / 2],
                    devices ? ms[ms.size() / 2] * 1000.0 / devices : 0.0);
    }
    // The core is shut down before its database and directories are removed.
    core.shutdown();
    bench_station::dropDatabase();
    std::filesystem::remove_all(dirs->home);
    return 0;
}
