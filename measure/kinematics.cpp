// SPDX-License-Identifier: GPL-3.0-or-later
#include "kinematics.h"

namespace runvela {

// Builds each quantity on an earlier one, so a missing time or a zero interval empties whatever
// depends on it, while speed, impulse and energy need only two times.
PointQuantities DerivePointQuantities(std::optional<double> twoBefore, std::optional<double> before,
                                      std::optional<double> current, double distance, double mass) {
    PointQuantities q;
    if (!before || !current)
        return q;
    const double last = *current - *before;
    if (last != 0.0)
        q.speed = distance / last;
    if (q.speed && twoBefore) {
        const double earlier = *before - *twoBefore;
        // Times 0, 1 and 1.5 with distance 0.3 give speeds 0.3 and 0.6, then 0.3 / 0.75 = 0.4.
        const double span = last + earlier;
        if (earlier != 0.0 && span != 0.0)
            q.acceleration = (*q.speed - distance / earlier) / (span / 2.0);
    }
    if (q.acceleration) {
        q.force = mass * *q.acceleration;
        q.work = *q.force * distance;
    }
    if (q.speed) {
        q.impulse = mass * *q.speed;
        q.energy = mass * *q.speed * *q.speed * 0.5;
    }
    return q;
}

} // namespace runvela
