// SPDX-License-Identifier: GPL-3.0-or-later
#include "MAIN.h"

#include "AnalysisWindow.h"
#include "CSpinEdit.h"
#include "CellToolTips.h"
#include "EarlierRunsWindow.h"
#include "FixedCells.h"
#include "ResultsModel.h"
#include "RunPaper.h"
#include "TimingWindow.h"
#ifdef RUNVELA_SHARE
#include "ShareWindow.h"
#endif
#include "WindowKeys.h"
#if RUNVELA_WITH_SCHOOL
#include "SchoolWindow.h"
#include "sender.h"
#endif
#include "controls.h"
#include "message_text.h"
#include "program_font.h"
#include "results_export.h"
#include "run.h"
#include "secondary_windows.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFrame>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <utility>

using runvela::Control;
using runvela::PanelColour;
using runvela::controls::addLabel;
using runvela::controls::clBtnFace;
using runvela::controls::fillBackground;

namespace {

// The named colours the window uses, beside the shared button face.
const QColor clSilver{0xC0, 0xC0, 0xC0};
const QColor clGrayText{0x80, 0x80, 0x80};

// The switch has no default, so a compiler that checks enum switches can point out a colour added
// without a case. A value outside the enum ends at the last return, as button face.
QColor PanelColourValue(PanelColour colour) {
    switch (colour) {
    case PanelColour::BtnFace:
        return clBtnFace;
    case PanelColour::White:
        return {0xFF, 0xFF, 0xFF};
    case PanelColour::Lime:
        return {0x00, 0xFF, 0x00};
    case PanelColour::Yellow:
        return {0xFF, 0xFF, 0x00};
    case PanelColour::Red:
        return {0xFF, 0x00, 0x00};
    case PanelColour::Blue:
        return {0x00, 0x00, 0xFF};
    }
    return clBtnFace;
}

// Returns the widget with its own type, so creating, naming and placing it fit in one expression.
// No layout is used: left and top are pixels within the parent. Edit1 at 96, 48 in GroupBox1 at
// 32, 32 thus lies at 128, 80 in Panel1.
template <class Widget>
Widget* Place(Widget* widget, const char* name, int left, int top, int width, int height) {
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// Characters of an error message shown in its box; a longer one is shortened in the middle.
constexpr int maxErrorLength = 600;

// The keypad's decimal key types the user's decimal separator, whatever the keyboard layout gives.
class KeypadSeparator : public QObject {
public:
    // The parent owns the filter. It acts on whichever object an event was meant for, so one
    // instance can serve several fields.
    KeypadSeparator(QChar separator, QObject* parent) : QObject(parent), separator_(separator) {}

    // Swaps the key press for one that types the separator. With ',' set, a keypad "." is replaced
    // by a new "," press sent to the same field. That press passes through this filter again,
    // equals the separator and goes on to the field.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString typed = key->text();
        // A "." or "," from the main keys lacks the keypad modifier and is typed as it is. The
        // comparison with separator_ also ends the recursion, since the replacement event keeps
        // the keypad modifier.
        if (!key->modifiers().testFlag(Qt::KeypadModifier) ||
            (typed != QLatin1String(".") && typed != QLatin1String(",")) || typed == separator_)
            return false;
        QKeyEvent asSeparator(QEvent::KeyPress, key->key(), key->modifiers(), QString(separator_),
                              key->isAutoRepeat(), static_cast<quint16>(key->count()));
        // sendEvent() returns only after the field has handled the event and does not take
        // ownership, so an event on the stack will do.
        QCoreApplication::sendEvent(watched, &asSeparator);
        // True stops the original press here; passing it on as well would type two characters.
        return true;
    }

private:
    const QChar separator_;
};

constexpr int clientWidth = 737;
constexpr int clientHeight = 473;
constexpr int gridColumnWidth = 64;
constexpr int gridRowHeight = 24;
constexpr int initialGridRows = 2;

} // namespace

// buildControls() has to run before stopTimer(), which uses Timer1 and stopRunAction_. Start, the
// parameters and the table begin disabled, while Button2 and Button3 stay usable.
TMainForm::TMainForm(runvela::Driver& driver, char decimalSeparator, QWidget* parent)
    : QMainWindow(parent), driver_(driver), decimalSeparator_(decimalSeparator) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Runvela"));
    fillBackground(this, clSilver);
    buildControls();
    setFixedSize(clientWidth, clientHeight);

    runvela::InitialiseSlots(slots_);
    keepers_.add(&followers_); // runs not kept until keepRunsIn()
    keepers_.add(&shareKeeper_);
    // Puts the form in its idle state: timer stopped at its first interval, pacer stopped and
    // "Stop run" disabled.
    stopTimer();
    Button1->setEnabled(false);
    GroupBox1->setEnabled(false);
    StringGrid1->setEnabled(false);
}

