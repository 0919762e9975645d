// Figures of the main window for stations of 1 x 50 up to 19 x 999 loggers:
// the desktop start-up from the Enter in the login dialog to the first
// painted tile, and the configuration reload (the load and the tree
// rebuild), each with the time per device and, at the end, the full
// station's figure divided by the one line's. The lines have no port; the
// bus is the tests' scripted one.
//
//   window_reload_bench [runs]      (default 5)
#include "common/bench_station.h"
#include "common/station_rows.h"
#include "support/fake_bus.h"

#include "platform/paths.h"
#include "station/core/station_core.h"
#include "station/status/tile_button.h"
#include "station/window/CVarnelProRDlg.h"

#include "admin/login.h"
#include "admin/views/CUserLogin.h"

#include "admin/login_state.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message_box.h"
#include "store/sql_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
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

constexpr const char* kRootPassword = "Bench-root-1";

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The moment the first tile gets its paint event, the tile painted there
// before the time is taken (the filter runs the tile's own event handling).
class FirstTilePaint : public QObject {
public:
    std::optional<SteadyClock::time_point> at;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (at || event->type() != QEvent::Paint || !dynamic_cast<station::status::TileButton*>(watched))
            return false;
        watched->event(event);
        at = SteadyClock::now();
        return true;
    }
};

// The desktop as runMainWindow builds it after the login.
struct Desktop {
    test_support::FakeBus bus;
    std::unique_ptr<station::core::StationCore> core;
    std::unique_ptr<station::window::CVarnelProRDlg> window;

    Desktop() {
        station::core::StationCore::Options o;
        o.makeBus = [this] { return std::make_unique<test_support::ForwardingBus>(bus); };
        o.runTimers = false;
        core = std::make_unique<station::core::StationCore>(std::move(o));
        window = std::make_unique<station::window::CVarnelProRDlg>(*core, platform::settingsFilePath());
        window->installDataPage();
    }
    ~Desktop() {
        core->shutdown();
        window.reset();
    }
};

// Milliseconds from the Enter in the login dialog (name chosen, password
// typed) to the first painted tile of the opened main window; the desktop
// stays open in `desktop`. Negative when the login or the tile failed.
double startUp(std::unique_ptr<Desktop>& desktop) {
    desktop.reset();
    users::CUserLogin login([] { return std::optional<users::InitialRootPassword>({kRootPassword, ""}); });
    login.prepare();
    login.show();
    login.passwordEdit()->setFocus();
    login.passwordEdit()->setText(QString::fromLatin1(kRootPassword));
    QApplication::processEvents();
    FirstTilePaint paint;
    qApp->installEventFilter(&paint);
    const auto t0 = SteadyClock::now();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(login.passwordEdit(), &enter);
    if (login.result() != QDialog::Accepted) {
        std::fprintf(stderr, "the login was not accepted\n");
        return -1;
    }
    desktop = std::make_unique<Desktop>();
    desktop->window->openWindow();
    const auto limit = t0 + std::chrono::seconds(60);
    while (!paint.at && SteadyClock::now() < limit) QApplication::processEvents(QEventLoop::AllEvents, 10);
    qApp->removeEventFilter(&paint);
    if (!paint.at) {
        std::fprintf(stderr, "no tile was painted\n");
        return -1;
    }
    return std::chrono::duration<double, std::milli>(*paint.at - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    std::optional<bench_station::Directories> dirs =
        bench_station::prepare("torlax_bench_win", "torlax-win-bench");
    if (!dirs) return 1;
    QApplication app(argc, argv);
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    platform::setLogSink([](const std::string&) {});
    users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
    if (!bench_station::freshDatabase()) return 1;

    const std::string last = store::formatDateTime(platform::toLocalTime(std::time(nullptr) - 60));
    struct Size {
        int lines, loggers;
    };
    int linesMade = 0, loggersMade = 0;
    std::printf(
        "window_reload_bench: desktop start-up (Enter in the login dialog to the first painted tile) and\n"
        "reload with the main window open (load and tree), median of %d\n",
        runs);
    struct Figures {
        Size size;
        double startUp, reload;
    };
    std::vector<Figures> figures;
    std::unique_ptr<Desktop> desktop;
    for (Size size : {Size{1, 50}, Size{1, 999}, Size{5, 999}, Size{19, 999}}) {
        {
            store::Session s;
            if (!s.open()) return 1;
            // Grow the station to the size: new lines, then more loggers.
            for (int line = 1; line <= size.lines; ++line) {
                if (line > linesMade &&
                    (!bench_rows::insertLine(s, line, 100 + line) || !bench_rows::insertGroups(s, line, 20)))
                    return 1;
                int from = line > linesMade ? 1 : loggersMade + 1;
                if (from <= size.loggers && !bench_rows::insertDevices(s, line, from, size.loggers, last, 20))
                    return 1;
            }
            linesMade = std::max(linesMade, size.lines);
            loggersMade = std::max(loggersMade, size.loggers);
        }
        std::vector<double> start, reload;
        for (int r = 0; r < runs; ++r) {
            start.push_back(startUp(desktop));
            if (start.back() < 0) return 1;
        }
        for (int r = 0; r < runs; ++r) {
            auto t0 = SteadyClock::now();
            desktop->core->reloadConfiguration();
            reload.push_back(msSince(t0));
        }
        Figures f{size, median(start), median(reload)};
        figures.push_back(f);
        int devices = desktop->core->lineTable().read(
            [](const acquisition::LineTableData& t) { return t.totalDeviceCount; });
        const QTreeWidgetItem* root = desktop->window->tree()->topLevelItem(0);
        const double perDevice = devices ? 1000.0 / devices : 0.0;
        std::printf(
            "  %2d x %3d: %5d devices, %5d tree items, start-up %8.1f ms (%6.2f us per device), "
            "reload %8.1f ms (%6.2f us per device)\n",
            size.lines, size.loggers, devices, root ? items(root) : 0, f.startUp, f.startUp * perDevice,
            f.reload, f.reload * perDevice);
    }
    desktop.reset();
    // The full station against one line of 999 (figures[1]).
    const Figures& one = figures[1];
    const Figures& full = figures.back();
    std::printf("  19 x 999 / 1 x 999: start-up %.2f (%.1f / %.1f ms), reload %.2f (%.1f / %.1f ms)\n",
                full.startUp / one.startUp, full.startUp, one.startUp, full.reload / one.reload, full.reload,
                one.reload);
    bench_station::dropDatabase();
    std::filesystem::remove_all(dirs->home);
    return 0;
}
