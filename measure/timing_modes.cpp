// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_modes.h"

#include "quantity_text.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace runvela {

namespace {

// Turns the recorded line changes of gates into time-ordered blocked and clear events, and those
// events into tables of times, speeds, periods and accelerations. GateEventMerger reads each
// adapter's changes onward from where it stopped; a ModeAccumulator sets up a ModeTable in
// begin(), takes the events one at a time and adds a row once its values are settled. What is
// still unsettled is written by pending() as provisional rows, which the table can drop again
// before more events arrive. begin() must come first, as several modes store there the text
// indices their rows use, and events must come in time order.
constexpr double nsPerSecond = 1e9;
// Stands for an empty cell in a number column. Every column thus has an entry for every row, and
// number() turns the NaN back into an empty optional.
constexpr double noNumber = std::numeric_limits<double>::quiet_NaN();

using Cell = ModeTable::Cell;

Cell Number(std::optional<double> value) {
    return {value, 0};
}
Cell Text(std::uint32_t text) {
    return {std::nullopt, text};
}

// A zero denominator gives an empty cell instead of an infinity, which would spoil the column's
// running mean for good.
std::optional<double> Ratio(std::optional<double> numerator, double denominator) {
    if (!numerator || denominator == 0)
        return std::nullopt;
    return *numerator / denominator;
}

bool LineHigh(const Gate& gate, std::uint32_t word) {
    return (word & (gate.dsr ? dsrBit : ctsBit)) != 0;
}

} // namespace

std::string GateName(const Gate& gate) {
    return "DEV" + std::to_string(gate.adapter) + (gate.dsr ? " DSR" : " CTS");
}

// Keeps each gate's line level at the start, so that only a real change of level becomes an event.
// A gate whose adapter has no word in `initial` is entered as low just to keep high_ in step with
// gates_; take() skips it.
GateEventMerger::GateEventMerger(std::vector<Gate> gates, const std::vector<std::uint32_t>& initial)
    : gates_(std::move(gates)), adapters_(initial.size()) {
    for (const Gate& gate : gates_) {
        const auto adapter = static_cast<std::size_t>(gate.adapter);
        high_.push_back(adapter < initial.size() && LineHigh(gate, initial[adapter]));
    }
}

void GateEventMerger::take(const std::vector<std::vector<LineChange>>& changes,
                           std::int64_t untilNs, std::vector<GateEvent>& events) {
    // taken_ holds, for each adapter, how many of its changes earlier calls have used. The caller
    // therefore passes the full lists each time, with new changes appended and none removed from
    // the front.
    taken_.resize(std::max(taken_.size(), changes.size()), 0);
    std::vector<std::size_t> until(changes.size());
    for (std::size_t a = 0; a < changes.size(); ++a) {
        // The limit for each adapter is fixed before any gate is read. The scan stops at the first
        // change later than untilNs, and that one waits for the next call, so each list must be in
        // time order.
        until[a] = taken_[a];
        while (until[a] < changes[a].size() && changes[a][until[a]].monotonicNs <= untilNs)
            ++until[a];
    }
    // Only the events added from here on are sorted. The whole list stays in order across calls as
    // long as no change at or before an earlier untilNs turns up afterwards.
    const std::size_t first = events.size();
    for (std::size_t g = 0; g < gates_.size(); ++g) {
        const Gate& gate = gates_[g];
        const auto adapter = static_cast<std::size_t>(gate.adapter);
        if (adapter >= changes.size() || adapter >= adapters_)
            continue; // an adapter without a word at the start has no events
        bool high = high_[g];
        for (std::size_t i = taken_[adapter]; i < until[adapter]; ++i) {
            const LineChange& change = changes[adapter][i];
            // The status word carries both lines, so a change may concern only the other one; it
            // then leaves this gate's level as it was and makes no event.
            const bool now = LineHigh(gate, change.status);
            if (now == high)
                continue;
            high = now;
            events.push_back({static_cast<double>(change.monotonicNs) / nsPerSecond,
                              static_cast<std::uint32_t>(g), high == gate.blockedHigh});
        }
        high_[g] = high;
    }
    // Moved on only after every gate has been read: two gates may sit on the DSR and CTS lines of
    // the same adapter and both need the same stretch of changes.
    for (std::size_t a = 0; a < changes.size(); ++a)
        taken_[a] = until[a];
    // Each adapter's changes are in order; across adapters they are merged by time.
    std::stable_sort(events.begin() + static_cast<std::ptrdiff_t>(first), events.end(),
                     [](const GateEvent& a, const GateEvent& b) { return a.seconds < b.seconds; });
}

