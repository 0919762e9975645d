/*
 * Shows the chosen devices as scrollable tiles, or as markers on a floor plan laid over the same
 * area. buildTiles() numbers the devices by writing a viewKey into their table slots; the redraw
 * timer later turns the key of the last updated device back into a tile index, and catchUp()
 * compares the remaining tiles with the table. Table data is copied out under its lock and the
 * widgets are changed afterwards. Scrolling by keys, wheel or bar ends in the scroll bar's value,
 * whose change moves the tiles.
 */
#include "CCurrentStatus.h"

#include "tile_button.h"

#include "station/core/station_core.h"
#include "station/plans/CPlane.h"
#include "station/plans/plan_markers.h"

#include "platform/clock.h"

#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>

namespace station::status {

using acquisition::LineTableData;
using acquisition::SlotRef;

namespace {

// Notches of a mouse wheel move by this many units.
constexpr int kWheelUnits = 3;

// The tile of slot r now: stale after two of its line's intervals.
TileInput inputOf(const core::StationCore& core, const LineTableData& t, const SlotRef& r) {
    const acquisition::LineSlot& line = t.line(r.line);
    return tileInput(line.device(r.device), platform::clock().now(), core.staleAfter(line.recordNormal));
}

}  // namespace

SlotRef findDeviceByCode(const LineTableData& t, int code) { return plans::findDeviceByDevId(t, code); }

SlotRef findDeviceByViewKey(const LineTableData& t, int viewKey) {
    // 0 marks a device without a tile, so searching for it would find some unrelated device.
    if (viewKey == 0) return {};
    return t.findDeviceIf([viewKey](const acquisition::LineSlot&, const acquisition::DeviceSlot& d) {
        return d.viewKey == viewKey;
    });
}

CCurrentStatus::CCurrentStatus(core::StationCore& core, std::string settingsFile, QWidget* parent)
    : QWidget(parent), core_(core), settingsFile_(std::move(settingsFile)) {
    setObjectName(QString::number(kPageId));
    setFocusPolicy(Qt::StrongFocus);
    area_ = new QWidget(this);
    area_->setObjectName(QStringLiteral("tileArea"));
    area_->setAutoFillBackground(true);
    // The area's resize and wheel events go to eventFilter() of this page.
    area_->installEventFilter(this);
    scroll_ = new QScrollBar(Qt::Vertical, this);
    scroll_->setSingleStep(1);
    scroll_->setPageStep(kScrollPageSize);
    // Page up and down move five units, not a whole thumb's length.
    connect(scroll_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        // Qt sends actionTriggered after it has moved the slider position but before it takes that
        // position as the value. value() is therefore still the old one, and setting the position
        // here replaces the built-in page step.
        if (action == QAbstractSlider::SliderPageStepAdd)
            scroll_->setSliderPosition(scroll_->value() + kScrollPageUnits);
        if (action == QAbstractSlider::SliderPageStepSub)
            scroll_->setSliderPosition(scroll_->value() - kScrollPageUnits);
    });
    // The one link between scrolling and the tiles: whatever changes the value places them anew.
    connect(scroll_, &QScrollBar::valueChanged, this, [this] { placeTiles(); });
    plan_ = new plans::CPlane(core_, settingsFile_, area_);
    plan_->hide();
    // A marker's code is its device's tile code.
    plan_->setMarkerClickHandler([this](int devId) { tileClicked(devId); });
    more_ = new QLabel(this);
    more_->setObjectName(QString::fromUtf8(kMoreDevicesName));
    more_->setStyleSheet(QStringLiteral("QLabel { color: #a00000; padding: 3px; }"));
    // The width is ignored so that the long text cannot force the page to be wider.
    more_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    more_->hide();

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    grid->addWidget(area_, 0, 0);
    grid->setRowStretch(0, 1);
    grid->setColumnStretch(0, 1);
    grid->addWidget(scroll_, 0, 1);
    grid->addWidget(more_, 1, 0, 1, 2);

    // Only created here; no tick comes before openPage() starts it.
    timer3_ = new QTimer(this);
    timer3_->setInterval(kRedrawTimerMs);
    connect(timer3_, &QTimer::timeout, this, [this] { redrawTick(); });
}

CCurrentStatus::~CCurrentStatus() = default;

void CCurrentStatus::openPage() {
    updateScrollRange();
    plan_->readLock();
    timer3_->start();
}

int CCurrentStatus::totalDevices() const {
    return core_.lineTable().read([](const LineTableData& t) { return t.totalDeviceCount; });
}

TileButton* CCurrentStatus::tile(int index) const {
    return index >= 0 && index < kTileSlots ? tiles_[static_cast<std::size_t>(index)] : nullptr;
}

TileButton* CCurrentStatus::ensureTile(int index) {
    // A reference to the array entry, so the new button is stored in its slot. The index must be
    // in range already; showTile() checks it.
    TileButton*& t = tiles_[static_cast<std::size_t>(index)];
    if (!t) {
        t = new TileButton(index, area_);
        // The code is read at the moment of the click, since a later buildTiles() may give this
        // button another device.
        connect(t, &QAbstractButton::clicked, this, [this, t] { tileClicked(t->input().code); });
    }
    return t;
}

