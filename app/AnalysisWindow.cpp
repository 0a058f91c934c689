// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisWindow.h"

#include "AnalysisPlot.h"
#include "RunPaper.h"
#include "TableExport.h"
#include "WindowKeys.h"
#include "quantity_text.h"
#include "results_export.h"
#include "run.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QTimer>

#include <algorithm>
#include <utility>

using runvela::MotionAnalysis;
using runvela::MotionFit;
using runvela::TimeSource;

namespace {

// Shows the motion analysis of a run as two plots and a text, and lets the user copy, export or
// print it. Edge times and tick times are analysed side by side from the same trace, so changing
// the source only selects the other result, while a new run or point selection makes restart()
// read the trace afresh. A finished run is kept as a copy; a live one is read through a pointer
// until runEnded() copies it. During a run, follow() takes in points at once but leaves the
// drawing to a timer.
constexpr int redrawMs = 100;
// A live redraw waits this many times what the last one took, so that following a run costs
// about 1/30 of a core however many points it has.
constexpr qint64 redrawCostShare = 30;
constexpr qint64 longestRedrawWaitMs = 1000;

} // namespace

AnalysisWindow::AnalysisWindow(char decimalSeparator, QWidget* parent)
    : QWidget(parent, Qt::Window), decimalSeparator_(decimalSeparator) {
    setObjectName(QStringLiteral("Analysis"));
    setWindowTitle(QStringLiteral("Analysis"));
    resize(980, 600);

    sourceBox_ = new QComboBox(this);
    sourceBox_->setObjectName(QStringLiteral("sourceBox"));
    sourceBox_->addItem(QStringLiteral("Edge times (gate)"));
    sourceBox_->addItem(QStringLiteral("Tick times (table)"));
    // Connected after the items are added, because the first addItem moves the index from -1 to 0
    // and would call the slot while the window is half built. The handler relies on the item
    // order: index 1 is the tick times.
    connect(sourceBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setSource(index == 1 ? TimeSource::Ticks : TimeSource::Edges); });

    pointsBox_ = new QComboBox(this);
    pointsBox_->setObjectName(QStringLiteral("pointsBox"));
    pointsBox_->addItem(QStringLiteral("every edge"));
    pointsBox_->addItem(QStringLiteral("leading edges only (distance = bar spacing)"));
    pointsBox_->setToolTip(QString::fromUtf8(runvela::distanceNote));
    // Index 1 must stay the leading edges; setPointSelection uses the same numbering in the other
    // direction.
    connect(pointsBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        setPointSelection(index == 1 ? runvela::PointSelection::LeadingEdges
                                     : runvela::PointSelection::EveryEdge);
    });

    auto* copy = new QPushButton(QStringLiteral("Copy t, x, v"), this);
    copy->setObjectName(QStringLiteral("copyButton"));
    connect(copy, &QPushButton::clicked, this, &AnalysisWindow::copyColumns);
    auto* controls = new QHBoxLayout;
    // A screen reader names a box by the label tied to it: on Linux a box's own name is its value.
    auto* timesFrom = new QLabel(QStringLiteral("Times from:"), this);
    timesFrom->setBuddy(sourceBox_);
    sourceBox_->setAccessibleName(QStringLiteral("Times from"));
    auto* pointsLabel = new QLabel(QStringLiteral("Points:"), this);
    pointsLabel->setBuddy(pointsBox_);
    pointsBox_->setAccessibleName(QStringLiteral("Points"));
    controls->addWidget(timesFrom);
    controls->addWidget(sourceBox_);
    controls->addWidget(pointsLabel);
    controls->addWidget(pointsBox_);
    controls->addStretch();
    controls->addWidget(copy);

    runName_ = new QLabel(this);
    runName_->setObjectName(QStringLiteral("runName"));
    // Plain text keeps a name containing something like "<b>" from being read as markup.
    runName_->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(runName_);
    layout->addLayout(controls);
    position_ = makePlot(AnalysisPlot::Quantity::Position, "positionPlot");
    speed_ = makePlot(AnalysisPlot::Quantity::Speed, "speedPlot");
    auto* plots = new QHBoxLayout;
    plots->addWidget(position_);
    plots->addWidget(speed_);
    layout->addLayout(plots, 1);

    // The window is the context object of the connection, so the lambdas passed in may capture it:
    // the connection ends when the window is destroyed.
    auto button = [this](const QString& text, const char* name, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    auto* plotButtons = new QHBoxLayout;
    plotButtons->addWidget(
        button(QStringLiteral("Reset view"), "resetViewButton", [this] { resetView(); }));
    plotButtons->addStretch();
    plotButtons->addWidget(button(QStringLiteral("Export x–t…"), "exportPositionButton",
                                  [this] { exportPlotDialog(Plot::Position); }));
    plotButtons->addWidget(button(QStringLiteral("Export v–t…"), "exportSpeedButton",
                                  [this] { exportPlotDialog(Plot::Speed); }));
    print_ = button(QStringLiteral("Print…"), "printButton", [this] { printRun(); });
    print_->setToolTip(QStringLiteral("Print the run: parameters, fits, plots and table (Ctrl+P)"));
    savePdf_ = button(QStringLiteral("Save as PDF…"), "savePdfButton", [this] { saveRunPdf(); });
    plotButtons->addWidget(print_);
    plotButtons->addWidget(savePdf_);
    runvela::AddCloseButtonAndKeys(this, plotButtons);
    auto* printKey = new QShortcut(QKeySequence::Print, this);
    // The shortcut is separate from the button and fires even while that is disabled, so the state
    // is checked here.
    connect(printKey, &QShortcut::activated, this, [this] {
        if (print_->isEnabled())
            printRun();
    });
    // There is nothing to print yet; restart() enables both buttons once a run has more than 0
    // points in its parameters.
    print_->setEnabled(false);
    savePdf_->setEnabled(false);
    layout->addLayout(plotButtons);

    results_ = new QLabel(this);
    results_->setObjectName(QStringLiteral("results"));
    results_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    results_->setTextFormat(Qt::PlainText);
    layout->addWidget(results_);

    redraw_ = new QTimer(this);
    // Single shot, so a redraw happens only after follow() has asked for one.
    redraw_->setSingleShot(true);
    redraw_->setInterval(redrawMs);
    connect(redraw_, &QTimer::timeout, this, &AnalysisWindow::refresh);
    // Has to come last: refresh() uses both plots, the results label and the timer.
    refresh();
}

