/*
 * Lets the operator pick one device from a list and keeps the pick for the caller. The constructor
 * fills one table row per entry of devices_, with the device's id in a hidden column; confirm()
 * reads that id back and looks the device up in devices_. chosen_ is set just before the dialog is
 * accepted, so a caller has to test the result of exec() before it uses chosen().
 */
#include "CDialog_AddPlaneDev.h"

#include "plan_store.h"

#include "platform/message_box.h"
#include "widgets/ok_cancel_buttons.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace station::plans {

namespace {

constexpr int kDeviceList = 1090;
// Has to stay the last column: the width loops below run over columns 0 to 3 and leave this one
// out.
constexpr int kDevIdColumn = 4;

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    return item;
}

}  // namespace

CDialog_AddPlaneDev::CDialog_AddPlaneDev(std::vector<PlaceableDevice> devices, QWidget* parent)
    : QDialog(parent), devices_(std::move(devices)) {
    setObjectName(QStringLiteral("264"));
    setWindowTitle(QStringLiteral("添加设备"));
    list_ = new QTableWidget(static_cast<int>(devices_.size()), 5, this);
    list_->setObjectName(QString::number(kDeviceList));
    list_->setHorizontalHeaderLabels({"序号", "名称", "线路", "地址", "DevID"});
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setShowGrid(true);
    list_->verticalHeader()->hide();
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {45, 100, 100, 63};
    for (int c = 0; c < 4; ++c) list_->setColumnWidth(c, widths[c]);
    list_->setColumnHidden(kDevIdColumn, true);
    for (std::size_t i = 0; i < devices_.size(); ++i) {
        const PlaceableDevice& d = devices_[i];
        const int row = static_cast<int>(i);
        list_->setItem(row, 0, cell(QString::number(row + 1)));
        list_->setItem(row, 1, cell(QString::fromStdString(d.name)));
        list_->setItem(row, 2, cell(QString::fromStdString(d.lineName)));
        list_->setItem(row, 3, cell(QString::number(d.number)));
        list_->setItem(row, kDevIdColumn, cell(QString::number(d.devId)));
    }
    // Long names (the web-service line's among them) widen their column and
    // the dialog rather than being cut.
    list_->resizeColumnsToContents();
    int total = 0;
    for (int c = 0; c < 4; ++c) {
        // The widths listed above are minimums: a name that needs 130 pixels makes its column 138
        // wide, one that needs 60 leaves it at 100.
        list_->setColumnWidth(c, std::max(widths[c], list_->columnWidth(c) + 8));
        total += list_->columnWidth(c);
    }
    // Counts both frame edges and the vertical scroll bar, so that a long list does not force the
    // columns to scroll sideways.
    list_->setMinimumWidth(total + 2 * list_->frameWidth() + list_->verticalScrollBar()->sizeHint().width() +
                           4);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("设备列表"), this));
    layout->addWidget(list_, 1);
    layout->addWidget(widgets::okCancelButtons(this, [this] { confirm(); }));
    resize(std::max(360, list_->minimumWidth() + 24), 320);
}

void CDialog_AddPlaneDev::confirm() {
    const int row = list_->currentRow();
    // A current row can remain after its selection was cleared, so both are tested; after the
    // warning the dialog stays open.
    if (row < 0 || list_->selectionModel()->selectedRows().isEmpty()) {
        platform::messageBoxes().show(kNoDeviceChosenText, platform::kNoticeCaption,
                                      platform::BoxIcon::Warning);
        return;
    }
    const int devId = list_->item(row, kDevIdColumn)->text().toInt();
    // The match goes by id, not by row number; an id found nowhere would leave chosen_ as it was.
    for (const PlaceableDevice& d : devices_)
        if (d.devId == devId) chosen_ = d;
    accept();
}

}  // namespace station::plans
