// SPDX-License-Identifier: GPL-3.0-or-later
#include "results_grid.h"

#include <algorithm>
#include <cassert>

namespace runvela {

// Keeps the texts in one vector and, for each column and row, the index of its first empty cell.
// Appending reads that index and stores through put, which moves both the column's and the row's
// index past filled cells; clearing a column moves them back, and resizing clamps them. Every
// change to a cell must keep both indexes right, or a later append overwrites a text or skips an
// empty cell.
ResultsGrid::ResultsGrid(int columns, int rows) { setSize(columns, rows); }

const std::string& ResultsGrid::cell(int column, int row) const {
    assert(column >= 0 && column < columns_ && row >= 0 && row < rows_);
    return cells_[static_cast<std::size_t>(column) * static_cast<std::size_t>(rows_) +
                  static_cast<std::size_t>(row)];
}

std::string& ResultsGrid::at(int column, int row) {
    return const_cast<std::string&>(static_cast<const ResultsGrid&>(*this).cell(column, row));
}

void ResultsGrid::setSize(int columns, int rows) {
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    // The same size leaves the texts in place, so resizing is no way to empty the grid.
    if (columns == columns_ && rows == rows_)
        return;
    // A cell's position depends on the row count: column 1, row 0 is at index 3 with 3 rows but at
    // 5 with 5. Hence the move into a new vector, while at() still uses the old rows_.
    std::vector<std::string> cells(static_cast<std::size_t>(columns) *
                                   static_cast<std::size_t>(rows));
    const int keptColumns = std::min(columns, columns_);
    const int keptRows = std::min(rows, rows_);
    for (int c = 0; c < keptColumns; ++c)
        for (int r = 0; r < keptRows; ++r)
            cells[static_cast<std::size_t>(c) * static_cast<std::size_t>(rows) +
                  static_cast<std::size_t>(r)] = std::move(at(c, r));

    // A kept column's first empty cell stays where it was, unless that row is gone; new columns
    // and rows start empty.
    firstEmptyInColumn_.resize(static_cast<std::size_t>(columns), 0);
    for (int c = 0; c < columns; ++c) {
        int& first = firstEmptyInColumn_[static_cast<std::size_t>(c)];
        // A full column of 3 rows holds 3: grown to 5 rows, that is its first new cell; cut to 2,
        // it becomes 2, full again.
        first = c < keptColumns ? std::min(first, rows) : 0;
    }
    firstEmptyInRow_.resize(static_cast<std::size_t>(rows), 0);
    for (int r = 0; r < rows; ++r) {
        int& first = firstEmptyInRow_[static_cast<std::size_t>(r)];
        first = r < keptRows ? std::min(first, columns) : 0;
    }
    cells_ = std::move(cells);
    columns_ = columns;
    rows_ = rows;
}

void ResultsGrid::clearColumn(int column) {
    if (column < 0 || column >= columns_)
        return;
    for (int r = 0; r < rows_; ++r) {
        at(column, r).clear();
        int& first = firstEmptyInRow_[static_cast<std::size_t>(r)];
        // Clearing column 2 moves a row's index from 5 to 2, but leaves an index of 1 alone.
        first = std::min(first, column);
    }
    firstEmptyInColumn_[static_cast<std::size_t>(column)] = 0;
}

void ResultsGrid::put(int column, int row, std::string_view text) {
    // An empty text is stored as one blank, so the cell counts as filled.
    at(column, row) = text.empty() ? std::string(" ") : std::string(text);
    int& columnFirst = firstEmptyInColumn_[static_cast<std::size_t>(column)];
    // A loop, because appends along the other axis may have filled the next cells already.
    while (columnFirst < rows_ && !at(column, columnFirst).empty())
        ++columnFirst;
    int& rowFirst = firstEmptyInRow_[static_cast<std::size_t>(row)];
    while (rowFirst < columns_ && !at(rowFirst, row).empty())
        ++rowFirst;
}

int ResultsGrid::appendToColumn(int column, std::string_view text) {
    if (column < 0 || column >= columns_)
        return -1;
    // Copied before put advances the index, so the row returned is the one written.
    const int row = firstEmptyInColumn_[static_cast<std::size_t>(column)];
    if (row >= rows_)
        return -1;
    put(column, row, text);
    return row;
}

int ResultsGrid::appendToRow(int row, std::string_view text) {
    if (row < 0 || row >= rows_)
        return -1;
    const int column = firstEmptyInRow_[static_cast<std::size_t>(row)];
    if (column >= columns_)
        return -1;
    put(column, row, text);
    return column;
}

} // namespace runvela
