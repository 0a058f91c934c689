// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimingWindow.h"

#include "AnalysisPlot.h"
#include "AnalysisWindow.h"
#include "WindowKeys.h"
#include "quantity_text.h"
#include "results_export.h"

#include <QAbstractTableModel>
#include <QAction>
#include <QBoxLayout>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <utility>

using runvela::TimingMode;

// The shown table: row 0 the column names, column 0 the row labels ("1", …, "n", "mean").
class TimingTableModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Swaps the whole table under a model reset, which also drops the view's selection. The
    // pointer is borrowed: cell() reads through it at every draw, so refresh() and the destructor
    // pass nullptr before the table it points to goes away.
    void setTable(const runvela::TimingTextView* table) {
        beginResetModel();
        table_ = table;
        rows_ = table_ != nullptr ? static_cast<int>(table_->tableRows()) : 0;
        // What is left below the body once the row of column names is taken off: 14 text rows with
        // 10 body rows give 14 - 10 - 1 = 3 statistics rows.
        statisticsRows_ =
            table_ != nullptr ? static_cast<int>(table_->rowCount() - table_->tableRows()) - 1 : 0;
        endResetModel();
    }
    // The table grew or its last rows changed; the rows before `kept` are as they were. Only the
    // new rows are announced, and the changed ones with the statistics redrawn.
    void tableChanged(std::size_t kept) {
        if (table_ == nullptr)
            return;
        // rows_ still holds the count the view was last told, while table_ has already changed;
        // the difference between them is what has to be announced.
        const int before = rows_, now = static_cast<int>(table_->tableRows());
        if (now > before) {
            // New rows go in above the statistics: from 10 to 12 body rows, rows 10 and 11 are
            // inserted and the first statistics row moves to 12. rows_ must change between begin
            // and end, because the view asks rowCount() as soon as the insertion ends.
            beginInsertRows({}, before, now - 1);
            rows_ = now;
            endInsertRows();
        } else if (now < before) {
            // The body shrank, so its tail goes: from 12 to 10 rows, rows 10 and 11 are removed
            // and the statistics move up.
            beginRemoveRows({}, now, before - 1);
            rows_ = now;
            endRemoveRows();
        }
        const int columns = columnCount();
        if (columns == 0)
            return;
        // Redraws just the rows that existed before and still do. With kept 9, before 10 and now
        // 12, row 9 is redrawn, since 10 and 11 were already announced as new. A kept at or beyond
        // the smaller count redraws no body row.
        const int firstChanged = std::min(static_cast<int>(kept), std::min(before, now));
        if (firstChanged < std::min(before, now))
            Q_EMIT dataChanged(index(firstChanged, 0),
                               index(std::min(before, now) - 1, columns - 1));
        // The statistics cover the body as a whole, so they are redrawn even when no old row
        // changed. Their number stays as setTable() counted it.
        if (statisticsRows_ > 0)
            Q_EMIT dataChanged(index(now, 0), index(now + statisticsRows_ - 1, columns - 1));
    }
    // Answers from the announced counts, not from table_, which may already have grown; the view
    // must not see rows before beginInsertRows. A valid parent gives 0, because cells have no
    // children.
    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || table_ == nullptr ? 0 : rows_ + statisticsRows_;
    }
    // One less than the text has, because its column 0 holds the row labels and is shown as the
    // vertical header.
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() || table_ == nullptr ? 0
                                                     : static_cast<int>(table_->columnCount()) - 1;
    }
    // Model cells start at 0 below and right of the labels, so each index moves by one: model cell
    // (0, 0) is text cell (1, 1).
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid())
            return {};
        if (role == Qt::TextAlignmentRole)
            return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
        if (role != Qt::DisplayRole)
            return {};
        return cell(index.row() + 1, index.column() + 1);
    }
    // Both headers come from the same text table: its row 0 names the columns and its column 0
    // labels the rows, statistics rows included.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
        if (role != Qt::DisplayRole)
            return QAbstractTableModel::headerData(section, orientation, role);
        return orientation == Qt::Horizontal ? cell(0, section + 1) : cell(section + 1, 0);
    }

private:
    // Each cell is written when it is drawn: a long recording's rows are never all made text.
    QString cell(int row, int column) const {
        if (table_ == nullptr)
            return {};
        return QString::fromStdString(
            table_->cell(static_cast<std::size_t>(row), static_cast<std::size_t>(column)));
    }

    // Not owned: points into TimingWindow's text_, or is null while that is being replaced.
    const runvela::TimingTextView* table_ = nullptr;
    int rows_ = 0, statisticsRows_ = 0; // as announced
};

