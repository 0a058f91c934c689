// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results table for the view. The grid's row 0 (the column names) and column 0 (the point
// labels) are the view's headers, so they stay in place while the cells scroll. Model row r,
// column c is the grid's row r + 1, column c + 1; horizontal section c is row 0, column c + 1;
// vertical section r is row r + 1, column 0; the grid's top-left cell is the corner text.
// Each append tells the view about its one cell or section; a batch (the Start command rebuilding
// the table) tells it once, by a reset.

#include "results_grid.h"

#include <QAbstractTableModel>

#include <string_view>

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    ResultsModel(int columns, int rows, QObject* parent = nullptr);
    // Shows the given cells, a kept run's table for one.
    explicit ResultsModel(runvela::ResultsGrid grid, QObject* parent = nullptr);

    const runvela::ResultsGrid& grid() const { return grid_; }

    void clearColumn(int column);
    void setSize(int columns, int rows);
    void appendToColumn(int column, std::string_view text);
    void appendToRow(int row, std::string_view text);
    // Hands the cells over, leaving a table of the same size with every cell empty.
    runvela::ResultsGrid takeGrid();

    // Changes made while a Batch lives reach the view as one reset, begun at the first change.
    class Batch {
    public:
        explicit Batch(ResultsModel& model) : model_(model) { model_.batching_ = true; }
        ~Batch() { model_.endBatch(); }
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ResultsModel& model_;
    };

    QString cornerText() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

Q_SIGNALS:
    // Grid cell (0, 0) changed outside a batch; a reset may change it too.
    void cornerChanged();

private:
    // True when the caller must announce its change itself; inside a batch, begins the reset.
    bool announceSingly();
    void endBatch();
    void cellChanged(int column, int row);
    QVariant text(int column, int row) const;

    runvela::ResultsGrid grid_;
    bool batching_ = false;
    bool resetBegun_ = false;
};
