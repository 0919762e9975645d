/*
 * Serves a display panel on a serial port with a device's latest two recorded values and its
 * machine code. start() launches a thread in run(), which opens the port and stays in serve(),
 * polling for a device number and passing each one to answer(). answer() looks the data up in the
 * database and sends the payload back. When the line hangs up, serve() closes the port and
 * reopen() retries until it opens. stop_ ends these loops, and stop() then joins the thread.
 */
#include "panel_service.h"

#include "device_code.h"
#include "platform/gbk.h"
#include "platform/log.h"
#include "store/records.h"
#include "store/session.h"
#include "store/tables.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace acquisition {

namespace {

// The lowest scheduling priority for the calling thread (Linux keeps a nice
// value per thread); raising one's own nice value needs no privilege.
void lowerOwnPriority() { ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19); }

}  // namespace

std::array<std::uint8_t, 2> panelValueBytes(double value) {
    // Records hold one decimal; rounding to the nearest tenth keeps 21.3
    // (21.2999... as a float) from becoming 212.
    double scaled = std::clamp(std::round(value * 10.0), -2147483647.0, 2147483647.0);
    // The clamp keeps huge values within int, where this cast is defined. The high byte goes
    // first: 300.0 becomes 3000, sent as 11 and 184 (11 x 256 + 184).
    const int x = static_cast<int>(scaled);
    return {static_cast<std::uint8_t>(x / 256), static_cast<std::uint8_t>(x % 256)};
}

PanelPayload panelPayload(double channel1, double channel2, std::string_view machineCode) {
    PanelPayload p{};
    auto c1 = panelValueBytes(channel1), c2 = panelValueBytes(channel2);
    p[0] = c1[0];
    p[1] = c1[1];
    p[2] = c2[0];
    p[3] = c2[1];
    p[4] = 0;
    // A longer code is cut by bytes; a shorter one leaves the zeros from p{} behind it. No
    // terminator is added.
    std::memcpy(p.data() + 5, machineCode.data(), std::min(machineCode.size(), kMachineCodeSize));
    return p;
}

// Runs three lookups in turn: device, newest record, machine code. If one finds no row the result
// is empty and the panel gets no answer.
std::optional<PanelPayload> lookUpPanelAnswer(store::Session& db, int number) {
    char sql[200];
    std::snprintf(sql, sizeof sql, "select * from %s where DeviceNumber=%d and DeviceEraseSign=0;",
                  store::kDeviceTable, number);
    store::Result devices = db.query(sql);
    if (devices.empty()) return std::nullopt;
    const store::Row& device = devices.first();
    const int n = acquisition::recordTableNumber(device.toInt(store::device_col::LineID),
                                                 device.toInt(store::device_col::DeviceNumber));

    // Must come before the select, which needs the table to exist. A device without records then
    // ends at the empty check.
    store::records::createRecordTable(db, n);
    std::snprintf(sql, sizeof sql, "select * from %s order by RecordDataTime DESC limit 1;",
                  store::recordTableName(n).c_str());
    store::Result records = db.query(sql);
    if (records.empty()) return std::nullopt;
    const double channel1 = static_cast<float>(records.first().toDouble(store::record_col::CHL1));
    const double channel2 = static_cast<float>(records.first().toDouble(store::record_col::CHL2));

    std::snprintf(sql, sizeof sql, "select * from %s where Deviceid=%d;", store::kMachineCodeTable, number);
    store::Result codes = db.query(sql);
    if (codes.empty()) return std::nullopt;
    // The panel shows single-byte code-page text.
    const std::string code = platform::toGbk(codes.first().text(store::machine_code_col::Machinecode));
    return panelPayload(channel1, channel2, code);
}

PanelService::PanelService(AcquisitionState& state, PanelCalls calls) : state_(state), calls_(calls) {}

// Destroying a std::thread that is still joinable terminates the program, so the thread is joined
// first.
PanelService::~PanelService() { stop(); }

bool PanelService::start(int port) {
    // A thread that ended by itself, as when the port did not open, stays joinable. stop() must
    // therefore run before another start.
    if (!calls_.bound() || thread_.joinable()) return false;
    // Cleared before the thread exists; a flag left from an earlier stop() would end serve() at
    // once. Returning true means the thread was launched, not that the port opened.
    stop_.store(false);
    thread_ = std::thread([this, port] { run(port); });
    return true;
}

void PanelService::stop() {
    // Set before joining, or the join would wait on a loop that has no reason to end.
    stop_.store(true);
    if (thread_.joinable()) thread_.join();
}

void PanelService::run(int port) {
    lowerOwnPriority();
    // Lives until run() returns, so it also spans the waits for reopening.
    BusLockHold hold(serviceLock_);
    const int opened = calls_.openCom(port);
    // Stored before the check so that a failed open is published as 0. It is not touched while the
    // port is being reopened.
    state_.panelRunning.store(opened);
    if (!opened) {
        platform::logLine("panel service: COM" + std::to_string(port) +
                          " cannot be opened, the service ends");
        return;
    }
    platform::logLine("panel service: serving the display panel on COM" + std::to_string(port));
    serve(port);
    calls_.closeCom();
    state_.panelRunning.store(0);
    platform::logLine("panel service: COM" + std::to_string(port) + " closed");
}

// Until stopped; the port is open on entry.
void PanelService::serve(int port) {
    while (!stop_.load()) {
        const int number = calls_.readRegister();
        // Tested before the idle case, so a hang-up is not taken for an empty poll whatever the
        // constant's sign.
        if (number == QUBO_LINE_CLOSED) {
            platform::logLine("panel service: the line of COM" + std::to_string(port) +
                              " hung up (panel unplugged?); opening it again");
            calls_.closeCom();
            if (!reopen(port)) return;
            platform::logLine("panel service: COM" + std::to_string(port) + " open again, serving");
            continue;
        }
        // Only an empty poll pauses; after an answer the next read follows at once.
        if (number <= 0) {
            std::this_thread::sleep_for(kIdlePause);
            continue;
        }
        answer(number, port);
    }
}

// Tries to open the port once per cycle; false when stopped before it opened.
bool PanelService::reopen(int port) {
    while (!stop_.load()) {
        // The full wait comes before every attempt, the first included. It is slept in short
        // slices so that stop() need not wait it out.
        const auto next = std::chrono::steady_clock::now() + kReopenPause;
        while (!stop_.load() && std::chrono::steady_clock::now() < next)
            std::this_thread::sleep_for(kIdlePause);
        // stop_ is read again because the wait also ends on a stop, and the port should not be
        // opened then.
        if (!stop_.load() && calls_.openCom(port)) return true;
    }
    return false;  // run()'s closing then finds nothing open
}

void PanelService::answer(int number, int port) {
    store::Session db;
    if (!db.open()) return;
    std::optional<PanelPayload> payload = lookUpPanelAnswer(db, number);
    // The session is closed before the serial reply, so it is not kept open during the transfer.
    db.close();
    if (!payload) return;
    calls_.backRegister(port, number, payload->data());
    answered_.fetch_add(1);
}

}  // namespace acquisition