// Reduces the system's setting to the two separators the form handles. A text that does not start
// with a comma gives '.', including a decimal point that is neither character.
char TMainForm::SystemDecimalSeparator() {
    const QString point = QLocale::system().decimalPoint();
    return point.startsWith(QLatin1Char(',')) ? ',' : '.';
}

// Creates the controls at fixed pixel positions. The table and stopRunAction_ must exist before
// buildGridMenu(), which adds actions to the one and places the other in its menu.
void TMainForm::buildControls() {
    Panel1 = Place(new QFrame(this), "Panel1", 0, 0, clientWidth, clientHeight);
    Panel1->setFrameShape(QFrame::NoFrame);
    fillBackground(Panel1, clGrayText);
    setCentralWidget(Panel1);

    GroupBox1 = Place(new QGroupBox(QStringLiteral("Add parameters"), Panel1), "GroupBox1", 32, 32,
                      337, 97);
    Label1 = addLabel(GroupBox1, "Label1", QStringLiteral("Points"), 24, 24);
    CSpinEdit1 = Place(new CSpinEdit(GroupBox1), "CSpinEdit1", 16, 48, 65, 22);
    Label2 = addLabel(GroupBox1, "Label2", QStringLiteral("Distance,m"), 96, 24);
    Edit1 = Place(new QLineEdit(GroupBox1), "Edit1", 96, 48, 57, 21);
    Edit1->setToolTip(QString::fromUtf8(runvela::distanceNote));
    Label2->setToolTip(Edit1->toolTip());
    Label3 = addLabel(GroupBox1, "Label3", QStringLiteral("Mass,kg"), 168, 24);
    Edit2 = Place(new QLineEdit(GroupBox1), "Edit2", 168, 48, 57, 21);
    Label4 = addLabel(GroupBox1, "Label4", QStringLiteral("Speed start,m/s"), 240, 24);
    Edit3 = Place(new QLineEdit(GroupBox1), "Edit3", 240, 48, 57, 21);
    // A screen reader names each field by its label, not by the group's title.
    Label1->setBuddy(CSpinEdit1);
    Label2->setBuddy(Edit1);
    Label3->setBuddy(Edit2);
    Label4->setBuddy(Edit3);
    // The defaults must be readable with the user's own separator, or the first Start would fail.
    const bool comma = decimalSeparator_ == ',';
    Edit1->setText(comma ? QStringLiteral("0,1") : QStringLiteral("0.1"));
    Edit2->setText(comma ? QStringLiteral("0,02") : QStringLiteral("0.02"));
    Edit3->setText(comma ? QStringLiteral("0,0") : QStringLiteral("0.0"));
    auto* keypad = new KeypadSeparator(QLatin1Char(decimalSeparator_), this);
    for (QLineEdit* edit : {Edit1, Edit2, Edit3})
        edit->installEventFilter(keypad);

    Panel2 = new QLabel(Panel1);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setLineWidth(1);
    // The size has to be set before the frame is derived from rect() below: 313 by 33 pixels gives
    // a frame of 311 by 31.
    Place(Panel2, "Panel2", 392, 40, 313, 33);
    // A one-pixel blank ring around the sunken bevel.
    Panel2->setFrameRect(Panel2->rect().adjusted(1, 1, -1, -1));
    Panel2->setAlignment(Qt::AlignCenter);
    // Plain text keeps a "<" in a status message from being read as markup.
    Panel2->setTextFormat(Qt::PlainText);
    fillBackground(Panel2, clBtnFace);

    Button1 = Place(new QPushButton(QStringLiteral("Start"), Panel1), "Button1", 392, 96, 89, 33);
    Button2 = Place(new QPushButton(QStringLiteral("Connetc devise"), Panel1), "Button2", 504, 96,
                    89, 33);
    Button3 = Place(new QPushButton(QStringLiteral("Close"), Panel1), "Button3", 616, 96, 89, 33);
    // Enter presses the focused button, as Space does.
    for (QPushButton* button : {Button1, Button2, Button3})
        button->setAutoDefault(true);

    // The form owns the model, because setModel() does not hand ownership to the view.
    results_ = new ResultsModel(runvela::gridColumns, initialGridRows, this);
    StringGrid1 = Place(new QTableView(Panel1), "StringGrid1", 32, 160, 673, 281);
    StringGrid1->setAccessibleName(QStringLiteral("Results"));
    // Row 0 and column 0 are the headers, fixed while the rest scrolls.
    auto* columnNames = new FixedCellHeader(Qt::Horizontal, StringGrid1);
    auto* pointLabels = new FixedCellHeader(Qt::Vertical, StringGrid1);
    // Setting a header makes the view drop its default one, so the fixed-cell headers are in place
    // before the model is attached.
    StringGrid1->setHorizontalHeader(columnNames);
    StringGrid1->setVerticalHeader(pointLabels);
    StringGrid1->setModel(results_);
    columnNames->setFixedHeight(gridRowHeight);
    pointLabels->setFixedWidth(gridColumnWidth);
    // Fixed section sizes keep a table of 100000 rows as cheap as one of 2.
    columnNames->setMinimumSectionSize(1);
    // The minimum of 1 set just before keeps the style's or font's own minimum from standing in
    // the way of the chosen 64 by 24 pixels.
    columnNames->setDefaultSectionSize(gridColumnWidth);
    pointLabels->setMinimumSectionSize(1);
    pointLabels->setDefaultSectionSize(gridRowHeight);
    // The corner cell lies outside both headers, so its text is copied from the model to the
    // button that draws it. It is copied again when the corner alone changes and when the whole
    // model is reset. Using the button as the connection's context ends both connections with it.
    if (QAbstractButton* corner = MakeCornerAFixedCell(StringGrid1)) {
        const auto showCorner = [this, corner] { corner->setText(results_->cornerText()); };
        connect(results_, &ResultsModel::cornerChanged, corner, showCorner);
        connect(results_, &ResultsModel::modelReset, corner, showCorner);
    }
    StringGrid1->setShowGrid(true);
    StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
    StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
    StringGrid1->setWordWrap(false);
    // Narrow enough for every column name and the usual numbers in 64 pixels; a wider text shows
    // its start and end around "…" (keeping an exponent in view) and is whole in a tooltip.
    StringGrid1->setFont(runvela::GridFont());
    StringGrid1->setTextElideMode(Qt::ElideMiddle);
    ShowCutTextsInToolTips(StringGrid1);
    StringGrid1->setTabKeyNavigation(false); // Tab moves on to the next control

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    // This interval serves just for the first wake of a run. runDueTicks() then sets the wait to
    // the next due tick, and stopTimer() puts 1 back.
    Timer1->setInterval(1);
    Timer1->setTimerType(Qt::PreciseTimer);

    stopRunAction_ = new QAction(QStringLiteral("Stop run"), this);
    stopRunAction_->setObjectName(QStringLiteral("stopRunAction"));
    stopRunAction_->setShortcut(QKeySequence(Qt::Key_Escape));
    stopRunAction_->setShortcutContext(Qt::WindowShortcut);
    // The action belongs to the window as well as the table's menu, so Escape does not depend on
    // the table being enabled. startTimer() and stopTimer() switch the action on and off.
    addAction(stopRunAction_);
    connect(stopRunAction_, &QAction::triggered, this, &TMainForm::stopRun);

    connect(Button1, &QPushButton::clicked, this, &TMainForm::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TMainForm::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TMainForm::Button3Click);
    // The timeout goes to runDueTicks(), not straight to Timer1Timer(), because one wake may have
    // several ticks to run or none.
    connect(Timer1, &QTimer::timeout, this, &TMainForm::runDueTicks);

    // Each call puts its second widget directly after its first, so the calls have to follow the
    // chain in order. Within the group the order is distance, mass, points, speed, which differs
    // from left to right.
    QWidget::setTabOrder(Button1, Button2);
    QWidget::setTabOrder(Button2, Button3);
    QWidget::setTabOrder(Button3, StringGrid1);
    QWidget::setTabOrder(StringGrid1, Edit1);
    QWidget::setTabOrder(Edit1, Edit2);
    QWidget::setTabOrder(Edit2, CSpinEdit1);
    QWidget::setTabOrder(CSpinEdit1, Edit3);

    buildGridMenu();
}

