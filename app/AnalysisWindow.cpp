// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisWindow.h"

#include "quantity_text.h"
#include "results_export.h"
#include "run.h"

#include <QApplication>
#include <QBoxLayout>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#if RUNVELA_PLOTS
#include <QSvgGenerator>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#endif

#include <algorithm>
#include <utility>

using runvela::MotionAnalysis;
using runvela::MotionFit;
using runvela::TimeSource;

namespace {

constexpr int redrawMs = 100;

// A locale that writes numbers as the user does, without thousands separators.
QLocale NumberLocale(char decimalSeparator) {
    QLocale locale = decimalSeparator == ',' ? QLocale(QLocale::German, QLocale::Germany)
                                             : QLocale(QLocale::English, QLocale::UnitedStates);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

#if RUNVELA_PLOTS
constexpr int parabolaSamples = 64;
constexpr qreal markerSize = 6;
constexpr std::size_t markerBudget = 4000;

// A filled circle, drawn once and stamped at every point: fast for 100000 points.
QImage Marker(const QColor& colour) {
    const int size = static_cast<int>(markerSize);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    return image;
}

// Sets an axis to hold [low, high] with a little room, on round numbers.
void Span(QValueAxis* axis, double low, double high) {
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    const double room = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.05, 0.001);
    // Data on one side of zero keeps its axis there: no negative time before the first point.
    axis->setRange(low >= 0 ? std::max(0.0, low - room) : low - room,
                   high <= 0 && low < 0 ? std::min(0.0, high + room) : high + room);
    axis->applyNiceNumbers();
}

// Every how many points a plot shows a marker: a power of two (so the markers stay put as a live
// run grows) that keeps the markers to a few thousand, which a plot redraws quickly.
std::size_t DrawStride(std::size_t points) {
    std::size_t stride = 1;
    while (points / stride > markerBudget)
        stride *= 2;
    return stride;
}

// The smallest and the largest of values and zero.
std::pair<double, double> RangeWithZero(const std::vector<double>& values) {
    if (values.empty())
        return {0.0, 0.0};
    const auto [low, high] = std::minmax_element(values.begin(), values.end());
    return {std::min(*low, 0.0), std::max(*high, 0.0)};
}
#endif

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
    connect(sourceBox_, &QComboBox::currentIndexChanged, this,
            [this](int index) { setSource(index == 1 ? TimeSource::Ticks : TimeSource::Edges); });

    pointsBox_ = new QComboBox(this);
    pointsBox_->setObjectName(QStringLiteral("pointsBox"));
    pointsBox_->addItem(QStringLiteral("every edge"));
    pointsBox_->addItem(QStringLiteral("leading edges only (distance = bar spacing)"));
    pointsBox_->setToolTip(QString::fromUtf8(runvela::distanceNote));
    connect(pointsBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
        setPointSelection(index == 1 ? runvela::PointSelection::LeadingEdges
                                     : runvela::PointSelection::EveryEdge);
    });

    auto* copy = new QPushButton(QStringLiteral("Copy t, x, v"), this);
    copy->setObjectName(QStringLiteral("copyButton"));
    connect(copy, &QPushButton::clicked, this, &AnalysisWindow::copyColumns);
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Times from:"), this));
    controls->addWidget(sourceBox_);
    controls->addWidget(new QLabel(QStringLiteral("Points:"), this));
    controls->addWidget(pointsBox_);
    controls->addStretch();
    controls->addWidget(copy);

    runName_ = new QLabel(this);
    runName_->setObjectName(QStringLiteral("runName"));
    runName_->setTextFormat(Qt::PlainText);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(runName_);
    layout->addLayout(controls);
#if RUNVELA_PLOTS
    auto* exportPosition = new QPushButton(QStringLiteral("Export x–t…"), this);
    exportPosition->setObjectName(QStringLiteral("exportPositionButton"));
    connect(exportPosition, &QPushButton::clicked, this,
            [this] { exportPlotDialog(Plot::Position); });
    auto* exportSpeed = new QPushButton(QStringLiteral("Export v–t…"), this);
    exportSpeed->setObjectName(QStringLiteral("exportSpeedButton"));
    connect(exportSpeed, &QPushButton::clicked, this, [this] { exportPlotDialog(Plot::Speed); });
    controls->addWidget(exportPosition);
    controls->addWidget(exportSpeed);

    position_ = makePlot(QStringLiteral("Position"), QStringLiteral("x (m)"), "positionChart");
    speed_ = makePlot(QStringLiteral("Speed"), QStringLiteral("v (m/s)"), "speedChart");
    auto* plots = new QHBoxLayout;
    plots->addWidget(position_.view);
    plots->addWidget(speed_.view);
    layout->addLayout(plots, 1);
