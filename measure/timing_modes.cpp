// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_modes.h"

#include <algorithm>
#include <cmath>

namespace runvela {

namespace {

constexpr double nsPerSecond = 1e9;

using Cell = ModeTable::Cell;

Cell Number(std::optional<double> value) {
    return {value, {}};
}
Cell Text(std::string text) {
    return {std::nullopt, std::move(text)};
}

std::optional<double> Ratio(std::optional<double> numerator, double denominator) {
    if (!numerator || denominator == 0)
        return std::nullopt;
    return *numerator / denominator;
}

// One time the beam of a gate was blocked: from `start` to `end`, if it cleared again.
struct Block {
    double start = 0;
    std::optional<double> end;
    std::optional<double> length() const {
        return end ? std::optional<double>(*end - start) : std::nullopt;
    }
    // The middle of the block, where a flag's mean speed over it is its speed.
    double middle() const { return end ? (start + *end) / 2 : start; }
};

std::vector<Block> BlocksOf(const std::vector<GateEvent>& events, std::size_t gate) {
    std::vector<Block> blocks;
    bool blocked = false;
    for (const GateEvent& e : events) {
        if (e.gate != gate || e.blocked == blocked)
            continue;
        blocked = e.blocked;
        if (blocked)
            blocks.push_back({e.seconds, std::nullopt});
        else if (!blocks.empty())
            blocks.back().end = e.seconds;
    }
    return blocks;
}

void NoteStillBlocked(ModeTable& table, const std::vector<Gate>& gates, std::size_t gate,
                      const std::vector<Block>& blocks) {
    if (!blocks.empty() && !blocks.back().end)
        table.notes.push_back(GateName(gates[gate]) + " was still blocked at the end");
}

bool LineHigh(const Gate& gate, std::uint32_t word) {
    return (word & (gate.dsr ? dsrBit : ctsBit)) != 0;
}

} // namespace

std::string GateName(const Gate& gate) {
    return "DEV" + std::to_string(gate.adapter) + (gate.dsr ? " DSR" : " CTS");
}

std::vector<GateEvent> GateEvents(const std::vector<Gate>& gates,
                                  const std::vector<std::uint32_t>& initial,
                                  const std::vector<std::vector<LineChange>>& changes) {
    std::vector<GateEvent> events;
    for (std::size_t g = 0; g < gates.size(); ++g) {
        const Gate& gate = gates[g];
        const auto adapter = static_cast<std::size_t>(gate.adapter);
        if (adapter >= changes.size() || adapter >= initial.size())
            continue;
        bool high = LineHigh(gate, initial[adapter]);
        for (const LineChange& change : changes[adapter]) {
            const bool now = LineHigh(gate, change.status);
            if (now == high)
                continue;
            high = now;
            events.push_back({static_cast<double>(change.monotonicNs) / nsPerSecond, g,
                              high == gate.blockedHigh});
        }
    }
    // Each adapter's changes are in order; across adapters they are merged by time.
    std::stable_sort(events.begin(), events.end(),
                     [](const GateEvent& a, const GateEvent& b) { return a.seconds < b.seconds; });
    return events;
}

Statistics ColumnStatistics(const ModeTable& table, std::size_t column) {
    std::vector<double> values;
    for (const auto& row : table.rows)
        if (column < row.size() && row[column].number)
            values.push_back(*row[column].number);
    Statistics s;
    s.count = values.size();
    if (values.empty())
        return s;
    double sum = 0;
    for (double v : values)
        sum += v;
    s.mean = sum / static_cast<double>(s.count);
    if (s.count < 2)
        return s;
    double squares = 0;
    for (double v : values)
        squares += (v - s.mean) * (v - s.mean);
    s.deviation = std::sqrt(squares / static_cast<double>(s.count - 1));
    s.standardError = *s.deviation / std::sqrt(static_cast<double>(s.count));
    return s;
}

ModeTable ChangesMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events) {
    ModeTable table;
    table.columns = {{"Time (s)", false}, {"Gate", false}, {"Beam", false}};
    for (const GateEvent& e : events)
        table.rows.push_back({Number(e.seconds - events.front().seconds),
                              Text(GateName(gates[e.gate])),
                              Text(e.blocked ? "blocked" : "unblocked")});
    return table;
}

