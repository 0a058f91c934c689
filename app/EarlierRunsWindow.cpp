// SPDX-License-Identifier: GPL-3.0-or-later
#include "EarlierRunsWindow.h"

#include "AnalysisWindow.h"
#include "FixedCells.h"
#include "ResultsModel.h"
#include "TimingWindow.h"
#include "WindowKeys.h"
#include "recording_keeper.h"
#include "results_export.h"
#include "run_list.h"
#include "run_recorder.h"

#include <QAbstractButton>
#include <QAbstractListModel>
#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <utility>

// The kept runs of one shelf, read from the store a page at a time as the list scrolls, so that
// ten thousand runs open at once.
class RunListModel : public QAbstractListModel {
public:
    static constexpr int pageSize = 200;
    // The bare label, apart from the display line, so that renaming starts from the label alone.
    static constexpr int labelRole = Qt::UserRole + 1;

    RunListModel(runvela::RunStore* store, QObject* parent)
        : QAbstractListModel(parent), store_(store) {}

    // Starts over on a shelf with its first page. The shelf is stored before fetch(), which reads
    // from shelf_, and later pages come from the same shelf.
    void reload(runvela::RunStore::Shelf shelf) {
        beginResetModel();
        shelf_ = shelf;
        runs_.clear();
        total_ = store_ != nullptr ? store_->count(shelf) : 0;
        fetch();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // Counts the rows read so far, not total_; the view learns of the rest through
        // canFetchMore().
        return parent.isValid() ? 0 : static_cast<int>(runs_.size());
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount())
            return {};
        const runvela::RunSummary& run = runs_[static_cast<std::size_t>(index.row())];
        if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole)
            return QString::fromStdString(runvela::ListLine(run));
        if (role == Qt::UserRole)
            return QVariant::fromValue<qint64>(run.id);
        if (role == labelRole)
            return QString::fromStdString(run.label);
        return {};
    }
    bool canFetchMore(const QModelIndex& parent) const override {
        // With 450 runs on the shelf this holds at 200 and at 400 rows, and stops at 450.
        return !parent.isValid() && static_cast<int>(runs_.size()) < total_;
    }
    void fetchMore(const QModelIndex& parent) override {
        if (parent.isValid() || store_ == nullptr)
            return;
        // The number of rows held is both the store offset of the next page and the row at which
        // it is inserted.
        const int first = static_cast<int>(runs_.size());
        std::vector<runvela::RunSummary> page = store_->list(first, pageSize, shelf_);
        // The shelf holds fewer runs than were counted at the reload. Lowering total_ to the rows
        // held makes canFetchMore() false, or the view would keep asking.
        if (page.empty()) {
            total_ = first;
            return;
        }
        // The last row is inclusive: 50 runs added to 200 become rows 200 to 249.
        beginInsertRows({}, first, first + static_cast<int>(page.size()) - 1);
        std::move(page.begin(), page.end(), std::back_inserter(runs_));
        endInsertRows();
    }
    // The row of the run, -1 when it is not among the rows read so far.
    int rowOf(std::int64_t id) const {
        // A run on a page not yet fetched gives -1 as well, so callers need a fallback.
        for (std::size_t i = 0; i < runs_.size(); ++i)
            if (runs_[i].id == id)
                return static_cast<int>(i);
        return -1;
    }

private:
    void fetch() {
        if (store_ != nullptr)
            runs_ = store_->list(0, pageSize, shelf_);
    }

    runvela::RunStore* store_;
    runvela::RunStore::Shelf shelf_ = runvela::RunStore::Shelf::Kept;
    std::vector<runvela::RunSummary> runs_;
    // The shelf's count at the last reload, lowered by fetchMore() when the store runs out early.
    int total_ = 0;
};

namespace {

// A button that does what the action does, under the action's text.
QPushButton* Button(const QString& text, const char* name, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromLatin1(name));
    return button;
}