#else
    // A build without Qt Charts: the results and the copy, without the plots.
    resize(760, 160);
    auto* noPlots = new QLabel(
        QStringLiteral("This build of Runvela draws no plots (it was built without Qt Charts). "
                       "The fits below use every point; \"Copy t, x, v\" gives the columns to plot "
                       "elsewhere."),
        this);
    noPlots->setObjectName(QStringLiteral("noPlots"));
    noPlots->setWordWrap(true);
    layout->addWidget(noPlots);
#endif

    results_ = new QLabel(this);
    results_->setObjectName(QStringLiteral("results"));
    results_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    results_->setTextFormat(Qt::PlainText);
    layout->addWidget(results_);
#if !RUNVELA_PLOTS
    layout->addStretch();
#endif

    redraw_ = new QTimer(this);
    redraw_->setSingleShot(true);
    redraw_->setInterval(redrawMs);
    connect(redraw_, &QTimer::timeout, this, &AnalysisWindow::refresh);
    refresh();
}

#if RUNVELA_PLOTS
AnalysisWindow::PlotParts AnalysisWindow::makePlot(const QString& title, const QString& valueTitle,
                                                   const char* name) {
    PlotParts p;
    p.chart = new QChart;
    p.chart->setTitle(title);
    p.chart->legend()->hide();
    p.chart->setLocalizeNumbers(true);
    p.chart->setLocale(NumberLocale(decimalSeparator_));

    p.data = new QScatterSeries;
    p.data->setMarkerSize(markerSize);
    const QColor markerColour(0x1f, 0x5f, 0xbf);
    p.data->setColor(markerColour);
    p.data->setBorderColor(markerColour);
    p.data->setLightMarker(Marker(markerColour));
    p.fit = new QLineSeries;
    p.fit->setPen(QPen(QColor(0xd0, 0x30, 0x20), 1.5));
    p.chart->addSeries(p.data);
    p.chart->addSeries(p.fit);

    p.timeAxis = new QValueAxis;
    p.timeAxis->setTitleText(QStringLiteral("t (s)"));
    p.timeAxis->setLabelFormat(QStringLiteral("%.4g"));
    p.valueAxis = new QValueAxis;
    p.valueAxis->setTitleText(valueTitle);
    p.valueAxis->setLabelFormat(QStringLiteral("%.4g"));
    p.chart->addAxis(p.timeAxis, Qt::AlignBottom);
    p.chart->addAxis(p.valueAxis, Qt::AlignLeft);
    for (QAbstractSeries* series :
         {static_cast<QAbstractSeries*>(p.data), static_cast<QAbstractSeries*>(p.fit)}) {
        series->attachAxis(p.timeAxis);
        series->attachAxis(p.valueAxis);
    }

    p.view = new QChartView(p.chart, this);
    p.view->setObjectName(QString::fromLatin1(name));
    p.view->setRenderHint(QPainter::Antialiasing);
    p.view->setMinimumSize(320, 260);
    return p;
}
#endif

void AnalysisWindow::restart(const runvela::RunTrace& trace, double distance) {
    edges_ = MotionAnalysis(distance);
    ticks_ = MotionAnalysis(distance);
    edgeReader_ = runvela::EdgeReader(trace.startNs, selection_);
    tickReader_ = runvela::TickReader(selection_);
    runStartNs_ = trace.startNs;
    readTrace(trace);
}

void AnalysisWindow::readTrace(const runvela::RunTrace& trace) {
    freshPoints_.clear();
    edgeReader_.read(trace.changes, freshPoints_);
    edges_.addPoints(freshPoints_);
    freshPoints_.clear();
    tickReader_.read(trace, freshPoints_);
    ticks_.addPoints(freshPoints_);
}

void AnalysisWindow::showRun(const runvela::RunTrace& trace, double distance) {
    live_ = false;
    followed_ = nullptr;
    kept_ = trace;
    restart(kept_, distance);
    refresh();
}

void AnalysisWindow::followRun(const runvela::RunTrace& trace, double distance) {
    live_ = true;
    followed_ = &trace;
    restart(trace, distance);
    refresh();
}

void AnalysisWindow::setRunName(const QString& name) {
    runName_->setText(name);
}

QString AnalysisWindow::runName() const {
    return runName_->text();
}

void AnalysisWindow::setPointSelection(runvela::PointSelection selection) {
    pointsBox_->setCurrentIndex(selection == runvela::PointSelection::LeadingEdges ? 1 : 0);
    if (selection == selection_)
        return;
    selection_ = selection;
    restart(trace(), edges_.distance());
    refresh();
}

