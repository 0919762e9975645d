/*
 * Backs two Qt table views, one from a shared read-only record set and the other from a vector of
 * alarm records it owns. New contents go in through a model reset, after which the view asks again
 * for counts, headers and cells. Cell text is made from the stored row at the moment of asking, so
 * nothing formatted has to be kept in step with the data.
 */
#include "record_list_model.h"

namespace reports {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Rows and probe type change inside one reset, so no cell is formatted from new rows with the old
// probe type.
void RecordListModel::setRows(std::shared_ptr<const RecordSet> rows, int probeType) {
    beginResetModel();
    rows_ = std::move(rows);
    probeType_ = probeType;
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 2, 2);
}

// Gives up this model's share of the set; probeType_ stays, so column 2 keeps its last title.
void RecordListModel::clear() {
    beginResetModel();
    rows_.reset();
    endResetModel();
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !rows_ ? 0 : static_cast<int>(rows_->size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    // The row check keeps an index from before a shorter set away from the unchecked element
    // access below.
    if (!index.isValid() || !rows_ || index.row() >= rowCount()) return {};
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    const Reading& r = (*rows_)[static_cast<std::size_t>(index.row())];
    switch (index.column()) {
        case 0: return q(reports::timeText(r.time));
        case 1: return q(tenthsOrNa(r.channel1));
        // Probe type 1 shows dashes whatever channel2 holds; type 2 is titled as a second
        // temperature in headerData.
        case 2: return probeType_ == 1 ? QStringLiteral("--") : q(tenthsOrNa(r.channel2));
    }
    return {};
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
        case 0: return QStringLiteral("时间");
        case 1: return QStringLiteral("温度[℃]");
        case 2: return probeType_ == 2 ? QStringLiteral("温度[℃]") : QStringLiteral("湿度[%]");
    }
    return {};
}

QString RecordListModel::timeText(int row) const {
    if (!rows_ || row < 0 || row >= rowCount()) return {};
    return q(reports::timeText((*rows_)[static_cast<std::size_t>(row)].time));
}

void AlarmListModel::setRecords(std::vector<AlarmRecord> records) {
    beginResetModel();
    records_ = std::move(records);
    endResetModel();
}

int AlarmListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int AlarmListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kAlarmListColumns;
}

QString AlarmListModel::cell(int row, int column) const {
    if (row < 0 || row >= rowCount()) return {};
    const AlarmRecord& a = records_[static_cast<std::size_t>(row)];
    switch (column) {
        // The number is the position in the list, not a stored value: row 0 shows 1.
        case 0: return QString::number(row + 1);
        case 1: return q(a.time);
        case 2: return q(tenths(a.channel1));  // the stored number itself, 1000.0 included
        case 3: return q(tenths(a.channel2));
        case 4: return q(alarmEventText(a.alarmBits, a.refilled));
        case 5: return a.acknowledged ? QStringLiteral("已处理") : QStringLiteral("待处理");
        case 6: return a.acknowledged ? q(a.userName) : QString();
        // Handler and note stay blank until the alarm is acknowledged, even if the record carries
        // text.
        case 7: return a.acknowledged ? q(a.note) : QString();
    }
    return {};
}

QVariant AlarmListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignCenter);
    if (role != Qt::DisplayRole) return {};
    return cell(index.row(), index.column());
}

QVariant AlarmListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The titles follow the column order of the switch in cell(); a change to one needs the other.
    static const char* const titles[kAlarmListColumns] = {"序号", "报警发生时间", "通道",   "数值",
                                                          "事件", "状态",         "处理人", "解决方法"};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 ||
        section >= kAlarmListColumns)
        return QAbstractTableModel::headerData(section, orientation, role);
    return QString::fromUtf8(titles[section]);
}

// Integer division rounds each width down: for 1000 the result is 33, 100, 50, 50, 166, 66, 66,
// 200, which is 731 in total, so part of the width stays free.
std::vector<int> alarmColumnWidths(int w) {
    return {w / 30, w / 10, w / 20, w / 20, w / 6, w / 15, w / 15, w / 5};
}

}  // namespace reports