std::vector<GateEvent> GateEvents(const std::vector<Gate>& gates,
                                  const std::vector<std::uint32_t>& initial,
                                  const std::vector<std::vector<LineChange>>& changes) {
    std::vector<GateEvent> events;
    GateEventMerger(gates, initial).take(changes, std::numeric_limits<std::int64_t>::max(), events);
    return events;
}

// Updates mean and sum of squared deviations in one step, without keeping the values. For 2.0,
// 2.2, 2.1 the shift is 2.0 and the differences are 0, 0.2, 0.1; mean_ goes 0, 0.1, 0.1 and
// squares_ 0, 0.02, 0.02. statistics() then gives the mean 2.1 and the deviation sqrt(0.02 / 2) =
// 0.1.
void RunningStatistics::add(double value) {
    ++count_;
    if (count_ == 1) {
        low_ = high_ = shift_ = value;
    } else {
        low_ = std::min(low_, value);
        high_ = std::max(high_, value);
    }
    // From the first value: periods alike to the 7th digit keep their digits in the differences.
    const double x = value - shift_;
    const double before = x - mean_;
    mean_ += before / static_cast<double>(count_);
    // Needs the distance to the old mean times the distance to the new one, so `before` has to be
    // taken ahead of the update of mean_.
    squares_ += before * (x - mean_);
}

// Fills in only what the count allows: nothing but the count for no values, the mean from one
// value on, and the deviation (divided by count - 1) and standard error from two on.
Statistics RunningStatistics::statistics() const {
    Statistics s;
    s.count = count_;
    if (count_ == 0)
        return s;
    s.mean = shift_ + mean_;
    if (count_ < 2)
        return s;
    s.deviation = std::sqrt(squares_ / static_cast<double>(count_ - 1));
    s.standardError = *s.deviation / std::sqrt(static_cast<double>(count_));
    return s;
}

// data_ is sized from columns_, because the parameter has already been moved from.
ModeTable::ModeTable(std::vector<Column> columns)
    : columns_(std::move(columns)), data_(columns_.size()) {}

// Equal texts share one index, and a text cell stores just that index. The search is linear, so
// the modes look their texts up once in begin() and not for every row. Index 0 is what a missing
// text cell gets and what text() falls back to.
std::uint32_t ModeTable::textIndex(const std::string& text) {
    const auto found = std::find(texts_.begin(), texts_.end(), text);
    if (found != texts_.end())
        return static_cast<std::uint32_t>(found - texts_.begin());
    texts_.push_back(text);
    return static_cast<std::uint32_t>(texts_.size() - 1);
}

// Adds one entry to every column, whatever was passed: missing cells become empty, cells beyond
// the last column are ignored. Only numbers that are present enter the column's statistics, so
// empty cells do not count.
void ModeTable::addRow(std::initializer_list<Cell> cells) {
    for (std::size_t c = 0; c < columns_.size(); ++c) {
        const Cell* cell = c < cells.size() ? cells.begin() + c : nullptr;
        Data& data = data_[c];
        if (columns_[c].text) {
            data.texts.push_back(cell != nullptr ? cell->text : 0);
        } else if (cell != nullptr && cell->number) {
            data.numbers.push_back(*cell->number);
            data.statistics.add(*cell->number);
        } else {
            data.numbers.push_back(noNumber);
        }
    }
    ++rows_;
}