const QString runFiles = QStringLiteral("Runvela runs (*.runvela);;All files (*)");

// Goes through UTF-16, so a name with non-ASCII characters does not depend on the code page with
// which a narrow string would be read.
std::filesystem::path PathOf(const QString& path) {
    return std::filesystem::path(path.toStdU16String());
}

} // namespace

// A null store is allowed: the window then shows whyNot in place of the store's description, and
// the list stays empty. The widgets are built first, then connected, and the refresh() at the end
// fills them.
EarlierRunsWindow::EarlierRunsWindow(runvela::RunStore* store, const QString& whyNot,
                                     char decimalSeparator, const runvela::ExportSeams& seams,
                                     QWidget* parent)
    : QWidget(parent, Qt::Window), store_(store), whyNot_(whyNot),
      decimalSeparator_(decimalSeparator), seams_(seams), bounds_(new QLabel(this)),
      shelf_(new QComboBox(this)), list_(new QListView(this)), runs_(new RunListModel(store, this)),
      table_(new QTableView(this)) {
    setObjectName(QStringLiteral("EarlierRuns"));
    setWindowTitle(QStringLiteral("Earlier runs"));
    resize(800, 560);

    confirm_ = [](QWidget* parentWidget, const QString& question) {
        return QMessageBox::question(parentWidget, QStringLiteral("Earlier runs"), question) ==
               QMessageBox::Yes;
    };
    askText_ = [](QWidget* parentWidget, const QString& current) -> std::optional<QString> {
        bool ok = false;
        const QString text =
            QInputDialog::getText(parentWidget, QStringLiteral("Rename run"),
                                  QStringLiteral("Label:"), QLineEdit::Normal, current, &ok);
        // Cancel gives nullopt, while an emptied field gives an empty string, so a label can be
        // blanked on purpose.
        return ok ? std::optional<QString>(text) : std::nullopt;
    };
    chooseOpenFile_ = [](QWidget* parentWidget) {
        return QFileDialog::getOpenFileName(parentWidget, QStringLiteral("Import runs"), {},
                                            runFiles);
    };
    chooseExportFile_ = [](QWidget* parentWidget, const QString& suggested) {
        // A dialog object instead of getSaveFileName(), because the default suffix can be set on
        // it: "ramp" is saved as "ramp.runvela".
        QFileDialog dialog(parentWidget, QStringLiteral("Export runs"), suggested, runFiles);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("runvela"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    inform_ = [](QWidget* parentWidget, const QString& text) {
        QMessageBox::information(parentWidget, QStringLiteral("Earlier runs"), text);
    };

    bounds_->setObjectName(QStringLiteral("Bounds"));
    bounds_->setWordWrap(true);
    bounds_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    shelf_->setObjectName(QStringLiteral("Shelf"));
    auto* shelfLabel = new QLabel(QStringLiteral("&Show:"), this);
    shelfLabel->setObjectName(QStringLiteral("ShelfLabel"));
    shelfLabel->setBuddy(shelf_);
    // The order matters: showingDeleted() takes index 1 for the deleted runs. The items are added
    // before currentIndexChanged is connected, since the first one moves the index from -1 to 0
    // and would call refresh() on a half-built window.
    shelf_->addItems({QStringLiteral("Kept runs"), QStringLiteral("Recently deleted")});
    list_->setObjectName(QStringLiteral("RunList"));
    list_->setAccessibleName(QStringLiteral("Earlier runs"));
    list_->setModel(runs_);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setUniformItemSizes(true); // a long list lays out without measuring every line
    table_->setObjectName(QStringLiteral("RunTable"));
    table_->setAccessibleName(QStringLiteral("Results of the chosen run"));
    table_->setTabKeyNavigation(false); // Tab moves on to the buttons
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table_->horizontalHeader()->setDefaultSectionSize(80);
    table_->horizontalHeader()->setMinimumSectionSize(1);
    table_->verticalHeader()->setMinimumSectionSize(1);
    table_->verticalHeader()->setDefaultSectionSize(24);
    table_->verticalHeader()->setFixedWidth(64); // as wide as the main table's, for "Points"
    // An empty model to begin with; showRun() replaces and deletes it, and relies on the table
    // holding a ResultsModel.
    table_->setModel(new ResultsModel(0, 0, table_));
    corner_ = MakeCornerAFixedCell(table_);

    // The lambda reads shownRun_ each time it is called, so the time follows the run on show
    // without the export being told of a change.
    export_ = new TableExport(table_, decimalSeparator, seams, [this] {
        return shownRun_ ? shownRun_->started : runvela::LocalTimeNow();
    });
    // The table's own action list is its context menu. showRun() walks the same list to enable or
    // disable the entries, so an action added here is greyed out when no run is shown.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    table_->addAction(export_->copyTableAction());
    table_->addAction(export_->saveAction());
    auto* analyse = new QAction(QStringLiteral("Analyse run…"), this);
    analyse->setObjectName(QStringLiteral("AnalyseRunAction"));
    connect(analyse, &QAction::triggered, this, &EarlierRunsWindow::analyseShownRun);
    table_->addAction(analyse);
    runvela::OpenContextMenuFromKeyboard(table_);

    rename_ = Button(QStringLiteral("Rename…"), "RenameButton", this);
    remove_ = Button(QStringLiteral("Delete"), "DeleteButton", this);
    exportRuns_ = Button(QStringLiteral("Export runs…"), "ExportRunsButton", this);
    import_ = Button(QStringLiteral("Import runs…"), "ImportRunsButton", this);
    connect(rename_, &QPushButton::clicked, this, &EarlierRunsWindow::renameShownRun);
    connect(remove_, &QPushButton::clicked, this, &EarlierRunsWindow::deleteOrRestoreChosen);
    connect(exportRuns_, &QPushButton::clicked, this, &EarlierRunsWindow::exportChosen);
    connect(import_, &QPushButton::clicked, this, &EarlierRunsWindow::importRuns);
    auto* remove = new QAction(this);
    remove->setShortcut(QKeySequence::Delete);
    // Limits the Delete key to the list having the focus; pressed in the table or on a button it
    // removes no runs.
    remove->setShortcutContext(Qt::WidgetShortcut);
    connect(remove, &QAction::triggered, this, &EarlierRunsWindow::deleteOrRestoreChosen);
    list_->addAction(remove);

    auto* top = new QHBoxLayout;
    top->addWidget(bounds_, 1);
    top->addWidget(shelfLabel);
    top->addWidget(shelf_);
    auto* runButtons = new QHBoxLayout;
    runButtons->addWidget(rename_);
    runButtons->addWidget(remove_);
    runButtons->addStretch();
    runButtons->addWidget(exportRuns_);
    runButtons->addWidget(import_);
    auto* buttons = new QHBoxLayout;
    QPushButton* copy = runvela::ButtonFor(export_->copyTableAction(), this);
    buttons->addWidget(copy);
    buttons->addWidget(runvela::ButtonFor(export_->saveAction(), this));
    buttons->addWidget(runvela::ButtonFor(analyse, this));
    buttons->addStretch();
    runvela::AddCloseButtonAndKeys(this, buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(list_, 1);
    layout->addLayout(runButtons);
    layout->addWidget(table_, 3);
    layout->addLayout(buttons);
    // Tab follows the window from top to bottom.
    QWidget* const chain[] = {shelf_, list_, rename_, remove_, exportRuns_, import_, table_, copy};
    // Each call links one pair, so the pairs have to be made in order for the chain to hold
    // together.
    for (std::size_t i = 1; i < std::size(chain); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);

    // Connected after setModel(), which gives the list a new selection model. The current row
    // decides which run the table shows; the selected rows, handled below, decide what Delete and
    // Export act on. No current row becomes id 0, meaning no run.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                showRun(current.isValid() ? current.data(Qt::UserRole).toLongLong() : 0);
            });
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        const bool chosen = !chosenRuns().empty();
        remove_->setEnabled(chosen);
        // Deleted runs cannot be exported from here; they have to be restored first.
        exportRuns_->setEnabled(chosen && !showingDeleted());
    });
    // One button serves both shelves, so its text changes with the shelf while its slot stays the
    // same.
    connect(shelf_, &QComboBox::currentIndexChanged, this, [this] {
        remove_->setText(showingDeleted() ? QStringLiteral("Restore") : QStringLiteral("Delete"));
        refresh();
    });
    import_->setEnabled(store_ != nullptr);
    shelf_->setEnabled(store_ != nullptr);
    refresh();
}

