// SPDX-License-Identifier: GPL-3.0-or-later
#include "simulated_gate.h"

#include "text.h"
#include "zelpix.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>
#include <vector>

namespace zelpix {
namespace {

struct NumberKey {
    std::string_view name;
    double GateSettings::*field;
};

constexpr std::array numberKeys{
    NumberKey{"spacing", &GateSettings::spacing}, NumberKey{"width", &GateSettings::width},
    NumberKey{"speed", &GateSettings::speed},     NumberKey{"accel", &GateSettings::accel},
    NumberKey{"delay", &GateSettings::delay},     NumberKey{"repeat", &GateSettings::repeat},
};

std::optional<double> numberFrom(std::string_view text) {
    if (text.starts_with('+') && !text.starts_with("+-")) {
        text.remove_prefix(1);
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::optional<int> wholeNumberFrom(std::string_view text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string shown(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

} // namespace

std::variant<GateSettings, std::string> parseGateSettings(std::string_view text) {
    GateSettings settings;
    bool widthGiven = false;
    std::vector<std::string_view> seen;
    for (const std::string_view piece : splitAt(text, ',')) {
        const std::string_view item = trimmed(piece);
        if (item.empty()) {
            return std::string("empty setting");
        }
        const auto equals = item.find('=');
        if (equals == std::string_view::npos) {
            return "setting " + quoted(item) + " has no '='";
        }
        const std::string_view key = trimmed(item.substr(0, equals));
        const std::string_view value = trimmed(item.substr(equals + 1));
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            return std::string(key) + " is given twice";
        }
        seen.push_back(key);

        if (key == "bars") {
            const auto bars = wholeNumberFrom(value);
            if (!bars) {
                return "bars is not a whole number: " + quoted(value);
            }
            settings.bars = *bars;
            continue;
        }
        const auto known = std::find_if(numberKeys.begin(), numberKeys.end(),
                                        [&](const NumberKey& k) { return k.name == key; });
        if (known == numberKeys.end()) {
            return "unknown setting " + quoted(key) +
                   " (known: spacing, width, speed, accel, delay, bars, repeat)";
        }
        const auto number = numberFrom(value);
        if (!number) {
            return std::string(key) + " is not a number: " + quoted(value);
        }
        settings.*(known->field) = *number;
        widthGiven = widthGiven || key == "width";
    }
    if (!widthGiven) {
        settings.width = settings.spacing / 2;
    }
    if (std::string why = checkGateSettings(settings); !why.empty()) {
        return why;
    }
    return settings;
}

std::string checkGateSettings(const GateSettings& s) {
    if (!(s.spacing > 0)) {
        return "spacing must be > 0";
    }
    if (!(s.width > 0 && s.width < s.spacing)) {
        return "width must be > 0 and < spacing (" + shown(s.spacing) + " m)";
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
    if (!(s.repeat >= 0)) {
        return "repeat must be >= 0 (0 = one pass)";
    }
    if (const double cycle = s.delay + SimulatedGate::passDuration(s);
        s.repeat > 0 && !(s.repeat > cycle)) {
        return "repeat must be 0 or longer than delay plus one pass (" + shown(cycle) + " s)";
    }
    return {};
}

double SimulatedGate::passDuration(const GateSettings& s) {
    if (s.accel < 0) {
        // It stops and comes back, leaving the beam when it is back at x = 0.
        return 2 * s.speed / -s.accel;
    }
    // Root of speed*t + accel*t^2/2 = fenceLength, in a form that also holds for accel = 0.
    const double fenceLength = (s.bars - 1) * s.spacing + s.width;
    return 2 * fenceLength / (s.speed + std::sqrt(s.speed * s.speed + 2 * s.accel * fenceLength));
}

bool SimulatedGate::blocked(double secondsSinceOpen) const {
    const GateSettings& s = settings_;
    const double sincePassStart =
        s.repeat > 0 ? std::fmod(secondsSinceOpen, s.repeat) : secondsSinceOpen;
    const double t = sincePassStart - s.delay;
    if (!(t >= 0)) {
        return false;
    }
    const double x = s.speed * t + s.accel * t * t / 2;
    if (!(x >= 0)) {
        return false;
    }
    const double bar = std::floor(x / s.spacing);
    return bar < s.bars && x - bar * s.spacing < s.width;
}

std::vector<SimulatedGate::Edge> SimulatedGate::passEdges() const {
    const GateSettings& s = settings_;
    // Where the fence is x(t) = speed*t + accel*t^2/2, the beam changes as x passes a bar's edge.
    std::vector<double> times;
    const auto crossings = [&](double x) {
        if (x == 0) {
            times.push_back(0);
        } else if (const double root = s.speed * s.speed + 2 * s.accel * x; root > 0) {
            // The forward crossing, in a form that also holds for accel = 0.
            times.push_back(2 * x / (s.speed + std::sqrt(root)));
        }
        if (s.accel < 0) {
            // Stopping short of it, the fence comes back through it.
            if (const double root = s.speed * s.speed + 2 * s.accel * x; root > 0) {
                times.push_back((s.speed + std::sqrt(root)) / -s.accel);
            }
        }
    };
    for (int bar = 0; bar < s.bars; ++bar) {
        crossings(bar * s.spacing);
        crossings(bar * s.spacing + s.width);
    }
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());

    // The level after each crossing, taken from the motion itself midway to the next one.
    std::vector<Edge> edges;
    bool level = false;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double next = i + 1 < times.size() ? times[i + 1] : times[i] + 1.0;
        const bool after = blocked(s.delay + (times[i] + next) / 2);
        if (after != level) {
            edges.push_back({s.delay + times[i], after});
            level = after;
        }
    }
    return edges;
}

namespace {
std::int64_t nanoseconds(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}
std::uint32_t gateStatus(bool blocked) {
    return ZELPIX_DSR_ON | (blocked ? ZELPIX_CTS_ON : 0u);
}
} // namespace

SimulatedGateLine::SimulatedGateLine(const GateSettings& settings, Clock clock)
    : gate_(settings), clock_(std::move(clock)), openedNs_(nanoseconds(clock_())),
      passEdges_(gate_.passEdges()), repeat_(settings.repeat),
      history_(openedNs_, gateStatus(false)) {}

std::int64_t SimulatedGateLine::catchUp() {
    const std::int64_t now = nanoseconds(clock_());
    while (!passEdges_.empty() && (nextPass_ == 0 || repeat_ > 0)) {
        const SimulatedGate::Edge& edge = passEdges_[nextEdge_];
        const double seconds = double(nextPass_) * repeat_ + edge.seconds;
        const std::int64_t at = openedNs_ + std::llround(seconds * 1e9);
        if (at > now) {
            break;
        }
        history_.record(at, gateStatus(edge.blocks));
        if (++nextEdge_ == passEdges_.size()) {
            nextEdge_ = 0;
            ++nextPass_;
        }
    }
    return now;
}

bool SimulatedGateLine::readStatus(std::uint32_t& status) {
    catchUp();
    status = history_.latest();
    return true;
}

Lookup SimulatedGateLine::statusAt(std::int64_t instantNs, std::uint32_t& status) {
    return history_.statusAt(instantNs, catchUp(), status);
}

Lookup SimulatedGateLine::changesSince(std::int64_t sinceNs, ZelpixChange* changes,
                                       std::size_t capacity, std::size_t& count) {
    return history_.changesSince(sinceNs, catchUp(), changes, capacity, count);
}

} // namespace zelpix
