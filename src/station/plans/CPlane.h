// CPlane, the floor-plan view of the current-status page (control 1081,
// covering the page's tile area): the plan picture stretched to the view,
// the device markers of the plan shown, the plan commands of menu 260 on the
// main window's plan list 1082, and the page's menus 263 (place a device,
// lock or free the layout) and 265 (remove a marker). Plans and markers are
// kept in memory and stored at once in ClemvorPlane and ClemvorPlaneDev; the
// plan shown is remembered as CurrentPlane, the lock as LockDev.
#pragma once

#include "plan_store.h"

#include "acquisition/line_table.h"
#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QImage>
#include <QPixmap>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QListWidget;
class QMenu;

namespace station::core {
class StationCore;
}

namespace station::plans {

class CPlaneDev;

inline constexpr int kPlanViewId = 1081;
inline constexpr int kPageMenuId = 263, kMarkerMenuId = 265;
inline constexpr int kCmdPlaceDevice = 32825, kCmdToggleLock = 32829, kCmdRemoveMarker = 32827;
inline constexpr const char* kUnlockText = "编辑设备";  // the item while locked
inline constexpr const char* kLockText = "锁定设备";    // the item while free
inline constexpr const char* kCurrentPlaneKey = "CurrentPlane";
inline constexpr const char* kLockKey = "LockDev";

class CPlane : public QWidget {
public:
    CPlane(core::StationCore& core, std::string settingsFile, QWidget* parent);
    ~CPlane() override;

    // The main window's plan list; its selection shows the plan.
    void setPlanList(QListWidget* list);
    QListWidget* planList() const { return list_; }
    // Reads LockDev (the page's opening).
    void readLock();

    // Entering floor-plan view: reads the plans into the map and the list
    // and selects CurrentPlane's entry, if any, showing that plan.
    void enterPlanView();
    // The list's selection changed: shows the selected plan, or none.
    void showSelectedPlan();
    void showPlan(int planId);
    int shownPlan() const { return shown_; }
    const PlanMap& plans() const { return plans_; }
    // The plan picture as shown (empty when none or when it did not load).
    const QPixmap& picture() const { return picture_; }

    // ---- markers ----
    CPlaneDev* marker(int devId) const;
    // A click on a marker (the page opens the device's data, as for a tile).
    void setMarkerClickHandler(std::function<void(int devId)> handler) {
        onMarkerClick_ = std::move(handler);
    }
    // The marker refresh: the device's state and values, when its marker is
    // on the plan shown; `current`: read and not stale.
    void refreshMarker(const acquisition::DeviceSlot& device, bool current);
    // The same for every marker of the plan shown, from the line table
    // (whether or not its device has a tile).
    void refreshShownMarkers();

    // ---- commands ----
    void addPlan();                      // 32820 "新增平面"
    void editPlan();                     // 32821 "修改平面"
    void deletePlan();                   // 32822 "删除平面"
    void placeDevice(const QPoint& at);  // 32825 at the right-click position
    void removeMarker(int devId);        // 32827
    void toggleLock();                   // 32829
    bool locked() const { return locked_; }

    // Menus 263 and 265, prepared for a right click at `at` (view
    // coordinates) or on a marker; the click shows them at the cursor.
    QMenu* preparePageMenu(const QPoint& at);
    QMenu* prepareMarkerMenu(CPlaneDev& marker);
    QMenu* pageMenu() const { return pageMenu_; }
    QMenu* markerMenu() const { return markerMenu_; }
    QAction* action(int command) const;

    // Plans and markers are read and stored off the UI thread, in the order
    // asked; true while any of that is outstanding. The plan commands wait
    // (do nothing) while the plans are being read.
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return *busyMark_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // Slot r and whether its values are current (read, not stale).
    std::pair<acquisition::DeviceSlot, bool> currentSlot(const acquisition::LineTableData& t,
                                                         const acquisition::SlotRef& r) const;
    std::optional<Plan> selectedPlan() const;
    CPlaneDev* createMarker(const MarkerRow& row);
    void markerMoved(CPlaneDev& marker);
    void scalePicture();
    void clearView();
    void selectListEntry(const std::string& name);
    void writeCurrentPlane(int planId);
    void fillList();
    void plansLoaded(PlanMap plans);
    void markersLoaded(unsigned request, const std::vector<MarkerRow>& rows);
    void showShownMarkers();
    // A read whose result `done` gets, or a statement, in the plan view's
    // queue; failures stay silent and the view keeps what it has in memory.
    template <class R>
    void read(std::function<R(store::Session&)> work, std::function<void(R)> done);
    void store(std::function<bool(store::Session&)> statement);
    void idleAgain();

    core::StationCore& core_;
    std::string settingsFile_;
    QListWidget* list_ = nullptr;
    PlanMap plans_;
    int shown_ = 0;
    std::map<int, CPlaneDev*> markers_;
    QImage original_;
    QPixmap picture_;
    bool locked_ = false;
    QMenu* pageMenu_ = nullptr;
    QMenu* markerMenu_ = nullptr;
    std::map<int, QAction*> actions_;
    std::function<void(int)> onMarkerClick_;
    QPoint menuPoint_;
    int menuMarker_ = 0;
    bool plansLoading_ = false;
    // Markers read before a marker was removed must not bring it back.
    unsigned markerRequests_ = 0;
    std::map<int, unsigned> removedAt_;  // DevID -> markerRequests_ at its removal
    std::unique_ptr<widgets::BusyMark> busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace station::plans
