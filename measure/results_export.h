// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results table as it leaves the program: the cells the user copies, and the CSV file.

#include "earlier_runs.h"
#include "results_grid.h"
#include "table_text.h"

#include <string>

namespace runvela {

// Grid cells from (firstColumn, firstRow) to (lastColumn, lastRow), both corners included and
// clipped to the grid; row 0 holds the column names and column 0 the point labels.
TextTable GridCells(const ResultsGrid& grid, int firstColumn, int firstRow, int lastColumn,
                    int lastRow);
// Every cell, column names and point labels included.
TextTable WholeGrid(const ResultsGrid& grid);

// The whole table as it is copied: the column names carry their units, as in the CSV file.
TextTable WholeGridWithUnits(const ResultsGrid& grid);

// What a column holds and which times it is computed from, for its name's tooltip.
std::string ColumnNote(int column);

// What "Distance,m" means, for its field's tooltip.
extern const char* const distanceNote;

// ';' when numbers are written with a decimal comma, as spreadsheets in those locales read it.
char CsvFieldSeparator(char decimalSeparator);

// The header row with units, then every row that holds a point, texts as shown.
TextTable PointTable(const ResultsGrid& grid);

// A table as a CSV file: UTF-8 with a byte-order mark (without it some spreadsheets misread
// "m/s²"), fields separated as the decimal separator asks.
std::string CsvText(const TextTable& table, char decimalSeparator);

// The CSV file of a results table: UTF-8 with a byte-order mark (without it some spreadsheets
// misread "m/s²"), a header row with units, then every row that holds a point, texts as shown.
std::string ResultsCsv(const ResultsGrid& grid, char decimalSeparator);

// The name offered when saving a run: "run-2026-12-16-1403.csv" (`kind` "run").
std::string CsvFileName(const CalendarTime& started, const std::string& kind = "run");
// The same for any file: "runs-2026-12-16-1403.runvela".
std::string DatedFileName(const CalendarTime& started, const std::string& kind,
                          const std::string& extension);

} // namespace runvela
