// SPDX-License-Identifier: GPL-3.0-or-later
// The standard photogate experiments, computed from the gates' recorded changes: every change,
// the time a gate stays blocked (a flag's speed), the time from one gate to another, a pass
// through two gates, and a pendulum's period. Each mode gives a table of numbers with units; the
// window only shows it.

#pragma once

#include "driver.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace runvela {

// One gate: a line of an adapter. Every adapter carries two, CTS and DSR.
struct Gate {
    int adapter = 0;         // DEVn
    bool dsr = false;        // the DSR line, else CTS
    bool blockedHigh = true; // the beam is blocked while the line reads high

    bool operator==(const Gate&) const = default;
};

// "DEV0 CTS"
std::string GateName(const Gate& gate);

// One change of one gate, in seconds on the monotonic clock.
struct GateEvent {
    double seconds = 0;
    std::uint32_t gate = 0; // index into the recording's gates
    bool blocked = false;   // the beam is blocked after it
};

// The changes of every gate in time order, from the adapters' line changes: `changes[n]` holds
// the changes of adapter n, whose word was `initial[n]` at the start. A change of the word that
// leaves a gate's line as it was is none of that gate's.
std::vector<GateEvent> GateEvents(const std::vector<Gate>& gates,
                                  const std::vector<std::uint32_t>& initial,
                                  const std::vector<std::vector<LineChange>>& changes);

// The same a piece at a time: each take() turns the changes not taken yet, up to an instant,
// into the gates' events in time order. Together the pieces are GateEvents() of all the changes
// when each piece's changes come after the last piece's (see follows()).
class GateEventMerger {
public:
    GateEventMerger(std::vector<Gate> gates, const std::vector<std::uint32_t>& initial);
    // Appends to `events` the events of the changes after the last taken, stamped at or before
    // `untilNs`.
    void take(const std::vector<std::vector<LineChange>>& changes, std::int64_t untilNs,
              std::vector<GateEvent>& events);
    // How many changes of adapter n were taken.
    std::size_t taken(std::size_t adapter) const {
        return adapter < taken_.size() ? taken_[adapter] : 0;
    }

private:
    std::vector<Gate> gates_;
    std::size_t adapters_;   // with a word at the start
    std::vector<bool> high_; // each gate's line after the last change taken
    std::vector<std::size_t> taken_;
};

// Whether `next` comes after `last` in GateEvents()' order: by time, then by gate.
inline bool Follows(const GateEvent& last, const GateEvent& next) {
    return last.seconds < next.seconds || (last.seconds == next.seconds && last.gate <= next.gate);
}

// The statistics of a column: count, mean, sample standard deviation and the range, taken a value
// at a time (Welford's running mean and sum of squares, as close as two passes over the values).
struct Statistics {
    std::size_t count = 0;
    double mean = 0;
    std::optional<double> deviation;     // sample standard deviation (n − 1)
    std::optional<double> standardError; // of the mean
};
class RunningStatistics {
public:
    void add(double value);
    Statistics statistics() const;
    std::size_t count() const { return count_; }
    double low() const { return low_; }
    double high() const { return high_; }

private:
    std::size_t count_ = 0;
    double shift_ = 0;              // the first value: the others are taken as differences
    double mean_ = 0, squares_ = 0; // of the differences
    double low_ = 0, high_ = 0;
};

// A mode's table: column names with units, rows of values (empty where there is none), and the
// statistics of each column where they mean something. Stored by column: a number column holds a
// double a row, a text column the index of one of the table's few texts.
class ModeTable {
public:
    struct Column {
        std::string name; // with its unit: "Blocked (s)"
        bool summarised = false;
        bool text = false; // its cells are texts (a gate's name, "blocked"), not numbers
    };
    ModeTable() = default;
    explicit ModeTable(std::vector<Column> columns);
    const std::vector<Column>& columns() const { return columns_; }

    // A cell as a row is written: a number (none: empty) in a number column, a text's index in a
    // text column.
    struct Cell {
        std::optional<double> number;
        std::uint32_t text = 0;
    };
    // The index of `text` among the table's texts, added when new; 0 is the empty text.
    std::uint32_t textIndex(const std::string& text);
    // Appends a row; cells it leaves out are empty.
    void addRow(std::initializer_list<Cell> cells);

