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

// The notes follow csvHeader's order, because ColumnNote indexes them by grid column. A missing
// entry would still compile but leave a null pointer, from which a std::string must not be built.
// Where a note spans two lines, the absence of a comma joins its literals into one entry.
constexpr std::array<const char*, 9> columnNotes = {
    "The point: every change of the gate (each edge of each bar) is one",
    "Time of the point from the first point, on the table's clock (a count of ticks)",
    "Time since the point before, on the table's clock (a count of ticks)",
    "Change of Speed from the interval before to the last one, per second between their "
    "middles; from the gate's edge times (the table's tick times where the driver stamped none)",
    "Mean speed over the last interval: Distance divided by its time; from the gate's edge "
    "times (the table's tick times where the driver stamped none)",
    "Force: mass × acceleration",
    "Momentum: mass × speed",
    "Kinetic energy: mass × speed² ÷ 2",
    "Work over the last interval: force × distance"};

// Row 0 with every column name and its unit.
void PutUnitsInHeader(TextTable& table) {
    // A grid without rows or columns gives an empty table, which has no row 0 to rename.
    if (table.empty())
        return;
    for (std::size_t column = 0; column < csvHeader.size() && column < table[0].size(); ++column)
        table[0][column] = csvHeader[column];
}

constexpr const char* utf8ByteOrderMark = "\xEF\xBB\xBF";

// Doesn't clip: the caller passes a row and columns inside the grid. A lastColumn of -1, from a
// grid without columns, gives an empty row.
std::vector<std::string> GridRow(const ResultsGrid& grid, int row, int firstColumn,
                                 int lastColumn) {
    std::vector<std::string> cells;
    // Both ends count, so columns 0 to 8 reserve 9. A negative count cast to size_t would become
    // huge and make reserve throw.
    cells.reserve(static_cast<std::size_t>(std::max(lastColumn - firstColumn + 1, 0)));
    for (int column = firstColumn; column <= lastColumn; ++column)
        cells.push_back(grid.cell(column, row));
    return cells;
}

} // namespace

TextTable GridCells(const ResultsGrid& grid, int firstColumn, int firstRow, int lastColumn,
                    int lastRow) {
    // Clipping comes before any cell is read, as cell() only asserts its range. In a grid of 9
    // columns, a selection of columns 7 to 12 becomes 7 to 8.
    firstColumn = std::max(firstColumn, 0);
    firstRow = std::max(firstRow, 0);
    lastColumn = std::min(lastColumn, grid.columnCount() - 1);
    lastRow = std::min(lastRow, grid.rowCount() - 1);
    TextTable table;
    // Without this, a selection with no columns would yield one empty row for each selected grid
    // row.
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

// The units go into the copy only; the grid keeps its own column names.
TextTable WholeGridWithUnits(const ResultsGrid& grid) {
    TextTable table = WholeGrid(grid);
    PutUnitsInHeader(table);
    return table;
}

std::string ColumnNote(int column) {
    return column >= 0 && static_cast<std::size_t>(column) < columnNotes.size()
               ? columnNotes[static_cast<std::size_t>(column)]
               : "";
}

// With bars and gaps of 10 mm each, the bar spacing is 20 mm and the distance to enter is 0.01 m.
const char* const distanceNote =
    "Distance between two successive points, m. Every change of the gate is a point (each bar "
    "makes two: its leading and its trailing edge), so a fence whose bars and gaps are equally "
    "wide needs half its bar spacing here. For a fence whose bars and gaps differ, choose "
    "\"Points: leading edges only\" in the table's menu and enter the bar spacing.";

// Keeps a number such as "0,0155" from containing the field separator.
char CsvFieldSeparator(char decimalSeparator) {
    return decimalSeparator == ',' ? ';' : ',';
}

// Needs a grid with at least its header row, since row 0 is read unchecked. Start labels the rows
// before points arrive, so the row count doesn't tell how many points there are and each row is
// tested.
TextTable PointTable(const ResultsGrid& grid) {
    const int lastColumn = grid.columnCount() - 1;
    TextTable table;
    table.push_back(GridRow(grid, 0, 0, lastColumn));
    PutUnitsInHeader(table);
    for (int row = 1; row < grid.rowCount(); ++row)
        if (RowHoldsAPoint(grid, row))
            table.push_back(GridRow(grid, row, 0, lastColumn));
    return table;
}

// The texts are not reformatted, so decimalSeparator must be the one they were written with.
std::string CsvText(const TextTable& table, char decimalSeparator) {
    return utf8ByteOrderMark + ToCsv(table, CsvFieldSeparator(decimalSeparator));
}

std::string ResultsCsv(const ResultsGrid& grid, char decimalSeparator) {
    return CsvText(PointTable(grid), decimalSeparator);
}

std::string CsvFileName(const CalendarTime& started, const std::string& kind) {
    return DatedFileName(started, kind, "csv");
}

// The format supplies the dot, so extension comes without one. Names carry no seconds: two runs
// started in the same minute get the same name for the same kind and extension.
std::string DatedFileName(const CalendarTime& started, const std::string& kind,
                          const std::string& extension) {
    // Five 32-bit numbers of at most 11 characters, 5 literal characters and the NUL need 61
    // bytes, so 64 suffice.
    std::array<char, 64> buffer{};
    std::snprintf(buffer.data(), buffer.size(), "-%04d-%02d-%02d-%02d%02d.", started.year,
                  started.month, started.day, started.hour, started.minute);
    return kind + buffer.data() + extension;
}

} // namespace runvela
