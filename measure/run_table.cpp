// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_table.h"

#include "quantity_text.h"

namespace runvela {

// Turns a run's record into numbered points and the texts of the main table. PointFinder picks the
// points out of the trace, PeriodOf and QuantitiesOf derive their numbers from neighbouring times,
// and RowTexts formats them for RunTable, which fills a grid sized by the points asked for. An
// unknown time stays an empty optional on the whole way and becomes "-" only in the text. The
// headers after "Points" must keep the order in which RowTexts lists its values.
const std::array<const char*, gridColumns> tableHeaders = {
    "Points", "Time", "Period", "Acceleration", "Speed", "Strong", "Impulse", "Energy", "Work"};

// read_ survives between calls, so each call must get the same trace, grown only at its end.
// Stopping at the limit leaves the next change unread, and a later call with a higher limit goes
// on from there.
void PointFinder::extend(const RunTrace& trace, std::size_t limit) {
    const std::vector<LineChange>& changes = trace.changes;
    for (; read_ < changes.size() && points_.size() < limit; ++read_) {
        const LineChange& change = changes[read_];
        const bool high = (change.status & ctsBit) != 0;
        // A change of DSR alone, or the same word again, is none of the gate's.
        const bool changed = high != ((changes[read_ - 1].status & ctsBit) != 0);
        if (!changed || (selection_ == PointSelection::LeadingEdges && !high))
            continue;
        GatePoint point;
        point.change = read_;
        point.recovered = change.recoveredAfterNs.has_value();
        // The first point sets the zero of time even when it was recovered; firstRecovered_ then
        // keeps the time of each later point empty, as there is no known instant to count from.
        if (points_.empty()) {
            firstNs_ = change.monotonicNs;
            firstRecovered_ = point.recovered;
        }
        // Stamps of 1,000,000,000 and 1,250,000,000 ns give the second point a time of 0.25 s.
        if (!point.recovered && !firstRecovered_)
            point.time = static_cast<double>(change.monotonicNs - *firstNs_) / 1e9;
        recovered_ += point.recovered ? 1 : 0;
        points_.push_back(point);
    }
}

std::vector<GatePoint> PointsOf(const RunRecord& record) {
    PointFinder finder(record.points);
    // A negative count becomes 0 before the cast, which would otherwise turn it into a huge limit.
    finder.extend(record.trace, static_cast<std::size_t>(std::max(record.parameters.points, 0)));
    return finder.points();
}

PointQuantities QuantitiesOf(const std::vector<GatePoint>& points, std::size_t k,
                             const RunParameters& parameters) {
    // The first two points have no earlier pair of intervals to compare.
    if (k <= 2 || k > points.size())
        return {};
    // k counts from 1, so k = 3 takes the times at indexes 0, 1 and 2; the check above keeps k - 3
    // from wrapping round.
    return DerivePointQuantities(points[k - 3].time, points[k - 2].time, points[k - 1].time,
                                 parameters.distance, parameters.mass);
}

std::optional<double> PeriodOf(const std::vector<GatePoint>& points, std::size_t k) {
    // k must lie in 1..points.size(). Times 0, 0.25 and 0.4 s give point 3 a Period of 0.15 s.
    const std::optional<double>& time = points[k - 1].time;
    if (k == 1 || !time)
        return time;
    const std::optional<double>& before = points[k - 2].time;
    return before ? std::optional<double>(*time - *before) : std::nullopt;
}

std::array<std::string, gridColumns - 1> RowTexts(const std::vector<GatePoint>& points,
                                                  std::size_t k, const RunParameters& parameters,
                                                  char decimalSeparator) {
    const auto text = [&](const std::optional<double>& value) {
        return value ? FormatQuantity(*value, decimalSeparator) : std::string("-");
    };
    const std::optional<double>& time = points[k - 1].time;
    const PointQuantities q = QuantitiesOf(points, k, parameters);
    return {text(time),    text(PeriodOf(points, k)), text(q.acceleration), text(q.speed),
            text(q.force), text(q.impulse),           text(q.energy),       text(q.work)};
}

ResultsGrid RunTable(const RunRecord& record, char decimalSeparator) {
    if (record.shownTable)
        return *record.shownTable;
    const int points = std::max(record.parameters.points, 0);
    ResultsGrid table(gridColumns, points + 1);
    for (const char* header : tableHeaders)
        table.appendToRow(0, header);
    for (int k = 1; k <= points; ++k)
        table.appendToColumn(0, std::to_string(k));
    const std::vector<GatePoint> found = PointsOf(record);
    for (std::size_t k = 1; k <= found.size(); ++k) {
        const auto texts = RowTexts(found, k, record.parameters, decimalSeparator);
        for (std::size_t column = 0; column < texts.size(); ++column)
            table.appendToColumn(static_cast<int>(column) + 1, texts[column]);
    }
    return table;
}

std::optional<double> TickTimeOf(const RunTrace& trace, std::int64_t ns) {
    if (!trace.tickOriginNs)
        return std::nullopt;
    const std::int64_t after = ns - *trace.tickOriginNs;
    // Rounds up to the next tick: 20,000,000 ns after the origin gives tick 2, due at 31,000,000
    // ns, while exactly 15,500,000 gives tick 1. A stamp at or before the origin gives tick 0.
    const std::int64_t tick = after <= 0 ? 0 : (after + tickNs - 1) / tickNs;
    return static_cast<double>(*trace.tickOriginNs + tick * tickNs - trace.startNs) / 1e9;
}

std::string RecoveredPointsText(std::size_t count) {
    if (count == 0)
        return {};
    return std::to_string(count) +
           (count == 1 ? " point was recovered from the driver's counters without its instant: "
                         "its time reads \"-\"."
                       : " points were recovered from the driver's counters without their "
                         "instants: their times read \"-\".");
}

} // namespace runvela