AnalysisPlot* AnalysisWindow::makePlot(AnalysisPlot::Quantity quantity, const char* name) {
    auto* plot = new AnalysisPlot(quantity, decimalSeparator_, this);
    plot->setObjectName(QString::fromLatin1(name));
    const bool position = quantity == AnalysisPlot::Quantity::Position;
    plot->setAccessibleName(position ? QStringLiteral("Position plot")
                                     : QStringLiteral("Speed plot"));
    plot->setAccessibleDescription(
        position
            ? QStringLiteral("x (m) against t (s): the points, their fit and its residuals")
            : QStringLiteral("v (m/s) against t (s): the speeds, their fit and its residuals"));
    // Neither Tab nor a click moves the keyboard focus to a plot, so it stays with the controls.
    plot->setFocusPolicy(Qt::NoFocus);
    return plot;
}

AnalysisPlot* AnalysisWindow::plot(Plot which) const {
    return which == Plot::Position ? position_ : speed_;
}

void AnalysisWindow::resetView() {
    position_->resetView();
    speed_->resetView();
}

PaperRun AnalysisWindow::paper() const {
    // Hands over the source and point selection now chosen, so the paper uses the same ones as the
    // window.
    return {record(), {source_, selection_}};
}

void AnalysisWindow::printRun() {
    if (print_->isEnabled())
        PrintRunDialog(this, paper(), decimalSeparator_);
}

void AnalysisWindow::saveRunPdf() {
    if (savePdf_->isEnabled())
        SaveRunPdfDialog(this, paper(), decimalSeparator_);
}

// Starts both analyses again and reads the trace from its beginning. The distance is given to the
// analyses and the selection to the readers when they are constructed, so a change of either has
// to come through here. Readers, analyses and untimed counts must be reset together, or points
// would be counted twice or missed.
void AnalysisWindow::restart() {
    const runvela::RunRecord& run = record();
    edges_ = MotionAnalysis(run.parameters.distance);
    ticks_ = MotionAnalysis(run.parameters.distance);
    edgeReader_ = runvela::PointTimeReader(TimeSource::Edges, selection_);
    tickReader_ = runvela::PointTimeReader(TimeSource::Ticks, selection_);
    untimedEdges_ = untimedTicks_ = 0;
    // Remembered so that follow() can tell a new run from more points of the same one.
    runStartNs_ = run.trace.startNs;
    print_->setEnabled(run.parameters.points > 0);
    savePdf_->setEnabled(run.parameters.points > 0);
    readTrace(run.trace);
}

