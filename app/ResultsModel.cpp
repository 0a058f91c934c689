// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultsModel.h"

#include "results_export.h"

#include <algorithm>
#include <utility>

// Keeps a results grid and the Qt views showing it in step. Each editing method asks
// announceSingly() whether it must announce its own change, edits grid_, then emits the matching
// signal. In a batch, the first such call begins a model reset instead, later edits stay silent,
// and endBatch() closes the reset.
ResultsModel::ResultsModel(int columns, int rows, QObject* parent)
    : QAbstractTableModel(parent), grid_(columns, rows) {}

ResultsModel::ResultsModel(runvela::ResultsGrid grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(std::move(grid)) {}

// Call this before touching grid_: a reset has to begin while the model still holds its old
// contents. resetBegun_ keeps later edits of the same batch from beginning a second one.
bool ResultsModel::announceSingly() {
    if (!batching_)
        return true;
    if (!resetBegun_) {
        beginResetModel();
        resetBegun_ = true;
    }
    return false;
}

void ResultsModel::endBatch() {
    batching_ = false;
    // A batch without edits began no reset, so it ends none. The flags are cleared first because
    // slots run by endResetModel() may edit the model again.
    if (resetBegun_) {
        resetBegun_ = false;
        endResetModel();
    }
}

// Takes grid coordinates: column 2, row 3 is announced as model row 2, column 1.
void ResultsModel::cellChanged(int column, int row) {
    if (column == 0 && row == 0) {
        Q_EMIT cornerChanged();
    } else if (row == 0) {
        Q_EMIT headerDataChanged(Qt::Horizontal, column - 1, column - 1);
    } else if (column == 0) {
        Q_EMIT headerDataChanged(Qt::Vertical, row - 1, row - 1);
    } else {
        const QModelIndex cell = index(row - 1, column - 1);
        Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
    }
}

void ResultsModel::clearColumn(int column) {
    const bool announce = announceSingly();
    grid_.clearColumn(column);
    if (!announce || column < 0 || column >= grid_.columnCount() || grid_.rowCount() == 0)
        return;
    // With only the header row left this is -1, and the signals for a range of rows are skipped.
    const int lastRow = rowCount() - 1;
    if (column == 0) {
        Q_EMIT cornerChanged();
        if (lastRow >= 0)
            Q_EMIT headerDataChanged(Qt::Vertical, 0, lastRow);
    } else {
        Q_EMIT headerDataChanged(Qt::Horizontal, column - 1, column - 1);
        if (lastRow >= 0)
            Q_EMIT dataChanged(index(0, column - 1), index(lastRow, column - 1), {Qt::DisplayRole});
    }
}

void ResultsModel::setSize(int columns, int rows) {
    // Returning before announceSingly() keeps an unchanged size from starting a batch's reset.
    if (columns == grid_.columnCount() && rows == grid_.rowCount())
        return;
    const bool announce = announceSingly();
    if (announce)
        beginResetModel();
    grid_.setSize(columns, rows);
    if (announce)
        endResetModel();
}

runvela::ResultsGrid ResultsModel::takeGrid() {
    const bool announce = announceSingly();
    if (announce)
        beginResetModel();
    // Built while grid_ still has its size, since the exchange moves the cells out.
    runvela::ResultsGrid empty(grid_.columnCount(), grid_.rowCount());
    runvela::ResultsGrid cells = std::exchange(grid_, std::move(empty));
    if (announce)
        endResetModel();
    return cells;
}

void ResultsModel::appendToColumn(int column, std::string_view text) {
    const bool announce = announceSingly();
    // A negative row gives no cell to announce.
    const int row = grid_.appendToColumn(column, text);
    if (announce && row >= 0)
        cellChanged(column, row);
}

void ResultsModel::appendToRow(int row, std::string_view text) {
    const bool announce = announceSingly();
    const int column = grid_.appendToRow(row, text);
    if (announce && column >= 0)
        cellChanged(column, row);
}

// Takes grid coordinates; anything outside the grid gives an invalid QVariant.
QVariant ResultsModel::text(int column, int row) const {
    if (column < 0 || column >= grid_.columnCount() || row < 0 || row >= grid_.rowCount())
        return {};
    return QString::fromStdString(grid_.cell(column, row));
}

QString ResultsModel::cornerText() const {
    return text(0, 0).toString();
}

int ResultsModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, hence 0 for a valid parent. The max keeps an empty grid
    // from reporting -1 rows.
    return parent.isValid() ? 0 : std::max(grid_.rowCount() - 1, 0);
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : std::max(grid_.columnCount() - 1, 0);
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return text(index.column() + 1, index.row() + 1);
}

QVariant ResultsModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // A column name's tooltip says what the column holds and from which times.
    if (role == Qt::ToolTipRole && orientation == Qt::Horizontal && section >= 0 &&
        !grid_.cell(section + 1, 0).empty())
        return QString::fromStdString(runvela::ColumnNote(section + 1));
    if (role != Qt::DisplayRole || section < 0)
        return {};
    return orientation == Qt::Horizontal ? text(section + 1, 0) : text(0, section + 1);
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}