bool EarlierRunsWindow::showingDeleted() const {
    return shelf_->currentIndex() == 1;
}

// Called from refresh(), so the size on disk is read anew after a rename, delete or import.
void EarlierRunsWindow::describeStore() {
    if (store_ == nullptr) {
        bounds_->setText(whyNot_);
        return;
    }
    bounds_->setText(QString::fromStdString(
        runvela::StoreDescription(store_->file(), store_->sizeOnDisk(), decimalSeparator_)));
}

void EarlierRunsWindow::showError(const QString& text) {
    seams_.presentError({text});
}

// Runs store work and turns its failure into false. A StoreError is shown to the user here, so
// callers need not report it again; exceptions of other types pass through.
bool EarlierRunsWindow::withStore(const std::function<void()>& work) {
    try {
        work();
        return true;
    } catch (const runvela::Cancelled&) {
        return false; // the user's choice, and nothing was changed
    } catch (const runvela::StoreError& error) {
        showError(QString::fromUtf8(error.what()));
        return false;
    }
}

// Runs a long store operation with progress. While it runs, refresh() does nothing but leave a
// note in refreshAfterTask_, which keeps the list from reading the store in the middle of the
// task.
bool EarlierRunsWindow::inTask(const QString& what,
                               const std::function<void(const runvela::Progress&)>& task) {
    inTask_ = true;
    const bool done = withStore([&] { runvela::RunStoreTask(this, what, task, taskStep_); });
    inTask_ = false;
    // Reads and clears the note in one step, so several requests during the task lead to a single
    // refresh. inTask_ is already false here, or this call would just be postponed again.
    if (std::exchange(refreshAfterTask_, false))
        refresh();
    return done;
}