ModeTable GateMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                   std::optional<double> flagLength) {
    ModeTable table;
    table.columns = {{"Gate", false}, {"Blocked (s)", true}, {"Speed (m/s)", true}};
    for (std::size_t g = 0; g < gates.size(); ++g) {
        const std::vector<Block> blocks = BlocksOf(events, g);
        for (const Block& block : blocks) {
            const std::optional<double> length = block.length();
            table.rows.push_back({Text(GateName(gates[g])), Number(length),
                                  Number(length ? Ratio(flagLength, *length) : std::nullopt)});
        }
        NoteStillBlocked(table, gates, g, blocks);
    }
    return table;
}

ModeTable PulseMode(const std::vector<GateEvent>& events, std::size_t from, std::size_t to,
                    std::optional<double> distance) {
    ModeTable table;
    table.columns = {{"Time (s)", true}, {"Speed (m/s)", true}};
    const std::vector<Block> starts = BlocksOf(events, from);
    const std::vector<Block> ends = BlocksOf(events, to);
    auto next = ends.begin();
    for (const Block& start : starts) {
        next =
            std::find_if(next, ends.end(), [&](const Block& b) { return b.start > start.start; });
        if (next == ends.end())
            break;
        const double time = next->start - start.start;
        table.rows.push_back({Number(time), Number(Ratio(distance, time))});
    }
    return table;
}

ModeTable TwoGatesMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                       std::size_t first, std::size_t second, std::optional<double> flagLength) {
    ModeTable table;
    table.columns = {{"Blocked 1 (s)", true}, {"Speed 1 (m/s)", true},
                     {"Blocked 2 (s)", true}, {"Speed 2 (m/s)", true},
                     {"Between (s)", true},   {"Acceleration (m/s²)", true}};
    const std::vector<Block> at1 = BlocksOf(events, first);
    const std::vector<Block> at2 = BlocksOf(events, second);
    auto next = at2.begin();
    for (std::size_t i = 0; i < at1.size(); ++i) {
        const Block& a = at1[i];
        // The pass reaches gate 2 after it blocked gate 1, and before it blocks gate 1 again.
        next = std::find_if(next, at2.end(), [&](const Block& b) { return b.start > a.start; });
        if (next == at2.end())
            break;
        if (i + 1 < at1.size() && next->start > at1[i + 1].start)
            continue;
        const Block& b = *next++;
        const std::optional<double> v1 = a.length() ? Ratio(flagLength, *a.length()) : std::nullopt;
        const std::optional<double> v2 = b.length() ? Ratio(flagLength, *b.length()) : std::nullopt;
        std::optional<double> acceleration;
        if (v1 && v2 && b.middle() != a.middle())
            acceleration = (*v2 - *v1) / (b.middle() - a.middle());
        table.rows.push_back({Number(a.length()), Number(v1), Number(b.length()), Number(v2),
                              Number(b.start - a.start), Number(acceleration)});
    }
    NoteStillBlocked(table, gates, first, at1);
    NoteStillBlocked(table, gates, second, at2);
    return table;
}

ModeTable PendulumMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                       std::size_t gate) {
    ModeTable table;
    table.columns = {{"Period (s)", true}};
    const std::vector<Block> blocks = BlocksOf(events, gate);
    // Periods end to end, so no two share a passage and their spread gives an honest error.
    for (std::size_t i = 0; i + 2 < blocks.size() && blocks[i + 2].end; i += 2)
        table.rows.push_back({Number(blocks[i + 2].middle() - blocks[i].middle())});
    NoteStillBlocked(table, gates, gate, blocks);
    return table;
}

} // namespace runvela
