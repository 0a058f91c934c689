#pragma once
// The results table's cells for the view. Row 0 and column 0 are the fixed headers and labels.
// Each append tells the view about its one cell; a batch (the Start command rebuilding the table)
// tells it once, by a reset.

#include "results_grid.h"

#include <QAbstractTableModel>

#include <string_view>

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT

public:
    ResultsModel(int columns, int rows, QObject* parent = nullptr);

    const runvela::ResultsGrid& grid() const { return grid_; }

    void clearColumn(int column);
    void setSize(int columns, int rows);
    void appendToColumn(int column, std::string_view text);
    void appendToRow(int row, std::string_view text);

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

    static bool isFixed(const QModelIndex& index) {
        return index.row() == 0 || index.column() == 0;
    }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    // True when the caller must announce its change itself; inside a batch, begins the reset.
    bool announceSingly();
    void endBatch();
    void cellChanged(int column, int row);

    runvela::ResultsGrid grid_;
    bool batching_ = false;
    bool resetBegun_ = false;
};