// Reads the shelf anew and shows the same run again if it can be found, else the first one. Used
// after each change to the store and on a change of shelf.
void EarlierRunsWindow::refresh() {
    if (inTask_) {
        refreshAfterTask_ = true;
        return;
    }
    describeStore();
    // Taken before shown_ is overwritten below, to find the run again among the reloaded rows.
    const std::int64_t keep = shown_;
    withStore([this] {
        if (store_ != nullptr)
            store_->flush(); // the run just begun or ended is listed as it stands
        runs_->reload(showingDeleted() ? runvela::RunStore::Shelf::RecentlyDeleted
                                       : runvela::RunStore::Shelf::Kept);
    });
    // Right after a reload the model holds one page, so a run beyond the first 200 rows is not
    // found, nor is one that left the shelf; the first row stands in.
    int row = runs_->rowOf(keep);
    if (row < 0)
        row = runs_->rowCount() > 0 ? 0 : -1;
    // It must be -1 and not 0: with an empty list showRun(0) follows, and an equal id would return
    // early and leave the old table standing.
    shown_ = -1; // shown again: the run may have gained points
    // The reset left no current row, so this emits currentChanged, whose handler calls showRun()
    // with the row's id.
    if (row >= 0)
        list_->setCurrentIndex(runs_->index(row));
    else
        showRun(0);
    // A model reset clears the selection without a signal, so with an empty list the
    // selectionChanged handler would not run. The buttons are therefore set here too.
    const bool chosen = !chosenRuns().empty();
    remove_->setEnabled(chosen);
    exportRuns_->setEnabled(chosen && !showingDeleted());
    rename_->setEnabled(shown_ > 0 && !showingDeleted());
}