namespace {

// The row labels ("1", …, "n", "mean"). Qt sizes a header by measuring the text of its first and
// last 100 labels again after every insertion; here the widest label only changes when the row
// count gains a digit or the table is reset.
class RowHeader : public QHeaderView {
public:
    explicit RowHeader(QWidget* parent) : QHeaderView(Qt::Vertical, parent) {}
    // A reset may bring other labels with the same number of digits, so the remembered width is
    // dropped; -1 matches no digit count and forces a new measurement.
    void reset() override {
        digits_ = -1;
        QHeaderView::reset();
    }
    // Measures again only when the digit count changes: going from 99 to 100 sections does, going
    // from 100 to 101 returns the stored hint. count() includes the statistics rows.
    QSize sizeHint() const override {
        const int digits = static_cast<int>(QString::number(count()).size());
        if (digits != digits_) {
            digits_ = digits;
            hint_ = QHeaderView::sizeHint();
        }
        return hint_;
    }

private:
    // Mutable because sizeHint() is const and fills this cache.
    mutable int digits_ = -1;
    mutable QSize hint_;
};

// The timer's first interval in milliseconds, and the shortest that refresh() sets later.
constexpr int pollMs = 100;
// A live refresh waits this many times what the last one took, as the analysis does.
constexpr qint64 refreshCostShare = 30;
// However slow a refresh was, the next poll waits no longer than this.
constexpr qint64 longestPollMs = 1000;

QString GateItemText(const runvela::Gate& gate) {
    return QString::fromStdString(runvela::GateName(gate)) + QStringLiteral(": blocked when high");
}

// The buddy ties the label to its field, which also lets accessibility tools name a field that has
// no accessible name of its own.
QLabel* LabelFor(QWidget* field, const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setBuddy(field);
    return label;
}

} // namespace

