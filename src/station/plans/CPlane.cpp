/*
 * Shows one floor plan picture at a time, stretched to the page, with a marker widget for each
 * placed device. Plans and markers live in memory (plans_, markers_) and the view works from
 * there; database reads and writes are queued on job_ and report back through read() and store().
 * The usual path is enterPlanView(), plansLoaded(), showSelectedPlan(), showPlan() and, once the
 * rows arrive, markersLoaded(). An edit changes memory and widgets first and queues its statement
 * afterwards. Because answers can arrive after later edits, markerRequests_ and removedAt_ keep a
 * late answer from bringing a removed marker back.
 */
#include "CPlane.h"

#include "CDialog_AddPlaneDev.h"
#include "CPlaneDev.h"
#include "plan_form_dialog.h"
#include "plan_markers.h"

#include "station/core/station_core.h"

#include "admin/command_guard.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "store/session.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QImageReader>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QSignalBlocker>

namespace station::plans {

namespace {

constexpr const char* kSettingsWriteSection = "Config";

// A statement in a session of its own; database failures stay silent and
// the view keeps what it has in memory.
template <class F>
auto inSession(F&& f) -> decltype(f(std::declval<store::Session&>())) {
    store::Session s;
    // A session that does not open gives the empty value of f's result type: an empty map or
    // vector, or false.
    if (!s.open()) return {};
    return f(s);
}

// Pictures larger than this are read scaled down: the view stretches them to
// the page anyway, and a phone photo would otherwise hold ~50 MB.
constexpr int kLargestPictureSide = 2560;

// BMP, PNG or JPEG by content, turned upright as a camera's orientation tag
// says; a null image when the file does not load.
QImage loadPicture(const std::string& path) {
    QImageReader reader(QString::fromStdString(path));
    reader.setAutoTransform(true);
    QSize size = reader.size();
    // The longer side is brought down to the limit, so 4000 x 3000 is read as 2560 x 1920. The
    // bound is square, so it holds as well for a picture that is then turned by 90 degrees.
    // Without a valid size the picture is read unscaled.
    if (size.isValid() && (size.width() > kLargestPictureSide || size.height() > kLargestPictureSide))
        reader.setScaledSize(size.scaled(kLargestPictureSide, kLargestPictureSide, Qt::KeepAspectRatio));
    return reader.read();
}

void warn(const char* text) {
    platform::messageBoxes().show(text, platform::kNoticeCaption, platform::BoxIcon::Warning);
}

}  // namespace

CPlane::CPlane(core::StationCore& core, std::string settingsFile, QWidget* parent)
    : QWidget(parent), core_(core), settingsFile_(std::move(settingsFile)), job_(this) {
    setObjectName(QString::number(kPlanViewId));
    pageMenu_ = new QMenu(this);
    pageMenu_->setObjectName(QString::number(kPageMenuId));
    markerMenu_ = new QMenu(this);
    markerMenu_->setObjectName(QString::number(kMarkerMenuId));
    // Creates a menu entry and files it in actions_ under its command number, where action() and
    // the menu preparation find it. The handlers read menuPoint_ and menuMarker_ when the entry is
    // triggered, so both must be set before the menu opens.
    auto add = [this](QMenu* menu, int command, const char* text, std::function<void()> run) {
        QAction* a = menu->addAction(QString::fromUtf8(text));
        a->setObjectName(QString::number(command));
        connect(a, &QAction::triggered, this, std::move(run));
        actions_[command] = a;
    };
    add(pageMenu_, kCmdPlaceDevice, "添加设备", [this] { placeDevice(menuPoint_); });
    add(pageMenu_, kCmdToggleLock, kLockText, [this] { toggleLock(); });
    add(markerMenu_, kCmdRemoveMarker, "移除设备", [this] { removeMarker(menuMarker_); });
    busyMark_ = std::make_unique<widgets::BusyMark>(this);
}

CPlane::~CPlane() = default;

// Queues work with a session of its own and passes the result to done. work is given the session
// and not the view; whatever touches widgets or members belongs in done.
template <class R>
void CPlane::read(std::function<R(store::Session&)> work, std::function<void(R)> done) {
    busyMark_->show(widgets::kReadingText);
    job_.queue<R>([work = std::move(work)] { return inSession(work); },
                  [this, done = std::move(done)](R r) {
                      // Comes before done, which may queue the next read, as plansLoaded() does
                      // through showPlan(); that read then sets its busy mark after the old one
                      // was dealt with.
                      idleAgain();
                      done(std::move(r));
                  });
}

void CPlane::store(std::function<bool(store::Session&)> statement) {
    // A mark that is already up stays, so a write does not wipe the reading text of a load still
    // under way.
    if (!busyMark_->shown()) busyMark_->show("");  // the cursor says it; the view works on from memory
    job_.queue<bool>([statement = std::move(statement)] { return inSession(statement); },
                     [this](bool) { idleAgain(); });
}

// The mark goes away when the job has nothing left, not after the first of several queued pieces
// of work.
void CPlane::idleAgain() {
    if (!job_.busy()) busyMark_->hide();
}

QAction* CPlane::action(int command) const {
    auto it = actions_.find(command);
    return it == actions_.end() ? nullptr : it->second;
}

void CPlane::setPlanList(QListWidget* list) {
    list_ = list;
    if (!list_) return;
    // Fires for the operator's choice. Code in this class that changes the list blocks its signals
    // and calls the show functions itself where the view has to follow.
    connect(list_, &QListWidget::currentRowChanged, this, [this] { showSelectedPlan(); });
}

void CPlane::readLock() {
    locked_ = platform::ProfileFile(settingsFile_).readInt(platform::kSettingsSection, kLockKey, 0) == 1;
    actions_[kCmdToggleLock]->setText(QString::fromUtf8(locked_ ? kUnlockText : kLockText));
}

void CPlane::writeCurrentPlane(int planId) {
    platform::ProfileFile(settingsFile_).writeInt(kSettingsWriteSection, kCurrentPlaneKey, planId);
}

void CPlane::fillList() {
    if (!list_) return;
    // clear() and addItem() can change the current row, which would otherwise run
    // showSelectedPlan() on a half-filled list.
    QSignalBlocker quiet(list_);
    list_->clear();
    for (const auto& [id, p] : plans_) list_->addItem(QString::fromStdString(p.name));
}

void CPlane::selectListEntry(const std::string& name) {
    if (!list_) return;
    QSignalBlocker quiet(list_);
    QList<QListWidgetItem*> found = list_->findItems(QString::fromStdString(name), Qt::MatchExactly);
    list_->setCurrentItem(found.isEmpty() ? nullptr : found.first());
}

void CPlane::enterPlanView() {
    // Holds off adding, editing and deleting plans and placing devices until plansLoaded(): the
    // answer replaces plans_ as a whole and would drop a plan added in between.
    plansLoading_ = true;
    read<PlanMap>([](store::Session& s) { return loadPlans(s); },
                  [this](PlanMap p) { plansLoaded(std::move(p)); });
}

void CPlane::plansLoaded(PlanMap plans) {
    plansLoading_ = false;
    plans_ = std::move(plans);
    fillList();
    const int current =
        platform::ProfileFile(settingsFile_).readInt(platform::kSettingsSection, kCurrentPlaneKey, 0);
    auto it = plans_.find(current);
    selectListEntry(it == plans_.end() ? std::string() : it->second.name);
    // A stored id that no plan has must leave no row current, whatever selectListEntry() matched,
    // so that showSelectedPlan() clears the view.
    if (it == plans_.end() && list_) {
        QSignalBlocker quiet(list_);
        list_->setCurrentRow(-1);
    }
    // Called directly, because the selection above was made with the list's signals blocked.
    showSelectedPlan();
}

void CPlane::showSelectedPlan() {
    std::optional<Plan> plan = selectedPlan();
    if (!plan) {
        clearView();
        return;
    }
    showPlan(plan->id);
}

// Makes a plan the current one. Markers already in memory appear at once; those in the database
// follow when the queued read comes back. An id that is not in plans_ changes nothing.
void CPlane::showPlan(int planId) {
    auto it = plans_.find(planId);
    if (it == plans_.end()) return;
    writeCurrentPlane(planId);
    // Has to precede scalePicture(), which stretches the picture to the widget's size at that
    // moment.
    if (QWidget* page = parentWidget()) setGeometry(page->rect());
    original_ = loadPicture(it->second.path);
    shown_ = planId;
    scalePicture();
    showShownMarkers();
    // Numbers the requests so that markersLoaded() can tell whether a marker was removed after its
    // rows were asked for.
    const unsigned request = ++markerRequests_;
    read<std::vector<MarkerRow>>(
        [planId](store::Session& s) { return loadMarkers(s, planId); },
        [this, request](const std::vector<MarkerRow>& rows) { markersLoaded(request, rows); });
    update();
}

// Adds the markers that memory does not have yet. A marker already there wins over its row, since
// it may have been dragged after the row was read, and rows of a plan deleted in the meantime are
// dropped.
void CPlane::markersLoaded(unsigned request, const std::vector<MarkerRow>& rows) {
    for (const MarkerRow& row : rows) {
        if (markers_.count(row.devId) || !plans_.count(row.planId)) continue;
        auto removed = removedAt_.find(row.devId);
        // A removal made while the counter stood at 5 is noted as 5. Answers to requests up to 5
        // may still contain the deleted row and are skipped; request 6 was made after the removal,
        // so its rows count again.
        if (removed != removedAt_.end() && removed->second >= request) continue;
        createMarker(row);
    }
    // The answer may belong to a plan the operator has already left; its markers are kept but stay
    // hidden.
    showShownMarkers();
}

void CPlane::showShownMarkers() {
    for (auto& [devId, m] : markers_) m->setVisible(m->planId() == shown_);
}

// Empties the page without forgetting the markers: they are hidden, not deleted, and showPlan()
// can show them again. 0 in shown_ stands for no plan, which placeDevice() and
// refreshShownMarkers() test.
void CPlane::clearView() {
    shown_ = 0;
    original_ = QImage();
    picture_ = QPixmap();
    for (auto& [devId, m] : markers_) m->hide();
    update();
}

// Scales from original_ each time and not from the last picture_, so that repeated resizing does
// not blur the plan. The proportions are given up on purpose of filling the page, and a page
// without width or height gets an empty picture.
void CPlane::scalePicture() {
    picture_ =
        original_.isNull() || width() <= 0 || height() <= 0
            ? QPixmap()
            : QPixmap::fromImage(original_.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

CPlaneDev* CPlane::marker(int devId) const {
    auto it = markers_.find(devId);
    return it == markers_.end() ? nullptr : it->second;
}

// Builds the widget for a row, wires its handlers and enters it in markers_. A new child of a
// visible widget stays hidden until it is shown, so the caller has to do that: placeDevice() with
// show(), markersLoaded() with showShownMarkers().
CPlaneDev* CPlane::createMarker(const MarkerRow& row) {
    auto* m = new CPlaneDev(row.devId, row.planId, row.devName, this);
    m->move(row.x, row.y);
    // The marker asks for the lock whenever it needs it, so toggleLock() does not have to tell the
    // markers.
    m->setLockQuery([this] { return locked_; });
    m->setMovedHandler([this](CPlaneDev& moved) { markerMoved(moved); });
    m->setClickHandler([this](CPlaneDev& on) {
        if (onMarkerClick_) onMarkerClick_(on.devId());
    });
    // popup() returns at once, so this handler is over before the menu's entry can delete the
    // marker.
    m->setMenuHandler([this](CPlaneDev& on, const QPoint& global) { prepareMarkerMenu(on)->popup(global); });
    // Bare pointers: code that deletes a marker has to erase its entry here as well, as
    // deletePlan() and removeMarker() do.
    markers_[row.devId] = m;
    // A device that is read already shows its values at once.
    std::optional<std::pair<acquisition::DeviceSlot, bool>> device = core_.lineTable().read(
        [&](const acquisition::LineTableData& t) -> std::optional<std::pair<acquisition::DeviceSlot, bool>> {
            acquisition::SlotRef r = findDeviceByDevId(t, row.devId);
            // A marker whose device is not in the line table is still created, but without values.
            if (r.line < 0) return std::nullopt;
            return currentSlot(t, r);
        });
    if (device && device->first.status != acquisition::DeviceStatus::Stopped) {
        const acquisition::DeviceSlot& d = device->first;
        m->showDevice(d.status, d.value1, d.value2, d.probeType, device->second);
    }
    return m;
}

// Returns a copy of the device's slot, so that it can be used after the table read has ended, and
// whether its last reading is fresh. The age allowed depends on the record interval of the
// device's line.
std::pair<acquisition::DeviceSlot, bool> CPlane::currentSlot(const acquisition::LineTableData& t,
                                                             const acquisition::SlotRef& r) const {
    const acquisition::LineSlot& line = t.line(r.line);
    const acquisition::DeviceSlot& d = line.device(r.device);
    const core::ReadingAge age =
        core::readingAge(d.lastReadTime, platform::clock().now(), core_.staleAfter(line.recordNormal));
    return {d, age.freshness == core::Freshness::Fresh};
}

void CPlane::refreshMarker(const acquisition::DeviceSlot& d, bool current) {
    CPlaneDev* m = marker(acquisition::recordTableNumber(d.deviceLineId, d.number));
    // Device updates also arrive for devices that have no marker or stand on another plan; these
    // are passed over.
    if (!m || m->planId() != shown_) return;
    m->showDevice(d.status, d.value1, d.value2, d.probeType, current);
}

void CPlane::refreshShownMarkers() {
    if (shown_ == 0) return;
    // The slots are copied out inside read() and the widgets are updated after it returns, which
    // keeps painting work out of the table access.
    std::vector<std::pair<acquisition::DeviceSlot, bool>> devices =
        core_.lineTable().read([this](const acquisition::LineTableData& t) {
            std::vector<std::pair<acquisition::DeviceSlot, bool>> out;
            for (const auto& [devId, m] : markers_) {
                if (m->planId() != shown_) continue;
                acquisition::SlotRef r = findDeviceByDevId(t, devId);
                if (r.line >= 0) out.push_back(currentSlot(t, r));
            }
            return out;
        });
    for (const auto& [d, current] : devices) refreshMarker(d, current);
}

// The new position is taken from the widget, in pixels from the view's top left corner, the same
// measure createMarker() moves it to.
void CPlane::markerMoved(CPlaneDev& m) {
    const QPoint at = m.pos();
    store([devId = m.devId(), at](store::Session& s) { return moveMarker(s, devId, at.x(), at.y()); });
}

void CPlane::addPlan() {
    if (plansLoading_) return;
    CDialog_NewPlane dialog(isVisible() ? window() : nullptr);
    if (dialog.exec() != QDialog::Accepted) return;
    Plan plan{nextPlanId(plans_), dialog.name(), dialog.path()};
    // A duplicate name or path ends the command before memory, list or database has changed.
    if (duplicatePlan(plans_, plan.name, plan.path)) return;
    plans_[plan.id] = plan;
    if (list_) {
        QSignalBlocker quiet(list_);
        list_->addItem(QString::fromStdString(plan.name));
    }
    selectListEntry(plan.name);
    store([plan](store::Session& s) { return insertPlan(s, plan); });
    // Needed because the new entry was selected with the signals blocked, so the list does not
    // open the plan.
    showPlan(plan.id);
}

// A list entry carries just the plan's name, so the plan is looked up by it. The result is a copy,
// which stays valid when plans_ changes.
std::optional<Plan> CPlane::selectedPlan() const {
    QListWidgetItem* item = list_ ? list_->currentItem() : nullptr;
    return item ? planNamed(plans_, item->text().toStdString()) : std::nullopt;
}

void CPlane::editPlan() {
    if (plansLoading_) return;
    std::optional<Plan> plan = selectedPlan();
    if (!plan) {
        warn(kNoPlanToEditText);
        return;
    }
    // Safe to use without a null test: selectedPlan() found a plan, so the list and its current
    // item exist.
    QListWidgetItem* item = list_->currentItem();
    CDialog_UpdataPlane dialog(*plan, isVisible() ? window() : nullptr);
    if (dialog.exec() != QDialog::Accepted) return;
    Plan changed{plan->id, dialog.name(), dialog.path()};
    if (duplicatePlan(plans_, changed.name, changed.path, changed.id)) return;
    plans_[changed.id] = changed;
    {
        QSignalBlocker quiet(list_);
        item->setText(QString::fromStdString(changed.name));
        list_->setCurrentItem(item);
    }
    store([changed](store::Session& s) { return updatePlan(s, changed); });
    // Shows the plan again even if it was on view already, since its picture path may have
    // changed.
    showPlan(changed.id);
}

void CPlane::deletePlan() {
    if (plansLoading_) return;
    std::optional<Plan> plan = selectedPlan();
    if (!plan) {
        warn(kNoPlanToDeleteText);
        return;
    }
    QListWidgetItem* item = list_->currentItem();
    const std::string question =
        QString::fromUtf8(kDeletePlanQuestionFormat).arg(QString::fromStdString(plan->name)).toStdString();
    if (platform::messageBoxes().show(question, platform::kNoticeCaption, platform::BoxIcon::Warning,
                                      platform::BoxButtons::YesNo) != platform::BoxButton::Yes)
        return;
    // plan is a copy, so plan->id can still be used after the entry is gone.
    plans_.erase(plan->id);
    clearView();
    for (auto it = markers_.begin(); it != markers_.end();) {
        if (it->second->planId() == plan->id) {
            // Noted per device, so that an answer still on its way does not create the marker
            // anew.
            removedAt_[it->first] = markerRequests_;
            delete it->second;
            it = markers_.erase(it);
        } else {
            ++it;
        }
    }
    {
        QSignalBlocker quiet(list_);
        // takeItem() hands the item over to the caller, who must delete it. With the signals
        // blocked, the neighbour that becomes current is not opened, and the next line deselects
        // it.
        delete list_->takeItem(list_->row(item));
        list_->setCurrentRow(-1);
    }
    // The qualifier is needed: inside the class, deletePlan alone means this member function.
    store([id = plan->id](store::Session& s) { return plans::deletePlan(s, id); });
    writeCurrentPlane(0);
}

void CPlane::placeDevice(const QPoint& at) {
    if (plansLoading_) return;
    if (shown_ == 0) {
        warn(kNoPlanForDeviceText);
        return;
    }
    // Devices that have a marker in memory are handed to placeableDevices(), whichever plan they
    // stand on.
    std::set<int> marked;
    for (const auto& [devId, m] : markers_) marked.insert(devId);
    std::vector<PlaceableDevice> candidates = core_.lineTable().read(
        [&](const acquisition::LineTableData& t) { return placeableDevices(t, marked); });
    CDialog_AddPlaneDev dialog(std::move(candidates), isVisible() ? window() : nullptr);
    if (dialog.exec() != QDialog::Accepted) return;
    const PlaceableDevice& d = dialog.chosen();
    MarkerRow row{d.devId, d.name, at.x(), at.y(), shown_};
    createMarker(row)->show();
    // The device is placed again, so its earlier removal must no longer hold back its rows.
    removedAt_.erase(row.devId);
    store([row](store::Session& s) { return insertMarker(s, row); });
}

// Works from the id, so a marker that disappeared while its menu was open is simply not found and
// nothing happens.
void CPlane::removeMarker(int devId) {
    auto it = markers_.find(devId);
    if (it == markers_.end()) return;
    delete it->second;
    markers_.erase(it);
    removedAt_[devId] = markerRequests_;
    store([devId](store::Session& s) { return plans::removeMarker(s, devId); });
}

void CPlane::toggleLock() {
    locked_ = !locked_;
    // Stored at once, so that readLock() finds the state again; the menu text names what the next
    // click will do.
    platform::ProfileFile(settingsFile_).writeString(kSettingsWriteSection, kLockKey, locked_ ? "1" : "0");
    actions_[kCmdToggleLock]->setText(QString::fromUtf8(locked_ ? kUnlockText : kLockText));
}

// Call it before each opening: it notes where the device would be placed and brings the entries up
// to date.
QMenu* CPlane::preparePageMenu(const QPoint& at) {
    menuPoint_ = at;
    actions_[kCmdToggleLock]->setText(QString::fromUtf8(locked_ ? kUnlockText : kLockText));
    // Placing, and unlocking to move, change the stored plan.
    for (int command : {kCmdPlaceDevice, kCmdToggleLock}) {
        // Enabled first, so that a block set at an earlier opening does not outlast a change of
        // user; the guard then decides anew.
        actions_[command]->setEnabled(true);
        users::guardCommand(actions_[command], users::Command::FloorPlans);
    }
    pageMenu_->setToolTipsVisible(true);
    return pageMenu_;
}

QMenu* CPlane::prepareMarkerMenu(CPlaneDev& m) {
    // Remembers the id and not the pointer, since the marker may be deleted before the entry is
    // chosen.
    menuMarker_ = m.devId();
    actions_[kCmdRemoveMarker]->setEnabled(true);
    users::guardCommand(actions_[kCmdRemoveMarker], users::Command::FloorPlans);
    markerMenu_->setToolTipsVisible(true);
    return markerMenu_;
}

void CPlane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), palette().window());
    if (!picture_.isNull()) p.drawPixmap(0, 0, picture_);
}

void CPlane::resizeEvent(QResizeEvent*) { scalePicture(); }

void CPlane::contextMenuEvent(QContextMenuEvent* event) {
    // The view's own coordinates place the marker; the global ones place the menu on the screen.
    preparePageMenu(event->pos())->popup(event->globalPos());
}

}  // namespace station::plans
