// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_modes.h"

#include "quantity_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
                   std::size_t gate, std::optional<double> flagLength) {
    ModeTable table;
    table.columns = {{"Blocked (s)", true}, {"Speed (m/s)", true}};
    const std::vector<Block> blocks = BlocksOf(events, gate);
    for (const Block& block : blocks) {
        const std::optional<double> length = block.length();
        table.rows.push_back(
            {Number(length), Number(length ? Ratio(flagLength, *length) : std::nullopt)});
    }
    NoteStillBlocked(table, gates, gate, blocks);
    return table;
}

namespace {

// A block of A and its own block of B, if it has one.
struct Paired {
    std::size_t a = 0;
    std::optional<std::size_t> b;
};

// Each block of A with its own block of B, in order: the blocks of A wait in a queue and each
// block of B takes the first waiting one, so two bars through A then B pair bar with bar. A pass
// ends where nothing blocked either gate for longer than `passGap`; a block of A still waiting
// then had no partner. The same gate: each block with its next one in its pass. Blocks of A still
// waiting at the end are left out (the motion may not have reached B yet); `waiting` counts them.
std::vector<Paired> PairBlocks(const std::vector<Block>& as, const std::vector<Block>& bs,
                               bool same, std::optional<double> passGap, std::size_t& waiting) {
    std::vector<Paired> pairs;
    const auto apart = [&](double before, double after) {
        return passGap && after - before > *passGap;
    };
    if (same) {
        for (std::size_t i = 0; i + 1 < as.size(); ++i)
            pairs.push_back({i, apart(as[i].end.value_or(as[i].start), as[i + 1].start)
                                    ? std::nullopt
                                    : std::optional<std::size_t>(i + 1)});
        waiting = as.empty() ? 0 : 1;
        return pairs;
    }
    std::vector<std::size_t> queue;
    std::size_t front = 0, ia = 0, ib = 0;
    double last = -std::numeric_limits<double>::infinity();
    const auto flush = [&] {
        for (; front < queue.size(); ++front)
            pairs.push_back({queue[front], std::nullopt});
    };
    while (ia < as.size() || ib < bs.size()) {
        const bool takeA = ib == bs.size() || (ia < as.size() && as[ia].start <= bs[ib].start);
        const Block& block = takeA ? as[ia] : bs[ib];
        if (apart(last, block.start))
            flush();
        if (takeA)
            queue.push_back(ia++);
        else if (front < queue.size())
            pairs.push_back({queue[front++], ib++});
        else
            ++ib; // a block of B before any of A: none of the pairs'
        last = std::max(last, block.end.value_or(block.start));
    }
    waiting = queue.size() - front;
    std::sort(pairs.begin(), pairs.end(),
              [](const Paired& x, const Paired& y) { return x.a < y.a; });
    return pairs;
}

Cell Unpaired(const std::vector<Gate>& gates, std::size_t to) {
    return Text("no block of " + GateName(gates[to]) + " after it in its pass");
}

void NoteWaiting(ModeTable& table, const std::vector<Gate>& gates, std::size_t from, std::size_t to,
                 std::size_t waiting) {
    if (waiting > 0)
        table.notes.push_back(Counted(waiting, "block", "blocks") + " of " + GateName(gates[from]) +
                              " at the end had no block of " + GateName(gates[to]) +
                              " after it yet");
}

} // namespace

ModeTable PulseMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                    std::size_t from, std::size_t to, std::optional<double> distance,
                    std::optional<double> passGap) {
    ModeTable table;
    table.columns = {{"Time (s)", true}, {"Speed (m/s)", true}, {"Partner", false}};
    const std::vector<Block> starts = BlocksOf(events, from);
    const std::vector<Block> ends = from == to ? starts : BlocksOf(events, to);
    std::size_t waiting = 0;
    for (const Paired& p : PairBlocks(starts, ends, from == to, passGap, waiting)) {
        if (!p.b) {
            table.rows.push_back({Number(std::nullopt), Number(std::nullopt), Unpaired(gates, to)});
            continue;
        }
        const double time = ends[*p.b].start - starts[p.a].start;
        table.rows.push_back({Number(time), Number(Ratio(distance, time)), Text({})});
    }
    if (from != to)
        NoteWaiting(table, gates, from, to, waiting);
    return table;
}

ModeTable TwoGatesMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                       std::size_t first, std::size_t second, std::optional<double> flagLength,
                       std::optional<double> passGap) {
    ModeTable table;
    table.columns = {{"Blocked 1 (s)", true}, {"Speed 1 (m/s)", true},
                     {"Blocked 2 (s)", true}, {"Speed 2 (m/s)", true},
                     {"Between (s)", true},   {"Acceleration (m/s²)", true},
                     {"Partner", false}};
    const std::vector<Block> at1 = BlocksOf(events, first);
    const std::vector<Block> at2 = BlocksOf(events, second);
    const auto speed = [&](const Block& b) {
        return b.length() ? Ratio(flagLength, *b.length()) : std::nullopt;
    };
    std::size_t waiting = 0;
    for (const Paired& p : PairBlocks(at1, at2, false, passGap, waiting)) {
        const Block& a = at1[p.a];
        const std::optional<double> v1 = speed(a);
        if (!p.b) {
            table.rows.push_back({Number(a.length()), Number(v1), Number(std::nullopt),
                                  Number(std::nullopt), Number(std::nullopt), Number(std::nullopt),
                                  Unpaired(gates, second)});
            continue;
        }
        const Block& b = at2[*p.b];
        const std::optional<double> v2 = speed(b);
        std::optional<double> acceleration;
        if (v1 && v2 && b.middle() != a.middle())
            acceleration = (*v2 - *v1) / (b.middle() - a.middle());
        table.rows.push_back({Number(a.length()), Number(v1), Number(b.length()), Number(v2),
                              Number(b.start - a.start), Number(acceleration), Text({})});
    }
    NoteWaiting(table, gates, first, second, waiting);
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

std::vector<Pass> PassesOf(const std::vector<GateEvent>& events, double gapSeconds) {
    std::vector<Pass> passes;
    for (const GateEvent& e : events) {
        if (passes.empty() || e.seconds - passes.back().end > gapSeconds)
            passes.push_back({e.seconds, e.seconds});
        passes.back().end = e.seconds;
    }
    return passes;
}

} // namespace runvela
