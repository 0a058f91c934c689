// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A table cell too narrow for its text shows the text whole in a tooltip.

class QString;
class QTableView;

// Whether the text fits a cell of this width (without its grid line) in the view's font, between
// the margins the style leaves around a cell's text.
bool TextFitsCell(const QTableView& view, const QString& text, int cellWidth);

// From now on, pointing at a cell whose text does not fit shows the whole text.
void ShowCutTextsInToolTips(QTableView* view);
