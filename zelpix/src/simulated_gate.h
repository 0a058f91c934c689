// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A simulated light gate: a picket fence moving through the beam, and through a second beam
// further along the track when there is one.

#include "line.h"
#include "line_history.h"

#include <chrono>
#include <functional>
#include <optional>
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
    double gate2 = 0;    // the second beam (on DSR) this far along the track; 0 = none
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

    enum class Beam { first, second };

    // True while a bar blocks the beam.
    bool blocked(double secondsSinceOpen, Beam beam = Beam::first) const;

    // The beams' changes in one pass, from its start (the moment of opening, or of a repeat), in
    // time order (the first beam's first where both change at once): the beam is blocked after an
    // edge whose `blocks` is true, clear after the others. The second beam's are those whose
    // `second` is true, and there are none without one.
    struct Edge {
        double seconds;
        bool blocks;
        bool second = false;
    };
    std::vector<Edge> passEdges() const;

    // From the first bar reaching the first beam to the beams' last change in one pass.
    static double passDuration(const GateSettings& settings);

private:
    std::vector<Edge> beamEdges(Beam beam) const;

    GateSettings settings_;
};

// A simulated line's word: CTS reads on while the first beam is blocked, DSR while the second is,
// or always when there is no second beam (the line reads high while its beam is blocked).
std::uint32_t simulatedStatus(bool firstBlocked, bool secondBlocked, bool secondBeam);

// A line whose modem-status word changes as a simulated apparatus says.
class SimulatedGateLine final : public Line {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    struct Change {
        double seconds; // from the opening
        std::uint32_t status;
    };
    // The apparatus's next change, later than the one before, or nullopt when there is none.
    using Source = std::function<std::optional<Change>()>;

    // The word is `initial` until the changes of `source`; time starts now, by `clock`.
    SimulatedGateLine(std::uint32_t initial, Source source,
                      Clock clock = std::chrono::steady_clock::now);

    // The fence of `settings`: CTS reads on while the first beam is blocked, DSR on while the
    // second is, or always without a second beam.
    explicit SimulatedGateLine(const GateSettings& settings,
                               Clock clock = std::chrono::steady_clock::now);

    bool readStatus(std::uint32_t& status) override;
    Lookup statusAt(std::int64_t instantNs, std::uint32_t& status) override;
    Lookup changesSince(std::int64_t sinceNs, ZelpixChange* changes, std::size_t capacity,
                        std::size_t& count) override;
    // Now: the changes up to now are recorded, and later ones fall after it.
    std::int64_t observedUpTo() override;

private:
    // Records the gate's changes up to now and returns now, in ns.
    std::int64_t catchUp();

    Clock clock_;
    std::int64_t openedNs_;
    Source source_;
    std::optional<Change> next_; // the next change to record
    LineHistory history_;
};

} // namespace zelpix
