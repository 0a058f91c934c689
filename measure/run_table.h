// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main table as a view of a run's record. Every change of the gate after Start is a point (or
// every change to a blocked beam, with leading edges only); point 1 has Time and Period 0, point
// k's Time is its stamp less point 1's and its Period the interval from point k − 1, all on the
// gate's own clock. A change recovered without its instant has no time: what needs it reads "-".

#include "kinematics.h"
#include "results_grid.h"
#include "run_record.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

inline constexpr double tickSeconds = 0.0155;
inline constexpr std::int64_t tickNs = 15'500'000;
inline constexpr int gridColumns = 9;

// The main table's column headers, as Start writes them into row 0.
extern const std::array<const char*, gridColumns> tableHeaders;

// One point: the change of the gate that made it and its time from point 1, s.
struct GatePoint {
    std::size_t change = 0;     // its index in the trace's changes
    std::optional<double> time; // empty: it or point 1 was recovered without an instant
    bool recovered = false;
};

// Finds the points of a growing trace, a change at a time, so that a tick costs no more late in a
// long run than early. A point is a change of CTS from the entry before; the first entry is the
// level at Start.
class PointFinder {
public:
    PointFinder() = default;
    explicit PointFinder(PointSelection selection) : selection_(selection) {}

    // Reads the changes not read yet; stops once `limit` points are found.
    void extend(const RunTrace& trace, std::size_t limit = static_cast<std::size_t>(-1));
    const std::vector<GatePoint>& points() const { return points_; }
    // Points recovered from the driver's counters, whose instants are unknown.
    std::size_t recovered() const { return recovered_; }

private:
    PointSelection selection_ = PointSelection::EveryEdge;
    std::size_t read_ = 1; // changes[0] is the level at Start
    std::vector<GatePoint> points_;
    std::optional<std::int64_t> firstNs_;
    bool firstRecovered_ = false;
    std::size_t recovered_ = 0;
};

// The points of a whole record, at most the number asked for.
std::vector<GatePoint> PointsOf(const RunRecord& record);

// The texts of columns 1..8 of point k's row (k counts from 1), from the points up to k.
std::array<std::string, gridColumns - 1> RowTexts(const std::vector<GatePoint>& points,
                                                  std::size_t k, const RunParameters& parameters,
                                                  char decimalSeparator);
// Point k's Period: 0 for point 1, else the interval from point k − 1; empty where unknown.
std::optional<double> PeriodOf(const std::vector<GatePoint>& points, std::size_t k);
// The quantities of point k (columns 3..8), for a view that shows them as numbers.
PointQuantities QuantitiesOf(const std::vector<GatePoint>& points, std::size_t k,
                             const RunParameters& parameters);

// The whole table as the main window shows it: the headers, a row labelled k for each point asked
// for, the rows of the points found filled. A run kept before points were changes shows its table
// as it was kept.
ResultsGrid RunTable(const RunRecord& record, char decimalSeparator);

// The time of the tick that showed a change stamped at `ns`, from the run's Start, s: the first
// tick due at or after it. Empty for a run whose ticks were not recorded.
std::optional<double> TickTimeOf(const RunTrace& trace, std::int64_t ns);

// "3 points were recovered from the driver's counters without their instants: their times read
// "-"." — empty for none.
std::string RecoveredPointsText(std::size_t count);

} // namespace runvela
