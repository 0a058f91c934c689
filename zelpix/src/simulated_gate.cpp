// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulated_gate.h"

#include "settings_text.h"
#include "text.h"
#include "zelpix.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

namespace zelpix {
namespace {

using Key = NumberKey<GateSettings>;
// setNumber writes through these pointers to double fields. `bars` is an int, so parseGateSettings
// reads it on its own. A key added here must also go into the list of known names passed to
// setNumber.
constexpr std::array numberKeys{
    Key{"spacing", &GateSettings::spacing}, Key{"width", &GateSettings::width},
    Key{"speed", &GateSettings::speed},     Key{"accel", &GateSettings::accel},
    Key{"delay", &GateSettings::delay},     Key{"repeat", &GateSettings::repeat},
    Key{"gate2", &GateSettings::gate2},
};

} // namespace

// Starts from the defaults, overwrites what the text gives, fills in the width, and checks the
// whole only then, because the rules compare settings with each other.
std::variant<GateSettings, std::string> parseGateSettings(std::string_view text) {
    GateSettings settings;
    bool widthGiven = false;
    std::string why = eachSetting(text, [&](std::string_view key, std::string_view value) {
        if (key == "bars") {
            const auto bars = wholeNumberFrom(value);
            if (!bars) {
                return "bars is not a whole number: " + quoted(value);
            }
            settings.bars = *bars;
            return std::string();
        }
        if (std::string complaint =
                setNumber(settings, numberKeys, key, value,
                          "spacing, width, speed, accel, delay, bars, repeat, gate2");
            !complaint.empty()) {
            return complaint;
        }
        // 0 stands for no second beam, so is not for typing.
        if (key == "gate2" && !(settings.gate2 > 0)) {
            return std::string("gate2 must be > 0 (the second beam's distance along the track)");
        }
        // Remembered apart from the value: a typed width equal to the default would otherwise look
        // like one not given.
        widthGiven = widthGiven || key == "width";
        return std::string();
    });
    if (!why.empty()) {
        return why;
    }
    // Done after all settings are read, so that their order does not matter: "spacing=0.08" alone
    // gives a width of 0.04.
    if (!widthGiven) {
        settings.width = settings.spacing / 2;
    }
    if (why = checkGateSettings(settings); !why.empty()) {
        return why;
    }
    return settings;
}

// The tests are mostly written as !(wanted), which a NaN fails too. Their order counts: the repeat
// test comes last because passDuration() needs a fence that moves and at least one bar.
std::string checkGateSettings(const GateSettings& s) {
    if (!(s.spacing > 0)) {
        return "spacing must be > 0";
    }
    if (!(s.width > 0)) {
        return "width must be > 0";
    }
    // A single bar is a flag as wide as it likes.
    if (s.bars > 1 && !(s.width < s.spacing)) {
        return "width must be < spacing (" + shown(s.spacing) + " m) when there are several bars";
    }
    if (!(s.speed >= 0)) {
        return "speed must be >= 0";
    }
    if (s.speed == 0 && !(s.accel > 0)) {
        return "with speed 0, accel must be > 0 or the fence never moves through the beam";
    }
    if (!(s.delay >= 0)) {
        return "delay must be >= 0";
    }
    if (s.bars < 1) {
        return "bars must be >= 1";
    }
    if (!(s.gate2 >= 0)) {
        return "gate2 must be > 0, or 0 for no second beam";
    }
    if (!(s.repeat >= 0)) {
        return "repeat must be >= 0 (0 = one pass)";
    }
    // `repeat` counts from one pass's start to the next and so includes the delay. Being longer
    // than the cycle, it puts a pass's last change before the next pass begins, which keeps
    // repeated() in time order.
    if (const double cycle = s.delay + SimulatedGate::passDuration(s);
        s.repeat > 0 && !(s.repeat > cycle)) {
        return "repeat must be 0 or longer than delay plus one pass (" + shown(cycle) + " s)";
    }
    return {};
}

double SimulatedGate::passDuration(const GateSettings& s) {
    // speed*t + accel*t^2/2 is 0 again at t = 2*speed/-accel: speed 0.2 and accel -0.1 give 4 s.
    // The speed is not 0 here, since checkGateSettings() refuses that without a positive accel.
    if (s.accel < 0) {
        // It stops and comes back, leaving the beam when it is back at x = 0.
        return 2 * s.speed / -s.accel;
    }
    // Root of speed*t + accel*t^2/2 = the way to the last beam's last change, in a form that also
    // holds for accel = 0.
    const double way = (s.bars - 1) * s.spacing + s.width + s.gate2;
    // The defaults give way = 9 * 0.05 + 0.025 = 0.475 m and 0.95 / (0.2 + sqrt(0.23)), about 1.4
    // s. With accel 0 it comes down to way / speed.
    return 2 * way / (s.speed + std::sqrt(s.speed * s.speed + 2 * s.accel * way));
}

bool SimulatedGate::blocked(double secondsSinceOpen, Beam beam) const {
    const GateSettings& s = settings_;
    // Each repeat starts with the delay again, as the time is folded before the delay is taken
    // off.
    const double sincePassStart =
        s.repeat > 0 ? std::fmod(secondsSinceOpen, s.repeat) : secondsSinceOpen;
    const double t = sincePassStart - s.delay;
    if (!(t >= 0)) {
        return false;
    }
    // How far the fence's front is past this beam.
    const double x = s.speed * t + s.accel * t * t / 2 - (beam == Beam::second ? s.gate2 : 0);
    // Negative before the fence reaches this beam, and again once a slowing fence has backed out
    // of it.
    if (!(x >= 0)) {
        return false;
    }
    // The bar whose leading edge passed the beam last. With spacing 0.05 and width 0.025, x = 0.12
    // is 0.02 into bar 2 and blocked; x = 0.13 is 0.03 into it, in the gap. From the last bar's
    // gap on, the beam stays clear.
    const double bar = std::floor(x / s.spacing);
    return bar < s.bars && x - bar * s.spacing < s.width;
}

std::vector<SimulatedGate::Edge> SimulatedGate::passEdges() const {
    std::vector<Edge> edges = beamEdges(Beam::first);
    if (settings_.gate2 > 0) {
        const std::vector<Edge> second = beamEdges(Beam::second);
        const auto firstEnd = edges.insert(edges.end(), second.begin(), second.end());
        // Both halves are already sorted. The merge is stable, so at equal times the first beam's
        // edge stays ahead, and passChanges() finds the two side by side.
        std::inplace_merge(edges.begin(), firstEnd, edges.end(),
                           [](const Edge& a, const Edge& b) { return a.seconds < b.seconds; });
    }
    return edges;
}

// Works out when bar edges can pass the beam, then asks blocked() for the level after each.
// `times` count from the end of the delay; the delay is added when an edge is made.
std::vector<SimulatedGate::Edge> SimulatedGate::beamEdges(Beam beam) const {
    const GateSettings& s = settings_;
    const bool second = beam == Beam::second;
    const double offset = second ? s.gate2 : 0;
    // Where the fence is x(t) = speed*t + accel*t^2/2, the beam changes as x passes a bar's edge.
    std::vector<double> times;
    const auto crossings = [&](double x) {
        // With speed 0 the root below is 0 at x = 0, and the start of the motion would be left
        // out.
        if (x == 0) {
            times.push_back(0);
        } else if (const double root = s.speed * s.speed + 2 * s.accel * x; root > 0) {
            // The forward crossing, in a form that also holds for accel = 0.
            times.push_back(2 * x / (s.speed + std::sqrt(root)));
        }
        // `root` is the square of the fence's speed at x. At 0 the fence only touches x and turns,
        // below 0 it never gets there; neither is a crossing. Speed 0.2 with accel -0.2 turns at x
        // = 0.1.
        if (s.accel < 0) {
            // Stopping short of it, the fence comes back through it.
            if (const double root = s.speed * s.speed + 2 * s.accel * x; root > 0) {
                times.push_back((s.speed + std::sqrt(root)) / -s.accel);
            }
        }
    };
    for (int bar = 0; bar < s.bars; ++bar) {
        crossings(offset + bar * s.spacing);
        crossings(offset + bar * s.spacing + s.width);
    }
    // A returning fence adds its late crossings next to the early ones, so the list is out of
    // order until sorted.
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    // The level after each crossing, taken from the motion itself midway to the next one.
    std::vector<Edge> edges;
    // The beam is clear until the delay is over.
    bool level = false;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double next = i + 1 < times.size() ? times[i + 1] : times[i] + 1.0;
        const bool after = blocked(s.delay + (times[i] + next) / 2, beam);
        // Only a change of level becomes an edge, so `blocks` alternates along the result,
        // starting with true.
        if (after != level) {
            edges.push_back({s.delay + times[i], after, second});
            level = after;
        }
    }
    return edges;
}

