// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisPlot.h"

#include <algorithm>
#include <cmath>

namespace {

// Draws points, error bars and a fitted curve above a smaller plot of the residuals that shares
// the time axis. The constructor builds the layout and the graphs once; setSeries then replaces
// their data and records its bounds, which fitAxes turns into axis ranges. The flag fitting_ is up
// while fitAxes works, so a range change at another time counts as the user's, sets userView_ and
// holds the view until resetView. After setSeries the caller has to replot.
const QColor pointColour(0x1f, 0x5f, 0xbf);
const QColor fitColour(0xd0, 0x30, 0x20);

// An axis to hold [low, high] with a little room. Data on one side of zero keeps its axis there:
// no negative time before the first point.
void Span(QCPAxis* axis, double low, double high) {
    // Written as a negation so that NaN bounds, as well as low above high, fall back to 0..1.
    if (!(low <= high)) {
        low = 0;
        high = 1;
    }
    // The room is 5% of the span, or of the value itself when all data are equal: 0..10 gets 0.5,
    // a lone 2 gets 0.1. The floor of 0.001 keeps an axis holding only zero from having no width.
    const double room = high > low ? (high - low) * 0.05 : std::max(std::abs(high) * 0.05, 0.001);
    // With 0..10 the low end stops at 0 and the range is 0..10.5; with -10..0 it is -10.5..0. The
    // high end is held at zero only if low is negative, otherwise 0..0 would stay empty.
    axis->setRange(low >= 0 ? std::max(0.0, low - room) : low - room,
                   high <= 0 && low < 0 ? std::min(0.0, high + room) : high + room);
}

QVector<double> Vector(const std::vector<double>& values) {
    return QVector<double>(values.begin(), values.end());
}

void Label(QCPAxis* axis, const QString& title) {
    axis->setLabel(title);
    axis->setNumberFormat(QStringLiteral("g"));
    axis->setNumberPrecision(4);
}

} // namespace

// Only a comma selects the German locale; any other character gives the decimal point.
QLocale NumberLocale(char decimalSeparator) {
    QLocale locale = decimalSeparator == ',' ? QLocale(QLocale::German, QLocale::Germany)
                                             : QLocale(QLocale::English, QLocale::UnitedStates);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

namespace {

AnalysisPlot::Titles TitlesOf(AnalysisPlot::Quantity quantity) {
    if (quantity == AnalysisPlot::Quantity::Position)
        return {QStringLiteral("Position"), QStringLiteral("t (s)"), QStringLiteral("x (m)"),
                QStringLiteral("x − fit (m)")};
    return {QStringLiteral("Speed"), QStringLiteral("t (s)"), QStringLiteral("v (m/s)"),
            QStringLiteral("v − fit (m/s)")};
}

} // namespace

AnalysisPlot::AnalysisPlot(Quantity quantity, char decimalSeparator, QWidget* parent)
    : AnalysisPlot(TitlesOf(quantity), decimalSeparator, parent) {}

AnalysisPlot::AnalysisPlot(const Titles& titles, char decimalSeparator, QWidget* parent)
    : QCustomPlot(parent) {
    setLocale(NumberLocale(decimalSeparator)); // tick labels as the user writes numbers
    setMinimumSize(320, 300);
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    // Markers, error bars and the straight lines of axes and grid drawn plainly: thousands of
    // points stay quick, and straight lines look the same.
    setNotAntialiasedElements(QCP::aeScatters | QCP::aeAxes | QCP::aeGrid | QCP::aeSubGrid |
                              QCP::aeZeroLine | QCP::aeItems);

    // The new row 0 pushes the default axis rect down to row 1, which is why the residuals go into
    // row 2 and the stretch factors 3 and 1 are set on rows 1 and 2.
    plotLayout()->insertRow(0);
    QFont titleFont = font();
    titleFont.setBold(true);
    title_ = new QCPTextElement(this, QString(), titleFont);
    plotLayout()->addElement(0, 0, title_);
    Label(xAxis, QString());
    Label(yAxis, QString());

    residualRect_ = new QCPAxisRect(this);
    plotLayout()->addElement(2, 0, residualRect_);
    plotLayout()->setRowStretchFactor(1, 3);
    plotLayout()->setRowStretchFactor(2, 1);
    // A shared margin group gives both rects equal left and right margins, so equal times stand
    // one above the other however wide the tick labels are.
    auto* columns = new QCPMarginGroup(this);
    axisRect()->setMarginGroup(QCP::msLeft | QCP::msRight, columns);
    residualRect_->setMarginGroup(QCP::msLeft | QCP::msRight, columns);
    QCPAxis* residualTime = residualRect_->axis(QCPAxis::atBottom);
    QCPAxis* residualValue = residualRect_->axis(QCPAxis::atLeft);
    Label(residualTime, QString());
    Label(residualValue, QString());
    QFont small = font();
    // pixelSize() is -1 for a font set in points, hence the two ways of shrinking to 85%; 20 px
    // becomes 17.
    if (small.pixelSize() > 0)
        small.setPixelSize(std::max(1, small.pixelSize() * 17 / 20));
    else
        small.setPointSizeF(small.pointSizeF() * 0.85);
    residualValue->setLabelFont(small);
    residualValue->ticker()->setTickCount(3);
    // The residuals' time axis is the plot's: zoom and pan move both.
    connect(xAxis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), residualTime,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    // Linking both ways does not loop, because setRange emits nothing when the range is already
    // the one given.
    connect(residualTime, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), xAxis,
            qOverload<const QCPRange&>(&QCPAxis::setRange));
    for (QCPAxis* axis : {xAxis, yAxis, residualTime, residualValue})
        connect(axis, qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
                [this] { userView_ = userView_ || !fitting_; });

    // Added before the points so that these are drawn over the curve.
    fit_ = addGraph();
    fit_->setObjectName(QStringLiteral("fit"));
    fit_->setPen(QPen(fitColour, 1.5));
    points_ = addGraph();
    points_->setObjectName(QStringLiteral("points"));
    points_->setLineStyle(QCPGraph::lsNone);
    points_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, pointColour, 5));
    errorBars_ = new QCPErrorBars(xAxis, yAxis);
    errorBars_->setObjectName(QStringLiteral("errorBars"));
    errorBars_->setPen(QPen(pointColour.lighter(150)));
    errorBars_->setWhiskerWidth(4);
    errorBars_->setAntialiased(false);
    // The error bars hold only sizes and take their positions from points_ by index, so the errors
    // must be in the order of the points.
    errorBars_->setDataPlottable(points_);

    residuals_ = addGraph(residualTime, residualValue);
    residuals_->setObjectName(QStringLiteral("residuals"));
    residuals_->setLineStyle(QCPGraph::lsNone);
    residuals_->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssDisc, pointColour, 4));
    auto* zero = new QCPItemStraightLine(this);
    zero->setClipAxisRect(residualRect_);
    // The item starts out on the main axes; both ends must be moved to the residual axes for the
    // line to mark zero there.
    for (QCPItemPosition* end : {zero->point1, zero->point2}) {
        end->setAxisRect(residualRect_);
        end->setAxes(residualTime, residualValue);
    }
    zero->point1->setCoords(0, 0);
    zero->point2->setCoords(1, 0);
    zero->setPen(QPen(fitColour, 1));
    setTitles(titles);
}