// The order of the addAction() calls on the table is the order of its menu. An action that must
// also answer its shortcut while the table is disabled is added to the window too.
void TMainForm::buildGridMenu() {
    // Files are named after the run's start, or the moment of saving before the first run.
    gridExport_ = new TableExport(StringGrid1, decimalSeparator_, exportSeams_, [this] {
        // A record with 0 points stands for no run yet, the same test keepAnalysedRun() uses.
        return record_.parameters.points > 0 ? record_.started : runvela::LocalTimeNow();
    });
    auto* earlierRuns = new QAction(QStringLiteral("Earlier runs…"), StringGrid1);
    earlierRuns->setObjectName(QStringLiteral("EarlierRunsAction"));
    connect(earlierRuns, &QAction::triggered, this, &TMainForm::showEarlierRuns);
    auto* analyse = new QAction(QStringLiteral("Analyse run…"), StringGrid1);
    analyse->setObjectName(QStringLiteral("AnalyseRunAction"));
    connect(analyse, &QAction::triggered, this, &TMainForm::showAnalysis);
    auto* timing = new QAction(QStringLiteral("Timing…"), StringGrid1);
    timing->setObjectName(QStringLiteral("TimingAction"));
    timing->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_T));
    timing->setShortcutContext(Qt::WindowShortcut);
    addAction(timing); // Ctrl+T also while the table is unusable
    connect(timing, &QAction::triggered, this, [this] {
        // The window is a child of the form and is looked up by type, so a second request brings
        // the existing one forward instead of making another.
        auto* window = findChild<TimingWindow*>();
        if (window == nullptr) {
            // The adapters are passed as a function, so each call reads slots_ as it is then, not
            // as it was when the window was made.
            window = new TimingWindow(
                driver_, [this] { return runvela::ConnectedAdapters(slots_); }, decimalSeparator_,
                this);
            // store_ is read once, when the window is made, so keepRunsIn() has to be called
            // before Timing is first opened.
            window->keepRecordingsIn(store_);
            // The lambda reads presentWarning_ at each warning, so a presenter set after the
            // window was made is used too.
            window->setWarningPresenter(
                [this](const QStringList& lines) { presentWarning_(lines); });
            connect(window, &TimingWindow::recordingKept, this, &TMainForm::refreshEarlierRuns);
        }
        window->show();
        window->raise();
        window->activateWindow();
    });
    auto* print = new QAction(QStringLiteral("Print…"), StringGrid1);
    print->setObjectName(QStringLiteral("PrintRunAction"));
    print->setShortcut(QKeySequence::Print);
    print->setShortcutContext(Qt::WindowShortcut);
    connect(print, &QAction::triggered, this,
            [this] { PrintRunDialog(this, TablePaper(record_), decimalSeparator_); });
    auto* savePdf = new QAction(QStringLiteral("Save as PDF…"), StringGrid1);
    savePdf->setObjectName(QStringLiteral("SaveRunPdfAction"));
    connect(savePdf, &QAction::triggered, this,
            [this] { SaveRunPdfDialog(this, TablePaper(record_), decimalSeparator_); });
    // Which changes of the gate are points, for this run and the next.
    auto* pointChoice = new QActionGroup(StringGrid1);
    everyEdgeAction_ = new QAction(QStringLiteral("Points: every edge"), pointChoice);
    everyEdgeAction_->setObjectName(QStringLiteral("EveryEdgeAction"));
    leadingEdgesAction_ = new QAction(QStringLiteral("Points: leading edges only"), pointChoice);
    leadingEdgesAction_->setObjectName(QStringLiteral("LeadingEdgesAction"));
    leadingEdgesAction_->setToolTip(QString::fromUtf8(runvela::distanceNote));
    for (QAction* action : pointChoice->actions())
        action->setCheckable(true);
    everyEdgeAction_->setChecked(true);
    // triggered() comes from a user's choice and not from setChecked(). choosePoints() can
    // therefore set the check mark without being called again.
    connect(everyEdgeAction_, &QAction::triggered, this,
            [this] { choosePoints(runvela::PointSelection::EveryEdge); });
    connect(leadingEdgesAction_, &QAction::triggered, this,
            [this] { choosePoints(runvela::PointSelection::LeadingEdges); });

    // With this policy Qt builds the context menu from the actions added to the table.
    StringGrid1->setContextMenuPolicy(Qt::ActionsContextMenu);
    StringGrid1->addAction(gridExport_->copyTableAction());
    StringGrid1->addAction(gridExport_->saveAction());
    StringGrid1->addAction(print);
    StringGrid1->addAction(savePdf);
    StringGrid1->addAction(everyEdgeAction_);
    StringGrid1->addAction(leadingEdgesAction_);
    StringGrid1->addAction(earlierRuns);
    StringGrid1->addAction(analyse);
    StringGrid1->addAction(timing);
