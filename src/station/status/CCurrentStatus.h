// CCurrentStatus, the current-status page (dialog 131, a page of the main
// window's tab control): one tile per chosen device, 999 tile slots, placed
// in rows of page width / 250 at a pitch of 252 x 157 pixels and scrolled in
// units of 10 pixels. The main window builds it for the root, a line or a
// group; timer 3 (200 ms) redraws the tile of lastUpdatedDevice and tells
// the listeners which device changed; a tile click goes to the handler the
// main window sets (it opens the device on the data page).
//
//   CCurrentStatus page(core, settingsFile, parent);
//   page.setTileClickHandler([&](acquisition::SlotRef d) { window.openDeviceData(d); });
//   page.openPage();                       // scroll range, LockDev, timer 3
//   page.buildTiles(devicesOfTheRoot);
#pragma once

#include "tile_model.h"

#include "acquisition/line_table.h"

#include <QWidget>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QScrollBar;
class QTimer;

namespace station::core {
class StationCore;
}

namespace station::plans {
class CPlane;
}

namespace station::status {

class TileButton;

inline constexpr int kPageId = 131;
inline constexpr int kRedrawTimerMs = 200;  // timer 3
// Every fifth tick timer 3 also redraws the tiles whose devices changed
// without being named by lastUpdatedDevice: it holds one device, so when
// several report within one tick (a scan pass reads one every ~100 ms) the
// earlier ones would otherwise keep a stale picture until they report again.
inline constexpr int kCatchUpTicks = 5;
// The line under the tiles when more devices were chosen than there are
// tile slots: chosen count and the 999 shown.
inline constexpr const char* kMoreDevicesFormat = "所选设备共 %1 台，超过 %2 个显示位置：只显示前 %2 台设备";
inline constexpr const char* kMoreDevicesName = "moreDevices";

// The device slot whose tile code (line id x 1000 + device number) or whose
// viewKey this is; an invalid SlotRef when none.
acquisition::SlotRef findDeviceByCode(const acquisition::LineTableData& table, int code);
acquisition::SlotRef findDeviceByViewKey(const acquisition::LineTableData& table, int viewKey);

class CCurrentStatus : public QWidget {
public:
    using DeviceHandler = std::function<void(const acquisition::SlotRef&)>;

    CCurrentStatus(core::StationCore& core, std::string settingsFile, QWidget* parent = nullptr);
    ~CCurrentStatus() override;

    // Opening the page: the scroll range from the device count, the layout
    // lock, timer 3.
    void openPage();

    // ---- tiles ----
    // Clears the tiles and the device slots' viewKeys, then gives tiles to
    // the first 999 devices in order; more are named in a line of text.
    void buildTiles(const std::vector<acquisition::SlotRef>& devices);
    // Create or update tile `index` (0-based) from `input`.
    void showTile(int index, const TileInput& input);
    int tileCount() const { return tileCount_; }
    int chosenCount() const { return chosen_; }
    // The tile slot's button once created, else nullptr.
    TileButton* tile(int index) const;
    int columns() const;
    // The text line shown while more devices were chosen than fit.
    QLabel* moreDevicesLabel() const { return more_; }

    // ---- scrolling (units of 10 pixels) ----
    int scrollPosition() const;
    int maximumScroll() const;
    void lineDown();
    void lineUp();
    void pageDown();
    void pageUp();
    void scrollTo(int position);
    QScrollBar* scrollBar() const { return scroll_; }

    // ---- timer 3 ----
    // Serves lastUpdatedDevice: redraws that device's tile (list view) or
    // plan marker (floor-plan view) and tells the listeners; every
    // kCatchUpTicks-th tick also catchUp(). Public so that tests can tick it.
    void redrawTick();
    // Redraws the tiles (or markers) whose device slots differ from what
    // they show, and tells the listeners of those devices.
    void catchUp();
    QTimer* redrawTimer() const { return timer3_; }
    // Called on the UI thread with every device timer 3 served, for pages
    // that show a device and redraw it when it changes.
    void addDeviceUpdateListener(DeviceHandler listener);

    // ---- clicks ----
    void setTileClickHandler(DeviceHandler handler) { onTileClick_ = std::move(handler); }
    // What a click on the tile with this device code does.
    void tileClicked(int code);

    // ---- view mode: 0 tiles, 1 floor plan ----
    // Floor-plan view scrolls back to 0 and hides the tiles for the plan
    // view; list view hides the plan and shows the tiles again.
    void setViewMode(int mode);
    int viewMode() const { return viewMode_; }
    // The floor-plan view (control 1081) over the tile area.
    plans::CPlane* planView() const { return plan_; }

    // The area the tiles (and the floor plan) live in.
    QWidget* tileArea() const { return area_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void placeTiles();
    void updateScrollRange();
    int totalDevices() const;
    TileButton* ensureTile(int index);

    core::StationCore& core_;
    std::string settingsFile_;
    QWidget* area_ = nullptr;
    QScrollBar* scroll_ = nullptr;
    QLabel* more_ = nullptr;
    QTimer* timer3_ = nullptr;
    plans::CPlane* plan_ = nullptr;
    std::array<TileButton*, kTileSlots> tiles_{};
    std::vector<acquisition::SlotRef> tileDevices_;  // by tile index
    int ticks_ = 0;
    int tileCount_ = 0;
    int chosen_ = 0;
    int viewMode_ = 0;
    std::vector<DeviceHandler> listeners_;
    DeviceHandler onTileClick_;
};

}  // namespace station::status