void CCurrentStatus::buildTiles(const std::vector<SlotRef>& devices) {
    std::vector<TileInput> inputs;
    inputs.reserve(std::min<std::size_t>(devices.size(), kTileSlots));
    tileDevices_.clear();
    // Clearing the old keys and giving out the new ones happens in one write, so no reader sees
    // keys of two different builds mixed.
    core_.lineTable().write([&](LineTableData& t) {
        for (acquisition::LineSlot& line : t.lines)
            for (acquisition::DeviceSlot& d : line.devices) d.viewKey = 0;
        for (const SlotRef& r : devices) {
            // An invalid reference takes no tile and leaves no gap: from A, invalid, B, device A
            // gets tile 0 and key 1, B gets tile 1 and key 2.
            if (!acquisition::LineTable::validDevice(r)) continue;
            if (static_cast<int>(inputs.size()) == kTileSlots) break;
            acquisition::DeviceSlot& d = t.line(r.line).device(r.device);
            inputs.push_back(inputOf(core_, t, r));
            tileDevices_.push_back(r);
            // The key is the tile index plus 1, because 0 means no tile. A device listed twice
            // keeps the key of its later tile.
            d.viewKey = static_cast<int>(inputs.size());
        }
    });
    // Counts everything passed in, invalid references included, so it can be larger than the
    // number of tiles.
    chosen_ = static_cast<int>(devices.size());
    const int previous = tileCount_;
    tileCount_ = static_cast<int>(inputs.size());
    for (int i = 0; i < tileCount_; ++i) showTile(i, inputs[static_cast<std::size_t>(i)]);
    // Buttons left from a longer list are hidden and kept for reuse. Going from 5 tiles to 3 hides
    // indexes 3 and 4 and frees their pictures.
    for (int i = tileCount_; i < previous; ++i)
        if (TileButton* t = tile(i)) {
            t->hide();
            t->releasePicture();
        }
    if (chosen_ > kTileSlots) {
        more_->setText(QString::fromUtf8(kMoreDevicesFormat).arg(chosen_).arg(kTileSlots));
        more_->show();
    } else {
        more_->hide();
    }
    updateScrollRange();
    // Needed although the scroll bar's signal also places tiles: that signal comes only when the
    // new range changes the value.
    placeTiles();
}

void CCurrentStatus::showTile(int index, const TileInput& input) {
    if (index < 0 || index >= kTileSlots) return;
    TileButton* t = ensureTile(index);
    t->setInput(input);
    TilePosition pos = tilePosition(index, columns(), scrollPosition());
    t->move(pos.x, pos.y);
    // In floor-plan view the tile takes its new input but stays hidden.
    t->setVisible(viewMode_ == 0);
}

int CCurrentStatus::columns() const { return tileColumns(area_->width()); }

// Sets the tiles' positions from the current column count and scroll position, so it has to follow
// every change of width, scroll value or tile count.
void CCurrentStatus::placeTiles() {
    const int cols = columns(), scroll = scrollPosition();
    // Pictures of tiles well away from the view are let go.
    const QRect keep = area_->rect().adjusted(0, -2 * area_->height(), 0, 2 * area_->height());
    for (int i = 0; i < tileCount_; ++i) {
        TileButton* t = tiles_[static_cast<std::size_t>(i)];
        TilePosition pos = tilePosition(i, cols, scroll);
        t->move(pos.x, pos.y);
        // With an area 600 pixels high, a picture is kept while its tile touches the band from
        // 1200 above the top edge to 1200 below the bottom edge.
        if (!keep.intersects(t->geometry()) && t->holdsPicture()) t->releasePicture();
    }
}

void CCurrentStatus::updateScrollRange() {
    int max = status::maximumScroll(totalDevices(), tileCount_, columns(), area_->height());
    // In floor-plan view the range shrinks to 0, which leaves keys and wheel nothing to scroll.
    scroll_->setRange(0, viewMode_ == 0 ? max : 0);
}

int CCurrentStatus::scrollPosition() const { return scroll_->value(); }
int CCurrentStatus::maximumScroll() const { return scroll_->maximum(); }
void CCurrentStatus::scrollTo(int position) { scroll_->setValue(position); }  // QScrollBar keeps it in range
// Keys use the bar's own actions, so they move the same distance as clicks on the bar, and page
// steps go through the handler set in the constructor.
void CCurrentStatus::lineDown() { scroll_->triggerAction(QAbstractSlider::SliderSingleStepAdd); }
void CCurrentStatus::lineUp() { scroll_->triggerAction(QAbstractSlider::SliderSingleStepSub); }
void CCurrentStatus::pageDown() { scroll_->triggerAction(QAbstractSlider::SliderPageStepAdd); }
void CCurrentStatus::pageUp() { scroll_->triggerAction(QAbstractSlider::SliderPageStepSub); }

