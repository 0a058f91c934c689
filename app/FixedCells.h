// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The results table's first row and first column as the view's headers, so they stay in place while
// the cells scroll. They are drawn as the view draws a cell, on button face and with its grid
// lines, so the table still reads as one grid.

#include <QHeaderView>

class QAbstractButton;
class QTableView;

// Not movable or resizable. As in a spreadsheet, clicking a column name selects its column and
// clicking a point label its row; the fixed cells themselves keep their look.
class FixedCellHeader : public QHeaderView {
public:
    FixedCellHeader(Qt::Orientation orientation, QTableView* view);

protected:
    void paintEvent(QPaintEvent* event) override;
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;

private:
    QTableView* view_;
};

// Turns the view's corner button, which still selects all, into the top-left fixed cell showing the
// button's text. Returns the button, or null if the view has none.
QAbstractButton* MakeCornerAFixedCell(QTableView* view);