// Adds what the readers deliver to what the analyses already hold. The readers therefore have to
// live on between calls and be replaced only along with the analyses.
void AnalysisWindow::readTrace(const runvela::RunTrace& trace) {
    freshPoints_.clear();
    edgeReader_.read(trace, freshPoints_);
    edges_.addPoints(freshPoints_);
    untimedEdges_ += runvela::UntimedPoints(freshPoints_);
    // The buffer is shared by both readers; without this clear the edge points would go into the
    // tick analysis too.
    freshPoints_.clear();
    tickReader_.read(trace, freshPoints_);
    ticks_.addPoints(freshPoints_);
    untimedTicks_ += runvela::UntimedPoints(freshPoints_);
}

void AnalysisWindow::showRun(const runvela::RunRecord& run) {
    // The state is switched before restart(), which gets its run from record().
    live_ = false;
    followed_ = nullptr;
    kept_ = run;
    restart();
    refresh();
}

void AnalysisWindow::followRun(const runvela::RunRecord& run) {
    live_ = true;
    // Only the address is kept, so the caller's record must stay alive until runEnded(), showRun()
    // or a later follow() replaces it.
    followed_ = &run;
    restart();
    refresh();
}

void AnalysisWindow::setRunName(const QString& name) {
    runName_->setText(name);
}

QString AnalysisWindow::runName() const {
    return runName_->text();
}

void AnalysisWindow::setPointSelection(runvela::PointSelection selection) {
    // When called from code, this emits the box's signal and enters this method again; the inner
    // call does the work and the outer one then returns at the comparison. When the user picked
    // the item, the index is already right and nothing is emitted. Either way the trace is read
    // again once.
    pointsBox_->setCurrentIndex(selection == runvela::PointSelection::LeadingEdges ? 1 : 0);
    if (selection == selection_)
        return;
    selection_ = selection;
    restart();
    refresh();
}

void AnalysisWindow::follow(const runvela::RunRecord& run) {
    // Updates that arrive after showRun() or runEnded() are ignored, so they cannot disturb the
    // kept run.
    if (!live_)
        return;
    followed_ = &run;
    if (run.trace.startNs != runStartNs_) // Start pressed again: a new run
        restart();
    else
        readTrace(run.trace);
    // A timer already running is left alone. Starting it again on each update would put the redraw
    // off for as long as updates came faster than its interval.
    if (!redraw_->isActive())
        redraw_->start();
}

void AnalysisWindow::runEnded() {
    // The copy must be made before followed_ is cleared. It is needed later too, since a change of
    // the point selection reads the trace again.
    if (live_ && followed_ != nullptr)
        kept_ = *followed_; // the run's trace goes on to the next run
    live_ = false;
    followed_ = nullptr;
    // The refresh below takes the place of a pending redraw, and with live_ now false it also
    // drops the "following the run" text.
    redraw_->stop();
    refresh();
}

const MotionAnalysis& AnalysisWindow::analysis() const {
    return source_ == TimeSource::Edges ? edges_ : ticks_;
}

void AnalysisWindow::setSource(TimeSource source) {
    // Setting the box may call this method again through its signal; that inner call stores the
    // source and refreshes, and the outer one then finds nothing left to do.
    sourceBox_->setCurrentIndex(source == TimeSource::Ticks ? 1 : 0);
    if (source == source_)
        return;
    source_ = source;
    refresh();
}

void AnalysisWindow::refresh() {
    // Times the whole update, replots included, since replot() draws within the call.
    QElapsedTimer cost;
    cost.start();
    plots_ = runvela::PlotsOf(analysis(), source_);
    updateFitsAndAxes();
    results_->setText(resultText());
    // A refresh of 2 ms gives 60 and is raised to 100 ms, one of 10 ms gives 300 ms, and one of 50
    // ms gives 1500 and is held to 1000 ms. The new interval applies to the next start of the
    // timer.
    redraw_->setInterval(static_cast<int>(
        std::clamp(cost.elapsed() * redrawCostShare, qint64{redrawMs}, longestRedrawWaitMs)));
}

void AnalysisWindow::updateFitsAndAxes() {
    position_->setSeries(plots_.position);
    speed_->setSeries(plots_.speed);
    position_->replot(QCustomPlot::rpRefreshHint);
    speed_->replot(QCustomPlot::rpRefreshHint);
}