#ifdef RUNVELA_SHARE
    auto* share = new QAction(QStringLiteral("Share with the class…"), StringGrid1);
    share->setObjectName(QStringLiteral("ShareAction"));
    share->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
    share->setShortcutContext(Qt::WindowShortcut);
    addAction(share);
    connect(share, &QAction::triggered, this, [this] {
        auto* window = findChild<ShareWindow*>();
        if (window == nullptr) {
            window = new ShareWindow(record_, this);
            window->followTiming([this]() -> std::optional<runvela::SharedTiming> {
                // Looked up at each call, because the Timing window may be opened after this one.
                // Without a window, or with one that is not recording, there is no timing table to
                // share.
                auto* recorder = findChild<TimingWindow*>();
                if (recorder == nullptr || !recorder->isRecording())
                    return std::nullopt;
                return recorder->sharedTable();
            });
            // Set inside the branch that creates the window, so it is registered once. The end of
            // a run asks for an update at once, other changes go through runChanged().
            shareKeeper_.follow(
                [window](bool ended) { ended ? window->updateNow() : window->runChanged(); });
        }
        window->show();
        window->raise();
        window->activateWindow();
    });
    StringGrid1->addAction(share);
#endif
    // "Stop run" stays last: useSchool() inserts its entry in front of this action.
    StringGrid1->addAction(stopRunAction_);
    runvela::OpenContextMenuFromKeyboard(StringGrid1);
}