// Builds all widgets first and sets the starting values last, because a changed setting runs
// readSettings() and refresh(), which touch nearly every widget. The seams begin with the real
// dialogs; openKept() puts the caller's in their place.
TimingWindow::TimingWindow(runvela::Driver& driver, AdapterList adapters, char decimalSeparator,
                           QWidget* parent)
    : QWidget(parent, Qt::Window), recorder_(driver), adapters_(std::move(adapters)),
      decimalSeparator_(decimalSeparator), seams_{runvela::ChooseCsvFile,
                                                  [this](const QStringList& lines) {
                                                      QMessageBox::critical(
                                                          this, windowTitle(),
                                                          lines.join(QLatin1Char('\n')));
                                                  }} {
    setObjectName(QStringLiteral("Timing"));
    setWindowTitle(QStringLiteral("Timing"));
    resize(1260, 660);

    start_ = new QPushButton(QStringLiteral("Start"), this);
    start_->setObjectName(QStringLiteral("startButton"));
    start_->setToolTip(QStringLiteral("Record every gate listed, beside the main table's run"));
    stop_ = new QPushButton(QStringLiteral("Stop"), this);
    stop_->setObjectName(QStringLiteral("stopButton"));
    stop_->setToolTip(QStringLiteral("End the recording (Esc)"));
    state_ = new QLabel(this);
    state_->setObjectName(QStringLiteral("recordingState"));
    state_->setTextFormat(Qt::PlainText);
    // Both buttons are auto-default, so the focus moves made by startRecording() and
    // stopRecording() let Enter start and then stop a recording.
    for (QPushButton* button : {start_, stop_})
        button->setAutoDefault(true); // Enter presses the focused button, as Space does
    connect(start_, &QPushButton::clicked, this, &TimingWindow::startRecording);
    connect(stop_, &QPushButton::clicked, this, &TimingWindow::stopRecording);
    auto* top = new QHBoxLayout;
    top->addWidget(start_);
    top->addWidget(stop_);
    top->addWidget(state_, 1);

    gateList_ = new QListWidget(this);
    gateList_->setObjectName(QStringLiteral("gateList"));
    gateList_->setAccessibleName(QStringLiteral("Gates"));
    gateList_->setAccessibleDescription(
        QStringLiteral("Checked: the beam is blocked while the line reads high"));
    gateList_->setToolTip(QStringLiteral(
        "Checked: the beam is blocked while the line reads high (the main window's yellow "
        "panel); unchecked: while it reads low"));
    // A ticked box changes the gate's wiring both in gates_, which refresh() hands to the viewer,
    // and in the recorder. The list row is the index into both, so the list must keep the order of
    // gates_.
    connect(gateList_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        const auto gate = static_cast<std::size_t>(gateList_->row(item));
        // row() gives -1 for an item outside the list; as an unsigned number that is huge, so this
        // test catches it too.
        if (gate >= gates_.size())
            return;
        const bool high = item->checkState() == Qt::Checked;
        // itemChanged also comes for changes other than the check mark; without this test each of
        // them would rebuild the table.
        if (gates_[gate].blockedHigh == high)
            return;
        gates_[gate].blockedHigh = high;
        recorder_.setBlockedHigh(gate, high);
        refresh();
    });

    modeBox_ = new QComboBox(this);
    modeBox_->setObjectName(QStringLiteral("modeBox"));
    modeBox_->setAccessibleName(QStringLiteral("Mode"));
    // The items follow the order of timingModes: mode() and showRecording() use the box's index as
    // an index into that array.
    for (TimingMode mode : runvela::timingModes)
        modeBox_->addItem(QString::fromLatin1(runvela::TimingModeName(mode)));
    flagEdit_ = new QLineEdit(this);
    flagEdit_->setObjectName(QStringLiteral("flagLengthEdit"));
    flagEdit_->setToolTip(QStringLiteral("Length of the flag that blocks the beam, m"));
    gateABox_ = new QComboBox(this);
    gateABox_->setObjectName(QStringLiteral("gateABox"));
    gateABox_->setAccessibleName(QStringLiteral("Gate A"));
    gateBBox_ = new QComboBox(this);
    gateBBox_->setObjectName(QStringLiteral("gateBBox"));
    gateBBox_->setAccessibleName(QStringLiteral("Gate B"));
    distanceEdit_ = new QLineEdit(this);
    distanceEdit_->setObjectName(QStringLiteral("distanceEdit"));
    distanceEdit_->setToolTip(QStringLiteral(
        "Pulse: from gate A to gate B, m. Picket fence: between two points, m (every change "
        "is a point)"));
    passGapEdit_ = new QLineEdit(this);
    passGapEdit_->setObjectName(QStringLiteral("passGapEdit"));
    passGapEdit_->setToolTip(QStringLiteral(
        "A new pass begins where the mode's gates did not change for longer, s; empty: one pass"));
    passBox_ = new QComboBox(this);
    passBox_->setObjectName(QStringLiteral("passBox"));
    passBox_->setAccessibleName(QStringLiteral("Pass"));
    // Index 0 stands for no chosen pass, so "Pass 1" is at index 1 and is stored as pass 0.
    // readSettings(), listPasses() and showRecording() rely on this shift by one.
    passBox_->addItem(QStringLiteral("Every pass"));
    auto* settings = new QFormLayout;
    settings->addRow(LabelFor(modeBox_, QStringLiteral("Mode:"), this), modeBox_);
    settings->addRow(LabelFor(flagEdit_, QStringLiteral("Flag length (m):"), this), flagEdit_);
    settings->addRow(LabelFor(gateABox_, QStringLiteral("Gate A:"), this), gateABox_);
    settings->addRow(LabelFor(gateBBox_, QStringLiteral("Gate B:"), this), gateBBox_);
    settings->addRow(LabelFor(distanceEdit_, QStringLiteral("Distance (m):"), this), distanceEdit_);
    settings->addRow(LabelFor(passGapEdit_, QStringLiteral("Pass gap (s):"), this), passGapEdit_);
    settings->addRow(LabelFor(passBox_, QStringLiteral("Pass:"), this), passBox_);
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("settingsError"));
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setStyleSheet(QStringLiteral("color: #b00000"));
    // Connected after the boxes got their first items, since adding the first item changes the
    // current index and would run readSettings() while widgets it needs do not exist yet.
    connect(modeBox_, &QComboBox::currentIndexChanged, this, &TimingWindow::readSettings);
    connect(gateABox_, &QComboBox::currentIndexChanged, this, &TimingWindow::readSettings);
    connect(gateBBox_, &QComboBox::currentIndexChanged, this, &TimingWindow::readSettings);
    connect(flagEdit_, &QLineEdit::textChanged, this, &TimingWindow::readSettings);
    connect(distanceEdit_, &QLineEdit::textChanged, this, &TimingWindow::readSettings);
    connect(passGapEdit_, &QLineEdit::textChanged, this, &TimingWindow::readSettings);
    connect(passBox_, &QComboBox::currentIndexChanged, this, &TimingWindow::readSettings);

    auto* left = new QVBoxLayout;
    left->addWidget(
        LabelFor(gateList_, QStringLiteral("Gates (checked: blocked when high):"), this));
    left->addWidget(gateList_, 1);
    left->addLayout(settings);
    left->addWidget(error_);

    source_ = new QLabel(this);
    source_->setObjectName(QStringLiteral("tableSource"));
    source_->setTextFormat(Qt::PlainText);
    model_ = new TimingTableModel(this);
    table_ = new QTableView(this);
    table_->setVerticalHeader(new RowHeader(table_));
    table_->setObjectName(QStringLiteral("timingTable"));
    table_->setAccessibleName(QStringLiteral("Timing table"));
    // Must come before the connection below: setModel() creates the selection model whose signal
    // is connected.
    table_->setModel(model_);
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &TimingWindow::chooseRows);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setTabKeyNavigation(false);
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    table_->verticalHeader()->setDefaultSectionSize(22);
    table_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    notes_ = new QLabel(this);
    notes_->setObjectName(QStringLiteral("notes"));
    notes_->setTextFormat(Qt::PlainText);
    notes_->setWordWrap(true);
    auto* middle = new QVBoxLayout;
    middle->addWidget(source_);
    middle->addWidget(table_, 1);
    middle->addWidget(notes_);

    plot_ = new AnalysisPlot(AnalysisPlot::Titles{}, decimalSeparator_, this);
    plot_->setObjectName(QStringLiteral("timingPlot"));
    plot_->setAccessibleName(QStringLiteral("Timing plot"));
    plot_->setAccessibleDescription(
        QStringLiteral("The mode's main value against the pass or cycle, its mean and each "
                       "value's difference from it"));
    plot_->setFocusPolicy(Qt::NoFocus);
    // Periods of 1,4180 s that differ in the 4th decimal need more digits than the analysis.
    for (QCPAxis* axis : {plot_->yAxis, plot_->residualRect()->axis(QCPAxis::atLeft)})
        axis->setNumberPrecision(6);

    auto* body = new QHBoxLayout;
    body->addLayout(left, 0);
    body->addLayout(middle, 2);
    body->addWidget(plot_, 1);

    auto* copy = new QAction(QStringLiteral("Copy table"), this);
    copy->setObjectName(QStringLiteral("CopyTable"));
    copy->setShortcut(QKeySequence::Copy);
    // Works only while the table has the focus, so Ctrl+C in a settings field still copies that
    // field's text.
    copy->setShortcutContext(Qt::WidgetShortcut);
    connect(copy, &QAction::triggered, this, &TimingWindow::copyTable);
    auto* save = new QAction(QStringLiteral("Save as CSV…"), this);
    save->setObjectName(QStringLiteral("SaveAsCsv"));
    save->setShortcut(QKeySequence::Save);
    save->setShortcutContext(Qt::WindowShortcut);
    connect(save, &QAction::triggered, this, &TimingWindow::saveTable);
    // The context menu is made of the table's own actions, so the two added here are its entries.
    table_->setContextMenuPolicy(Qt::ActionsContextMenu);
    table_->addAction(copy);
    table_->addAction(save);
    runvela::OpenContextMenuFromKeyboard(table_);

    auto* buttons = new QHBoxLayout;
    // Makes a button that triggers an existing action, so button, shortcut and context menu share
    // one path.
    auto button = [this, buttons](QAction* action, const char* name) {
        auto* b = new QPushButton(action->text(), this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, action, &QAction::trigger);
        buttons->addWidget(b);
        return b;
    };
    button(copy, "copyTableButton");
    button(save, "saveCsvButton");
    analyse_ = new QPushButton(QStringLiteral("Analyse fence…"), this);
    analyse_->setObjectName(QStringLiteral("analyseFenceButton"));
    analyse_->setToolTip(QStringLiteral("The analysis window on gate A's changes, Distance apart"));
    connect(analyse_, &QPushButton::clicked, this, &TimingWindow::analyseFence);
    buttons->addWidget(analyse_);
    buttons->addStretch();
    runvela::AddCloseButtonAndKeys(this, buttons);
    // The action is looked up by name among the children, so this must follow
    // AddCloseButtonAndKeys(). showRecordingState() copes with a null result.
    closeAction_ = findChild<QAction*>(QStringLiteral("closeAction"));

    // Esc stops a recording; on a window that records nothing it closes the window.
    stopAction_ = new QAction(QStringLiteral("Stop"), this);
    // Gets no shortcut here: showRecordingState() gives it Esc while a recording runs and takes it
    // away afterwards.
    stopAction_->setObjectName(QStringLiteral("stopRecordingAction"));
    stopAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(stopAction_);
    connect(stopAction_, &QAction::triggered, this, &TimingWindow::stopRecording);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(body, 1);
    layout->addLayout(buttons);

    // Created but not started; it runs from startRecording() to stopRecording().
    pollTimer_ = new QTimer(this);
    pollTimer_->setInterval(pollMs);
    connect(pollTimer_, &QTimer::timeout, this, &TimingWindow::poll);

    const bool comma = decimalSeparator_ == ',';
    // Written with the decimal separator that readSettings() will parse it by. This already emits
    // textChanged and so runs readSettings() once, before any gate is listed.
    flagEdit_->setText(comma ? QStringLiteral("0,05") : QStringLiteral("0.05"));
    // The gate boxes are filled with their signals blocked, so the readSettings() call below is
    // what passes the chosen gates to the recorder.
    listGates(adapters_ ? adapters_() : std::vector<runvela::TimingAdapter>{});
    readSettings();
    showRecordingState();
    start_->setFocus(); // Return starts a recording as soon as the window opens
}

