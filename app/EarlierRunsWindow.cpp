// SPDX-License-Identifier: GPL-3.0-or-later
#include "EarlierRunsWindow.h"

#include "AnalysisWindow.h"
#include "FixedCells.h"
#include "ResultsModel.h"
#include "WindowKeys.h"

#include <QAbstractButton>
#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// A button that does what the action does, under the action's text.
QPushButton* ButtonFor(QAction* action, QWidget* parent) {
    auto* button = new QPushButton(action->text(), parent);
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    return button;
}

} // namespace

EarlierRunsWindow::EarlierRunsWindow(const runvela::EarlierRuns& runs, char decimalSeparator,
                                     const runvela::ExportSeams& seams, QWidget* parent)
    : QWidget(parent, Qt::Window), runs_(runs), decimalSeparator_(decimalSeparator),
      bounds_(new QLabel(this)), list_(new QListWidget(this)), table_(new QTableView(this)) {
    setObjectName(QStringLiteral("EarlierRuns"));
    setWindowTitle(QStringLiteral("Earlier runs"));
    resize(760, 520);

    bounds_->setObjectName(QStringLiteral("Bounds"));
    bounds_->setWordWrap(true);
    bounds_->setText(
        QStringLiteral("Each run that \"Start\" replaced, newest first, while Runvela runs. Only "
                       "the last %1 runs are kept (fewer when they hold more than %2 rows in "
                       "all), and only in memory: save a run to keep it.")
            .arg(runs.maxRuns())
            .arg(runs.maxRows()));
    list_->setObjectName(QStringLiteral("RunList"));
    list_->setAccessibleName(QStringLiteral("Earlier runs"));
    table_->setObjectName(QStringLiteral("RunTable"));
    table_->setAccessibleName(QStringLiteral("Results of the chosen run"));
    table_->setTabKeyNavigation(false); // Tab moves on to the buttons
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSelectionMode(QAbstractItemView::ContiguousSelection);
    table_->horizontalHeader()->setDefaultSectionSize(80);
    table_->horizontalHeader()->setMinimumSectionSize(1);
    table_->verticalHeader()->setMinimumSectionSize(1);
    table_->verticalHeader()->setDefaultSectionSize(24);
    table_->setModel(new ResultsModel(0, 0, table_));
    corner_ = MakeCornerAFixedCell(table_);

    export_ = new TableExport(table_, decimalSeparator, seams, [this] {
        const runvela::KeptRun* run = runs_.find(shown_);
        return run != nullptr ? run->started : runvela::LocalTimeNow();
    });
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    table_->addAction(export_->copyTableAction());
    table_->addAction(export_->saveAction());
    auto* analyse = new QAction(QStringLiteral("Analyse run…"), this);
    analyse->setObjectName(QStringLiteral("AnalyseRunAction"));
    connect(analyse, &QAction::triggered, this, &EarlierRunsWindow::analyseShownRun);
    table_->addAction(analyse);
    runvela::OpenContextMenuFromKeyboard(table_);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ButtonFor(export_->copyTableAction(), this));
    buttons->addWidget(ButtonFor(export_->saveAction(), this));
    buttons->addWidget(ButtonFor(analyse, this));
    buttons->addStretch();
    runvela::AddCloseButtonAndKeys(this, buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(bounds_);
    layout->addWidget(list_, 1);
    layout->addWidget(table_, 3);
    layout->addLayout(buttons);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) {
        showRun(row >= 0 ? list_->item(row)->data(Qt::UserRole).toInt() : 0);
    });
    refresh();
}

void EarlierRunsWindow::refresh() {
    const int keep = runs_.find(shown_) != nullptr ? shown_ : 0;
    const QSignalBlocker blocker(list_);
    list_->clear();
    int current = runs_.empty() ? -1 : 0;
    for (std::size_t i = 0; i < runs_.size(); ++i) {
        auto* item = new QListWidgetItem(
            QString::fromStdString(runvela::Summary(runs_[i], decimalSeparator_)), list_);
        item->setData(Qt::UserRole, runs_[i].number);
        if (runs_[i].number == keep)
            current = static_cast<int>(i);
    }
    list_->setCurrentRow(current);
    showRun(current >= 0 ? runs_[static_cast<std::size_t>(current)].number : 0);
}

void EarlierRunsWindow::showRun(int number) {
    if (number == shown_ && number != 0)
        return;
    shown_ = number;
    const runvela::KeptRun* run = runs_.find(number);
    QAbstractItemModel* old = table_->model();
    table_->setModel(run != nullptr ? new ResultsModel(run->table, table_)
                                    : new ResultsModel(0, 0, table_));
    delete old;
    if (corner_ != nullptr)
        corner_->setText(static_cast<ResultsModel*>(table_->model())->cornerText());
    for (QAction* action : table_->actions())
        action->setEnabled(run != nullptr);
}

void EarlierRunsWindow::analyseShownRun() {
    const runvela::KeptRun* run = runs_.find(shown_);
    if (run == nullptr)
        return;
    // A window of its own for each run analysed, gone when closed.
    auto* window = new AnalysisWindow(decimalSeparator_, this);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->showRun(run->trace, run->distance);
    window->setRunName(QString::fromStdString(runvela::Summary(*run, decimalSeparator_)));
    window->setPaperRun([copy = *run] { return copy; });
    window->show();
}
