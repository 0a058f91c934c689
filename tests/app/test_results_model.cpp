// SPDX-License-Identifier: GPL-3.0-or-later
#include "ResultsModel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Writes an index as "row,column" in the model's own coordinates, which leave out the headers, so
// grid row 1, column 1 comes out as "0,0".
std::string Cell(const QModelIndex& index) {
    return std::to_string(index.row()) + "," + std::to_string(index.column());
}

// Outside a Start, a change tells the view about just the cells, header sections or corner it
// touches. Grid row 0 and column 0 are the headers, so model row r, column c is grid row r + 1,
// column c + 1.
TEST(ResultsModel, AChangeTellsTheViewWhereItLanded) {
    // The size counts the headers, columns first: a 3 by 3 grid leaves a 2 by 2 block of cells.
    ResultsModel model(3, 3);
    std::vector<std::string> told;
    QObject::connect(&model, &ResultsModel::cornerChanged, [&] { told.push_back("corner"); });
    QObject::connect(&model, &QAbstractItemModel::headerDataChanged,
                     [&](Qt::Orientation orientation, int first, int last) {
                         told.push_back(
                             (orientation == Qt::Horizontal ? "column name " : "point label ") +
                             std::to_string(first) + "-" + std::to_string(last));
                     });
    QObject::connect(&model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex& from, const QModelIndex& to) {
                         told.push_back("cells " + Cell(from) + "-" + Cell(to));
                     });
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { told.push_back("reset"); });

    // The lambdas capture nothing, which is what lets them convert to plain function pointers.
    struct Change {
        const char* what;
        void (*apply)(ResultsModel&);
        std::vector<std::string> told;
    };
    // The entries depend on their order, since each appends to the table the ones before it left.
    // "Points" takes the corner, so "Time" is the name of model column 0. "Period" then fills the
    // last place in grid row 0, and "x" finds no room and raises no signal.
    const Change changes[] = {
        {"first name", [](ResultsModel& m) { m.appendToRow(0, "Points"); }, {"corner"}},
        {"second name", [](ResultsModel& m) { m.appendToRow(0, "Time"); }, {"column name 0-0"}},
        {"first label", [](ResultsModel& m) { m.appendToColumn(0, "1"); }, {"point label 0-0"}},
        {"column 1, under its name",
         [](ResultsModel& m) { m.appendToColumn(1, "0,0000"); },
         {"cells 0,0-0,0"}},
        {"column 2, its name first",
         [](ResultsModel& m) { m.appendToColumn(2, "Period"); },
         {"column name 1-1"}},
        {"row 0 full: dropped", [](ResultsModel& m) { m.appendToRow(0, "x"); }, {}},
        {"row 2, its label first",
         [](ResultsModel& m) { m.appendToRow(2, "2"); },
         {"point label 1-1"}},
        {"row 2, then a cell",
         [](ResultsModel& m) { m.appendToRow(2, "0,0310"); },
         {"cells 1,0-1,0"}},
        {"clearing the labels",
         [](ResultsModel& m) { m.clearColumn(0); },
         {"corner", "point label 0-1"}},
        {"clearing a column",
         [](ResultsModel& m) { m.clearColumn(2); },
         {"column name 1-1", "cells 0,1-1,1"}},
        {"resizing", [](ResultsModel& m) { m.setSize(3, 4); }, {"reset"}},
    };
    for (const Change& change : changes) {
        // Without this the signals of earlier changes would pile up, and the comparison, which
        // covers order as well as content, would fail from the second change on.
        told.clear();
        change.apply(model);
        EXPECT_EQ(told, change.told) << change.what;
    }
    // Resizing keeps what was in the grid: the corner went with the cleared labels, while "Time"
    // and "0,0310" are still in place. Four grid rows less the header give 3 rows, and three
    // columns less the labels give 2.
    EXPECT_EQ(model.cornerText(), QString());
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Time"));
    EXPECT_EQ(model.data(model.index(1, 0)).toString(), QStringLiteral("0,0310"));
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 2);
}

} // namespace