// Puts a run into the table; id 0 empties it. Selecting the run already shown costs nothing, and
// refresh() gets round that by setting shown_ to -1 first.
void EarlierRunsWindow::showRun(std::int64_t id) {
    if (id == shown_)
        return;
    // Set before loading: a run that fails to load remains the shown one, with an empty table, and
    // its error is not repeated until another run or a refresh comes between.
    shown_ = id;
    shownRun_.reset();
    shownRecording_.reset();
    if (id > 0 && store_ != nullptr) {
        withStore([&] {
            // A run no longer in the store gives no value, and both members stay empty as reset
            // above.
            if (const std::optional<runvela::StoredRun> stored = store_->load(id)) {
                runvela::ShownRun shown = runvela::ShowKeptRun(*stored, decimalSeparator_);
                shownRun_ = std::move(shown.record);
                shownRecording_ = std::move(shown.recording);
                // Comes after the record and recording are taken over, so a reported problem does
                // not stop the table from showing what could be read.
                if (!shown.problem.empty())
                    showError(QString::fromStdString(shown.problem));
            }
        });
    }
    // setModel() does not delete the model it replaces. Without the delete below, each run looked
    // at would stay in memory as a child of the table until the window goes; deleting after the
    // switch keeps the view off a dead model.
    QAbstractItemModel* old = table_->model();
    table_->setModel(
        shownRun_ ? new ResultsModel(runvela::RunTable(*shownRun_, decimalSeparator_), table_)
                  : new ResultsModel(0, 0, table_));
    delete old;
    if (corner_ != nullptr)
        corner_->setText(static_cast<ResultsModel*>(table_->model())->cornerText());
    for (QAction* action : table_->actions())
        action->setEnabled(shownRun_.has_value());
    rename_->setEnabled(shownRun_.has_value() && !showingDeleted());
}

// The ids that Delete, Restore and Export work on: the selected rows, or the shown run when none
// is selected. An empty result means there is nothing to act on.
std::vector<std::int64_t> EarlierRunsWindow::chosenRuns() const {
    std::vector<std::int64_t> ids;
    for (const QModelIndex& index : list_->selectionModel()->selectedIndexes())
        ids.push_back(index.data(Qt::UserRole).toLongLong());
    if (ids.empty() && shown_ > 0)
        ids.push_back(shown_);
    return ids;
}