// Replaces the list of keepers set up by the constructor. The recorder is added ahead of the
// followers, which look for the store's failures and refresh the list of runs. A null store means
// runs are not kept, for the reason in whyNot.
void TMainForm::keepRunsIn(runvela::RunStore* store, const std::string& whyNot) {
    store_ = store;
    storeWhyNot_ = whyNot;
    recorder_ = std::make_unique<runvela::RunRecorder>(store, RUNVELA_VERSION);
    // The old list may hold a plain pointer to the recorder just replaced, so it is emptied before
    // anything can use it.
    keepers_ = {};
    keepers_.add(recorder_.get());
    keepers_.add(&followers_);
    keepers_.add(&shareKeeper_);
}

// The sender and connection are stored on each call, the menu entry is made once. If a later call
// passes an empty connection the entry stays, and showSchool() returns without opening anything.
void TMainForm::useSchool(runvela::school::Sender* sender, const std::string& connection) {
    schoolSender_ = sender;
    schoolConnection_ = connection;
    if (connection.empty() || schoolAction_ != nullptr)
        return;
    // The menu offers it only with a school's server.
    schoolAction_ = new QAction(QStringLiteral("School…"), StringGrid1);
    schoolAction_->setObjectName(QStringLiteral("SchoolAction"));
    schoolAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_L));
    schoolAction_->setShortcutContext(Qt::WindowShortcut);
    addAction(schoolAction_); // Ctrl+L also while the table is unusable
    connect(schoolAction_, &QAction::triggered, this, &TMainForm::showSchool);
    StringGrid1->insertAction(stopRunAction_, schoolAction_);
}

// In a build without RUNVELA_WITH_SCHOOL the body is empty and the call does nothing.
void TMainForm::showSchool() {
#if RUNVELA_WITH_SCHOOL
    if (schoolConnection_.empty())
        return;
    if (schoolWindow_ == nullptr)
        schoolWindow_ = new SchoolWindow(schoolSender_, schoolConnection_, decimalSeparator_,
                                         exportSeams_, this);
    schoolWindow_->show();
    schoolWindow_->raise();
    schoolWindow_->activateWindow();
#endif
}

void TMainForm::showEarlierRuns() {
    // Made on first use and then reused. The window keeps the reason as a constant, so it shows
    // the one known when it was made.
    if (earlierRunsWindow_ == nullptr)
        earlierRunsWindow_ = new EarlierRunsWindow(store_, QString::fromStdString(storeWhyNot_),
                                                   decimalSeparator_, exportSeams_, this);
    earlierRunsWindow_->show();
    earlierRunsWindow_->raise();
    earlierRunsWindow_->activateWindow();
}

// An active Timer1 means a run is under way. The window then follows the growing record; otherwise
// it shows the finished one. The point selection is set first, so the record is handed over with
// its own choice in place.
void TMainForm::showAnalysis() {
    if (analysis_ == nullptr)
        analysis_ = new AnalysisWindow(decimalSeparator_, this);
    analysis_->setPointSelection(record_.points);
    if (Timer1->isActive())
        analysis_->followRun(record_);
    else
        analysis_->showRun(record_);
    analysis_->setRunName(QString::fromStdString(runvela::RunName(record_, true)));
    analysis_->show();
    analysis_->raise();
    analysis_->activateWindow();
}

// Called from the menu, but sets the check mark itself, so another caller leaves the menu in step
// too. ChoosePoints() works on record_ through the context, so the recorder and the analysis are
// told after it.
void TMainForm::choosePoints(runvela::PointSelection selection) {
    (selection == runvela::PointSelection::LeadingEdges ? leadingEdgesAction_ : everyEdgeAction_)
        ->setChecked(true);
    {
        // The braces end the batch as soon as ChoosePoints() returns, before the recorder and the
        // analysis are told.
        const ResultsModel::Batch batch(*results_);
        runvela::RunContext context = runContext();
        runvela::ChoosePoints(context, selection);
    }
    // There is no recorder until keepRunsIn() has been called.
    if (recorder_)
        recorder_->choosePoints(record_);
    // The analysis of this table follows its points.
    if (analysis_ != nullptr)
        analysis_->setPointSelection(selection);
}