std::optional<double> ModeTable::number(std::size_t row, std::size_t column) const {
    if (column >= columns_.size() || columns_[column].text || row >= rows_)
        return std::nullopt;
    const double value = data_[column].numbers[row];
    return std::isnan(value) ? std::nullopt : std::optional<double>(value);
}

const std::string& ModeTable::text(std::size_t row, std::size_t column) const {
    if (column >= columns_.size() || !columns_[column].text || row >= rows_)
        return texts_.front();
    return texts_[data_[column].texts[row]];
}

const RunningStatistics& ModeTable::statistics(std::size_t column) const {
    // Static, as the function returns a reference that has to outlive the call.
    static const RunningStatistics none;
    return column < data_.size() ? data_[column].statistics : none;
}

// Marks where provisional rows begin and copies each column's statistics, since a lowest or
// highest value cannot be taken back out once added. Provisional rows of an earlier call go first.
// Settled rows must not be added while provisional ones are there: dropPending() cuts the table
// back to the mark and would remove them too.
void ModeTable::beginPending() {
    dropPending();
    pendingFrom_ = rows_;
    before_.clear();
    for (const Data& data : data_)
        before_.push_back(data.statistics);
}

// Brings rows and statistics back to the state at beginPending(). Without a mark it does nothing,
// so it may be called at any time.
void ModeTable::dropPending() {
    if (!pendingFrom_)
        return;
    rows_ = *pendingFrom_;
    for (std::size_t c = 0; c < data_.size(); ++c) {
        Data& data = data_[c];
        if (columns_[c].text)
            data.texts.resize(rows_);
        else
            data.numbers.resize(rows_);
        data.statistics = before_[c];
    }
    pendingFrom_.reset();
}

Statistics ColumnStatistics(const ModeTable& table, std::size_t column) {
    return table.statistics(column).statistics();
}

Statistics ColumnStatistics(const ModeTable& table, std::size_t column, RowSpan rows) {
    RunningStatistics s;
    // Both ends of the span are included, and the part past the last row is ignored. The values
    // are added up anew, as the running statistics cover the whole column only.
    for (std::size_t r = rows.first; r <= rows.last && r < table.rowCount(); ++r)
        if (const std::optional<double> v = table.number(r, column))
            s.add(*v);
    return s.statistics();
}

// Runs a whole list of events through one mode and leaves the provisional rows in the table. The
// mode has to be a fresh one, because it carries state from event to event.
ModeTable TableOfEvents(ModeAccumulator& mode, const std::vector<GateEvent>& events) {
    ModeTable table;
    mode.begin(table);
    for (const GateEvent& e : events)
        mode.take(e, table);
    table.beginPending();
    mode.pending(table);
    return table;
}

