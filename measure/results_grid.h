// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results table's cells and the append rule: a text appended to a column (or row) lands in its
// first empty cell, or is dropped when there is none. An index of the first empty cell per column
// and per row keeps each append constant-time.

#include <string>
#include <string_view>
#include <vector>

namespace runvela {

class ResultsGrid {
public:
    ResultsGrid(int columns, int rows);

    int columnCount() const { return columns_; }
    int rowCount() const { return rows_; }
    const std::string& cell(int column, int row) const;

    // Cells inside both the old and the new size keep their texts.
    void setSize(int columns, int rows);
    void clearColumn(int column);

    // Return the row (or column) the text landed in, or -1 when it was dropped.
    int appendToColumn(int column, std::string_view text);
    int appendToRow(int row, std::string_view text);

private:
    std::string& at(int column, int row);
    void put(int column, int row, std::string_view text);

    int columns_ = 0;
    int rows_ = 0;
    std::vector<std::string> cells_;      // column-major
    std::vector<int> firstEmptyInColumn_; // rows_ when the column is full
    std::vector<int> firstEmptyInRow_;    // columns_ when the row is full
};

} // namespace runvela