TimingWindow::~TimingWindow() {
    // The table's views outlive this window's members while QWidget closes them.
    model_->setTable(nullptr);
}

// A box without a current item has index -1, which is read as the first mode.
TimingMode TimingWindow::mode() const {
    const int index = std::max(0, modeBox_->currentIndex());
    return runvela::timingModes[static_cast<std::size_t>(index)];
}

// Returns whatever the label shows. Besides bad settings that can be the missing-adapter text from
// startRecording() or the store's news from tellStoreNews().
QString TimingWindow::settingsError() const {
    return error_->text();
}

void TimingWindow::showEvent(QShowEvent* event) {
    // The adapters connected since the window was last open.
    if (!recorder_.isRecording() && adapters_)
        listGates(adapters_());
    QWidget::showEvent(event);
}

// A closed window does not go on recording: the recorder stops and the keeper gets the finished
// data before the base class handles the close.
void TimingWindow::closeEvent(QCloseEvent* event) {
    stopRecording();
    QWidget::closeEvent(event);
}

// Without this call keeper_ and store_ stay null and recordings are shown but not kept. The store
// is not owned and must outlive its use here.
void TimingWindow::keepRecordingsIn(runvela::RunStore* store) {
    keeper_ = std::make_unique<runvela::RecordingKeeper>(store, RUNVELA_VERSION);
    store_ = store;
}

