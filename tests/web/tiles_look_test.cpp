// The web view's tiles against the desk's: a line table with a device in
// every look a tile has (each state, stale, stale in alarm, never read, a
// broken probe, temperature-only and two-temperature loggers), served by
// the real server to Debian's headless chromium (tiles_check.py at 375 and
// 1920 px), and every tile's word, values, units and colours compared with
// what the desktop's tile model and artwork give for the same slot at the
// same moment. Screenshots in screenshots/web/tiles-looks-*.png.
#include "platform/clock.h"
#include "station/core/monitoring.h"
#include "station/status/tile_model.h"
#include "station/status/tile_picture.h"
#include "web/web_server.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using acquisition::BatteryState;
using acquisition::DeviceStatus;

// An unset variable gives "", since a std::string must not be built from a null pointer.
std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// Written like a browser's computed colour, with a space after each comma, because the colours are
// compared as text: "rgb(215, 110, 0)".
std::string rgb(const QColor& c) {
    return "rgb(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + ")";
}

// One row of the table below. The rows are filled by position and leave out trailing defaults, so
// a new field belongs at the end.
struct Look {
    const char* name;
    DeviceStatus status;
    // Counted back from the fake clock's time.
    int readSecondsAgo;  // -1: never read
    int probe = 0;
    float v1 = 4.5f, v2 = 55.0f;
    BatteryState battery = BatteryState::Full;
    bool settingsRead = true;
};

// Goes both to the server's look hook and to the expected limit. The two must get the same number,
// or the sides would disagree on which tiles are stale.
constexpr int kScanMs = 20000;
constexpr int kRecordMinutes = 5;  // stale after 10 minutes

