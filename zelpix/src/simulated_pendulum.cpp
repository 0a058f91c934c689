// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulated_pendulum.h"

#include "settings_text.h"
#include "text.h"
#include "zelpix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zelpix {
namespace {

using Key = NumberKey<PendulumSettings>;
// Reads pendulum settings from text, checks them, and computes when the swinging bob blocks and
// clears a light beam. parsePendulumSettings() fills a PendulumSettings through the key table and
// returns it only once checkPendulumSettings() accepts it. SimulatedPendulum then steps from pass
// to pass: next() reports the pass it has ready and works out the time of the one after, so passes
// come in time order and cannot be rewound. edges() turns passes into beam changes, and
// pendulumChanges() wraps that in a callable giving one change per call.
constexpr std::array numberKeys{
    Key{"length", &PendulumSettings::length}, Key{"amplitude", &PendulumSettings::amplitude},
    Key{"flag", &PendulumSettings::flag},     Key{"damping", &PendulumSettings::damping},
    Key{"g", &PendulumSettings::g},           Key{"delay", &PendulumSettings::delay},
};

double radians(double degrees) {
    return degrees * std::numbers::pi / 180;
}

// Carlson's symmetric elliptic integral R_F(x, y, z), by duplication until the arguments agree to
// 1e-4, then its series to fifth order (an error far below 1e-16).
double carlsonRF(double x, double y, double z) {
    double mean = 0, dx = 0, dy = 0, dz = 0;
    do {
        const double sx = std::sqrt(x), sy = std::sqrt(y), sz = std::sqrt(z);
        const double lambda = sx * (sy + sz) + sy * sz;
        // A duplication step leaves the integral's value unchanged and cuts the differences
        // between the arguments to a quarter. An x of 0, which timeOut() passes when sin φ is 1,
        // is positive after the first step.
        x = (x + lambda) / 4;
        y = (y + lambda) / 4;
        z = (z + lambda) / 4;
        mean = (x + y + z) / 3;
        dx = (mean - x) / mean;
        dy = (mean - y) / mean;
        dz = (mean - z) / mean;
    } while (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) > 1e-4);
    const double e2 = dx * dy - dz * dz, e3 = dx * dy * dz;
    return (1 + (e2 / 24 - 0.1 - 3 * e3 / 44) * e2 + e3 / 14) / std::sqrt(mean);
}

double arithmeticGeometricMean(double a, double b) {
    // The tolerance is relative to a. For an amplitude of 10° the inputs 1 and cos 5° = 0.99619
    // meet near 0.99810.
    while (std::abs(a - b) > 1e-15 * a) {
        const double mean = (a + b) / 2;
        b = std::sqrt(a * b);
        a = mean;
    }
    return (a + b) / 2;
}

} // namespace

std::variant<PendulumSettings, std::string> parsePendulumSettings(std::string_view text) {
    PendulumSettings settings;
    std::string why = eachSetting(text, [&](std::string_view key, std::string_view value) {
        return setNumber(settings, numberKeys, key, value,
                         "length, amplitude, flag, damping, g, delay");
    });
    if (!why.empty()) {
        return why;
    }
    // Checked after the whole text is read, since the limit on the flag depends on length and
    // amplitude too, whatever order the keys come in.
    if (why = checkPendulumSettings(settings); !why.empty()) {
        return why;
    }
    return settings;
}

std::string checkPendulumSettings(const PendulumSettings& s) {
    // Written as !(x > 0) rather than x <= 0 so that a NaN, which fails every comparison, is
    // rejected as well; the checks below do the same.
    if (!(s.length > 0)) {
        return "length must be > 0";
    }
    if (!(s.amplitude > 0 && s.amplitude < 180)) {
        return "amplitude must be > 0 and < 180 (degrees)";
    }
    if (!(s.flag > 0)) {
        return "flag must be > 0";
    }
    // With the defaults, half the flag is 0.01 m and the bob swings 0.5 × 0.1745 = 0.087 m to
    // either side, so it clears the beam.
    if (!(s.flag / 2 < s.length * radians(s.amplitude))) {
        return "flag must be shorter than the swing, 2 × length × amplitude (" +
               shown(2 * s.length * radians(s.amplitude)) + " m), or the bob never leaves the beam";
    }
    if (!(s.damping >= 0)) {
        return "damping must be >= 0 (0 = none)";
    }
    if (!(s.g > 0)) {
        return "g must be > 0";
    }
    if (!(s.delay >= 0)) {
        return "delay must be >= 0";
    }
    return {};
}

