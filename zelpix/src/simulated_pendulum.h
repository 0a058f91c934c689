// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated pendulum whose bob blocks a light gate at the bottom of each swing.

#include "simulated_gate.h"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelpix {

// Lengths in metres, angles in degrees, times in seconds.
struct PendulumSettings {
    double length = 0.5;   // pivot to the bob's centre
    double amplitude = 10; // when the bob is let go
    double flag = 0.02;    // the bob's width along its path: the beam is blocked while it is in it
    double damping = 0;    // 1/s: the amplitude falls as e^(-damping·t), 0 = none
    double g = 9.81;       // m/s²
    double delay = 2;      // from opening until the bob is let go
};

// Settings from the text after "pendulum:" ("key=value,..."), or why it is rejected.
std::variant<PendulumSettings, std::string> parsePendulumSettings(std::string_view text);

// Why the settings make no sense, or "" when they do.
std::string checkPendulumSettings(const PendulumSettings& settings);

class SimulatedPendulum {
public:
    // The settings must pass checkPendulumSettings().
    explicit SimulatedPendulum(const PendulumSettings& settings);

    // The period of a pendulum of `length` swinging `amplitude` radians either side, exact:
    // 2π·√(length/g) / AGM(1, cos(amplitude/2)).
    static double period(double length, double g, double amplitude);

    // The time the bob takes from the bottom to `angle` radians out on a swing of `amplitude`
    // radians, exact: √(length/g)·F(φ, k) with k = sin(amplitude/2), sin φ = sin(angle/2) / k.
    static double timeOut(double length, double g, double amplitude, double angle);

    // The amplitude in radians, `seconds` after opening (from when the bob is let go).
    double amplitudeAt(double seconds) const;

    // One pass of the bob through the bottom: the beam is blocked from `middle - half` to
    // `middle + half`, or for good from `middle - half` on when the amplitude no longer takes the
    // bob out of the beam.
    struct Pass {
        double middle;
        double half;
        bool staysBlocked;
    };
    // The next pass, from the first; none after one that stays blocked.
    std::optional<Pass> next();

    // The beam's changes in the next `passes` passes, as SimulatedGate gives a pass's edges.
    std::vector<SimulatedGate::Edge> edges(std::size_t passes);

private:
    // `fraction` of a period (a quarter from letting go, a half from pass to pass) starting at
    // `from`, at the amplitude halfway through it.
    double swingTime(double from, double fraction) const;

    PendulumSettings settings_;
    double theta0_;        // the amplitude when let go
    double flagAngle_;     // half the flag, as an angle at the bob
    double nextMiddle_;    // of the next pass
    double lastHalfSwing_; // the time from the pass before to the next one's
    bool ended_ = false;
};

// The pendulum's line, which starts with the beam clear: CTS reads on while the bob blocks the
// beam; DSR always reads on.
SimulatedGateLine::Source pendulumChanges(const PendulumSettings& settings);

} // namespace zelpix