namespace {

// One time the beam of a gate was blocked: from `start` to `end`, if it cleared again.
struct Block {
    double start = 0;
    // Empty while the beam is still blocked; length() is then empty as well, and middle() falls
    // back to the start.
    std::optional<double> end;
    std::optional<double> length() const {
        return end ? std::optional<double>(*end - start) : std::nullopt;
    }
    // The middle of the block, where a flag's mean speed over it is its speed.
    double middle() const { return end ? (start + *end) / 2 : start; }
};

// The blocks of one gate from its events: a block begins where the beam is blocked and ends where
// it clears; a clear before the first block is none.
class Blocks {
public:
    explicit Blocks(std::size_t gate) : gate_(gate) {}
    enum class Step { None, Began, Ended };
    Step take(const GateEvent& e) {
        // Events of other gates and repeats of the same state are passed over. As blocked_ starts
        // false, a gate already blocked when the recording began has its first clear ignored here,
        // and its first block is the next full one.
        if (e.gate != gate_ || e.blocked == blocked_)
            return Step::None;
        blocked_ = e.blocked;
        if (blocked_) {
            last_ = {e.seconds, std::nullopt};
            ++count_;
            return Step::Began;
        }
        if (count_ == 0)
            return Step::None;
        last_.end = e.seconds;
        return Step::Ended;
    }
    // The latest block; count() of them so far.
    const Block& last() const { return last_; }
    std::size_t count() const { return count_; }
    // The count is checked too, because last_ has no end before the first block either.
    bool open() const { return count_ > 0 && !last_.end; }

private:
    std::size_t gate_;
    bool blocked_ = false;
    Block last_;
    std::size_t count_ = 0;
};

std::string UnpairedText(const Gate& to) {
    return "no block of " + GateName(to) + " after it in its pass";
}

void NoteStillBlocked(ModeTable& table, const std::vector<Gate>& gates, std::size_t gate,
                      const Blocks& blocks) {
    if (blocks.open())
        table.notes.push_back(GateName(gates[gate]) + " was still blocked at the end");
}

// One row for each event, written at once, so nothing is ever left for pending().
class ChangesRows : public ModeAccumulator {
public:
    ChangesRows(const std::vector<Gate>& gates, std::optional<std::size_t> only)
        : gates_(gates), only_(only) {}
    void begin(ModeTable& table) override {
        table =
            ModeTable({{"Time (s)", false, false}, {"Gate", false, true}, {"Beam", false, true}});
        for (const Gate& gate : gates_)
            names_.push_back(table.textIndex(GateName(gate)));
        blocked_ = table.textIndex("blocked");
        unblocked_ = table.textIndex("unblocked");
    }
    void take(const GateEvent& e, ModeTable& table) override {
        if (only_ && e.gate != *only_)
            return;
        // Set after the filter, so with `only` given, time zero is the first event of that gate
        // and not the first of all.
        if (!first_)
            first_ = e.seconds;
        table.addRow({Number(e.seconds - *first_), Text(names_[e.gate]),
                      Text(e.blocked ? blocked_ : unblocked_)});
    }
    void pending(ModeTable&) const override {}

private:
    std::vector<Gate> gates_;
    std::optional<std::size_t> only_;
    std::optional<double> first_;
    std::vector<std::uint32_t> names_;
    std::uint32_t blocked_ = 0, unblocked_ = 0;
};

// Writes a row when a block ends, as its length is not known sooner. With a flag of 0.1 m, a block
// of 0.05 s gives 0.1 / 0.05 = 2 m/s. A block still open shows up only through pending(), as a row
// with empty cells and a note.
class GateRows : public ModeAccumulator {
public:
    GateRows(const std::vector<Gate>& gates, std::size_t gate, std::optional<double> flagLength)
        : gates_(gates), gate_(gate), blocks_(gate), flagLength_(flagLength) {}
    void begin(ModeTable& table) override {
        table = ModeTable({{"Blocked (s)", true}, {"Speed (m/s)", true}});
    }
    void take(const GateEvent& e, ModeTable& table) override {
        if (blocks_.take(e) == Blocks::Step::Ended)
            row(blocks_.last(), table);
    }
    void pending(ModeTable& table) const override {
        if (blocks_.open())
            row(blocks_.last(), table);
        NoteStillBlocked(table, gates_, gate_, blocks_);
    }

private:
    void row(const Block& block, ModeTable& table) const {
        const std::optional<double> length = block.length();
        table.addRow({Number(length), Number(length ? Ratio(flagLength_, *length) : std::nullopt)});
    }

