// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window's operations over plain records, in the state the window is created in.

#include "results_grid.h"
#include "window_ops.h"

#include <map>
#include <string>
#include <vector>

namespace runvela::testing {

// Lets window logic run without a real window: each setter writes straight into a public member,
// which a test can read back afterwards or fill beforehand as input. Texts, tool tips and enabled
// flags keep the latest value per control, while errors and warnings pile up in call order.
// Starting the timer only raises a flag, so no tick ever comes from here.
class FakeWindow : public WindowOps {
public:
    std::map<Control, std::string> texts{{Control::CSpinEdit1, "0"}, {Control::Edit1, "0,1"},
                                         {Control::Edit2, "0,02"},   {Control::Edit3, "0,0"},
                                         {Control::Panel2, ""}};
    // A control not listed has no entry until setEnabled() adds one, so at() on it throws and
    // operator[] would insert false.
    std::map<Control, bool> enabled{{Control::Button1, false},    {Control::Button2, true},
                                    {Control::Button3, true},     {Control::GroupBox1, false},
                                    {Control::StringGrid1, false}};
    PanelColour colour = PanelColour::BtnFace;
    bool timerRunning = false;
    std::vector<std::string> errors;
    std::vector<std::vector<std::string>> warnings; // each warning shown, in lines
    // Starts empty, so an entry shows that setToolTip() was called for that control, even with an
    // empty text.
    std::map<Control, std::string> toolTips;
    ResultsGrid grid{9, 2};

    std::string text(Control control) const override {
        // Uses find() because operator[] would insert and cannot be called in a const method; a
        // control without an entry reads as empty.
        const auto found = texts.find(control);
        return found == texts.end() ? std::string() : found->second;
    }
    void setText(Control control, const std::string& value) override { texts[control] = value; }
    void setStatusColour(PanelColour value) override { colour = value; }
    void setEnabled(Control control, bool value) override { enabled[control] = value; }
    void setToolTip(Control control, const std::string& value) override {
        toolTips[control] = value;
    }
    void clearGridColumn(int column) override { grid.clearColumn(column); }
    void setGridSize(int columns, int rows) override { grid.setSize(columns, rows); }
    void appendToGridColumn(int column, const std::string& value) override {
        grid.appendToColumn(column, value);
    }
    void appendToGridRow(int row, const std::string& value) override {
        grid.appendToRow(row, value);
    }
    void startTimer() override { timerRunning = true; }
    void stopTimer() override { timerRunning = false; }
    void reportError(const std::string& message) override { errors.push_back(message); }
    void showWarning(const std::vector<std::string>& lines) override { warnings.push_back(lines); }

    std::string panel() const { return text(Control::Panel2); }
    // One table row as the user reads it.
    std::vector<std::string> row(int r) const {
        std::vector<std::string> cells;
        // The width is taken from the grid at the time of the call, so the result's length follows
        // columnCount().
        for (int c = 0; c < grid.columnCount(); ++c)
            cells.push_back(grid.cell(c, r));
        return cells;
    }
};

} // namespace runvela::testing
