// SPDX-License-Identifier: GPL-3.0-or-later
#include "SchoolWindow.h"

#include "AnalysisWindow.h"
#include "FixedCells.h"
#include "ResultsModel.h"
#include "TimingWindow.h"
#include "WindowKeys.h"
#include "class_results.h"
#include "earlier_runs.h"
#include "quantity_text.h"
#include "run_recorder.h"
#include "run_table.h"
#include "table_text.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Keeps a window in step with a server's list of runs for a chosen time span. A timer drives poll,
// which opens the connection and calls refresh when the server has news. refresh fills listed_ and
// results_, rebuilds the tree and the side-by-side table, and leads into showChosenRun, which
// loads one run into chosen_ for the table, the export and the analysis. Tree rows carry indices
// into listed_, while chosenUuid_ carries the choice from one listing to the next. view_ is null
// while there is no connection; a database error while listing or polling drops it, and poll later
// makes a new one.
QString Text(const std::string& text) {
    return QString::fromStdString(text);
}

} // namespace

// Builds the widgets first and starts polling last, because poll can run through refresh and
// showChosenRun, which use most of them. Qt::Window gives it a window of its own even though a
// parent owns it.
SchoolWindow::SchoolWindow(runvela::school::Sender* sender, std::string connection,
                           char decimalSeparator, const runvela::ExportSeams& seams,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), sender_(sender), connection_(std::move(connection)),
      decimalSeparator_(decimalSeparator), seams_(seams) {
    setObjectName(QStringLiteral("School"));
    setWindowTitle(QStringLiteral("School"));
    resize(900, 620);

    sending_ = new QLabel(this);
    sending_->setObjectName(QStringLiteral("Sending"));
    sending_->setWordWrap(true);
    sending_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // The lesson: today, unless the teacher chooses another span.
    const QDate today = QDate::currentDate();
    // The span runs from midnight to the next midnight, so a day's lesson needs no setting. The
    // date is taken once, when the window is built.
    from_ = new QDateTimeEdit(QDateTime(today, QTime(0, 0)), this);
    from_->setObjectName(QStringLiteral("LessonFrom"));
    to_ = new QDateTimeEdit(QDateTime(today.addDays(1), QTime(0, 0)), this);
    to_->setObjectName(QStringLiteral("LessonTo"));
    for (QDateTimeEdit* edit : {from_, to_}) {
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
        edit->setCalendarPopup(true);
        // Either edit triggers a new listing. Before the first connection this does no harm, since
        // refresh returns at once while view_ is null.
        connect(edit, &QDateTimeEdit::dateTimeChanged, this, &SchoolWindow::refresh);
    }
    auto* fromLabel = new QLabel(QStringLiteral("Lesson from"), this);
    fromLabel->setBuddy(from_);
    auto* toLabel = new QLabel(QStringLiteral("to"), this);
    toLabel->setBuddy(to_);
    auto* lesson = new QHBoxLayout;
    lesson->addWidget(fromLabel);
    lesson->addWidget(from_);
    lesson->addWidget(toLabel);
    lesson->addWidget(to_);
    lesson->addStretch();

    classState_ = new QLabel(this);
    classState_->setObjectName(QStringLiteral("ClassState"));
    classState_->setWordWrap(true);

    runs_ = new QTreeWidget(this);
    runs_->setObjectName(QStringLiteral("ClassRuns"));
    runs_->setHeaderHidden(true);
    runs_->setAccessibleName(QStringLiteral("Runs of the lesson, by bench"));
    connect(runs_, &QTreeWidget::itemActivated, this, &SchoolWindow::analyseChosenRun);
    connect(runs_, &QTreeWidget::currentItemChanged, this, &SchoolWindow::showChosenRun);

    // The chosen run's own table, copied and saved as a kept run's is.
    chosenTable_ = new QTableView(this);
    chosenTable_->setObjectName(QStringLiteral("ClassRunTable"));
    chosenTable_->setAccessibleName(QStringLiteral("Results of the chosen run"));
    chosenTable_->setTabKeyNavigation(false);
    chosenTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    chosenTable_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    chosenTable_->horizontalHeader()->setDefaultSectionSize(80);
    chosenTable_->verticalHeader()->setDefaultSectionSize(24);
    chosenTable_->verticalHeader()->setFixedWidth(64);
    // An empty model from the start, so the view has one before any run is chosen; showChosenRun
    // replaces and deletes it.
    chosenTable_->setModel(new ResultsModel(0, 0, chosenTable_));
    MakeCornerAFixedCell(chosenTable_);
    // Asked at the moment of saving, not now, so the suggested file name follows whichever run is
    // chosen then. The current time only stands in when no run is chosen.
    export_ = new TableExport(chosenTable_, decimalSeparator, seams_, [this] {
        return chosen_ ? chosen_->record.started : runvela::LocalTimeNow();
    });
    chosenTable_->setContextMenuPolicy(Qt::ActionsContextMenu);
    chosenTable_->addAction(export_->copyTableAction());
    // TableExport has already added this action for its shortcut. Adding it again moves it behind
    // "Copy table" in the menu.
    chosenTable_->addAction(export_->saveAction());
    runvela::OpenContextMenuFromKeyboard(chosenTable_);

    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("ClassResults"));
    table_->setAccessibleName(QStringLiteral("Each bench's latest result"));
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->hide();
    table_->horizontalHeader()->setStretchLastSection(true);

    analyse_ = new QPushButton(QStringLiteral("Analyse run…"), this);
    analyse_->setObjectName(QStringLiteral("AnalyseClassRun"));
    connect(analyse_, &QPushButton::clicked, this, &SchoolWindow::analyseChosenRun);
    auto* copy = new QPushButton(QStringLiteral("Copy results"), this);
    copy->setObjectName(QStringLiteral("CopyClassResults"));
    connect(copy, &QPushButton::clicked, this, &SchoolWindow::copyResults);
    auto* runButtons = new QHBoxLayout;
    runButtons->addWidget(runvela::ButtonFor(export_->copyTableAction(), this));
    runButtons->addWidget(runvela::ButtonFor(export_->saveAction(), this));
    runButtons->addWidget(analyse_);
    runButtons->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(copy);
    buttons->addStretch();
    runvela::AddCloseButtonAndKeys(this, buttons);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sending_);
    layout->addLayout(lesson);
    layout->addWidget(classState_);
    auto* chosen = new QVBoxLayout;
    chosen->addWidget(chosenTable_, 1);
    chosen->addLayout(runButtons);
    auto* lessonRuns = new QHBoxLayout;
    lessonRuns->addWidget(runs_, 2);
    lessonRuns->addLayout(chosen, 3);
    layout->addLayout(lessonRuns, 3);
    layout->addWidget(new QLabel(QStringLiteral("Each bench's latest run, side by side:"), this));
    layout->addWidget(table_, 1);
    layout->addLayout(buttons);

    // The sender's state and the server's word of new runs, four times a second; neither waits.
    poll_ = new QTimer(this);
    poll_->setInterval(250);
    connect(poll_, &QTimer::timeout, this, &SchoolWindow::poll);
    poll_->start();
    // The first connection is tried at once instead of after the first 250 ms.
    poll();
}