// Has to run while record_ still holds the old run, because keepAnalysedRun() gives the window its
// last points and its name from there.
void TMainForm::Followers::replacing(runvela::RunContext& /*context*/) {
    form_.keepAnalysedRun();
}

void TMainForm::Followers::began(runvela::RunContext& /*context*/) {
    form_.reportStoreFailure();
    form_.refreshEarlierRuns();
    // A window that showed no run yet follows the new one.
    if (AnalysisWindow* analysis = form_.analysis_; analysis != nullptr && analysis->isVisible()) {
        // A window that held a run was let go in replacing(), which leaves analysis_ null. One
        // still found here was opened while the record had 0 points.
        analysis->followRun(form_.record_);
        analysis->setRunName(QString::fromStdString(runvela::RunName(form_.record_, true)));
    }
}

// Just the failure check is done at each tick; the list of runs is read again when a run begins or
// ends.
void TMainForm::Followers::ticked(runvela::RunContext& /*context*/) {
    form_.reportStoreFailure();
}

void TMainForm::Followers::ended(runvela::RunContext& /*context*/) {
    form_.reportStoreFailure();
    form_.refreshEarlierRuns();
}

// Called when a run begins or ends and when the Timing window has kept a recording. The school's
// sender is woken whether or not the list is open.
void TMainForm::refreshEarlierRuns() {
    if (earlierRunsWindow_ != nullptr && earlierRunsWindow_->isVisible())
        earlierRunsWindow_->refresh();
#if RUNVELA_WITH_SCHOOL
    // A run was kept: on to the school's server at once.
    if (schoolSender_ != nullptr)
        schoolSender_->wake();
#endif
}

// An empty text means nothing has failed. Called from the keepers' steps, so a failed write is
// reported during the run, not just at its end.
void TMainForm::reportStoreFailure() {
    if (store_ == nullptr)
        return;
    const std::string failure = store_->takeFailure();
    if (failure.empty())
        return;
    // An "Earlier runs" window made after this gives the failure as its reason. The text is
    // captured by value below because the lambda runs after this method has returned.
    storeWhyNot_ = failure;
    // Not from inside the tick: the box opens once the tick has returned.
    QTimer::singleShot(0, this, [this, failure] { showWarning({failure}); });
}

// The Close button, through close(), and the window's own close button both arrive here, so the
// recorder is ended in one place.
void TMainForm::closeEvent(QCloseEvent* event) {
    // A run cut short by closing the program is kept as far as it went.
    if (recorder_)
        recorder_->end(runvela::ending::closed);
    QMainWindow::closeEvent(event);
}

// Detaches the analysis window from the form before a new run takes over record_. With no window
// or a record of 0 points nothing is detached, and began() can give an open window the new run.
void TMainForm::keepAnalysedRun() {
    if (analysis_ == nullptr || record_.parameters.points == 0)
        return;
    // The window stays with the run it shows; "Analyse run…" opens one for the next.
    AnalysisWindow* window = std::exchange(analysis_, nullptr);
    // A hidden window shows nobody the old run, so it is deleted at once instead of being kept
    // beside the next one.
    if (!window->isVisible()) {
        delete window;
        return;
    }
    // A window still following the run gets its last points before it is told that the run has
    // ended.
    if (window->isLive()) {
        window->follow(record_);
        window->runEnded();
    }
    window->setRunName(QString::fromStdString(runvela::RunName(record_, false)));
    // The form no longer holds a pointer to the window, so the window has to free itself when
    // closed.
    window->setAttribute(Qt::WA_DeleteOnClose);
}

// Built anew for each command, as it ties together the form's own members. The braces fill it by
// position, so their order must match the fields of RunContext. record_ and keepers_ go in by
// address, so commands change the form's own record.
runvela::RunContext TMainForm::runContext() {
    return {run_, slots_, driver_, *this, decimalSeparator_, &record_, &keepers_};
}

void TMainForm::Button1Click() {
    // Held until the handler returns, so the batch spans all of StartCommand().
    const ResultsModel::Batch batch(*results_);
    runvela::RunContext context = runContext();
    const auto startAt = pacer_.notBefore(runvela::TickPacer::Clock::now());
    runvela::StartCommand(
        context,
        std::chrono::duration_cast<std::chrono::nanoseconds>(startAt.time_since_epoch()).count());
}

void TMainForm::Button2Click() {
    runvela::ConnectCommand(slots_, driver_, *this);
}