SimulatedPendulum::SimulatedPendulum(const PendulumSettings& settings)
    : settings_(settings), theta0_(radians(settings.amplitude)),
      flagAngle_(settings.flag / 2 / settings.length) {
    // Let go at the turning point: the first pass comes a quarter of a swing later.
    const double quarter = swingTime(settings.delay, 0.25);
    nextMiddle_ = settings.delay + quarter;
    // Lets next() handle a first pass already too damped to leave the beam: half of this is the
    // quarter swing, so the blocking starts at the release.
    lastHalfSwing_ = 2 * quarter;
}

double SimulatedPendulum::period(double length, double g, double amplitude) {
    return 2 * std::numbers::pi * std::sqrt(length / g) /
           arithmeticGeometricMean(1, std::cos(amplitude / 2));
}

double SimulatedPendulum::timeOut(double length, double g, double amplitude, double angle) {
    // F(φ, k) = sin φ · R_F(cos² φ, 1 − k² sin² φ, 1), where k sin φ = sin(angle/2).
    const double k = std::sin(amplitude / 2), s = std::sin(angle / 2);
    // Rounding can take the ratio just above 1 when the angle equals the amplitude; unclamped, 1 −
    // sin² φ would go negative and its square root would be NaN.
    const double sinPhi = std::min(1.0, s / k);
    return std::sqrt(length / g) * sinPhi * carlsonRF(1 - sinPhi * sinPhi, 1 - s * s, 1);
}

double SimulatedPendulum::amplitudeAt(double seconds) const {
    return theta0_ * std::exp(-settings_.damping * std::max(0.0, seconds - settings_.delay));
}

double SimulatedPendulum::swingTime(double from, double fraction) const {
    // The amplitude halfway is found in one step: exact without damping, and with the slow
    // damping of a real pendulum far closer than any stamping.
    const PendulumSettings& s = settings_;
    // Damping shortens the period as the swing shrinks, so a first estimate at the starting
    // amplitude serves only to place the halfway moment.
    const double rough = fraction * period(s.length, s.g, amplitudeAt(from));
    return fraction * period(s.length, s.g, amplitudeAt(from + rough / 2));
}

std::optional<SimulatedPendulum::Pass> SimulatedPendulum::next() {
    if (ended_) {
        return std::nullopt;
    }
    const PendulumSettings& s = settings_;
    const double middle = nextMiddle_;
    const double amplitude = amplitudeAt(middle);
    // With the default flag and length the flag angle is 0.01 / 0.5 = 0.02 rad. From 10° (0.1745
    // rad) at a damping of 0.1 per second, the amplitude falls to that about 21.7 s after the
    // release.
    if (!(amplitude > flagAngle_)) {
        // The bob no longer leaves the beam: blocked from the last turning point on.
        ended_ = true;
        return Pass{middle, lastHalfSwing_ / 2, true};
    }
    const double half = timeOut(s.length, s.g, amplitude, flagAngle_);
    lastHalfSwing_ = swingTime(middle, 0.5);
    nextMiddle_ = middle + lastHalfSwing_;
    return Pass{middle, half, false};
}

std::vector<SimulatedGate::Edge> SimulatedPendulum::edges(std::size_t passes) {
    std::vector<SimulatedGate::Edge> edges;
    for (std::size_t i = 0; i < passes; ++i) {
        const std::optional<Pass> pass = next();
        if (!pass) {
            break;
        }
        edges.push_back({pass->middle - pass->half, true});
        // A pass that stays blocked adds a single edge, and the next() after it ends the loop.
        if (!pass->staysBlocked) {
            edges.push_back({pass->middle + pass->half, false});
        }
    }
    return edges;
}

SimulatedGateLine::Source pendulumChanges(const PendulumSettings& settings) {
    return [pendulum = SimulatedPendulum(settings),
            pending = std::vector<SimulatedGate::Edge>()]() mutable
           -> std::optional<SimulatedGateLine::Change> {
        if (pending.empty()) {
            pending = pendulum.edges(1);
            // Reversed so that pop_back() hands out the blocking edge before the clearing one.
            std::reverse(pending.begin(), pending.end());
        }
        if (pending.empty()) {
            return std::nullopt;
        }
        const SimulatedGate::Edge edge = pending.back();
        pending.pop_back();
        return SimulatedGateLine::Change{edge.seconds, simulatedStatus(edge.blocks, false, false)};
    };
}

} // namespace zelpix
