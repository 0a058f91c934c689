// SPDX-License-Identifier: GPL-3.0-or-later
#include "kinematics.h"

#include "quantity_text.h"

namespace runvela {

namespace {

// Seconds between two points on the clock both share: the edges when both have one.
struct Intervals {
    double last = 0;   // tₖ − tₖ₋₁
    double before = 0; // tₖ₋₁ − tₖ₋₂
};

Intervals IntervalsOf(const PointTime& twoBefore, const PointTime& before,
                      const PointTime& current) {
    if (twoBefore.edge && before.edge && current.edge)
        return {*current.edge - *before.edge, *before.edge - *twoBefore.edge};
    return {current.tick - before.tick, before.tick - twoBefore.tick};
}

// The gate changes at each edge: an interval over which the tick missed changes is as many
// distances long.
double IntervalDistance(const PointTime& end, double distance, bool edgesUsed) {
    return edgesUsed ? end.changes * distance : distance;
}

} // namespace

PointQuantities DerivePointQuantities(const PointTime& twoBefore, const PointTime& before,
                                      const PointTime& current, double distance, double mass) {
    const bool edgesUsed = twoBefore.edge && before.edge && current.edge;
    const Intervals dt = IntervalsOf(twoBefore, before, current);
    PointQuantities q;
    std::optional<double> previousSpeed;
    if (dt.last != 0.0)
        q.speed = IntervalDistance(current, distance, edgesUsed) / dt.last;
    if (dt.before != 0.0)
        previousSpeed = IntervalDistance(before, distance, edgesUsed) / dt.before;
    const double span = dt.last + dt.before;
    if (q.speed && previousSpeed && span != 0.0)
        q.acceleration = (*q.speed - *previousSpeed) / (span / 2.0);
    if (q.acceleration) {
        q.force = mass * *q.acceleration;
        q.work = *q.force * IntervalDistance(current, distance, edgesUsed);
    }
    if (q.speed) {
        q.impulse = mass * *q.speed;
        q.energy = mass * *q.speed * *q.speed * 0.5;
    }
    return q;
}

void AppendPointQuantities(RunState& run, WindowOps& window, char decimalSeparator) {
    const auto append = [&](int column, const std::optional<double>& value) {
        window.appendToGridColumn(column, value ? FormatQuantity(*value, decimalSeparator) : "-");
    };

    // The first two points have no earlier pair of intervals to compare.
    if (run.count <= 2) {
        for (int column = 3; column <= 8; ++column)
            window.appendToGridColumn(column, "-");
        return;
    }

    const auto& [twoBefore, before, current] = run.recentPoints;
    const PointQuantities q =
        DerivePointQuantities(twoBefore, before, current, run.distance, run.mass);
    run.periodChange = run.previousPeriod - run.period;
    run.acceleration = q.acceleration.value_or(0.0);
    run.speed = q.speed.value_or(run.speed);
    run.force = q.force.value_or(0.0);
    run.impulse = q.impulse.value_or(0.0);
    run.energy = q.energy.value_or(0.0);
    run.work = q.work.value_or(0.0);
    append(3, q.acceleration);
    append(4, q.speed);
    append(5, q.force);
    append(6, q.impulse);
    append(7, q.energy);
    append(8, q.work);
}

} // namespace runvela