    std::vector<Gate> gates_;
    std::size_t gate_;
    Blocks blocks_;
    std::optional<double> flagLength_;
};

class PendulumRows : public ModeAccumulator {
public:
    PendulumRows(const std::vector<Gate>& gates, std::size_t gate)
        : gates_(gates), gate_(gate), blocks_(gate) {}
    void begin(ModeTable& table) override { table = ModeTable({{"Period (s)", true}}); }
    // Periods end to end, from each block to the block after next, so no two share a passage and
    // their spread gives an honest error.
    void take(const GateEvent& e, ModeTable& table) override {
        // Goes on only at the end of the first, third, fifth block and so on, since the middle
        // needs both edges. With middles at 0, 1, 2, 3 and 4 s the rows are 2 - 0 and 4 - 2; the
        // blocks at 1 and 3 s, the passages back, are left out.
        if (blocks_.take(e) != Blocks::Step::Ended || (blocks_.count() - 1) % 2 != 0)
            return;
        const double middle = blocks_.last().middle();
        // The first block only sets the anchor; from the third on, each used block ends one period
        // and begins the next.
        if (blocks_.count() > 1)
            table.addRow({Number(middle - anchor_)});
        anchor_ = middle;
    }
    void pending(ModeTable& table) const override {
        NoteStillBlocked(table, gates_, gate_, blocks_);
    }

private:
    std::vector<Gate> gates_;
    std::size_t gate_;
    Blocks blocks_;
    double anchor_ = 0; // the middle of the block the next period begins at
};

// Each block of A with its own block of B, in order: the blocks of A wait in a queue and each
// block of B takes the first waiting one, so two bars through A then B pair bar with bar. A pass
// ends where nothing blocked either gate for longer than `passGap`; a block of A still waiting
// then had no partner. Blocks of A still waiting at the end are left out (the motion may not have
// reached B yet); pending() notes them.
//
// Which pass a block starts depends on the end of every block before it, and a block of B may
// start before the block of A it follows has cleared: the blocks since both gates were last clear
// wait in `as_` and `bs_`, and are paired once a block starts after they all cleared.
class PairedRows : public ModeAccumulator {
public:
    PairedRows(const std::vector<Gate>& gates, std::size_t a, std::size_t b,
               std::optional<double> passGap)
        : gates_(gates), a_(a), b_(b), atA_(a), atB_(b), passGap_(passGap) {}
    // Both trackers see every event and pass over those of other gates. Rows are not written here
    // directly but by Commit(), once a new block shows that all earlier ones are complete.
    void take(const GateEvent& e, ModeTable& table) override {
        for (auto [blocks, open] : {std::pair{&atA_, &as_}, std::pair{&atB_, &bs_}}) {
            const Blocks::Step step = blocks->take(e);
            if (step == Blocks::Step::Began) {
                // Checked before the new block is stored; otherwise that block, still open, would
                // keep the lists from ever being settled.
                if (Settled(as_, e.seconds) && Settled(bs_, e.seconds))
                    Commit(table);
                open->push_back(blocks->last());
            } else if (step == Blocks::Step::Ended) {
                // The open block is still the last in its list, because Commit() empties the lists
                // only when every block in them has ended. Its copy is replaced by the one with
                // the end filled in.
                open->back() = blocks->last();
            }
        }
    }
    void pending(ModeTable& table) const override {
        // Pairs the unsettled blocks on a copy of the state and then cuts queue_ back to its old
        // length. Pair() only appends to the queue and moves `front` in the copy, so this undoes
        // everything, and later events are paired as if pending() had not run.
        State state = state_;
        const std::size_t queued = queue_.size();
        Pair(queue_, state, table);
        const std::size_t waiting = queue_.size() - state.front;
        queue_.resize(queued);
        if (waiting > 0)
            table.notes.push_back(Counted(waiting, "block", "blocks") + " of " +
                                  GateName(gates_[a_]) + " at the end had no block of " +
                                  GateName(gates_[b_]) + " after it yet");
        notes(table);
    }

protected:
    // A block of A and its own block of B, or none.
    virtual void row(const Block& a, const Block* b, ModeTable& table) const = 0;
    virtual void notes(ModeTable&) const {}
    std::uint32_t unpaired(ModeTable& table) const {
        return table.textIndex(UnpairedText(gates_[b_]));
    }