std::uint32_t simulatedStatus(bool firstBlocked, bool secondBlocked, bool secondBeam) {
    return (firstBlocked ? ZELPIX_CTS_ON : 0u) |
           (secondBlocked || !secondBeam ? ZELPIX_DSR_ON : 0u);
}

namespace {
std::int64_t nanoseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The word's changes in one pass of the fence; beams that change at the same instant change it
// once.
std::vector<SimulatedGateLine::Change> passChanges(const GateSettings& settings) {
    const bool secondBeam = settings.gate2 > 0;
    std::vector<SimulatedGateLine::Change> changes;
    // Both beams start clear, as in the initial word the constructor gives the line.
    bool first = false, second = false;
    for (const SimulatedGate::Edge& edge : SimulatedGate(settings).passEdges()) {
        (edge.second ? second : first) = edge.blocks;
        const std::uint32_t status = simulatedStatus(first, second, secondBeam);
        // With gate2 equal to the spacing, bar 1 reaches the first beam just as bar 0 reaches the
        // second. The second edge then overwrites the word of the first, and the half-changed word
        // is never seen.
        if (!changes.empty() && changes.back().seconds == edge.seconds) {
            changes.back().status = status;
        } else {
            changes.push_back({edge.seconds, status});
        }
    }
    return changes;
}

// The changes of one pass, again every `repeat` s when that is not 0.
SimulatedGateLine::Source repeated(std::vector<SimulatedGateLine::Change> pass, double repeat) {
    // The position in the pass lives in the closure itself, so each call moves it on.
    return [pass = std::move(pass), repeat, passes = std::int64_t{0},
            next = std::size_t{0}]() mutable -> std::optional<SimulatedGateLine::Change> {
        // The test for an empty pass also guards pass[next] below.
        if (pass.empty() || (passes > 0 && repeat == 0)) {
            return std::nullopt;
        }
        SimulatedGateLine::Change change = pass[next];
        // Multiplied rather than summed up pass by pass, so rounding errors do not pile up. A
        // change at 2 s with repeat 8 comes at 2, 10 and 18 s.
        change.seconds += double(passes) * repeat;
        if (++next == pass.size()) {
            next = 0;
            ++passes;
        }
        return change;
    };
}
} // namespace