void CCurrentStatus::redrawTick() {
    // With 5 ticks of 200 ms, catchUp() runs about once a second.
    if (++ticks_ >= kCatchUpTicks) {
        ticks_ = 0;
        catchUp();
    }
    // Takes the key and clears it in one step, so a device reported just after is left for the
    // next tick instead of being wiped out.
    const int key = core_.state().lastUpdatedDevice.exchange(0);
    if (key == 0) return;
    struct Found {
        SlotRef ref;
        acquisition::DeviceSlot device;
        TileInput input;
    };
    // Everything needed is copied out under the read lock; widgets and listeners run after it is
    // released.
    Found f = core_.lineTable().read([this, key](const LineTableData& t) {
        Found r;
        r.ref = findDeviceByViewKey(t, key);
        if (r.ref.line >= 0) {
            r.device = t.line(r.ref.line).device(r.ref.device);
            r.input = inputOf(core_, t, r.ref);
        }
        return r;
    });
    // The key belongs to no device any more, for example after the keys were given out anew.
    if (f.ref.line < 0) return;
    const int index = key - 1;
    if (viewMode_ == 0) {
        if (index < tileCount_ && tile(index)) showTile(index, f.input);
    } else {
        // A marker counts as current only when its values were read and are not stale. The hidden
        // tile keeps its old input here until catchUp() compares it.
        plan_->refreshMarker(f.device, f.input.read() && !f.input.stale());
    }
    for (const DeviceHandler& l : listeners_) l(f.ref);
}

// Compares each tile's stored input with one made from the table now. As the input also depends on
// the clock, a device that has gone silent is found when it turns stale, without any new report.
void CCurrentStatus::catchUp() {
    struct Changed {
        int index;
        TileInput input;
    };
    std::vector<Changed> changed;
    core_.lineTable().read([&](const LineTableData& t) {
        for (int i = 0; i < tileCount_ && i < static_cast<int>(tileDevices_.size()); ++i) {
            const SlotRef r = tileDevices_[static_cast<std::size_t>(i)];
            const acquisition::DeviceSlot& d = t.line(r.line).device(r.device);
            if (d.viewKey != i + 1) continue;  // the table was reloaded; the rebuild follows
            TileInput now = inputOf(core_, t, r);
            if (!(now == tiles_[static_cast<std::size_t>(i)]->input()))
                changed.push_back({i, std::move(now)});
        }
    });
    // Applied after the read has ended, so listeners are free to use the table themselves.
    for (const Changed& c : changed) {
        if (viewMode_ == 0)
            showTile(c.index, c.input);
        else
            tiles_[static_cast<std::size_t>(c.index)]->setInput(c.input);
        for (const DeviceHandler& l : listeners_) l(tileDevices_[static_cast<std::size_t>(c.index)]);
    }
    // Done whether or not a tile changed, because a plan is not limited to the devices chosen for
    // tiles.
    if (viewMode_ == 1) plan_->refreshShownMarkers();
}

void CCurrentStatus::addDeviceUpdateListener(DeviceHandler listener) {
    listeners_.push_back(std::move(listener));
}

void CCurrentStatus::tileClicked(int code) {
    SlotRef ref =
        core_.lineTable().read([code](const LineTableData& t) { return findDeviceByCode(t, code); });
    // The reference is passed on even when no device has this code, so the handler must be ready
    // for an invalid one.
    if (onTileClick_) onTileClick_(ref);
}

void CCurrentStatus::setViewMode(int mode) {
    // Any mode other than 1 counts as the tile list. It is set first because updateScrollRange()
    // below reads it.
    viewMode_ = mode == 1 ? 1 : 0;
    if (viewMode_ == 1) scroll_->setValue(0);
    for (int i = 0; i < tileCount_; ++i) tiles_[static_cast<std::size_t>(i)]->setVisible(viewMode_ == 0);
    scroll_->setVisible(viewMode_ == 0);
    plan_->setGeometry(area_->rect());
    plan_->setVisible(viewMode_ == 1);
    updateScrollRange();
    placeTiles();
}

bool CCurrentStatus::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_) {
        if (event->type() == QEvent::Resize) {
            plan_->setGeometry(area_->rect());
            updateScrollRange();
            placeTiles();
        } else if (event->type() == QEvent::Wheel && viewMode_ == 0) {
            auto* wheel = static_cast<QWheelEvent*>(event);
            // Qt reports 120 for one notch, and the division drops anything smaller. Two notches
            // away from the user give 240, so 2 notches and 6 units up.
            int notches = wheel->angleDelta().y() / 120;
            if (notches != 0) scrollTo(scrollPosition() - notches * kWheelUnits);
            // The wheel event ends here, while a resize still goes on to the base class.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CCurrentStatus::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Down: lineDown(); break;
        case Qt::Key_Up: lineUp(); break;
        case Qt::Key_PageDown: pageDown(); break;
        case Qt::Key_PageUp: pageUp(); break;
        // Other keys go to the base class, which lets the parent widget have them.
        default: QWidget::keyPressEvent(event); return;
    }
}

}  // namespace station::status