    std::vector<Gate> gates_;
    std::size_t a_, b_;
    Blocks atA_, atB_;

private:
    struct State {
        std::size_t front = 0; // the first block of A in the queue still waiting
        // Minus infinity makes the first block count as a new pass, which is harmless as the queue
        // is still empty then.
        double last = -std::numeric_limits<double>::infinity(); // the latest end seen
    };
    // Whether every block is cleared and started before `seconds`: their order and passes are
    // settled.
    static bool Settled(const std::vector<Block>& blocks, double seconds) {
        // The start must lie strictly before `seconds`: a block of zero length at this very
        // instant stays in the list, so that Pair() can still put A ahead of B.
        return std::all_of(blocks.begin(), blocks.end(),
                           [&](const Block& b) { return b.end && b.start < seconds; });
    }
    // The blocks waiting in as_ and bs_, in the order they began (A first at the same instant).
    void Pair(std::vector<Block>& queue, State& state, ModeTable& table) const {
        // Without a passGap no pass ever ends, and a waiting block of A takes the next block of B
        // however late it comes.
        const auto apart = [&](double before, double after) {
            return passGap_ && after - before > *passGap_;
        };
        // Gives a row without partner to every block of A still waiting. With a gap of 1 s, A at 0
        // to 0.1 and 0.2 to 0.3 and B at 0.5 to 0.6, the first A gets the B; a block starting at
        // 2.0 comes 1.4 s after the last end, so the second A is flushed.
        const auto flush = [&] {
            for (; state.front < queue.size(); ++state.front)
                row(queue[state.front], nullptr, table);
        };
        std::size_t ia = 0, ib = 0;
        while (ia < as_.size() || ib < bs_.size()) {
            // Merges the two lists by start time. At equal starts A goes first, so that the B of
            // the same instant finds it waiting.
            const bool takeA =
                ib == bs_.size() || (ia < as_.size() && as_[ia].start <= bs_[ib].start);
            const Block& block = takeA ? as_[ia] : bs_[ib];
            if (apart(state.last, block.start))
                flush();
            if (takeA)
                queue.push_back(as_[ia++]);
            else if (state.front < queue.size())
                row(queue[state.front++], &bs_[ib++], table);
            else
                ++ib; // a block of B before any of A: none of the pairs'
            // The latest end, not the end of the latest block: with A from 0 to 2 and B from 1 to
            // 1.5 it stays at 2, since A was blocked all that time. A block still open, possible
            // only from pending(), counts up to its start.
            state.last = std::max(state.last, block.end.value_or(block.start));
        }
    }
    // Writes rows that are never taken back, so it may run only once both lists are settled.
    // queue_ and state_ carry blocks of A still waiting over to the next call.
    void Commit(ModeTable& table) {
        Pair(queue_, state_, table);
        as_.clear();
        bs_.clear();
        // The queue keeps only what still waits.
        if (state_.front > 1024 && state_.front * 2 > queue_.size()) {
            // Erasing shifts all that remains, so it waits until more than 1024 entries are used
            // up and they are over half the queue: 1025 of 1500 are erased, 1025 of 3000 are not.
            // `front` then has to return to 0, as it is an index into the queue.
            queue_.erase(queue_.begin(),
                         queue_.begin() + static_cast<std::ptrdiff_t>(state_.front));
            state_.front = 0;
        }
    }

    std::optional<double> passGap_;
    mutable std::vector<Block> queue_; // pending() appends to it and takes its own away again
    State state_;
    std::vector<Block> as_, bs_;
};

// Pulse's table: from a block of A to its own block of B, and the speed over `distance`.
struct PulseTable {
    std::optional<double> distance;
    std::uint32_t unpaired = 0;
    // Has to run before row(), which uses the index stored here. The text is put in the table
    // once, not looked up for every block.
    void begin(ModeTable& table, const Gate& to) {
        table = ModeTable({{"Time (s)", true}, {"Speed (m/s)", true}, {"Partner", false, true}});
        unpaired = table.textIndex(UnpairedText(to));
    }
    // None: the block had no partner.
    void row(ModeTable& table, std::optional<double> time) const {
        if (!time)
            table.addRow({Number(std::nullopt), Number(std::nullopt), Text(unpaired)});
        else
            table.addRow({Number(time), Number(Ratio(distance, *time)), Text(0)});
    }
};

class PulseRows : public PairedRows {
public:
    PulseRows(const std::vector<Gate>& gates, std::size_t from, std::size_t to,
              std::optional<double> distance, std::optional<double> passGap)
        : PairedRows(gates, from, to, passGap), pulse_{distance} {}
    void begin(ModeTable& table) override { pulse_.begin(table, gates_[b_]); }

private:
    void row(const Block& a, const Block* b, ModeTable& table) const override {
        // Measured from start to start, so a partner that has not cleared yet still gives a full
        // row. With 0.5 m between the gates and starts 0.25 s apart the speed is 2 m/s; equal
        // starts give a time of 0 and no speed.
        pulse_.row(table, b != nullptr ? std::optional<double>(b->start - a.start) : std::nullopt);
    }

