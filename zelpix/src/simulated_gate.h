// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated light gate: a picket fence moving through the beam.

#include "line.h"
#include "line_history.h"

#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zelpix {

// Distances in metres, times in seconds. The defaults give a pass of about 1.4 s in which every
// level lasts at least 0.05 s, so a poller at 64 Hz sees each one.
struct GateSettings {
    double spacing = 0.05; // leading edge of one bar to the next
    double width = 0.025;  // of one bar, along the motion
    double speed = 0.2;    // when the first bar reaches the beam
    double accel = 0.2;
    double delay = 2.0; // from opening until the first bar reaches the beam
    int bars = 10;
    double repeat = 8.0; // the fence passes again every `repeat` s; 0 = once
};

// Settings from the text after "sim:" ("key=value,..."), or why it is rejected. A width not given
// is half the spacing.
std::variant<GateSettings, std::string> parseGateSettings(std::string_view text);

// Why the settings make no sense, or "" when they do.
std::string checkGateSettings(const GateSettings& settings);

class SimulatedGate {
public:
    // The settings must pass checkGateSettings().
    explicit SimulatedGate(const GateSettings& settings) : settings_(settings) {}

    // True while a bar blocks the beam.
    bool blocked(double secondsSinceOpen) const;

    // The beam's changes in one pass, from its start (the moment of opening, or of a repeat), in
    // time order: the beam is blocked after an edge whose `blocks` is true, clear after the others.
    struct Edge {
        double seconds;
        bool blocks;
    };
    std::vector<Edge> passEdges() const;

    // From the first bar reaching the beam to the beam's last change in one pass.
    static double passDuration(const GateSettings& settings);

private:
    GateSettings settings_;
};

class SimulatedGateLine final : public Line {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // The gate's time starts now, by `clock`.
    explicit SimulatedGateLine(const GateSettings& settings,
                               Clock clock = std::chrono::steady_clock::now);

    bool readStatus(std::uint32_t& status) override;
    Lookup statusAt(std::int64_t instantNs, std::uint32_t& status) override;
    Lookup changesSince(std::int64_t sinceNs, ZelpixChange* changes, std::size_t capacity,
                        std::size_t& count) override;

private:
    // Records the gate's changes up to now and returns now, in ns.
    std::int64_t catchUp();

    SimulatedGate gate_;
    Clock clock_;
    std::int64_t openedNs_;
    std::vector<SimulatedGate::Edge> passEdges_;
    double repeat_;
    // The next change to record: edge `nextEdge_` of pass `nextPass_`.
    std::int64_t nextPass_ = 0;
    std::size_t nextEdge_ = 0;
    LineHistory history_;
};

} // namespace zelpix
