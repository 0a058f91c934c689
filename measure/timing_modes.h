// SPDX-License-Identifier: GPL-3.0-or-later
// The standard photogate experiments, computed from the gates' recorded changes: every change,
// the time a gate stays blocked (a flag's speed), the time from one gate to another, a pass
// through two gates, and a pendulum's period. Each mode gives a table of numbers with units; the
// window only shows it.

#pragma once

#include "driver.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

// One gate: a line of an adapter. Every adapter carries two, CTS and DSR.
struct Gate {
    int adapter = 0;         // DEVn
    bool dsr = false;        // the DSR line, else CTS
    bool blockedHigh = true; // the beam is blocked while the line reads high
};

// "DEV0 CTS"
std::string GateName(const Gate& gate);

// One change of one gate, in seconds on the monotonic clock.
struct GateEvent {
    double seconds = 0;
    std::size_t gate = 0; // index into the recording's gates
    bool blocked = false; // the beam is blocked after it
};

// The changes of every gate in time order, from the adapters' line changes: `changes[n]` holds
// the changes of adapter n, whose word was `initial[n]` at the start. A change of the word that
// leaves a gate's line as it was is none of that gate's.
std::vector<GateEvent> GateEvents(const std::vector<Gate>& gates,
                                  const std::vector<std::uint32_t>& initial,
                                  const std::vector<std::vector<LineChange>>& changes);

// A mode's table: column names with units, rows of values (empty where there is none), and the
// statistics of each column where they mean something.
struct ModeTable {
    struct Column {
        std::string name; // with its unit: "Blocked (s)"
        bool summarised = false;
    };
    std::vector<Column> columns;
    // A row's cells: a text (a gate's name, "blocked") or a number.
    struct Cell {
        std::optional<double> number;
        std::string text;
    };
    std::vector<std::vector<Cell>> rows;
    // A note for the user under the table ("gate DEV0 CTS was still blocked at the end").
    std::vector<std::string> notes;
};

struct Statistics {
    std::size_t count = 0;
    double mean = 0;
    std::optional<double> deviation;     // sample standard deviation (n − 1)
    std::optional<double> standardError; // of the mean
};
// Of a column's numbers.
Statistics ColumnStatistics(const ModeTable& table, std::size_t column);

// Changes: every change of every gate, its time from the first change.
ModeTable ChangesMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events);

// Gate: each block of `gate`, how long the beam stayed blocked, and the speed of a flag of
// `flagLength` m (no speed without a length).
ModeTable GateMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                   std::size_t gate, std::optional<double> flagLength);

// Pulse: from each block of gate `from` to its own block of gate `to` (the first block of `to`
// not taken by an earlier block of `from`; the same gate: its next block), and the speed over
// `distance` m when given. A pass ends where neither gate was blocked for longer than `passGap`
// s; a block left without a partner there has a row that says so.
ModeTable PulseMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                    std::size_t from, std::size_t to, std::optional<double> distance,
                    std::optional<double> passGap = std::nullopt);

// Two gates: each pass blocks `first`, then `second`, paired as in Pulse. The speed at each is the
// flag's length over its blocked time, the speed at the middle of the block; the acceleration
// between them is the change of speed over the time between the two middles (for a drop, g);
// neither without a length.
ModeTable TwoGatesMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                       std::size_t first, std::size_t second, std::optional<double> flagLength,
                       std::optional<double> passGap = std::nullopt);

// The passes of a recording: a new one begins where none of the events came for longer than
// `gapSeconds`. Each is the span from its first event to its last, in seconds.
struct Pass {
    double start = 0, end = 0;
};
std::vector<Pass> PassesOf(const std::vector<GateEvent>& events, double gapSeconds);

// Pendulum: a bob blocks the gate twice a period; each period runs from a block to the block
// after next, timed at the middles of the blocks; periods follow end to end.
ModeTable PendulumMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                       std::size_t gate);

} // namespace runvela