    PulseTable pulse_;
};

// Pulse from a gate to itself: each block to the next one in its pass. The last block waits.
class SameGatePulseRows : public ModeAccumulator {
public:
    SameGatePulseRows(const std::vector<Gate>& gates, std::size_t gate,
                      std::optional<double> distance, std::optional<double> passGap)
        : gates_(gates), gate_(gate), blocks_(gate), passGap_(passGap), pulse_{distance} {}
    void begin(ModeTable& table) override { pulse_.begin(table, gates_[gate_]); }
    void take(const GateEvent& e, ModeTable& table) override {
        const Blocks::Step step = blocks_.take(e);
        // Keeps the end of the block, from which the gap to the next one is measured.
        if (step == Blocks::Step::Ended)
            before_ = blocks_.last();
        if (step != Blocks::Step::Began)
            return;
        const double start = blocks_.last().start;
        // The gap runs from the end of the block before, the time from its start. With a gap of 1
        // s and blocks at 0 to 0.1, 0.6 to 0.7 and 3.0, the first row has 0.6 s; the second has no
        // partner, as 3.0 - 0.7 = 2.3 exceeds the gap.
        if (blocks_.count() > 1)
            pulse_.row(table, passGap_ && start - before_.end.value_or(before_.start) > *passGap_
                                  ? std::nullopt
                                  : std::optional<double>(start - before_.start));
        // Replaced only after the row is written, which still needs the earlier block.
        before_ = blocks_.last();
    }
    void pending(ModeTable&) const override {}

private:
    std::vector<Gate> gates_;
    std::size_t gate_ = 0;
    Blocks blocks_;
    Block before_; // the block before the one that began last
    std::optional<double> passGap_;
    PulseTable pulse_;
};

class TwoGatesRows : public PairedRows {
public:
    TwoGatesRows(const std::vector<Gate>& gates, std::size_t first, std::size_t second,
                 std::optional<double> flagLength, std::optional<double> passGap)
        : PairedRows(gates, first, second, passGap), flagLength_(flagLength) {}
    void begin(ModeTable& table) override {
        table = ModeTable({{"Blocked 1 (s)", true},
                           {"Speed 1 (m/s)", true},
                           {"Blocked 2 (s)", true},
                           {"Speed 2 (m/s)", true},
                           {"Between (s)", true},
                           {"Acceleration (m/s²)", true},
                           {"Partner", false, true}});
        unpaired_ = unpaired(table);
    }

private:
    std::optional<double> speed(const Block& b) const {
        return b.length() ? Ratio(flagLength_, *b.length()) : std::nullopt;
    }
    void row(const Block& a, const Block* b, ModeTable& table) const override {
        const std::optional<double> v1 = speed(a);
        if (b == nullptr) {
            table.addRow({Number(a.length()), Number(v1), Number(std::nullopt),
                          Number(std::nullopt), Number(std::nullopt), Number(std::nullopt),
                          Text(unpaired_)});
            return;
        }
        const std::optional<double> v2 = speed(*b);
        // Change of speed over the time between the middles. With a flag of 0.1 m, A from 0 to 0.2
        // gives 0.5 m/s at 0.1 s and B from 1.05 to 1.15 gives 1 m/s at 1.1 s, so the result is
        // 0.5 / 1.0 = 0.5 m/s². It stays empty when either speed is missing or the middles
        // coincide.
        std::optional<double> acceleration;
        if (v1 && v2 && b->middle() != a.middle())
            acceleration = (*v2 - *v1) / (b->middle() - a.middle());
        table.addRow({Number(a.length()), Number(v1), Number(b->length()), Number(v2),
                      Number(b->start - a.start), Number(acceleration), Text(0)});
    }
    // Called at the end of pending(). An open block leaves cells of its row empty here, and the
    // note tells why.
    void notes(ModeTable& table) const override {
        NoteStillBlocked(table, gates_, a_, atA_);
        NoteStillBlocked(table, gates_, b_, atB_);
    }

