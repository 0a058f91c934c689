// SPDX-License-Identifier: GPL-3.0-or-later
#include "results_export.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace runvela {

namespace {

// The column names with their units, in the grid's order.
constexpr std::array<const char*, 9> csvHeader = {
    "Points",      "Time (s)",   "Period (s)",       "Acceleration (m/s²)",
    "Speed (m/s)", "Strong (N)", "Impulse (kg·m/s)", "Energy (J)",
    "Work (J)"};

constexpr const char* utf8ByteOrderMark = "\xEF\xBB\xBF";

std::vector<std::string> GridRow(const ResultsGrid& grid, int row, int firstColumn,
                                 int lastColumn) {
    std::vector<std::string> cells;
    cells.reserve(static_cast<std::size_t>(std::max(lastColumn - firstColumn + 1, 0)));
    for (int column = firstColumn; column <= lastColumn; ++column)
        cells.push_back(grid.cell(column, row));
    return cells;
}

} // namespace

TextTable GridCells(const ResultsGrid& grid, int firstColumn, int firstRow, int lastColumn,
                    int lastRow) {
    firstColumn = std::max(firstColumn, 0);
    firstRow = std::max(firstRow, 0);
    lastColumn = std::min(lastColumn, grid.columnCount() - 1);
    lastRow = std::min(lastRow, grid.rowCount() - 1);
    TextTable table;
    if (firstColumn > lastColumn)
        return table;
    table.reserve(static_cast<std::size_t>(std::max(lastRow - firstRow + 1, 0)));
    for (int row = firstRow; row <= lastRow; ++row)
        table.push_back(GridRow(grid, row, firstColumn, lastColumn));
    return table;
}

TextTable WholeGrid(const ResultsGrid& grid) {
    return GridCells(grid, 0, 0, grid.columnCount() - 1, grid.rowCount() - 1);
}

char CsvFieldSeparator(char decimalSeparator) {
    return decimalSeparator == ',' ? ';' : ',';
}

TextTable PointTable(const ResultsGrid& grid) {
    const int lastColumn = grid.columnCount() - 1;
    TextTable table;
    table.push_back(GridRow(grid, 0, 0, lastColumn));
    for (std::size_t column = 0; column < csvHeader.size() && column < table[0].size(); ++column)
        table[0][column] = csvHeader[column];
    for (int row = 1; row < grid.rowCount(); ++row)
        if (RowHoldsAPoint(grid, row))
            table.push_back(GridRow(grid, row, 0, lastColumn));
    return table;
}

std::string ResultsCsv(const ResultsGrid& grid, char decimalSeparator) {
    return utf8ByteOrderMark + ToCsv(PointTable(grid), CsvFieldSeparator(decimalSeparator));
}

std::string CsvFileName(const CalendarTime& started) {
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "run-%04d-%02d-%02d-%02d%02d.csv", started.year,
                  started.month, started.day, started.hour, started.minute);
    return buffer.data();
}

} // namespace runvela
