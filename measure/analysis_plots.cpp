// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis_plots.h"

#include "run.h"

#include <algorithm>
#include <cmath>

namespace runvela {

namespace {

// Turns a MotionAnalysis into the number lists of two plots, position and speed over time. PlotsOf
// first picks one stride for both and takes their common time span from the first and last point
// time. Each series then gets its drawn points, residuals and fitted curve, and last its value
// span, because SpanWithZero reads the values and errors already stored.
constexpr int parabolaSamples = 64;
constexpr double edgeStampSpread = 0.001; // s, either way

// Decides on residuals and curve together, so a series has both or neither.
bool Drawn(const MotionFit& fit) {
    return fit.status == MotionFit::Status::Fitted || fit.status == MotionFit::Status::Exact;
}

// The values' span with zero in it, so an initial speed or position can be read off the axis.
void SpanWithZero(PlotSeries& series) {
    series.low = 0;
    series.high = 0;
    for (std::size_t i = 0; i < series.value.size(); ++i) {
        const double error = series.error.empty() ? 0 : series.error[i];
        series.low = std::min(series.low, series.value[i] - error);
        series.high = std::max(series.high, series.value[i] + error);
    }
}

} // namespace

// Doubles until the quotient fits: 10,000 points against a budget of 4000 give 5000 at stride 2,
// still too many, then 2500 at stride 4.
std::size_t DrawStride(std::size_t points, std::size_t budget) {
    std::size_t stride = 1;
    while (points / stride > budget)
        stride *= 2;
    return stride;
}

// Both branches are the deviation of an even spread, from its full width over √12 or its half
// width over √3. A tick of 0.0155 s gives about 0.0045 s, an edge stamp about 0.00058 s.
double PointTimeUncertainty(TimeSource source) {
    return source == TimeSource::Ticks ? tickSeconds / std::sqrt(12.0)
                                       : edgeStampSpread / std::sqrt(3.0);
}

// Grows with the square of the speed: over 0.05 m with edge times, 1 m/s carries about 0.016 m/s
// and 2 m/s about 0.065 m/s. The distance must not be zero.
double SpeedError(double speed, double distance, double timeUncertainty) {
    return speed * speed * std::sqrt(2.0) * timeUncertainty / distance;
}

AnalysisPlots PlotsOf(const MotionAnalysis& analysis, TimeSource source, std::size_t budget) {
    AnalysisPlots plots;
    const std::vector<double>& times = analysis.times();
    plots.stride = DrawStride(times.size(), budget);
    const std::size_t stride = plots.stride;
    // Without points both time spans keep their defaults of 0 to 1.
    if (!times.empty()) {
        // Times only grow along a run: its ends bound them.
        plots.position.tLow = plots.speed.tLow = std::min(times.front(), times.back());
        plots.position.tHigh = plots.speed.tHigh = std::max(times.front(), times.back());
    }

    PlotSeries& x = plots.position;
    const MotionFit parabola = analysis.positionParabola();
    auto parabolaAt = [&parabola](double t) {
        return parabola.initialPosition + parabola.initialSpeed * t +
               parabola.acceleration * t * t / 2;
    };
    for (std::size_t n = 0; n < times.size(); n += stride) {
        x.t.push_back(times[n]);
        x.value.push_back(analysis.position(n));
        if (Drawn(parabola))
            x.residual.push_back(x.value.back() - parabolaAt(times[n]));
    }
    if (Drawn(parabola)) {
        // Counting up to and including the last sample gives 65 points, so the curve reaches both
        // ends of the span.
        for (int i = 0; i <= parabolaSamples; ++i) {
            const double t = x.tLow + (x.tHigh - x.tLow) * i / parabolaSamples;
            x.fitT.push_back(t);
            x.fitValue.push_back(parabolaAt(t));
        }
    }
    SpanWithZero(x);
    // The stride can step over the newest point: with 10,000 points and stride 4 the last one
    // drawn is index 9996, not 9999. This must follow SpanWithZero, which resets the span.
    if (!times.empty()) // the last point, drawn or not
        x.high = std::max(x.high, analysis.position(times.size() - 1));

    PlotSeries& v = plots.speed;
    const MotionFit line = analysis.speedLine();
    const double timeError = PointTimeUncertainty(source);
    const std::vector<double>& speeds = analysis.speeds();
    for (std::size_t n = 0; n < speeds.size(); n += stride) {
        v.t.push_back(analysis.speedTimes()[n]);
        v.value.push_back(speeds[n]);
        v.error.push_back(SpeedError(speeds[n], analysis.distance(), timeError));
        if (Drawn(line))
            v.residual.push_back(speeds[n] - (line.initialSpeed + line.acceleration * v.t.back()));
    }
    if (Drawn(line)) {
        // Two ends are enough for a straight line. They are the span of the point times, so the
        // line runs a little beyond the speeds, which sit between points.
        for (double t : {v.tLow, v.tHigh}) {
            v.fitT.push_back(t);
            v.fitValue.push_back(line.initialSpeed + line.acceleration * t);
        }
    }
    SpanWithZero(v);
    return plots;
}

} // namespace runvela