void TMainForm::Button3Click() {
    // Stopping first gives a live analysis its last points and keeps further ticks from running,
    // before closeEvent() ends the recorder.
    stopTimer();
    close();
}

// Reached through "Stop run", which is enabled from startTimer() to stopTimer().
void TMainForm::stopRun() {
    runvela::RunContext context = runContext();
    runvela::StopCommand(context);
}

// The due time comes from the first source that has one: tickDueNs_ set by runDueTicks(), the
// pacer's next tick, or the present moment.
void TMainForm::Timer1Timer() {
    // Called on its own (not by the pacer), it runs the next tick in the pacer's sequence, so the
    // ticks stay on their grid whenever they run.
    std::int64_t dueNs = runvela::MonotonicNs();
    if (tickDueNs_)
        dueNs = *tickDueNs_;
    else if (const auto next = pacer_.takeNext(runvela::TickPacer::Clock::time_point::max()))
        dueNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(next->time_since_epoch()).count();
    runvela::RunContext context = runContext();
    runvela::MeasurementTick(context, dueNs);
}

// Runs the ticks that have fallen due, then sets the timer for the next one. With ticks due at 10,
// 20 and 30 ms and a wake at 25 ms, it runs those of 10 and 20 and sleeps until 30.
void TMainForm::runDueTicks() {
    using Clock = runvela::TickPacer::Clock;
    // Read once, so ticks that fall due while the loop works wait for the next wake and the loop
    // cannot go on without end.
    const Clock::time_point now = Clock::now();
    // Each tick reads the line as it was when it fell due, however late it runs.
    while (Timer1->isActive()) {
        // The timer is checked before each tick because a tick may end the run through
        // stopTimer(), and the remaining due ticks must then not run.
        const std::optional<Clock::time_point> due = pacer_.takeNext(now);
        if (!due)
            break;
        tickDueNs_ =
            std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count();
        Timer1Timer();
        // Cleared after each tick, or a later direct call of Timer1Timer() would reuse an old due
        // time.
        tickDueNs_.reset();
    }
    // Done once a wake, not once a tick, so catching up on several ticks updates the analysis one
    // time. If a tick ended the run, stopTimer() has already passed on the last points.
    if (analysis_ != nullptr && analysis_->isLive())
        analysis_->follow(record_);
    // Sleep until the next tick falls due instead of waking every millisecond for nothing.
    if (Timer1->isActive()) {
        // Rounded up, since waking early would find no tick due: a wait of 3.6 ms becomes 4.
        const auto wait =
            std::chrono::ceil<std::chrono::milliseconds>(pacer_.nextDue() - Clock::now());
        // A tick that fell due during the loop gives a negative wait, which becomes 0 and runs it
        // on the next pass of the event loop. start() with a time also changes the timer's
        // interval, which stopTimer() undoes.
        Timer1->start(std::max(0, static_cast<int>(wait.count())));
    }
}

// Null comes back only for a value outside the enum. A new Control needs a case here, as
// setEnabled() and setToolTip() use the result directly.
QWidget* TMainForm::widget(Control control) const {
    switch (control) {
    case Control::Button1:
        return Button1;
    case Control::Button2:
        return Button2;
    case Control::Button3:
        return Button3;
    case Control::GroupBox1:
        return GroupBox1;
    case Control::StringGrid1:
        return StringGrid1;
    case Control::CSpinEdit1:
        return CSpinEdit1;
    case Control::Edit1:
        return Edit1;
    case Control::Edit2:
        return Edit2;
    case Control::Edit3:
        return Edit3;
    case Control::Panel2:
        return Panel2;
    }
    return nullptr;
}

// QWidget has no text of its own, so each kind of control is read in its own way. The casts rely
// on widget() returning a button or a line edit for these cases. The table has no single text and
// gives an empty string.
std::string TMainForm::text(Control control) const {
    QString value;
    switch (control) {
    case Control::Button1:
    case Control::Button2:
    case Control::Button3:
        value = static_cast<QPushButton*>(widget(control))->text();
        break;
    case Control::GroupBox1:
        value = GroupBox1->title();
        break;
    case Control::CSpinEdit1:
        value = CSpinEdit1->text();
        break;
    case Control::Edit1:
    case Control::Edit2:
    case Control::Edit3:
        value = static_cast<QLineEdit*>(widget(control))->text();
        break;
    case Control::Panel2:
        value = Panel2->text();
        break;
    case Control::StringGrid1:
        break;
    }
    return value.toStdString();
}