void EarlierRunsWindow::analyseShownRun() {
    // A recording takes precedence over the table record, so the analysis window below serves runs
    // without one.
    if (shownRecording_) {
        // A kept recording opens in a Timing window of its own, as it was at its Stop.
        TimingWindow::openKept(*shownRecording_, decimalSeparator_, seams_, this);
        return;
    }
    if (!shownRun_)
        return;
    // A window of its own for each run analysed, gone when closed.
    auto* window = new AnalysisWindow(decimalSeparator_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setPointSelection(shownRun_->points);
    window->showRun(*shownRun_);
    window->setRunName(QString::fromStdString(
        runvela::Summary(*shownRun_, decimalSeparator_) +
        (shownRun_->label.empty() ? std::string() : " · " + shownRun_->label)));
    window->show();
}

void EarlierRunsWindow::renameShownRun() {
    const QModelIndex current = list_->currentIndex();
    if (!shownRun_ || store_ == nullptr || !current.isValid())
        return;
    const std::optional<QString> label =
        askText_(this, current.data(RunListModel::labelRole).toString());
    // Cancelled; an empty label gets past this test and is stored.
    if (!label)
        return;
    // " ramp 2 " is stored as "ramp 2", and a label of blanks alone becomes empty.
    withStore([&] { store_->rename(shown_, label->trimmed().toStdString()); });
    // The model holds copies of the summaries, so the new label appears in the list once they are
    // read again.
    refresh();
}

// Both the button and the Delete key in the list arrive here, and the shelf on show decides
// whether the runs are removed or restored.
void EarlierRunsWindow::deleteOrRestoreChosen() {
    const std::vector<std::int64_t> ids = chosenRuns();
    if (ids.empty() || store_ == nullptr)
        return;
    // Restoring skips the question, as the first condition is then false. The ids were collected
    // before asking, so the answer applies to exactly the runs counted in it.
    if (!showingDeleted() && !confirm_(this, QString::fromStdString(runvela::DeleteQuestion(
                                                 static_cast<int>(ids.size())))))
        return;
    withStore([&] {
        if (showingDeleted())
            store_->restore(ids);
        else
            store_->remove(ids);
    });
    // Done after a failure too, so the list shows what the store really holds.
    refresh();
}

void EarlierRunsWindow::exportChosen() {
    const std::vector<std::int64_t> ids = chosenRuns();
    if (ids.empty() || store_ == nullptr)
        return;
    // The suggested name carries the start time of the run in the table, even when several runs
    // are exported, and the present time when none is shown.
    const QString path = chooseExportFile_(
        this, QString::fromStdString(runvela::DatedFileName(
                  shownRun_ ? shownRun_->started : runvela::LocalTimeNow(), "runs", "runvela")));
    if (path.isEmpty())
        return;
    inTask(QStringLiteral("Exporting %1 to %2…")
               .arg(QString::fromStdString(runvela::RunCount(static_cast<int>(ids.size()))), path),
           [&](const runvela::Progress& progress) {
               store_->exportRuns(ids, PathOf(path), progress);
           });
}

void EarlierRunsWindow::importRuns() {
    const QString path = chooseOpenFile_(this);
    if (!path.isEmpty())
        importFile(path);
}

// Returns true once the runs are in the store. Both the button and openFile() end here; a
// cancelled or failed import gives false, with any StoreError already shown by withStore().
bool EarlierRunsWindow::importFile(const QString& path) {
    if (store_ == nullptr) {
        showError(QStringLiteral("%1 cannot be imported: %2").arg(path, whyNot_));
        return false;
    }
    runvela::ImportResult result;
    if (!inTask(QStringLiteral("Importing the runs of %1…").arg(path),
                [&](const runvela::Progress& progress) {
                    result = store_->importRuns(PathOf(path), progress);
                }))
        return false;
    // Goes back to the kept runs. The change of index also runs the shelf's handler, which turns
    // the button's text from "Restore" back to "Delete".
    if (showingDeleted())
        shelf_->setCurrentIndex(0);
    refresh();
    // Reported after the refresh, so the list behind the message is already up to date.
    inform_(this, QString::fromStdString(runvela::ImportReport(result, PathOf(path))));
    return true;
}

// Works in two passes: inspectFile() reads what the file holds for the question, and after a yes
// importFile() reads the file again by its path. True means the runs were imported.
bool EarlierRunsWindow::openFile(const QString& path) {
    if (store_ == nullptr)
        return importFile(path); // says why it cannot
    runvela::FileContents contents;
    if (!inTask(QStringLiteral("Reading %1…").arg(path), [&](const runvela::Progress& progress) {
            contents = store_->inspectFile(PathOf(path), progress);
        }))
        return false;
    const QString question =
        QString::fromStdString(runvela::ImportQuestion(contents, PathOf(path)));
    // With no runs in the file there is nothing to confirm, so the same text is shown as plain
    // information.
    if (contents.runs.empty()) {
        inform_(this, question);
        return false;
    }
    // A no ends it here with false, before importFile() is called.
    return confirm_(this, question) && importFile(path);
}