SchoolWindow::~SchoolWindow() = default;

// Updates the sending line first, so that it stays current even while the class cannot be read and
// the second half returns early. Errors caught here come from connecting or from waitForNews;
// refresh handles its own.
void SchoolWindow::poll() {
    if (sender_ != nullptr) {
        // Waiting runs take precedence over the connection: 3 waiting gives "3 runs waiting to be
        // sent" whether connected or not. With none waiting and no connection, only the sender's
        // own message is shown.
        const runvela::school::SenderState state = sender_->state();
        std::string waiting;
        if (state.waiting > 0)
            waiting = " · " +
                      runvela::Counted(static_cast<std::size_t>(state.waiting), "run", "runs") +
                      " waiting to be sent";
        else if (state.connected)
            waiting = " · every run sent";
        sending_->setText(Text("This bench: " + state.message + waiting));
    } else {
        sending_->setText(QStringLiteral("This bench sends no runs."));
    }
    try {
        // A failure sets the counter to 1. The next 19 polls raise it to 20 and return; the 20th
        // finds 20 < 20 false and connects, 20 × 250 ms = 5 s after the failure. At 0, as at the
        // start, nothing is held back.
        if (!view_) {
            // Connecting again after a failure only every 5 s.
            if (pollsSinceFailure_ > 0 && pollsSinceFailure_++ < 20)
                return;
            pollsSinceFailure_ = 0;
            view_ = std::make_unique<runvela::school::ClassView>(connection_);
            // A new connection has given no news yet, so the list is read without waiting for any.
            refresh();
        } else if (view_->waitForNews(0)) {
            refresh();
        }
    } catch (const runvela::pg::PgError& error) {
        view_.reset();
        pollsSinceFailure_ = 1;
        classState_->setText(Text(
            std::string("The class cannot be read from the school's server: ") + error.what()));
    }
}

