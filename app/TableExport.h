// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Copy and save for a results table shown in a QTableView over a ResultsModel: Ctrl+C copies the
// selected cells, "Copy table" the whole table, "Save as CSV…" (Ctrl+S) writes the CSV file. The
// texts come from the core (results_export.h); this class only reaches clipboard and disk.

#include "earlier_runs.h"
#include "table_text.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

class QAction;
class QTableView;
class QWidget;

namespace runvela {

// Asks the user where to save; an empty path means cancelled. By default the platform's dialog.
using SaveFileChooser = std::function<QString(QWidget* parent, const QString& suggestedPath)>;
// Shows an error box of these lines; a line break inside a line is shown as \n.
using ErrorPresenter = std::function<void(const QStringList& lines)>;

// What the export windows share with the main window, so tests can replace the dialogs.
struct ExportSeams {
    SaveFileChooser chooseFile;
    ErrorPresenter presentError;
};

QString ChooseCsvFile(QWidget* parent, const QString& suggestedPath);

// Writes `content` to `path` through a temporary file renamed at the end, so a failure never
// leaves part of a file under the name. Returns an empty text, or the reason it failed.
QString WriteFileAtomically(const QString& path, const std::string& content);

// Puts the table on the clipboard as text (tab-separated) and as an HTML table.
void PutOnClipboard(const TextTable& table);

// "Save as CSV…": asks where (in the folder of the last save, under `fileName`), writes the file
// and shows why it could not; true when it was written.
bool SaveTable(QWidget* parent, const ExportSeams& seams, const std::string& fileName,
               const std::function<std::string()>& csv);

// The user's clock now.
CalendarTime LocalTimeNow();

} // namespace runvela

class TableExport : public QObject {
    Q_OBJECT

public:
    // started: when the shown run began, for the suggested file name.
    TableExport(QTableView* view, char decimalSeparator, const runvela::ExportSeams& seams,
                std::function<runvela::CalendarTime()> started);

    QAction* copyTableAction() const { return copyTable_; }
    QAction* saveAction() const { return save_; }

    // The selected cells, with the column names when whole columns are selected and the point
    // labels when whole rows are; the whole table when nothing is selected.
    void copySelection();
    void copyTable();
    // Returns whether a file was written.
    bool save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTableView* view_;
    const char decimalSeparator_;
    const runvela::ExportSeams& seams_;
    std::function<runvela::CalendarTime()> started_;
    QAction* copyTable_;
    QAction* save_;
};
