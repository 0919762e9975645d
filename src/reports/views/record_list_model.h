// The record list (control 1034) and the alarm record list (1060) as
// models over the fetched rows: the cells are formatted when the view asks,
// so a year of readings costs no widget item per row.
#pragma once

#include "reports/record_query.h"
#include "reports/record_set.h"

#include <QAbstractTableModel>

#include <memory>
#include <vector>

namespace reports {

class RecordListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRows(std::shared_ptr<const RecordSet> rows, int probeType);
    void clear();
    const std::shared_ptr<const RecordSet>& rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // Column 0 of a row (its time text); empty outside the rows.
    QString timeText(int row) const;

private:
    std::shared_ptr<const RecordSet> rows_;
    int probeType_ = 0;
};

inline constexpr int kAlarmListColumns = 8;

class AlarmListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    void setRecords(std::vector<AlarmRecord> records);
    const std::vector<AlarmRecord>& records() const { return records_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    // The text of a cell, as the list shows it.
    QString cell(int row, int column) const;

private:
    std::vector<AlarmRecord> records_;
};

// Widths of the alarm list's columns for a client width: W/30, W/10, W/20,
// W/20, W/6, W/15, W/15, W/5.
std::vector<int> alarmColumnWidths(int clientWidth);

}  // namespace reports