void AnalysisWindow::follow(const runvela::RunTrace& trace) {
    if (!live_)
        return;
    if (trace.startNs != runStartNs_) // Start pressed again: a new run
        restart(trace, edges_.distance());
    else
        readTrace(trace);
    if (!redraw_->isActive())
        redraw_->start();
}

void AnalysisWindow::runEnded() {
    if (live_ && followed_ != nullptr)
        kept_ = *followed_; // the run's trace goes on to the next run
    live_ = false;
    followed_ = nullptr;
    redraw_->stop();
    refresh();
}

const MotionAnalysis& AnalysisWindow::analysis() const {
    return source_ == TimeSource::Edges ? edges_ : ticks_;
}

void AnalysisWindow::setSource(TimeSource source) {
    sourceBox_->setCurrentIndex(source == TimeSource::Ticks ? 1 : 0);
    if (source == source_)
        return;
    source_ = source;
    refresh();
}

void AnalysisWindow::refresh() {
#if RUNVELA_PLOTS
    const MotionAnalysis& a = analysis();
    // One replace per plot: appending point by point makes the chart recompute for each.
    const std::size_t stride = DrawStride(a.times().size());
    QList<QPointF> points;
    for (std::size_t n = 0; n < a.times().size(); n += stride)
        points.append({a.times()[n], a.position(n)});
    position_.data->replace(points);
    points.clear();
    for (std::size_t n = 0; n < a.speeds().size(); n += stride)
        points.append({a.speedTimes()[n], a.speeds()[n]});
    speed_.data->replace(points);
    updateFitsAndAxes();
#endif
    results_->setText(resultText());
}

#if RUNVELA_PLOTS
void AnalysisWindow::updateFitsAndAxes() {
    const MotionAnalysis& a = analysis();
    const MotionFit line = a.speedLine();
    const MotionFit parabola = a.positionParabola();
    const bool lineDrawn =
        line.status == MotionFit::Status::Fitted || line.status == MotionFit::Status::Exact;
    const bool parabolaDrawn =
        parabola.status == MotionFit::Status::Fitted || parabola.status == MotionFit::Status::Exact;

    // Times and positions only grow (or shrink) along the run: their ends bound them.
    const double tFirst = a.times().empty() ? 0 : a.times().front();
    const double tLast = a.times().empty() ? 1 : a.times().back();
    const double xLast = a.times().empty() ? 0 : a.position(a.times().size() - 1);

    QList<QPointF> curve;
    if (parabolaDrawn) {
        for (int i = 0; i <= parabolaSamples; ++i) {
            const double t = tFirst + (tLast - tFirst) * i / parabolaSamples;
            curve.append({t, parabola.initialPosition + parabola.initialSpeed * t +
                                 parabola.acceleration * t * t / 2});
        }
    }
    position_.fit->replace(curve);
    Span(position_.timeAxis, std::min(tFirst, tLast), std::max(tFirst, tLast));
    Span(position_.valueAxis, std::min(0.0, xLast), std::max(0.0, xLast));

    QList<QPointF> straight;
    if (lineDrawn) {
        for (double t : {tFirst, tLast})
            straight.append({t, line.initialSpeed + line.acceleration * t});
    }
    speed_.fit->replace(straight);
    Span(speed_.timeAxis, std::min(tFirst, tLast), std::max(tFirst, tLast));
    // The speeds' range: one pass per redraw (at most every 100 ms while live), well under a
    // millisecond for 100000 speeds.
    // Zero stays in view so the initial speed can be read off; the line may leave it at the ends.
    const auto [low, high] = RangeWithZero(a.speeds());
    Span(speed_.valueAxis, low, high);
}
#endif

QString AnalysisWindow::number(double value) const {
    return QString::fromStdString(runvela::FormatWithError(value, std::nullopt, decimalSeparator_));
}

