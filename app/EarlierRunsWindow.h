// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// "Earlier runs": every run kept in the run store, newest first, listed a page at a time; the
// chosen run is loaded when shown, read-only, with the main table's copy and save. Runs can be
// renamed, deleted (to "Recently deleted") and restored, exported to a .runvela file and imported.

#include "StoreTask.h"
#include "TableExport.h"
#include "run_store.h"
#include "timing_recording.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QTableView;
class RunListModel;

class EarlierRunsWindow : public QWidget {
    Q_OBJECT

public:
    // Asks a question; true for yes. By default a question box.
    using Confirm = std::function<bool(QWidget* parent, const QString& question)>;
    // Asks for a text, starting from `current`; nullopt when cancelled.
    using AskText = std::function<std::optional<QString>(QWidget* parent, const QString& current)>;
    // Asks which file to open; empty when cancelled.
    using OpenFileChooser = std::function<QString(QWidget* parent)>;
    // Tells the user what was done.
    using Inform = std::function<void(QWidget* parent, const QString& text)>;

    // `store` null: runs are not kept, for `whyNot`.
    EarlierRunsWindow(runvela::RunStore* store, const QString& whyNot, char decimalSeparator,
                      const runvela::ExportSeams& seams, QWidget* parent);

    void setConfirm(Confirm confirm) { confirm_ = std::move(confirm); }
    void setAskText(AskText ask) { askText_ = std::move(ask); }
    void setOpenFileChooser(OpenFileChooser choose) { chooseOpenFile_ = std::move(choose); }
    void setInform(Inform inform) { inform_ = std::move(inform); }
    // Asks where to export runs; by default the platform's save dialog.
    void setExportFileChooser(runvela::SaveFileChooser choose) {
        chooseExportFile_ = std::move(choose);
    }

    // Called on an export's or import's own thread at each step (tests hold the task there).
    void setTaskStep(runvela::TaskStep step) { taskStep_ = std::move(step); }

    // Lists the runs again from the store, keeping the shown run while it is still listed.
    void refresh();
    // The store's id of the run shown, 0 when none is.
    std::int64_t shownRun() const { return shown_; }

public Q_SLOTS:
    // Opens "Analysis" for the run shown, or a Timing window for a recording.
    void analyseShownRun();
    // Asks for a new label of the run shown.
    void renameShownRun();
    // Deletes the chosen runs after one question, or restores them from "Recently deleted".
    void deleteOrRestoreChosen();
    // Writes the chosen runs to a .runvela file.
    void exportChosen();
    // Asks for a .runvela file and adds its runs.
    void importRuns();
    // Adds the runs of `path`; says what was imported, or why nothing was. Returns whether the
    // file could be read (false too when the import was cancelled).
    bool importFile(const QString& path);
    // A file opened from outside (runvela FILE): says what it holds and asks before importing it.
    // Returns whether its runs were imported.
    bool openFile(const QString& path);

private:
    void showRun(std::int64_t id);
    std::vector<std::int64_t> chosenRuns() const;
    bool showingDeleted() const;
    void describeStore();
    void showError(const QString& text);
    // Runs a read or an edit of the store; a failure is shown, and false returned (a cancelled
    // task only returns false).
    bool withStore(const std::function<void()>& work);
    // Runs an export, import or look into a file on a thread of its own with a progress bar.
    bool inTask(const QString& what, const std::function<void(const runvela::Progress&)>& task);

    runvela::RunStore* store_;
    const QString whyNot_;
    const char decimalSeparator_;
    runvela::ExportSeams seams_;
    QLabel* bounds_;
    QComboBox* shelf_;
    QListView* list_;
    RunListModel* runs_;
    QTableView* table_;
    TableExport* export_;
    QPushButton* rename_ = nullptr;
    QPushButton* remove_ = nullptr;
    QPushButton* exportRuns_ = nullptr;
    QPushButton* import_ = nullptr;
    QAbstractButton* corner_ = nullptr; // shows the grid's top-left cell
    std::int64_t shown_ = 0;
    std::optional<runvela::RunRecord> shownRun_;
    std::optional<runvela::TimingRecording> shownRecording_; // when the run shown is one
    Confirm confirm_;
    AskText askText_;
    OpenFileChooser chooseOpenFile_;
    runvela::SaveFileChooser chooseExportFile_;
    Inform inform_;
    runvela::TaskStep taskStep_;
    // While an export or import runs, lists are read again only once it has ended: the store's
    // writer may be waiting for the import's lock, and the window must not wait for the writer.
    bool inTask_ = false;
    bool refreshAfterTask_ = false;
};
