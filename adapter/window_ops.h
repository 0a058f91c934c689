// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the run and the connect command ask of the main window. The Qt window implements it;
// tests implement it over a plain results grid.

#include "control_names.h"

#include <string>
#include <vector>

namespace runvela {

class WindowOps {
public:
    virtual ~WindowOps() = default;

    virtual std::string text(Control control) const = 0;
    virtual void setText(Control control, const std::string& text) = 0;
    virtual void setStatusColour(PanelColour colour) = 0;
    virtual void setEnabled(Control control, bool enabled) = 0;
    // A control's tooltip; empty removes it.
    virtual void setToolTip(Control control, const std::string& text) = 0;

    virtual void clearGridColumn(int column) = 0;
    virtual void setGridSize(int columns, int rows) = 0;
    // The text lands in the first empty cell of the column (or row), or is dropped.
    virtual void appendToGridColumn(int column, const std::string& text) = 0;
    virtual void appendToGridRow(int row, const std::string& text) = 0;

    virtual void startTimer() = 0;
    virtual void stopTimer() = 0;

    // A text that is not a number: shown in the standard error box.
    virtual void reportError(const std::string& message) = 0;
    // Shown in the warning box, a line each; a line may quote any text from outside.
    virtual void showWarning(const std::vector<std::string>& lines) = 0;
};

} // namespace runvela