// The counterpart of text(), with the same grouping and casts. Strings are UTF-8 on the command
// side in both directions. The table is left out because its cells are written through the grid
// methods below.
void TMainForm::setText(Control control, const std::string& text) {
    const QString value = QString::fromStdString(text);
    switch (control) {
    case Control::Button1:
    case Control::Button2:
    case Control::Button3:
        static_cast<QPushButton*>(widget(control))->setText(value);
        break;
    case Control::GroupBox1:
        GroupBox1->setTitle(value);
        break;
    case Control::CSpinEdit1:
        CSpinEdit1->setText(value);
        break;
    case Control::Edit1:
    case Control::Edit2:
    case Control::Edit3:
        static_cast<QLineEdit*>(widget(control))->setText(value);
        break;
    case Control::Panel2:
        // The panel's accessible name is its text; the label tells a screen reader each change.
        Panel2->setText(value);
        break;
    case Control::StringGrid1:
        break;
    }
}

void TMainForm::setStatusColour(PanelColour colour) {
    const QColor value = PanelColourValue(colour);
    // Every tick sets the colour; most ticks keep it.
    if (Panel2->palette().color(QPalette::Window) != value)
        fillBackground(Panel2, value);
}

void TMainForm::setEnabled(Control control, bool enabled) {
    widget(control)->setEnabled(enabled);
}

void TMainForm::setToolTip(Control control, const std::string& text) {
    widget(control)->setToolTip(QString::fromStdString(text));
}

void TMainForm::clearGridColumn(int column) {
    results_->clearColumn(column);
}

// The table's contents live in results_, so this and the other grid methods change the model and
// not the view.
void TMainForm::setGridSize(int columns, int rows) {
    results_->setSize(columns, rows);
}

void TMainForm::appendToGridColumn(int column, const std::string& text) {
    results_->appendToColumn(column, text);
}

void TMainForm::appendToGridRow(int row, const std::string& text) {
    results_->appendToRow(row, text);
}

void TMainForm::startTimer() {
    // A Start during a run keeps the timer and the pacer's origin.
    if (Timer1->isActive())
        return;
    // The pacer gets its origin before the timer runs, because the first timeout already asks it
    // for due ticks.
    pacer_.start(runvela::TickPacer::Clock::now());
    Timer1->start();
    stopRunAction_->setEnabled(true);
}

// Also called with no run under way, by the constructor and the Close button, so each step has to
// work on a timer that is already stopped.
void TMainForm::stopTimer() {
    Timer1->stop();
    // runDueTicks() leaves its last wait as the interval; without this reset the next run's first
    // wake would come after that wait. The timer is stopped first, because changing the interval
    // of an active timer restarts it.
    Timer1->setInterval(1);
    pacer_.stop();
    stopRunAction_->setEnabled(false);
    // The run has ended (or the program closes): the analysis shows its last points and stops.
    if (analysis_ != nullptr && analysis_->isLive()) {
        // The last points go in before runEnded(), while the window still follows the run.
        analysis_->follow(record_);
        analysis_->runEnded();
    }
}

// Shown from the event loop, so the command that reports the error finishes before a box such as
// showErrorBox() blocks. The text is converted and captured by value, as the caller's string may
// be gone by then.
void TMainForm::reportError(const std::string& message) {
    QTimer::singleShot(0, this,
                       [this, text = QString::fromStdString(message)] { presentError_({text}); });
}

// Calls the presenter at once, unlike reportError(). Code inside a tick has to postpone the call
// itself, as reportStoreFailure() does.
void TMainForm::showWarning(const std::vector<std::string>& lines) {
    QStringList text;
    for (const std::string& line : lines)
        text << QString::fromStdString(line);
    presentWarning_(text);
}

void TMainForm::showErrorBox(const QStringList& lines) {
    const QString shown = runvela::MessageBoxText(lines, maxErrorLength);
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(), shown,
                    QMessageBox::Ok, this);
    box.setTextFormat(Qt::PlainText); // a typed "<b>5</b>" is five characters, not a bold 5
    // A line shortened in the box is whole under the details.
    QStringList whole;
    for (const QString& line : lines)
        whole << runvela::VisibleControls(line);
    // Details are added when at least one line is over the limit: a line of 601 characters brings
    // them, one of 600 does not. They then hold all the lines, not just the long one.
    if (std::any_of(whole.cbegin(), whole.cend(),
                    [](const QString& line) { return line.size() > maxErrorLength; }))
        box.setDetailedText(whole.join(QLatin1Char('\n')));
    box.exec();
}

void TMainForm::showWarningBox(const QStringList& lines) {
    // Created hidden at start-up with the other secondary windows; absent only in tests.
    if (runvela::InfoForm == nullptr)
        return;
    // The one shared form is reused, so its text is set before it is opened.
    runvela::InfoForm->setMessage(lines);
    runvela::InfoForm->open();
}