QString AnalysisWindow::resultText() const {
    const MotionAnalysis& a = analysis();
    auto withError = [this](double value, std::optional<double> error) {
        return QString::fromStdString(runvela::FormatWithError(value, error, decimalSeparator_));
    };
    auto fitText = [&](const MotionFit& fit, const QString& what, const char* needs) {
        switch (fit.status) {
        case MotionFit::Status::TooFewPoints:
            return QStringLiteral("%1: needs at least %2.").arg(what, QString::fromLatin1(needs));
        case MotionFit::Status::NoSpread:
            return QStringLiteral("%1: the times are too few distinct values to fit.").arg(what);
        case MotionFit::Status::Exact:
        case MotionFit::Status::Fitted:
            break;
        }
        QString text = QStringLiteral("%1:   a = %2 m/s²   v₀ = %3 m/s")
                           .arg(what, withError(fit.acceleration, fit.accelerationError),
                                withError(fit.initialSpeed, fit.initialSpeedError));
        if (fit.rSquared)
            text += QStringLiteral("   R² = %1").arg(number(*fit.rSquared));
        if (fit.status == MotionFit::Status::Exact)
            text += QStringLiteral("   (through every point: no error to estimate)");
        return text;
    };

    const QString source = source_ == TimeSource::Edges ? QStringLiteral("the gate's edge times")
                                                        : QStringLiteral("the table's tick times");
    QString head = QStringLiteral("%1 points from %2, %3 m apart")
                       .arg(a.times().size())
                       .arg(source, NumberLocale(decimalSeparator_).toString(a.distance(), 'g', 6));
#if RUNVELA_PLOTS
    if (const std::size_t stride = DrawStride(a.times().size()); stride > 1)
        head += QStringLiteral("; 1 point in %1 drawn").arg(stride);
#endif
    if (a.zeroIntervals() > 0)
        head += QStringLiteral("; %1 intervals of no length left out of the speeds")
                    .arg(a.zeroIntervals());
    if (live_)
        head += QStringLiteral("   (following the run)");
    if (const std::int64_t missed = trace().missedChanges; missed > 0)
        head += QLatin1Char('\n') +
                QString::fromStdString(runvela::MissedChangesAnalysed(missed, decimalSeparator_));
    return head + QLatin1Char('\n') +
           fitText(a.speedLine(), QStringLiteral("Straight line through v(t)"),
                   "two speeds (three points)") +
           QLatin1Char('\n') +
           fitText(a.positionParabola(), QStringLiteral("Parabola through x(t)"), "three points");
}

runvela::TextTable AnalysisWindow::columns() const {
    const MotionAnalysis& a = analysis();
    auto text = [this](double v) { return runvela::FormatQuantity(v, decimalSeparator_); };
    runvela::TextTable table;
    table.push_back({"t (s)", "x (m)", "t of v (s)", "v (m/s)"});
    for (std::size_t n = 0; n < a.times().size(); ++n) {
        std::vector<std::string> row{text(a.times()[n]), text(a.position(n))};
        if (n < a.speeds().size()) {
            row.push_back(text(a.speedTimes()[n]));
            row.push_back(text(a.speeds()[n]));
        }
        table.push_back(std::move(row));
    }
    return table;
}

void AnalysisWindow::copyColumns() {
    const runvela::TextTable table = columns();
    auto* mime = new QMimeData;
    mime->setText(QString::fromStdString(runvela::ToTsv(table)));
    mime->setHtml(QString::fromStdString(runvela::ToHtml(table)));
    QApplication::clipboard()->setMimeData(mime);
}

bool AnalysisWindow::exportPlot(Plot plot, const QString& fileName) {
#if !RUNVELA_PLOTS
    Q_UNUSED(plot);
    Q_UNUSED(fileName);
    return false; // no plots to write
#else
    QChartView* view = plot == Plot::Position ? position_.view : speed_.view;
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("svg")) {
        QSvgGenerator svg;
        svg.setFileName(fileName);
        svg.setSize(view->size());
        svg.setViewBox(QRect(QPoint(0, 0), view->size()));
        svg.setTitle(view->chart()->title());
        QPainter painter;
        if (!painter.begin(&svg))
            return false;
        // Markers as shapes, not as stamped images, so the drawing scales in a paper.
        QScatterSeries* points = plot == Plot::Position ? position_.data : speed_.data;
        const QImage marker = points->lightMarker();
        points->setLightMarker(QImage());
        view->render(&painter);
        points->setLightMarker(marker);
        return painter.end();
    }
    if (suffix == QLatin1String("png"))
        return view->grab().save(fileName, "PNG");
    return false;
#endif
}

void AnalysisWindow::exportPlotDialog(Plot plot) {
    const QString name = plot == Plot::Position ? QStringLiteral("x-t") : QStringLiteral("v-t");
    QString selected;
    const QString fileName = QFileDialog::getSaveFileName(
        this, QStringLiteral("Export plot"), name + QStringLiteral(".png"),
        QStringLiteral("PNG image (*.png);;SVG drawing (*.svg)"), &selected);
    if (fileName.isEmpty())
        return;
    QString target = fileName;
    if (QFileInfo(target).suffix().isEmpty())
        target += selected.contains(QLatin1String("svg")) ? QStringLiteral(".svg")
                                                          : QStringLiteral(".png");
    if (!exportPlot(plot, target))
        QMessageBox::warning(this, QStringLiteral("Export plot"),
                             QStringLiteral("Could not write %1 (only .png and .svg).")
                                 .arg(QDir::toNativeSeparators(target)));
}