QString AnalysisWindow::resultText() const {
    const MotionAnalysis& a = analysis();
    // The untimed count has to come from the same source as the analysis, so both are chosen by
    // source_.
    const runvela::AnalysisText text = runvela::DescribeAnalysis(
        a, source_, source_ == TimeSource::Edges ? untimedEdges_ : untimedTicks_,
        decimalSeparator_);
    QString head = QString::fromStdString(text.head);
    // The stride is worked out from the number of analysed times; the note appears only when
    // points are left out of the drawing.
    if (const std::size_t stride = runvela::DrawStride(a.times().size()); stride > 1)
        head += QStringLiteral("; 1 point in %1 drawn").arg(stride);
    if (live_)
        head += QStringLiteral("   (following the run)");
    for (const std::string& note : text.notes)
        head += QLatin1Char('\n') + QString::fromStdString(note);
    return head + QLatin1Char('\n') + QString::fromStdString(text.speedLine) + QLatin1Char('\n') +
           QString::fromStdString(text.parabolaLine);
}

runvela::TextTable AnalysisWindow::columns() const {
    return runvela::AnalysisColumns(analysis(), decimalSeparator_);
}

void AnalysisWindow::copyColumns() {
    runvela::PutOnClipboard(columns());
}

bool AnalysisWindow::exportPlot(Plot which, const QString& fileName, QSize size) {
    AnalysisPlot* p = plot(which);
    // An empty size stands for the plot's size on the screen; a PDF export from the dialog arrives
    // this way.
    if (size.isEmpty())
        size = p->size();
    // The suffix alone decides the format, in lower case so that "RUN.PDF" works as well. Any
    // other suffix returns false and nothing is written.
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("pdf"))
        return p->savePdf(fileName, size.width(), size.height(), QCP::epNoCosmetic,
                          QStringLiteral("Runvela"), windowTitle());
    if (suffix == QLatin1String("png"))
        return p->savePng(fileName, size.width(), size.height());
    return false;
}

namespace {

// Asks for a picture's size in pixels; empty when cancelled.
QSize AskPixelSize(QWidget* parent, QSize size) {
    QDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("PNG size"));
    auto* form = new QFormLayout(&dialog);
    auto spin = [&dialog](int value) {
        auto* box = new QSpinBox(&dialog);
        // The range must be set before the value: a new spin box ends at 99 and would cut 640 down
        // to that. A plot narrower than 100 px is offered as 100.
        box->setRange(100, 10000);
        box->setSuffix(QStringLiteral(" px"));
        box->setValue(value);
        return box;
    };
    QSpinBox* width = spin(size.width());
    QSpinBox* height = spin(size.height());
    form->addRow(QStringLiteral("Width:"), width);
    form->addRow(QStringLiteral("Height:"), height);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    // The default QSize is empty, and an accepted one is at least 100 by 100, so the caller can
    // tell a cancel from a choice.
    if (dialog.exec() != QDialog::Accepted)
        return {};
    return {width->value(), height->value()};
}

} // namespace

void AnalysisWindow::exportPlotDialog(Plot plot) {
    const QString name = plot == Plot::Position ? QStringLiteral("x-t") : QStringLiteral("v-t");
    QString selected;
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export plot"), name + QStringLiteral(".png"),
        QStringLiteral("PNG image (*.png);;PDF drawing (*.pdf)"), &selected);
    if (fileName.isEmpty())
        return;
    // A suffix typed by the user wins over the chosen filter: "a.pdf" stays a PDF with the PNG
    // filter selected, and "a" becomes "a.png".
    QString target = fileName;
    if (QFileInfo(target).suffix().isEmpty())
        target += selected.contains(QLatin1String("pdf")) ? QStringLiteral(".pdf")
                                                          : QStringLiteral(".png");
    // Stays empty for a PDF, which is not asked for a pixel size.
    QSize size;
    if (QFileInfo(target).suffix().toLower() == QLatin1String("png")) {
        // The parameter hides the method of the same name, hence the explicit this.
        size = AskPixelSize(this, this->plot(plot)->size());
        if (size.isEmpty())
            return;
    }
    // False covers an unknown suffix as well as a file that could not be written, so the message
    // names both.
    if (!exportPlot(plot, target, size))
        QMessageBox::warning(this, QStringLiteral("Export plot"),
                             QStringLiteral("Could not write %1 (only .png and .pdf).")
                                 .arg(QDir::toNativeSeparators(target)));
}
