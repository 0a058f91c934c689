// SPDX-License-Identifier: GPL-3.0-or-later
#include "results_export.h"

#include "station.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace runvela {
namespace {

using testing::Station;

// A 5-point run on a line that makes three points and then holds: rows 4 and 5 keep
// only their labels.
ResultsGrid PartlyFilledRun(char separator) {
    Station station;
    // The separator and the field texts are changed before the start, because ReadNumber accepts
    // just one separator: with '.' a text such as 0,1 would be refused and no run would begin.
    station.separator = separator;
    if (separator == '.')
        for (auto& [control, text] : station.window.texts)
            for (char& ch : text)
                if (ch == ',')
                    ch = '.';
    station.connect("0110011"); // a change every second tick: points 1 to 3
    station.start("5");
    station.tick(10);
    return station.window.grid;
}

TEST(ResultsExport, CellsOfASelectionAreClippedToTheGrid) {
    ResultsGrid grid(3, 3);
    for (const char* text : {"Points", "Time", "Period"})
        grid.appendToRow(0, text);
    for (const char* text : {"1", "0,0000", "0,0000"})
        grid.appendToRow(1, text);
    // The bounds are left, top, right and bottom, all inclusive, so 1, 0, 2, 1 takes columns 1 and
    // 2 of rows 0 and 1. Bounds past an edge are pulled in to it: -4 to 99 becomes columns 0 to 2.
    EXPECT_EQ(GridCells(grid, 1, 1, 1, 1), (TextTable{{"0,0000"}}));
    EXPECT_EQ(GridCells(grid, 1, 0, 2, 1), (TextTable{{"Time", "Period"}, {"0,0000", "0,0000"}}));
    EXPECT_EQ(GridCells(grid, -4, 2, 99, 99), (TextTable{{"", "", ""}}));
    // A right bound left of the left one selects nothing and gives a table without rows, not one
    // with an empty row.
    EXPECT_EQ(GridCells(grid, 2, 0, 1, 0), TextTable{});
    EXPECT_EQ(WholeGrid(grid),
              (TextTable{{"Points", "Time", "Period"}, {"1", "0,0000", "0,0000"}, {"", "", ""}}));
}

TEST(ResultsExport, CsvHasUnitsInItsHeaderAndLeavesOutRowsWithoutAPoint) {
    const ResultsGrid grid = PartlyFilledRun(',');
    ASSERT_EQ(grid.rowCount(), 6);
    // Point 3 has a time and row 4 has none; without both, the CSV below could not show that
    // label-only rows are left out.
    ASSERT_FALSE(grid.cell(1, 3).empty());
    ASSERT_TRUE(grid.cell(1, 4).empty());
    const std::string csv = ResultsCsv(grid, ',');
    EXPECT_EQ(csv.substr(0, 3), "\xEF\xBB\xBF");
    // With distance 0,1 and mass 0,02, row 3 follows from its period: speed 0,1 / 0,0310 = 3,2258,
    // impulse 0,02 × 3,2258 = 0,0645, energy half of 0,02 × 3,2258² = 0,1041.
    EXPECT_EQ(csv.substr(3), "Points;Time (s);Period (s);Acceleration (m/s²);Speed (m/s);"
                             "Strong (N);Impulse (kg·m/s);Energy (J);Work (J)\r\n"
                             "1;0,0000;0,0000;-;-;-;-;-;-\r\n"
                             "2;0,0310;0,0310;-;-;-;-;-;-\r\n"
                             "3;0,0620;0,0310;0,0000;3,2258;0,0000;0,0645;0,1041;0,0000\r\n");
}

TEST(ResultsExport, FieldSeparatorFollowsTheDecimalSeparator) {
    EXPECT_EQ(CsvFieldSeparator(','), ';');
    EXPECT_EQ(CsvFieldSeparator('.'), ',');
    // The same run written with a decimal point: every ';' becomes ',' and every ',' a '.'.
    std::string expected = ResultsCsv(PartlyFilledRun(','), ',');
    // Each character is mapped once. Two passes in a row would turn a ';' into ',' and then into
    // '.'.
    for (char& ch : expected)
        ch = ch == ';' ? ',' : ch == ',' ? '.' : ch;
    EXPECT_EQ(ResultsCsv(PartlyFilledRun('.'), '.'), expected);
}

TEST(ResultsExport, FileNameCarriesTheRunsDateAndTime) {
    // Seconds are dropped and the other parts padded with zeros, so 14:03:59 becomes 1403.
    EXPECT_EQ(CsvFileName({2026, 12, 16, 14, 3, 59}), "run-2026-12-16-1403.csv");
    EXPECT_EQ(CsvFileName({2027, 1, 2, 0, 0, 0}), "run-2027-01-02-0000.csv");
}

// Python's csv module reads the file back cell for cell.
#ifdef PYTHON3
class CsvReadBack : public ::testing::TestWithParam<char> {};

// Hex keeps blanks and line breaks inside a cell apart from those that separate cells and rows;
// the leading x leaves a visible token for an empty cell.
std::string Hex(const std::string& text) {
    std::string hex = "x";
    char byte[3];
    // The bytes are taken as unsigned, since a negative char would be widened with its sign and no
    // longer print as two digits.
    for (const unsigned char ch : text) {
        std::snprintf(byte, sizeof byte, "%02x", ch);
        hex += byte;
    }
    return hex;
}

TEST_P(CsvReadBack, PythonsReaderGivesTheSameCells) {
    const char separator = GetParam();
    TextTable table = {{"Points", "Time (s)", "Acceleration (m/s²)", "Impulse (kg·m/s)"},
                       {"1", "0,0000", "-", "INF"},
                       {"2", "1,2345679E8", "-1.5", "a;b,c"},
                       {"3", "say \"hi\"", "two\r\nlines", " padded "},
                       {"4", "", "\"", "last"}};
    // The letter for the separator keeps the two parameter runs out of each other's directory.
    const auto dir =
        std::filesystem::temp_directory_path() /
        ("runvela-csv-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         std::string(1, separator == ',' ? 'c' : 's'));
    std::filesystem::create_directories(dir);
    const auto csvPath = dir / "table.csv";
    const auto expectedPath = dir / "expected.txt";
    {
        // The block closes, and so flushes, both streams before the reader starts. Binary mode
        // keeps the \r\n inside a cell as written.
        std::ofstream csv(csvPath, std::ios::binary);
        csv << "\xEF\xBB\xBF" << ToCsv(table, separator);
        std::ofstream expected(expectedPath);
        for (const auto& row : table) {
            for (const std::string& cell : row)
                expected << Hex(cell) << ' ';
            expected << '\n';
        }
    }
    // The quotes around the separator matter: a bare ';' would end the shell command.
    const std::string command = std::string(PYTHON3) + " " + CSV_READER + " '" + csvPath.string() +
                                "' '" + expectedPath.string() + "' '" + separator + "'";
    // EXPECT, not ASSERT, so that the directory is removed after a mismatch too.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::filesystem::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Separators, CsvReadBack, ::testing::Values(';', ','),
                         [](const ::testing::TestParamInfo<char>& separator) {
                             // GoogleTest allows only letters, digits and underscores in these
                             // names, so the characters themselves cannot serve.
                             return std::string(separator.param == ';' ? "Semicolon" : "Comma");
                         });
#endif

} // namespace
} // namespace runvela
