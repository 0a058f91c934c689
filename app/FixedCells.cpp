// SPDX-License-Identifier: GPL-3.0-or-later
#include "FixedCells.h"

#include "controls.h"

#include <QAbstractButton>
#include <QEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QTableView>

namespace {

using runvela::controls::clBtnFace;

// rect includes the grid lines on its right and bottom edge, as a cell's place in the view does.
void PaintFixedCell(QPainter& painter, const QTableView& view, const QRect& rect,
                    const QString& text) {
    QStyleOptionViewItem option;
    option.initFrom(&view);
    // The view's focus and the mouse belong to its cells, never to a fixed one.
    option.state &= ~(QStyle::State_HasFocus | QStyle::State_MouseOver);
    option.rect = rect.adjusted(0, 0, -1, -1);
    option.font = view.font();
    option.text = text;
    option.features = QStyleOptionViewItem::HasDisplay;
    option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    option.textElideMode = view.textElideMode();
    option.backgroundBrush = clBtnFace;
    QStyle* style = view.style();
    style->drawControl(QStyle::CE_ItemViewItem, &option, &painter, &view);
    if (!view.showGrid())
        return;
    const auto gridColour =
        static_cast<QRgb>(style->styleHint(QStyle::SH_Table_GridLineColor, &option, &view));
    painter.setPen(QColor::fromRgba(gridColour));
    painter.drawLine(rect.topRight(), rect.bottomRight());
    painter.drawLine(rect.bottomLeft(), rect.bottomRight());
}

class CornerPainter : public QObject {
public:
    CornerPainter(QTableView* view, QAbstractButton* corner) : QObject(corner), view_(view) {
        corner->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Paint)
            return false;
        auto* corner = static_cast<QAbstractButton*>(watched);
        QPainter painter(corner);
        PaintFixedCell(painter, *view_, corner->rect(), corner->text());
        return true;
    }

private:
    QTableView* view_;
};

} // namespace

FixedCellHeader::FixedCellHeader(Qt::Orientation orientation, QTableView* view)
    : QHeaderView(orientation, view), view_(view) {
    setSectionsMovable(false);
    setSectionsClickable(true);
    setHighlightSections(false);
    setSortIndicatorShown(false);
    setSectionResizeMode(QHeaderView::Fixed);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void FixedCellHeader::paintEvent(QPaintEvent* event) {
    QHeaderView::paintEvent(event);
    // Past the last section the table's empty area shows, as it does past the last cell.
    QRect empty = viewport()->rect();
    const int end = length() - offset();
    if (orientation() == Qt::Horizontal)
        empty.setLeft(end);
    else
        empty.setTop(end);
    empty &= event->rect();
    if (!empty.isEmpty())
        QPainter(viewport()).fillRect(empty, view_->palette().brush(QPalette::Base));
}

void FixedCellHeader::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const {
    if (model() == nullptr)
        return;
    const QString text = model()->headerData(logicalIndex, orientation()).toString();
    PaintFixedCell(*painter, *view_, rect, text);
}

QAbstractButton* MakeCornerAFixedCell(QTableView* view) {
    // Qt's corner button is the view's one button of its own.
    auto* corner = view->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    if (corner == nullptr)
        return nullptr;
    new CornerPainter(view, corner);
    return corner;
}