// Passes on what the store has to say about keeping recordings. At a start it reports that nothing
// is being kept, if so; later calls, one per poll and one at the stop, ask for news. A window
// showing a kept recording stays silent.
void TimingWindow::tellStoreNews(bool starting) {
    if (store_ == nullptr || kept_)
        return;
    std::string news;
    if (starting) {
        const runvela::Keeping now = store_->keeping();
        // Remembered so that later calls can tell takeNews() which generation this window has
        // already reported.
        storeNewsSeen_ = now.generation;
        if (!now.keeping)
            news = now.message;
    } else {
        news = store_->takeNews(storeNewsSeen_);
    }
    if (news.empty())
        return;
    // The text is not empty here, so the split gives at least one line and constLast() is valid.
    // Without a presenter just that last line fits the label: "a\nb" shows "b".
    const QStringList lines = QString::fromStdString(news).split(QLatin1Char('\n'));
    if (presentWarning_)
        presentWarning_(lines);
    else
        error_->setText(lines.constLast());
}

// Opens a separate window on a finished recording. It deletes itself when closed, so a caller that
// stores the returned pointer must allow for that, for example with a QPointer. The empty adapter
// source means it has nothing to record from.
TimingWindow* TimingWindow::openKept(const runvela::TimingRecording& recording,
                                     char decimalSeparator, const runvela::ExportSeams& seams,
                                     QWidget* parent) {
    auto* window = new TimingWindow(runvela::zelpixDriver(), {}, decimalSeparator, parent);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setExportSeams(seams);
    window->showRecording(recording);
    window->show();
    return window;
}

// Turns this window into a viewer of one recording. The running recording is stopped before kept_
// is set, because tellStoreNews() says nothing once it is.
void TimingWindow::showRecording(const runvela::TimingRecording& recording) {
    stopRecording();
    kept_ = true;
    adapters_ = nullptr; // nothing more to record here
    // Emptied first, because listGates() lets a gate already listed keep its wiring, which would
    // override the wiring stored in the recording.
    gates_.clear();
    gateList_->clear();
    listGates(recording.gates);
    recorder_.show(recording);
    const auto length = [this](const std::optional<double>& value) {
        return QString::fromStdString(runvela::LengthText(value, decimalSeparator_));
    };
    {
        // Mode, gates and pass gap are set silently; the readSettings() after this block then
        // applies them together with the two lengths.
        const QSignalBlocker blockMode(modeBox_), blockA(gateABox_), blockB(gateBBox_),
            blockGap(passGapEdit_);
        flagEdit_->setText(length(recording.settings.flagLength));
        distanceEdit_->setText(length(recording.settings.distance));
        passGapEdit_->setText(length(recording.settings.passGap));
        gateABox_->setCurrentIndex(static_cast<int>(recording.settings.gateA));
        gateBBox_->setCurrentIndex(static_cast<int>(recording.settings.gateB));
        for (std::size_t i = 0; i < std::size(runvela::timingModes); ++i)
            if (runvela::timingModes[i] == recording.mode)
                modeBox_->setCurrentIndex(static_cast<int>(i));
    }
    readSettings(); // lists the passes the gap makes
    // The pass can be chosen only now that readSettings() has filled the box. Stored pass 2 is
    // index 3 and needs four items, "Every pass" and three passes; if there are fewer, every pass
    // stays shown. Changing the index runs readSettings() again, which applies the pass.
    if (const auto pass = recording.settings.pass;
        pass && *pass + 1 < std::size_t(passBox_->count()))
        passBox_->setCurrentIndex(static_cast<int>(*pass + 1));
    showRecordingState();
}

void TimingWindow::listGates(const std::vector<runvela::TimingAdapter>& adapters) {
    listGates(runvela::GatesOf(adapters));
}

