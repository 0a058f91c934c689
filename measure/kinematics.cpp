// SPDX-License-Identifier: GPL-3.0-or-later
#include "kinematics.h"

#include "quantity_text.h"

namespace runvela {

void AppendPointQuantities(RunState& run, WindowOps& window, char decimalSeparator) {
    const auto append = [&](int column, double value) {
        window.appendToGridColumn(column, FormatQuantity(value, decimalSeparator));
    };

    // The first two points have no earlier pair of periods to compare.
    if (run.count <= 2) {
        for (int column = 3; column <= 8; ++column)
            window.appendToGridColumn(column, "-");
        return;
    }

    // The operations stand in this order on purpose: the last printed digit depends on it.
    const double d = run.previousPeriod - run.period;
    run.periodChange = d;
    if (d == 0.0) {
        run.acceleration = 0.0;
        window.appendToGridColumn(3, "0");
        append(4, run.speed);
    } else if (d > 0.0) {
        run.acceleration = 2.0 * run.distance / (d * d);
        append(3, run.acceleration);
        run.speed = run.speed + run.acceleration * run.period;
        append(4, run.speed);
    } else {
        // Periods getting longer: the body slows down; acceleration itself stays positive.
        run.acceleration = 2.0 * run.distance / (d * d);
        append(3, -run.acceleration);
        run.speed = run.speed - run.acceleration * run.period;
        append(4, run.speed);
    }
    run.force = run.mass * run.acceleration;
    append(5, run.force);
    run.impulse = run.mass * run.speed;
    append(6, run.impulse);
    run.energy = run.mass * run.speed * run.speed * 0.5;
    append(7, run.energy);
    run.work = run.distance * run.force;
    append(8, run.work);
}

} // namespace runvela
