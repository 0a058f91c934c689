// SPDX-License-Identifier: GPL-3.0-or-later
#include "results_grid.h"

#include <gtest/gtest.h>

namespace runvela {
namespace {

TEST(ResultsGrid, ColumnAppendFillsFirstEmptyCellThenDrops) {
    ResultsGrid grid(3, 3);
    // An append returns the index of the cell it filled, here the row, or -1 when the text was
    // dropped.
    EXPECT_EQ(grid.appendToColumn(1, "a"), 0);
    EXPECT_EQ(grid.appendToColumn(1, "b"), 1);
    EXPECT_EQ(grid.appendToColumn(1, "c"), 2);
    EXPECT_EQ(grid.appendToColumn(1, "d"), -1);
    EXPECT_EQ(grid.cell(1, 2), "c");
    EXPECT_EQ(grid.appendToColumn(3, "x"), -1) << "no such column";
}

TEST(ResultsGrid, RowAndColumnAppendsShareTheCells) {
    ResultsGrid grid(3, 3);
    grid.appendToRow(0, "h0");
    grid.appendToRow(0, "h1");
    // Column 0 already holds row 0, so its next append lands in row 1.
    EXPECT_EQ(grid.appendToColumn(0, "1"), 1);
    EXPECT_EQ(grid.appendToColumn(2, "z"), 0);
    // Row 0 is now full.
    EXPECT_EQ(grid.appendToRow(0, "h2"), -1);
    // Column 0 of row 1 holds the "1" appended by column above, so the row append moves on to
    // column 1.
    EXPECT_EQ(grid.appendToRow(1, "r"), 1);
}

TEST(ResultsGrid, EmptyTextIsStoredAsOneBlank) {
    ResultsGrid grid(1, 2);
    grid.appendToColumn(0, "");
    EXPECT_EQ(grid.cell(0, 0), " ");
    // The stored blank counts as filled; otherwise "x" would land in row 0 and later values would
    // slip up a row.
    EXPECT_EQ(grid.appendToColumn(0, "x"), 1);
}

TEST(ResultsGrid, ClearedColumnIsFilledFromTheTopAgain) {
    ResultsGrid grid(2, 3);
    for (const char* text : {"a", "b", "c"})
        grid.appendToColumn(0, text);
    grid.appendToRow(1, "ignored"); // row 1 col 0 is full, lands in column 1
    // Clearing a column also reopens its cells for row appends: row 1 was full and now takes "r"
    // in column 0.
    grid.clearColumn(0);
    EXPECT_EQ(grid.cell(0, 1), "");
    EXPECT_EQ(grid.appendToRow(1, "r"), 0);
    EXPECT_EQ(grid.appendToColumn(0, "n"), 0);
    EXPECT_EQ(grid.appendToColumn(0, "m"), 2) << "row 1 was filled by the row append";
}

TEST(ResultsGrid, ResizeKeepsCellsAndFirstEmptyIndexes) {
    ResultsGrid grid(2, 2);
    grid.appendToColumn(0, "a");
    grid.appendToColumn(0, "b");
    // Growing keeps column 0's next free row at 2, while the new column 2 and row 3 start empty.
    grid.setSize(3, 4);
    EXPECT_EQ(grid.cell(0, 1), "b");
    EXPECT_EQ(grid.appendToColumn(0, "c"), 2);
    EXPECT_EQ(grid.appendToColumn(2, "new"), 0);
    EXPECT_EQ(grid.appendToRow(3, "r"), 0);

    grid.setSize(1, 1);
    EXPECT_EQ(grid.cell(0, 0), "a");
    EXPECT_EQ(grid.appendToColumn(0, "x"), -1);
    // Growing back frees row 1 but not row 0, which still holds "a", so "y" goes to row 1.
    grid.setSize(1, 3);
    EXPECT_EQ(grid.cell(0, 1), "") << "rows cut off come back empty";
    EXPECT_EQ(grid.appendToColumn(0, "y"), 1);
}

} // namespace
} // namespace runvela