// The initialisers rely on the order in which the members are declared: the clock is read after it
// is moved in, and the first change is drawn from source_, not from the emptied parameter.
SimulatedGateLine::SimulatedGateLine(std::uint32_t initial, Source source, Clock clock)
    : clock_(std::move(clock)), openedNs_(nanoseconds(clock_())), source_(std::move(source)),
      next_(source_()), history_(openedNs_, initial) {}

SimulatedGateLine::SimulatedGateLine(const GateSettings& settings, Clock clock)
    : SimulatedGateLine(simulatedStatus(false, false, settings.gate2 > 0),
                        repeated(passChanges(settings), settings.repeat), std::move(clock)) {}

// No thread runs here: every read first brings the history up to date through this, and one call
// after a long pause records all the changes missed.
std::int64_t SimulatedGateLine::catchUp() {
    const std::int64_t now = nanoseconds(clock_());
    while (next_) {
        const std::int64_t at = openedNs_ + std::llround(next_->seconds * 1e9);
        // A change still to come stays in next_ for a later call.
        if (at > now) {
            break;
        }
        // Recorded at its own instant, not at that of the read, so the history does not depend on
        // how often the line is read.
        history_.record(at, next_->status);
        next_ = source_();
    }
    return now;
}

bool SimulatedGateLine::readStatus(std::uint32_t& status) {
    // Must come first, or latest() would give the word as of the previous call.
    catchUp();
    status = history_.latest();
    return true;
}

Lookup SimulatedGateLine::statusAt(std::int64_t instantNs, std::uint32_t& status) {
    // catchUp() runs as an argument, so the history is complete up to the `now` it returns before
    // the lookup starts.
    return history_.statusAt(instantNs, catchUp(), status);
}

Lookup SimulatedGateLine::changesSince(std::int64_t sinceNs, ZelpixChange* changes,
                                       std::size_t capacity, std::size_t& count) {
    return history_.changesSince(sinceNs, catchUp(), changes, capacity, count);
}

std::int64_t SimulatedGateLine::observedUpTo() {
    const std::int64_t now = catchUp();
    // Set only after catchUp() has recorded everything up to `now`, so that no change is added
    // behind the mark.
    history_.observe(now);
    return history_.observedUpTo();
}

} // namespace zelpix