// Reads everything from the server before touching the tree or the table, so a failed read leaves
// both on screen as they were, with the message above them. It is called by poll and by the two
// date edits.
void SchoolWindow::refresh() {
    if (!view_)
        return;
    try {
        // Both ends go to the server as milliseconds since the epoch in UTC, converted from the
        // local time shown in the edits.
        listed_ =
            view_->runs(from_->dateTime().toMSecsSinceEpoch(), to_->dateTime().toMSecsSinceEpoch());
        // LatestPerBench yields positions in listed_, so the list has to be in place first. A run
        // that load does not find gets no row, which can leave fewer rows than benches.
        results_.clear();
        for (const std::size_t index : runvela::school::LatestPerBench(listed_))
            if (const auto stored = view_->load(listed_[index].summary.uuid))
                results_.push_back(runvela::school::ClassResultRow(
                    listed_[index], runvela::ToRunRecord(*stored), decimalSeparator_));
    } catch (const runvela::pg::PgError& error) {
        view_.reset();
        pollsSinceFailure_ = 1;
        classState_->setText(Text(
            std::string("The class cannot be read from the school's server: ") + error.what()));
        return;
    }

    {
        // Cleared without choosing: the choice is made again below.
        const QSignalBlocker block(runs_);
        // Unblocked, the clearing would report a change of the current item; showChosenRun would
        // then empty chosenUuid_, and the search below could not find the earlier choice.
        runs_->clear();
    }
    QTreeWidgetItem* bench = nullptr;
    QTreeWidgetItem* chosenItem = nullptr;
    int benches = 0;
    for (std::size_t i = 0; i < listed_.size(); ++i) {
        const runvela::school::ClassRun& run = listed_[i];
        // A new bench row starts whenever the name differs from the row before, which relies on a
        // bench's runs standing next to each other in listed_. Runs of A, A, B give two bench
        // rows; A, B, A would give three and count three benches.
        if (bench == nullptr || bench->text(0).toStdString() != run.bench) {
            bench = new QTreeWidgetItem(runs_, {Text(run.bench)});
            bench->setExpanded(true);
            ++benches;
        }
        auto* item = new QTreeWidgetItem(bench, {Text(runvela::school::ClassRunText(run))});
        // The position in listed_ is how showChosenRun finds the run again. Bench rows get no such
        // value, which is how the two kinds are told apart.
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
        if (!chosenUuid_.empty() && run.summary.uuid == chosenUuid_)
            chosenItem = item;
    }
    // The run chosen before stays chosen; its table is not read again.
    if (chosenItem != nullptr)
        runs_->setCurrentItem(chosenItem);
    else
        showChosenRun();
    classState_->setText(
        Text(runvela::Counted(listed_.size(), "run", "runs") + " of " +
             runvela::Counted(static_cast<std::size_t>(benches), "bench", "benches") +
             " in this lesson"));

    const std::vector<std::string> header = runvela::school::ClassResultHeader();
    // clear removes cells and headers but keeps the table's size, so both counts are set anew
    // before the items go in.
    table_->clear();
    table_->setColumnCount(static_cast<int>(header.size()));
    table_->setRowCount(static_cast<int>(results_.size()));
    for (std::size_t column = 0; column < header.size(); ++column)
        table_->setHorizontalHeaderItem(static_cast<int>(column),
                                        new QTableWidgetItem(Text(header[column])));
    for (std::size_t row = 0; row < results_.size(); ++row)
        for (std::size_t column = 0; column < results_[row].size(); ++column)
            table_->setItem(static_cast<int>(row), static_cast<int>(column),
                            new QTableWidgetItem(Text(results_[row][column])));
    table_->resizeColumnsToContents();
}