// Takes the gates by value because it writes the known wiring into them before they replace
// gates_.
void TimingWindow::listGates(std::vector<runvela::Gate> gates) {
    // A gate listed before keeps its wiring.
    for (runvela::Gate& gate : gates)
        for (const runvela::Gate& before : gates_)
            if (before.adapter == gate.adapter && before.dsr == gate.dsr)
                gate.blockedHigh = before.blockedHigh;
    const bool same =
        gates.size() == gates_.size() && gateList_->count() == static_cast<int>(gates.size());
    gates_ = std::move(gates);
    if (same)
        return;
    // Clearing and filling would otherwise run readSettings() and the check mark handler on
    // half-filled lists.
    const QSignalBlocker blockList(gateList_), blockA(gateABox_), blockB(gateBBox_);
    // Read before clear(), which sets both to -1, so that the user's choice survives a new list.
    const int a = gateABox_->currentIndex(), b = gateBBox_->currentIndex();
    gateList_->clear();
    gateABox_->clear();
    gateBBox_->clear();
    for (const runvela::Gate& gate : gates_) {
        auto* item = new QListWidgetItem(GateItemText(gate), gateList_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(gate.blockedHigh ? Qt::Checked : Qt::Unchecked);
        const QString name = QString::fromStdString(runvela::GateName(gate));
        gateABox_->addItem(name);
        gateBBox_->addItem(name);
    }
    // Gate B starts at the second gate: DEV0 DSR, or DEV1 CTS.
    gateABox_->setCurrentIndex(std::clamp(a, 0, gateABox_->count() - 1));
    // b is -1 when the box was empty before: four gates then give index 1, a single gate gives 0.
    // An earlier choice is kept, limited to the last gate.
    gateBBox_->setCurrentIndex(b >= 0 ? std::clamp(b, 0, gateBBox_->count() - 1)
                                      : std::min(1, gateBBox_->count() - 1));
}

// Runs at every change of a setting. It enables the fields the mode uses, reads all three numbers,
// and hands the settings to the recorder only if none that matters is wrong.
void TimingWindow::readSettings() {
    const TimingMode m = mode();
    const runvela::ModeInputs inputs = runvela::InputsOf(m);
    flagEdit_->setEnabled(inputs.flagLength);
    distanceEdit_->setEnabled(inputs.distance);
    gateABox_->setEnabled(inputs.gateA);
    gateBBox_->setEnabled(inputs.gateB);
    analyse_->setVisible(m == TimingMode::PicketFence);

    const runvela::LengthInput flag =
        runvela::ReadLength(flagEdit_->text().toStdString(), "Flag length", decimalSeparator_);
    const runvela::LengthInput distance =
        runvela::ReadLength(distanceEdit_->text().toStdString(), "Distance", decimalSeparator_);
    const runvela::LengthInput gap =
        runvela::ReadLength(passGapEdit_->text().toStdString(), "Pass gap", decimalSeparator_, "s");
    // A number counts as wrong only if the mode uses it, so leftover text in a disabled field does
    // not block the others. The pass gap applies to every mode and is always checked.
    QStringList errors;
    if (inputs.flagLength && !flag.error.empty())
        errors << QString::fromStdString(flag.error);
    if (inputs.distance && !distance.error.empty())
        errors << QString::fromStdString(distance.error);
    if (!gap.error.empty())
        errors << QString::fromStdString(gap.error);
    error_->setText(errors.join(QLatin1Char('\n')));
    // A bad number changes nothing: the table stays as the last good settings made it.
    settingsGood_ = errors.isEmpty();
    if (!settingsGood_)
        return;
    runvela::TimingSettings settings;
    settings.flagLength = flag.value;
    settings.distance = distance.value;
    // With no gate listed the index is -1, which would turn into a huge number when made unsigned;
    // it becomes 0 instead.
    settings.gateA = static_cast<std::size_t>(std::max(0, gateABox_->currentIndex()));
    settings.gateB = static_cast<std::size_t>(std::max(0, gateBBox_->currentIndex()));
    settings.passGap = gap.value;
    if (passBox_->currentIndex() > 0)
        settings.pass = static_cast<std::size_t>(passBox_->currentIndex() - 1);
    recorder_.setMode(m, settings);
    refresh();
}

// Brings table, labels, pass list and plot up to date with the recorder. A poll announces just the
// changed rows, which keeps selection and scroll position; any other call, or an update that began
// anew, resets the model.
void TimingWindow::refresh(bool poll) {
    QElapsedTimer cost;
    cost.start();
    QScrollBar* rows = table_->verticalScrollBar();
    // Read before the rows change, since new rows raise the maximum and the view would no longer
    // count as being at its end.
    const bool atEnd = rows->value() == rows->maximum();
    // Outside a poll the update may rebuild the table that text_ reads from, so the model lets go
    // of it first.
    if (!poll)
        model_->setTable(nullptr);
    const runvela::TimingTable::Update update =
        viewer_.update(recorder_.data(), gates_, decimalSeparator_, recorder_.settledNs());
    const runvela::TimingView& view = viewer_.view();
    if (!poll || update.anew) {
        // emplace() destroys the old text view, so the model must not point to it any more. In a
        // poll that began anew this is the first time it is detached.
        model_->setTable(nullptr);
        text_.emplace(view.table, decimalSeparator_);
        model_->setTable(&*text_);
    } else {
        model_->tableChanged(update.kept);
    }
    // Follows the newest rows only if the user was already at the end; someone who scrolled up to
    // read earlier rows is left there.
    if (atEnd && recorder_.isRecording())
        table_->scrollToBottom();
    // Sets only a text that differs, so a poll without news leaves the labels alone.
    const auto setText = [](QLabel* label, const std::string& text) {
        const QString shown = QString::fromStdString(text);
        if (label->text() != shown)
            label->setText(shown);
    };
    setText(notes_, view.notes);
    setText(source_,
            view.source + runvela::ChosenRowsText(text_ ? text_->chosenRows() : std::nullopt));
    listPasses(view.passes);
    plot_->setTitles({QString::fromStdString(view.plotTitle), QString::fromStdString(view.rowAxis),
                      QString::fromStdString(view.valueAxis),
                      QString::fromStdString(view.residualAxis)});
    plot_->setSeries(view.plot);
    // A poll's plot is drawn once the events are handled, not within the poll.
    plot_->resetView(poll ? QCustomPlot::rpQueuedReplot : QCustomPlot::rpRefreshHint);
    // The pause grows with the cost measured above: 2 ms gives 60 and is raised to 100, 10 ms
    // gives 300, 50 ms gives 1500 and is cut to 1000. A plot queued by a poll is drawn later and
    // is not in the measurement.
    pollTimer_->setInterval(static_cast<int>(
        std::clamp(cost.elapsed() * refreshCostShare, qint64{pollMs}, longestPollMs)));
}

// Makes the statistics cover the selected rows. The selection becomes one span from its first to
// its last body row, so selecting rows 3 and 7 takes in 4 to 6 as well.
void TimingWindow::chooseRows() {
    if (!text_)
        return;
    const std::size_t body = text_->tableRows();
    std::optional<runvela::RowSpan> rows;
    for (const QModelIndex& index : table_->selectionModel()->selectedIndexes()) {
        const auto row = static_cast<std::size_t>(index.row());
        if (row >= body)
            continue; // a statistics row
        rows = rows ? runvela::RowSpan{std::min(rows->first, row), std::max(rows->last, row)}
                    : runvela::RowSpan{row, row};
    }
    if (rows && rows->first == rows->last)
        rows.reset(); // one row has no statistics of its own
    // Dragging within the same rows sends many selection changes; those that leave the span as it
    // was end here.
    if (rows == text_->chosenRows())
        return;
    text_->chooseRows(rows);
    // Passing the body's row count as kept marks all body rows as unchanged.
    model_->tableChanged(body); // the statistics rows drawn again
    source_->setText(QString::fromStdString(viewer_.view().source + runvela::ChosenRowsText(rows)));
}

// Fits the pass box to the number of passes. Going back to "Every pass" is left to the event loop,
// because it runs readSettings() and with it refresh(), which is the caller here and has not
// finished.
void TimingWindow::listPasses(std::size_t passes) {
    // The pass shown is gone (a longer gap makes fewer): show every pass, and say so.
    if (passBox_->currentIndex() > static_cast<int>(passes))
        QTimer::singleShot(0, this, [this] { passBox_->setCurrentIndex(0); });
    // Removing the current item moves the index, which would start readSettings() from within
    // refresh().
    const QSignalBlocker block(passBox_);
    // One more item than passes, for "Every pass": 3 passes keep 4 items. The loop below starts at
    // the present count, so a box of one item goes on with "Pass 1".
    while (passBox_->count() > static_cast<int>(passes) + 1)
        passBox_->removeItem(passBox_->count() - 1);
    for (int n = passBox_->count(); n <= static_cast<int>(passes); ++n)
        passBox_->addItem(QStringLiteral("Pass %1").arg(n));
}

void TimingWindow::showRecordingState() {
    const bool recording = recorder_.isRecording();
    start_->setEnabled(!recording && !kept_);
    stop_->setEnabled(recording);
    stopAction_->setEnabled(recording);
    // Esc must belong to one action at a time: Qt treats a key shared by two enabled actions of a
    // window as ambiguous and triggers neither. While recording, closing therefore keeps Ctrl+W
    // alone.
    stopAction_->setShortcut(recording ? QKeySequence(Qt::Key_Escape) : QKeySequence());
    if (closeAction_ != nullptr)
        closeAction_->setShortcuts(recording
                                       ? QList<QKeySequence>{QKeySequence(Qt::CTRL | Qt::Key_W)}
                                       : QList<QKeySequence>{QKeySequence(Qt::Key_Escape),
                                                             QKeySequence(Qt::CTRL | Qt::Key_W)});
    showStateText();
}

void TimingWindow::showStateText() {
    state_->setText(QString::fromStdString(runvela::RecordingStateText(
        recorder_.data(), recorder_.isRecording(), runvela::MonotonicNs(), decimalSeparator_)));
}

// Starts on the adapters connected now. The gates are listed before the recorder starts, so that
// gates_, the list rows and the recorder's gates share their indices.
void TimingWindow::startRecording() {
    if (recorder_.isRecording())
        return;
    const std::vector<runvela::TimingAdapter> adapters =
        adapters_ ? adapters_() : std::vector<runvela::TimingAdapter>{};
    listGates(adapters);
    if (adapters.empty()) {
        // Stays until something else writes to the label, such as the next readSettings().
        error_->setText(QStringLiteral("No adapter is connected: press \"Connetc devise\" in the "
                                       "main window, then Start here."));
        return;
    }
    // Takes the wall clock for the moment it began and the monotonic clock for its running time;
    // stopRecording() and showStateText() use that same monotonic clock.
    recorder_.start(adapters, gates_, QDateTime::currentMSecsSinceEpoch(), runvela::MonotonicNs());
    // Gives the new recording its mode and settings before the keeper is told of it. It also
    // rewrites the error label, so the store's news has to come after it.
    readSettings();
    if (keeper_) {
        keeper_->started(recorder_.data());
        tellStoreNews(true);
        Q_EMIT recordingKept();
    }
    pollTimer_->start();
    showRecordingState();
    // Needed even after readSettings(), which returns before its own refresh when a number is bad.
    refresh();
    // Start has just been disabled, so the focus goes to the button that can be used next.
    stop_->setFocus();
}

// Does nothing when no recording runs, so closeEvent() and showRecording() can call it without
// asking.
void TimingWindow::stopRecording() {
    if (!recorder_.isRecording())
        return;
    // The recorder is stopped first, so that the keeper is handed the finished recording.
    recorder_.stop(runvela::MonotonicNs());
    pollTimer_->stop();
    if (keeper_) {
        keeper_->stopped(recorder_.data());
        tellStoreNews(false);
        Q_EMIT recordingKept();
    }
    showRecordingState();
    // The timer has stopped, so this last full refresh takes in whatever stopping changed in the
    // data.
    refresh();
    start_->setFocus();
}

// One timer tick. The keeper and the table have work only when the recorder reports something new;
// the store's news and the state line are handled at each tick, so they go on while no gate
// changes.
void TimingWindow::poll() {
    if (recorder_.poll()) {
        if (keeper_)
            keeper_->polled(recorder_.data());
        refresh(true);
    }
    tellStoreNews(false);
    showStateText();
}

void TimingWindow::copyTable() {
    runvela::PutOnClipboard(copiedTable());
}

// The CSV text is made by a function that SaveTable() calls, from the same copiedTable() that the
// clipboard gets. Returns whether a file was written.
bool TimingWindow::saveTable() {
    return runvela::SaveTable(
        this, seams_,
        runvela::TimingCsvFileName(recorder_.data(), QDateTime::currentMSecsSinceEpoch()),
        [this] { return runvela::CsvText(copiedTable(), decimalSeparator_); });
}

// Opens the analysis on the fence's points. It needs the picket fence mode, a distance and a gate
// that the recording has; otherwise it does nothing, and the distance can be read below without
// another test.
void TimingWindow::analyseFence() {
    const runvela::TimingRecording& rec = recorder_.data();
    if (rec.mode != TimingMode::PicketFence || !rec.settings.distance ||
        rec.settings.gateA >= rec.gates.size())
        return;
    // Made at the first use and used again after that, so a second press replaces the run shown in
    // the same window.
    if (analysis_ == nullptr)
        analysis_ = new AnalysisWindow(decimalSeparator_, this);
    runvela::RunRecord fence;
    // Rows chosen in the table limit the trace and go into the run's name; without a choice both
    // get an empty value.
    const std::optional<runvela::RowSpan> rows = text_ ? text_->chosenRows() : std::nullopt;
    fence.trace = runvela::PicketFenceTrace(rec, rec.settings.gateA, rows);
    fence.parameters.distance = *rec.settings.distance;
    analysis_->showRun(fence);
    analysis_->setRunName(QString::fromStdString(runvela::FenceRunName(rec, rows)));
    analysis_->show();
    // An analysis window that is already open may lie behind others, where show() alone would not
    // bring it forward.
    analysis_->raise();
    analysis_->activateWindow();
}