    std::size_t rowCount() const { return rows_; }
    std::optional<double> number(std::size_t row, std::size_t column) const;
    const std::string& text(std::size_t row, std::size_t column) const;
    // Of a number column's numbers, the pending rows' too.
    const RunningStatistics& statistics(std::size_t column) const;

    // Rows appended after beginPending() stand for what is still open at the end of the events
    // (a block not cleared yet); dropPending() takes them and their statistics away again.
    void beginPending();
    void dropPending();
    // The first pending row: rowCount() when there is none.
    std::size_t pendingFrom() const { return pendingFrom_ ? *pendingFrom_ : rows_; }

    // A note for the user under the table ("gate DEV0 CTS was still blocked at the end").
    std::vector<std::string> notes;

private:
    struct Data {
        std::vector<double> numbers;      // NaN: no number
        std::vector<std::uint32_t> texts; // into texts_
        RunningStatistics statistics;
    };
    std::vector<Column> columns_;
    std::vector<Data> data_;
    std::vector<std::string> texts_{std::string()};
    std::size_t rows_ = 0;
    std::optional<std::size_t> pendingFrom_;
    std::vector<RunningStatistics> before_; // each column's before the pending rows
};

// Rows of a table chosen by the user, from 0, `first` to `last` both included.
struct RowSpan {
    std::size_t first = 0, last = 0;
    bool operator==(const RowSpan&) const = default;
};

// Of a column's numbers; of those in `rows` alone when given.
Statistics ColumnStatistics(const ModeTable& table, std::size_t column);
Statistics ColumnStatistics(const ModeTable& table, std::size_t column, RowSpan rows);

// A mode's table made an event at a time: a small state machine that appends each row once it is
// complete (a block that cleared, a block of A that met its block of B). Every mode's table, whole
// or a poll at a time, is made by one of these.
class ModeAccumulator {
public:
    virtual ~ModeAccumulator() = default;
    // Writes the mode's columns (and texts) into an empty table.
    virtual void begin(ModeTable& table) = 0;
    // The next event in time order: appends the rows it completes.
    virtual void take(const GateEvent& event, ModeTable& table) = 0;
    // Appends the rows and notes still open, as if the events ended here; changes no state.
    virtual void pending(ModeTable& table) const = 0;
};

// The table of `events` through a mode's accumulator, its pending rows last.
ModeTable TableOfEvents(ModeAccumulator& mode, const std::vector<GateEvent>& events);

// The accumulators of the modes below; `only`: Changes of that gate alone.
std::unique_ptr<ModeAccumulator> ChangesAccumulator(const std::vector<Gate>& gates,
                                                    std::optional<std::size_t> only = {});
std::unique_ptr<ModeAccumulator> GateAccumulator(const std::vector<Gate>& gates, std::size_t gate,
                                                 std::optional<double> flagLength);
std::unique_ptr<ModeAccumulator> PulseAccumulator(const std::vector<Gate>& gates, std::size_t from,
                                                  std::size_t to, std::optional<double> distance,
                                                  std::optional<double> passGap);
std::unique_ptr<ModeAccumulator> TwoGatesAccumulator(const std::vector<Gate>& gates,
                                                     std::size_t first, std::size_t second,
                                                     std::optional<double> flagLength,
                                                     std::optional<double> passGap);
std::unique_ptr<ModeAccumulator> PendulumAccumulator(const std::vector<Gate>& gates,
                                                     std::size_t gate);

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
// The same an event at a time: take() gives the index of the event's pass.
class PassTracker {
public:
    explicit PassTracker(double gapSeconds) : gap_(gapSeconds) {}
    std::size_t take(double seconds);
    const std::vector<Pass>& passes() const { return passes_; }

private:
    double gap_;
    std::vector<Pass> passes_;
};

// Pendulum: a bob blocks the gate twice a period; each period runs from a block to the block
// after next, timed at the middles of the blocks; periods follow end to end.
ModeTable PendulumMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                       std::size_t gate);

} // namespace runvela