// Follows the tree's current item and keeps chosen_, chosenUuid_, the table and the enabled
// actions in agreement. refresh also calls it directly when the earlier choice is no longer
// listed, which empties the table.
void SchoolWindow::showChosenRun() {
    const QTreeWidgetItem* item = runs_->currentItem();
    // A null item, a bench row without an index and an index beyond the list all count as no run.
    const bool isRun = item != nullptr && item->data(0, Qt::UserRole).isValid() &&
                       item->data(0, Qt::UserRole).toULongLong() < listed_.size();
    // Points into listed_, so it holds only until refresh assigns a new list.
    const runvela::school::ClassRun* run =
        isRun ? &listed_[item->data(0, Qt::UserRole).toULongLong()] : nullptr;
    // refresh selects the earlier run again and so comes through here; returning early saves a
    // read from the server and keeps the table's selection and scroll position.
    if (run != nullptr && chosen_ && chosenUuid_ == run->summary.uuid)
        return; // the same run, listed again
    // Emptied before loading, so a run that is missing or cannot be read leaves an empty table,
    // not the previous run's results under a new choice.
    chosen_.reset();
    chosenUuid_.clear();
    if (run != nullptr && view_) {
        try {
            if (const auto stored = view_->load(run->summary.uuid)) {
                chosen_ = runvela::ShowKeptRun(*stored, decimalSeparator_);
                chosenUuid_ = run->summary.uuid;
                chosenName_ = run->bench + " · " + runvela::school::ClassRunText(*run);
                if (!chosen_->problem.empty())
                    classState_->setText(Text(chosen_->problem));
            }
        } catch (const runvela::pg::PgError& error) {
            classState_->setText(Text(
                std::string("The run cannot be read from the school's server: ") + error.what()));
        }
    }
    // The view does not own its model and setModel leaves the old one alive. It is deleted only
    // after the new one is in place, so that the view never refers to a deleted model and old ones
    // do not pile up.
    QAbstractItemModel* old = chosenTable_->model();
    chosenTable_->setModel(
        chosen_
            ? new ResultsModel(runvela::RunTable(chosen_->record, decimalSeparator_), chosenTable_)
            : new ResultsModel(0, 0, chosenTable_));
    delete old;
    // With no run loaded, copying and saving are turned off together with the analysis button.
    for (QAction* action : chosenTable_->actions())
        action->setEnabled(chosen_.has_value());
    analyse_->setEnabled(chosen_.has_value());
}

// Reached from the button and from activating a tree row. Activating a bench row does nothing,
// because choosing it has already emptied chosen_.
void SchoolWindow::analyseChosenRun() {
    if (!chosen_)
        return;
    if (chosen_->recording) {
        // A recording opens in a Timing window of its own, as it was at its Stop.
        TimingWindow::openKept(*chosen_->recording, decimalSeparator_, seams_, this);
        return;
    }
    // One Analysis window is made on first use and then reused for each later run; being a child,
    // it goes when this window goes.
    if (analysis_ == nullptr)
        analysis_ = new AnalysisWindow(decimalSeparator_, this);
    analysis_->setPointSelection(chosen_->record.points);
    analysis_->showRun(chosen_->record);
    analysis_->setRunName(Text(chosenName_));
    analysis_->show();
    analysis_->raise();
    analysis_->activateWindow();
}

void SchoolWindow::copyResults() {
    // The header is the first row, so with no results the clipboard still gets the column names.
    runvela::TextTable table{runvela::school::ClassResultHeader()};
    table.insert(table.end(), results_.begin(), results_.end());
    QApplication::clipboard()->setText(Text(runvela::ToTsv(table)));
}
