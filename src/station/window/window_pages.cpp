// The main window's page area: the current-status page and the data-page
// slot in tab control 1002, the switch to a device's data, the view mode
// (tiles or floor plans, timer 106).
#include "CVarnelProRDlg.h"

#include "window_ids.h"

#include "station/core/page_contexts.h"
#include "station/core/station_core.h"
#include "station/plans/CPlane.h"
#include "station/status/CCurrentStatus.h"

#include "alarms/views/CAlarmAck.h"
#include "reports/views/CDataManage.h"

#include "acquisition/device_code.h"
#include "admin/login_state.h"
#include "admin/rights.h"
#include "platform/message_box.h"

#include <QBoxLayout>
#include <QEvent>
#include <QFrame>
#include <QListWidget>
#include <QMenu>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>

namespace station::window {

namespace {

// Sent to the window's own message handler when a device is opened on the
// data page: the alarm sound stops.
constexpr int kMsgStopAlarmSound = 1326;
// The wait between switching to the data page and calling openData_; the event loop runs in
// between, so the page can appear first.
constexpr int kDataPageLoadDelayMs = 50;

// Keeps the record list's columns at 1/2, 9/40 and 9/40 of its width.
class RecordColumns : public QObject {
public:
    explicit RecordColumns(QTableView* list) : QObject(list), list_(list) {
        list->viewport()->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Resize) {
            const int width = list_->viewport()->width();
            list_->setColumnWidth(0, width / 2);
            // The multiplication comes first, since 9 / 40 in integers would be 0. A viewport 400
            // wide gives columns of 200, 90 and 90 and leaves 20 free.
            list_->setColumnWidth(1, width * 9 / 40);
            list_->setColumnWidth(2, width * 9 / 40);
        }
        // Returning false lets the viewport handle the resize itself as well.
        return false;
    }

private:
    QTableView* list_;
};

}  // namespace

void CVarnelProRDlg::buildPages() {
    new RecordColumns(recordList_);
    recordView_ = recordList_;
    statusPage_ = new status::CCurrentStatus(core_, settingsFile_, tab_);
    statusPage_->setTileClickHandler([this](const acquisition::SlotRef& d) { openDeviceData(d); });
    auto* frame = new QFrame(tab_);
    frame->setObjectName(QStringLiteral("dataPage"));
    frame->setFrameShape(QFrame::StyledPanel);
    dataPage_ = frame;
    tab_->addTab(statusPage_, QString());
    tab_->addTab(dataPage_, QString());
    tab_->setCurrentWidget(statusPage_);

    // The plan list's entries are the plan view's plans; a right click
    // opens the plan menu 260.
    statusPage_->planView()->setPlanList(planList_);
    planList_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(planList_, &QListWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        if (QMenu* m = menu(ids::kPlanMenu)) m->popup(planList_->viewport()->mapToGlobal(p));
    });

    buildPageTimers();
}

void CVarnelProRDlg::setDataPage(QWidget* page, std::function<void(const acquisition::SlotRef&)> open) {
    if (!page) return;
    // Read before the swap, because inserting and removing tabs can change the current widget.
    const bool shown = dataPageShown();
    QWidget* old = dataPage_;
    int index = tab_->indexOf(old);
    // The new page takes the old one's place and pushes it one further: with the old page at 1,
    // the new one lands at 1 and the old one moves to 2. That is why its index is looked up again
    // for the removal.
    tab_->insertTab(index, page, QString());
    tab_->removeTab(tab_->indexOf(old));
    // removeTab does not delete the widget, so it is released here, once control is back in the
    // event loop.
    old->deleteLater();
    dataPage_ = page;
    openData_ = std::move(open);
    tab_->setCurrentWidget(shown ? dataPage_ : static_cast<QWidget*>(statusPage_));
}

void CVarnelProRDlg::installDataPage() {
    auto* page = new reports::CDataManage(core_.lineTable());
    // The page's list stands where the placeholder stood, and looks the same.
    QTableView* list = page->takeRecordList();
    QWidget* column = recordList_->parentWidget();
    if (auto* layout = qobject_cast<QBoxLayout*>(column->layout()))
        layout->insertWidget(layout->indexOf(recordList_), list);
    list->setParent(column);
    list->setVisible(recordList_->isVisible());
    recordList_->hide();
    recordList_->setObjectName(QStringLiteral("1034placeholder"));
    new RecordColumns(list);
    recordView_ = list;

    auto alarmList = std::make_shared<alarms::AlarmList>(core::alarmPageContext(core_), *alarms_);
    page->setAlarmListOpener([this, page, alarmList](int lineId, int deviceNumber) {
        if (alarmList->open(this, lineId, deviceNumber)) page->setAlarmButtonVisible(false);
    });
    setDataPage(page, [this, page](const acquisition::SlotRef& d) {
        const acquisition::DeviceSlot slot = core_.lineTable().device(d);
        const int lineId = core_.lineTable().read(
            [&](const acquisition::LineTableData& t) { return t.line(d.line).lineId; });
        page->openDevice(acquisition::deviceCode(acquisition::lineCode(lineId), slot.number));
    });
}

bool CVarnelProRDlg::dataPageShown() const { return tab_->currentWidget() == dataPage_; }

bool CVarnelProRDlg::openDeviceData(const acquisition::SlotRef& device) {
    if (!users::allowed(users::Command::ViewData)) {
        platform::messageBoxes().show(users::kNoDataViewRightText);
        return false;
    }
    tree_->hide();
    planList_->hide();
    recordView_->show();
    tab_->setCurrentWidget(dataPage_);
    const int devices =
        core_.lineTable().read([](const acquisition::LineTableData& t) { return t.totalDeviceCount; });
    if (devices > 0) {
        core_.postWindowMessage(kMsgStopAlarmSound);
        recordList_->setRowCount(0);
        if (openData_ && acquisition::LineTable::validDevice(device))
            QTimer::singleShot(kDataPageLoadDelayMs, this, [this, device] {
                if (openData_) openData_(device);
            });
    }
    return true;
}

void CVarnelProRDlg::showCurrentStatus() {
    recordView_->hide();
    tab_->setCurrentWidget(statusPage_);
    tree_->setVisible(viewMode_ == 0);
    planList_->setVisible(viewMode_ == 1);
}

void CVarnelProRDlg::planCommand(int command) {
    plans::CPlane* plan = statusPage_->planView();
    switch (command) {
        case ids::kCmdAddPlan: plan->addPlan(); break;
        case ids::kCmdEditPlan: plan->editPlan(); break;
        case ids::kCmdDeletePlan: plan->deletePlan(); break;
        default: break;
    }
}

void CVarnelProRDlg::addDeviceUpdateListener(std::function<void(const acquisition::SlotRef&)> listener) {
    statusPage_->addDeviceUpdateListener(std::move(listener));
}

void CVarnelProRDlg::viewModeTick() {
    timer106_->stop();
    statusPage_->setViewMode(viewMode_);
    // While a device's data is in front, both side lists stay hidden whatever the mode;
    // showCurrentStatus later shows the one that fits viewMode_.
    const bool dataShown = dataPageShown();
    if (viewMode_ == 1) {
        tree_->hide();
        planList_->setVisible(!dataShown);
        statusPage_->planView()->enterPlanView();
    } else {
        tree_->setVisible(!dataShown);
        planList_->hide();
    }
}

}  // namespace station::window