    std::optional<double> flagLength_;
    std::uint32_t unpaired_ = 0;
};

} // namespace

std::unique_ptr<ModeAccumulator> ChangesAccumulator(const std::vector<Gate>& gates,
                                                    std::optional<std::size_t> only) {
    return std::make_unique<ChangesRows>(gates, only);
}

std::unique_ptr<ModeAccumulator> GateAccumulator(const std::vector<Gate>& gates, std::size_t gate,
                                                 std::optional<double> flagLength) {
    return std::make_unique<GateRows>(gates, gate, flagLength);
}

std::unique_ptr<ModeAccumulator> PulseAccumulator(const std::vector<Gate>& gates, std::size_t from,
                                                  std::size_t to, std::optional<double> distance,
                                                  std::optional<double> passGap) {
    // One gate needs its own class: in PairedRows both trackers would see the same block, and each
    // would be paired with itself at a time of 0.
    if (from == to)
        return std::make_unique<SameGatePulseRows>(gates, from, distance, passGap);
    return std::make_unique<PulseRows>(gates, from, to, distance, passGap);
}

std::unique_ptr<ModeAccumulator> TwoGatesAccumulator(const std::vector<Gate>& gates,
                                                     std::size_t first, std::size_t second,
                                                     std::optional<double> flagLength,
                                                     std::optional<double> passGap) {
    return std::make_unique<TwoGatesRows>(gates, first, second, flagLength, passGap);
}

std::unique_ptr<ModeAccumulator> PendulumAccumulator(const std::vector<Gate>& gates,
                                                     std::size_t gate) {
    return std::make_unique<PendulumRows>(gates, gate);
}

// This and the functions below take a finished list and run it through the same accumulators, so
// their settled rows match those built event by event.
ModeTable ChangesMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events) {
    return TableOfEvents(*ChangesAccumulator(gates), events);
}

ModeTable GateMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                   std::size_t gate, std::optional<double> flagLength) {
    return TableOfEvents(*GateAccumulator(gates, gate, flagLength), events);
}

ModeTable PulseMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                    std::size_t from, std::size_t to, std::optional<double> distance,
                    std::optional<double> passGap) {
    return TableOfEvents(*PulseAccumulator(gates, from, to, distance, passGap), events);
}

ModeTable TwoGatesMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                       std::size_t first, std::size_t second, std::optional<double> flagLength,
                       std::optional<double> passGap) {
    return TableOfEvents(*TwoGatesAccumulator(gates, first, second, flagLength, passGap), events);
}

ModeTable PendulumMode(const std::vector<Gate>& gates, const std::vector<GateEvent>& events,
                       std::size_t gate) {
    return TableOfEvents(*PendulumAccumulator(gates, gate), events);
}

std::size_t PassTracker::take(double seconds) {
    // Silence is measured from the last event, not from the start of the pass. With a gap of 1 s,
    // events at 0, 0.8, 1.6 and 3.0 make two passes, 0 to 1.6 and one from 3.0; a silence of
    // exactly the gap does not end a pass. Blocked and clear events count alike, so a beam blocked
    // for longer than the gap also splits it.
    if (passes_.empty() || seconds - passes_.back().end > gap_)
        passes_.push_back({seconds, seconds});
    passes_.back().end = seconds;
    // The index of the pass this event belongs to; it stays valid, as passes are only added at the
    // end.
    return passes_.size() - 1;
}

std::vector<Pass> PassesOf(const std::vector<GateEvent>& events, double gapSeconds) {
    PassTracker tracker(gapSeconds);
    for (const GateEvent& e : events)
        tracker.take(e.seconds);
    return tracker.passes();
}

} // namespace runvela
