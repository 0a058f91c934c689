// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window "School": whether this bench's runs reach the school's server and how many wait, and
// the class of a lesson as the server holds it: every bench's runs, and each bench's latest
// result side by side. A teacher's role sees every bench; a bench's role its own runs. New runs
// show as they arrive.

#include "TableExport.h"
#include "class_view.h"
#include "recording_keeper.h"
#include "sender.h"

#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class AnalysisWindow;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableView;
class QTableWidget;
class QTimer;
class QTreeWidget;

class SchoolWindow : public QWidget {
    Q_OBJECT

public:
    // `sender`: this bench's, or null when it sends nothing; `connection` reads the class. `seams`:
    // where the chosen run's CSV file goes, and how a failure is told.
    SchoolWindow(runvela::school::Sender* sender, std::string connection, char decimalSeparator,
                 const runvela::ExportSeams& seams, QWidget* parent);
    ~SchoolWindow() override;

    // Reads the lesson's runs again from the server.
    void refresh();

public Q_SLOTS:
    // Opens "Analysis" for the run chosen in the list, or "Timing" for a recording.
    void analyseChosenRun();
    // Copies the results side by side, as tab-separated text.
    void copyResults();

private:
    void poll();
    // Reads the run chosen in the list from the server and shows its table.
    void showChosenRun();

    runvela::school::Sender* sender_;
    std::string connection_;
    char decimalSeparator_;
    std::unique_ptr<runvela::school::ClassView> view_;
    std::vector<runvela::school::ClassRun> listed_;
    std::vector<std::vector<std::string>> results_;
    int pollsSinceFailure_ = 0;

    QLabel* sending_;
    QLabel* classState_;
    QDateTimeEdit* from_;
    QDateTimeEdit* to_;
    QTreeWidget* runs_;
    QTableWidget* table_;
    QTableView* chosenTable_;
    runvela::ExportSeams seams_;
    TableExport* export_;
    std::optional<runvela::ShownRun> chosen_;
    std::string chosenUuid_, chosenName_;
    QPushButton* analyse_;
    QTimer* poll_;
    AnalysisWindow* analysis_ = nullptr;
};