void AnalysisPlot::setTitles(const Titles& titles) {
    title_->setText(titles.title);
    xAxis->setLabel(titles.time);
    yAxis->setLabel(titles.value);
    residualRect_->axis(QCPAxis::atLeft)->setLabel(titles.residual);
}

void AnalysisPlot::setSeries(const runvela::PlotSeries& series) {
    // The last argument promises that times are already ascending, so QCustomPlot skips its sort;
    // the series must keep that order.
    points_->setData(Vector(series.t), Vector(series.value), true);
    if (series.error.empty())
        errorBars_->data()->clear();
    else
        errorBars_->setData(Vector(series.error));
    fit_->setData(Vector(series.fitT), Vector(series.fitValue), true);
    if (series.residual.empty())
        residuals_->data()->clear();
    else
        residuals_->setData(Vector(series.t), Vector(series.residual), true);
    // fitAxes multiplies by 1.15 again, so the factor is taken out first: a span of 0.0115 is kept
    // as 0.01 and drawn as ±0.0115. A residual of 0.02 would raise that to ±0.023.
    residualSpan_ = series.residualSpan / 1.15;
    for (double r : series.residual)
        residualSpan_ = std::max(residualSpan_, std::abs(r));
    shown_.tLow = series.tLow;
    shown_.tHigh = series.tHigh;
    shown_.low = series.low;
    shown_.high = series.high;
    // The bounds above are stored even while the user's view is held, so that resetView goes to
    // the newest data.
    if (!userView_)
        fitAxes();
}

void AnalysisPlot::resetView(RefreshPriority priority) {
    userView_ = false;
    fitAxes();
    replot(priority);
}

void AnalysisPlot::fitAxes() {
    // Range signals arrive within the setRange calls, so the flag also covers the residuals' time
    // axis, which follows xAxis.
    fitting_ = true;
    Span(xAxis, shown_.tLow, shown_.tHigh);
    Span(yAxis, shown_.low, shown_.high);
    // Without a residual other than zero the axis takes ±0.001, as a range of no height cannot be
    // drawn.
    const double span = residualSpan_ > 0 ? residualSpan_ * 1.15 : 1e-3;
    residualRect_->axis(QCPAxis::atLeft)->setRange(-span, span);
    fitting_ = false;
}
