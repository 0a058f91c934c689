// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Earlier runs": the runs a Start has replaced, newest first; the chosen one is shown read-only
// with the main table's copy and save.

#include "TableExport.h"
#include "earlier_runs.h"

#include <QWidget>

class QAbstractButton;
class QLabel;
class QListWidget;
class QTableView;

class EarlierRunsWindow : public QWidget {
    Q_OBJECT

public:
    EarlierRunsWindow(const runvela::EarlierRuns& runs, char decimalSeparator,
                      const runvela::ExportSeams& seams, QWidget* parent);

    // Lists the runs again after one was kept, keeping the shown run while it is still kept.
    void refresh();
    // The number of the run shown, 0 when none is.
    int shownRun() const { return shown_; }

public Q_SLOTS:
    // Opens "Analysis" for the run shown.
    void analyseShownRun();

private:
    void showRun(int number);

    const runvela::EarlierRuns& runs_;
    const char decimalSeparator_;
    QLabel* bounds_;
    QListWidget* list_;
    QTableView* table_;
    TableExport* export_;
    QAbstractButton* corner_ = nullptr; // shows the grid's top-left cell
    int shown_ = 0;
};