TEST(WebTiles, LookAsTheDesksTilesInEveryState) {
    // The position in this list ties everything together: row i becomes slot i, device number i +
    // 1 and entry i of the script's result. The ages lie well away from the 600 second limit: 20
    // and 90 seconds are current, 25 minutes (1500 seconds) and more are stale.
    const std::vector<Look> looks = {
        {"正常", DeviceStatus::Normal, 20},
        {"报警", DeviceStatus::Alarm, 20, 0, 12.5f, 55.0f, BatteryState::Low},
        {"报警已恢复", DeviceStatus::AlarmCleared, 20, 0, 4.5f, 55.0f, BatteryState::Medium},
        {"无应答", DeviceStatus::NoAnswer, 90},
        {"无应答已久", DeviceStatus::NoAnswer, 3 * 3600},
        {"过时", DeviceStatus::Normal, 25 * 60, 0, 4.5f, 55.0f, BatteryState::External},
        {"报警过时", DeviceStatus::Alarm, 40 * 60},
        {"未读取", DeviceStatus::Stopped, -1, 0, 1000.0f, 1000.0f, BatteryState::Unknown},
        {"停止", DeviceStatus::Stopped, 20},
        {"冷冻库", DeviceStatus::Normal, 20, 1, -18.5f, 0.0f},
        {"双温", DeviceStatus::Normal, 20, 2, 3.5f, 6.0f},
        {"探头故障", DeviceStatus::Normal, 20, 0, 1000.0f, 55.0f},
        {"报警探头故障", DeviceStatus::Alarm, 20, 0, 12.5f, 1000.0f},
        {"参数未读的冷藏库", DeviceStatus::Normal, 20, 0, 4.5f, 55.0f, BatteryState::Medium, false},
    };
    // Shared by the server and the expectations and not moved by the test, so a reading 20 seconds
    // old does not age while the browser starts and takes its pictures.
    platform::FakeClock clock(std::time(nullptr));
    const std::time_t now = clock.now();
    acquisition::LineTable table;
    acquisition::AcquisitionState state;
    // The whole table is filled before the server starts, so no page can show a half-filled line.
    table.write([&](acquisition::LineTableData& t) {
        t.lineCount = 1;
        auto& line = t.lines[0];
        line.lineId = 1;
        line.portOpen = 1;
        line.recordNormal = kRecordMinutes;
        line.deviceCount = static_cast<int>(looks.size());
        for (std::size_t i = 0; i < looks.size(); ++i) {
            auto& d = line.devices[i];
            d.number = static_cast<std::uint16_t>(i + 1);
            d.deviceLineId = 1;
            d.deviceName = looks[i].name;
            d.status = looks[i].status;
            d.probeType = looks[i].probe;
            d.value1 = looks[i].v1;
            d.value2 = looks[i].v2;
            d.batteryState = looks[i].battery;
            d.settingsRead = looks[i].settingsRead ? 1 : 0;
            // 0 marks a device never read. Otherwise the age is taken off now: 25 * 60 gives now -
            // 1500.
            d.lastReadTime = looks[i].readSecondsAgo < 0 ? 0 : now - looks[i].readSecondsAgo;
            d.lastRecordTime = d.lastReadTime;
        }
    });
    web::WebSettings settings;
    settings.enabled = true;
    // Port 0 lets the kernel pick a free one; server->port() tells which for the address below.
    settings.port = 0;
    settings.bind = "127.0.0.1";
    web::WebServer::Options options;
    // The server gets a pointer, so the clock is declared before it and outlives it.
    options.clock = &clock;
    // The hook as the station core hands it over.
    auto server =
        web::WebServer::start(settings,
                              {table,
                               state,
                               {},
                               {},
                               {},
                               [](int recordMinutes, std::int64_t lastRead, std::time_t at) {
                                   return station::core::webReadingLook(recordMinutes, kScanMs, lastRead, at);
                               }},
                              options);
    ASSERT_TRUE(server);
    // Made directly in the server's session store, so the script can send it as a cookie without
    // logging in.
    const std::string session = server->sessions().create("viewer", {});
    const std::string base = "http://127.0.0.1:" + std::to_string(server->port());
    const std::string shots = env("TORLAX_BIN_DIR") + "/../screenshots/web";
    const std::string out = env("TORLAX_BIN_DIR") + "/../tiles-looks.json";
    // Without this, a result left by an earlier run could be read as this one's if the script
    // wrote nothing.
    std::remove(out.c_str());

    std::vector<std::string> args = {"/usr/bin/python3",
                                     env("TORLAX_SOURCE_DIR") + "/tests/web/tiles_check.py",
                                     base,
                                     web::kSessionCookie,
                                     session,
                                     std::to_string(looks.size()),
                                     out,
                                     shots,
                                     "375",
                                     "1920"};
    // The pointers lead into the strings of args, which must stay unchanged until the spawn. The
    // closing null ends the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn does not search PATH, hence the full path to python3 above.
    ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    // Blocks this thread until the script ends, so the server has to answer from other threads.
    // Only then is the result file complete.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "tiles_check.py failed";

    QFile file(QString::fromStdString(out));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonArray seen = QJsonDocument::fromJson(file.readAll()).array();
    // Must stop the test on a mismatch, since the loop below indexes seen by the rows of looks.
    ASSERT_EQ(seen.size(), static_cast<int>(looks.size()));
    const std::int64_t staleAfter = station::core::staleAfterSeconds(kRecordMinutes, kScanMs);
    for (std::size_t i = 0; i < looks.size(); ++i) {
        const QJsonObject t = seen[static_cast<int>(i)].toObject();
        // The lambda returns by value, so slot is a copy that stays usable after the read.
        const acquisition::DeviceSlot slot =
            table.read([i](const acquisition::LineTableData& d) { return d.lines[0].devices[i]; });
        // The desk's tile of the same slot at the same moment.
        const station::status::TileInput in = station::status::tileInput(slot, now, staleAfter);
        // A tile that is stale or was never read takes the colours of a stopped one. The alarm
        // read 40 minutes ago is such a case: its band, body and badge are those of Stopped,
        // though its frame is not.
        const bool current = in.read() && !in.stale();
        station::status::TileColours c =
            station::status::tileColours(current ? in.status : DeviceStatus::Stopped);
        // A broken probe changes the badge only where the state itself raises no alarm. The normal
        // device with a broken probe gets this orange; the alarmed one keeps its alarm badge.
        if (current && in.brokenProbe() &&
            (in.status == DeviceStatus::Normal || in.status == DeviceStatus::AlarmCleared))
            c.badge = QColor(215, 110, 0);
        // Taken from the status alone, whatever the age, because the frame below must stay red on
        // a stale alarm. The warning mark needs current as well.
        const bool alarm = in.status == DeviceStatus::Alarm;
        const auto units = station::status::unitLabels(in.probeType);
        SCOPED_TRACE(looks[i].name);
        EXPECT_EQ(t["name"].toString().toStdString(), looks[i].name);
        EXPECT_EQ(t["word"].toString().toStdString(), station::status::tileWord(in));
        // A stale reading still shows its numbers; both stay empty only for the device never read,
        // which shows the note instead.
        const std::vector<std::string> values =
            in.read() ? std::vector<std::string>{station::status::channelText(in.value1),
                                                 station::status::secondChannelText(in.value2, in.probeType)}
                      : std::vector<std::string>{"", ""};
        EXPECT_EQ(t["values"].toArray()[0].toString().toStdString(), values[0]);
        EXPECT_EQ(t["values"].toArray()[1].toString().toStdString(), values[1]);
        EXPECT_EQ(t["units"].toArray()[0].toString().toStdString(), units.first);
        EXPECT_EQ(t["units"].toArray()[1].toString().toStdString(), units.second);
        EXPECT_EQ(t["note"].toString().toStdString(), in.read() ? "" : station::status::kNotReadText);
        EXPECT_EQ(t["band"].toString().toStdString(), rgb(c.band));
        EXPECT_EQ(t["body"].toString().toStdString(), rgb(c.body));
        EXPECT_EQ(t["badge"].toString().toStdString(), rgb(c.badge));
        // Numbers that are no longer current are grey, so an old value cannot pass for a fresh
        // one.
        EXPECT_EQ(t["value"].toString().toStdString(),
                  rgb(current ? station::status::kValueColour : QColor(150, 150, 150)));
        // An alarm keeps its thick red frame, stale or not.
        EXPECT_EQ(t["frame"].toString().toStdString(),
                  rgb(alarm ? station::status::tileColours(DeviceStatus::Alarm).frame : c.frame));
        EXPECT_EQ(t["frameWidth"].toString().toStdString(), alarm ? "4px" : "1px");
        // Depends on the status and not on the age: the device silent for 90 seconds and the one
        // silent for three hours are both hatched.
        EXPECT_EQ(t["hatched"].toBool(), in.status == DeviceStatus::NoAnswer);
        EXPECT_TRUE(t["stacked"].toBool());
        // The fresh alarms must show the mark, and the stale alarm must not, although it keeps its
        // red frame.
        EXPECT_EQ(t["warning"].toString() != "none", alarm && current)
            << t["warning"].toString().toStdString();
        // Indexed by the numeric value of BatteryState, so renumbering that enum or adding a state
        // beyond 4 needs a matching change here.
        const char* battery[] = {"battery b0", "battery b1", "battery b2", "battery b3", "battery b4"};
        EXPECT_EQ(t["battery"].toString().toStdString(), battery[static_cast<int>(in.battery)]);
        EXPECT_EQ(t["settings"].toString().toStdString(),
                  in.settingsRead ? "" : station::status::kSettingsNotReadMark);
    }
}

}  // namespace
