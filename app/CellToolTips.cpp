// SPDX-License-Identifier: GPL-3.0-or-later
#include "CellToolTips.h"

#include <QEvent>
#include <QHelpEvent>
#include <QStyle>
#include <QTableView>
#include <QToolTip>

namespace {

// Answers tooltip requests on a table's viewport: the filter looks up the cell under the pointer,
// measures its text with TextFitsCell() and shows it only when the cell cuts it off.
class CutTextToolTips : public QObject {
public:
    explicit CutTextToolTips(QTableView* view) : QObject(view), view_(view) {
        view->viewport()->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::ToolTip)
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = view_->indexAt(help->pos());
        const QString text = index.data().toString();
        const QRect cell = view_->visualRect(index);
        if (index.isValid() && !TextFitsCell(*view_, text, cell.width()))
            QToolTip::showText(help->globalPos(), text, view_->viewport(), cell);
        else
            QToolTip::hideText();
        // Consumed whether or not a tip was shown, so the view's own tooltip handling does not
        // follow.
        return true;
    }

private:
    QTableView* view_;
};

} // namespace

bool TextFitsCell(const QTableView& view, const QString& text, int cellWidth) {
    // The margin the style keeps on either side of an item's text.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    // If the style reports 2, margin is 3, and a cell 80 pixels wide has room for 74.
    return view.fontMetrics().horizontalAdvance(text) <= cellWidth - 2 * margin;
}

void ShowCutTextsInToolTips(QTableView* view) {
    // Not leaked: the view is its parent and deletes it.
    new CutTextToolTips(view);
}
