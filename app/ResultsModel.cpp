#include "ResultsModel.h"

#include <QColor>

namespace {
const QColor fixedCellColour{0xF0, 0xF0, 0xF0}; // clBtnFace
}

ResultsModel::ResultsModel(int columns, int rows, QObject* parent)
    : QAbstractTableModel(parent), grid_(columns, rows) {}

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
    if (resetBegun_) {
        resetBegun_ = false;
        endResetModel();
    }
}

void ResultsModel::cellChanged(int column, int row) {
    const QModelIndex cell = index(row, column);
    Q_EMIT dataChanged(cell, cell, {Qt::DisplayRole});
}

void ResultsModel::clearColumn(int column) {
    const bool announce = announceSingly();
    grid_.clearColumn(column);
    if (announce && column >= 0 && column < grid_.columnCount() && grid_.rowCount() > 0)
        Q_EMIT dataChanged(index(0, column), index(grid_.rowCount() - 1, column),
                           {Qt::DisplayRole});
}

void ResultsModel::setSize(int columns, int rows) {
    if (columns == grid_.columnCount() && rows == grid_.rowCount())
        return;
    const bool announce = announceSingly();
    if (announce)
        beginResetModel();
    grid_.setSize(columns, rows);
    if (announce)
        endResetModel();
}

void ResultsModel::appendToColumn(int column, std::string_view text) {
    const bool announce = announceSingly();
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

int ResultsModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.rowCount();
}

int ResultsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : grid_.columnCount();
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return QString::fromStdString(grid_.cell(index.column(), index.row()));
    case Qt::BackgroundRole:
        return isFixed(index) ? QVariant(fixedCellColour) : QVariant();
    default:
        return {};
    }
}

Qt::ItemFlags ResultsModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return isFixed(index) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}
