// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_recording.h"

#include "digits_text.h"
#include "quantity_text.h"
#include "results_export.h"
#include "zelpix.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace runvela {

namespace {

// A read that brings fewer than this many changes is taken as the last one, so the read buffer and
// the end test must use the same number.
constexpr std::int32_t chunk = 256;
constexpr std::int64_t nsPerSecond = 1'000'000'000;
constexpr int timeDecimals = 5; // 0.01 ms

// The word after the last change in (sinceNs, untilNs]; none without one, or when unreadable.
std::optional<std::uint32_t> LastChangeIn(Driver& driver, std::uint32_t handle,
                                          std::int64_t sinceNs, std::int64_t untilNs) {
    std::optional<std::uint32_t> word;
    std::array<LineChange, chunk> read{};
    for (;;) {
        std::int32_t count = 0;
        // A read that fails after earlier full batches still gives the last word those batches
        // held.
        if (driver.readLineChanges(handle, sinceNs, read.data(), chunk, &count) != 0)
            return word;
        for (std::int32_t i = 0; i < count; ++i) {
            const LineChange& change = read[static_cast<std::size_t>(i)];
            if (change.monotonicNs > untilNs)
                return word;
            word = change.status;
        }
        // A batch that is not full leaves nothing to read. 600 changes come as 256, 256 and 88;
        // exactly 256 take a second read, which brings 0.
        if (count < chunk)
            return word;
        // The next read starts after the last stamp already seen, so the loop moves forward
        // through the history.
        sinceNs = read[chunk - 1].monotonicNs;
    }
}

// Whether the history still knows the instant.
bool HistoryReaches(Driver& driver, std::uint32_t handle, std::int64_t ns) {
    std::int32_t count = 0;
    LineChange none{};
    // With room for 0 changes nothing is copied: only the return code matters, which tells whether
    // a read from this instant is possible at all.
    return driver.readLineChanges(handle, ns, &none, 0, &count) == 0;
}

bool HasNumber(const ModeTable& table, std::size_t column) {
    return table.statistics(column).count() > 0;
}

// Whether the adapter's lines still answer. An unplugged adapter's history keeps answering with
// what it held; only a read of the line says it is gone. One at an instant before every history
// fails on every line (so a scripted line does not take its next level), on a lost one as lost.
bool Answers(Driver& driver, std::uint32_t handle) {
    std::uint32_t word = 0;
    // Only ZELPIX_ERR_READ_FAILED counts as gone. Any other code, the expected refusal of so early
    // an instant included, means the line still answers.
    return driver.readLineStatusAt(handle, std::numeric_limits<std::int64_t>::min(), &word) !=
           ZELPIX_ERR_READ_FAILED;
}

// Whether DEVn could not be read to the end.
bool IsLost(const TimingRecording& recording, int adapter) {
    // The list of lost adapters holds two forms: "DEV3" when reading its changes failed, "DEV3
    // lost" when its line stopped answering. Whole strings are compared, so DEV1 is not mistaken
    // for DEV10.
    const std::string name = "DEV" + std::to_string(adapter);
    return std::any_of(recording.lost.begin(), recording.lost.end(), [&](const std::string& lost) {
        return lost == name || lost == name + " lost";
    });
}

} // namespace

// An empty slot has handle 0 and is skipped, but the number kept is the slot's index, so DEV0 and
// DEV3 stay 0 and 3. The word is put together from the two line states alone, with no other bit
// set.
std::vector<TimingAdapter> ConnectedAdapters(const AdapterTable& slots) {
    std::vector<TimingAdapter> adapters;
    for (std::size_t n = 0; n < slots.size(); ++n)
        if (slots[n].handle != 0)
            adapters.push_back(
                {static_cast<int>(n), slots[n].handle,
                 (slots[n].ctsState != 0 ? ctsBit : 0u) | (slots[n].dsrState != 0 ? dsrBit : 0u)});
    return adapters;
}

// Two gates for each adapter, CTS before DSR. A gate's index follows the adapter's place in the
// list, not its number: with DEV0 and DEV3 connected, DEV3 CTS is gate 2 and DEV3 DSR gate 3.
std::vector<Gate> GatesOf(const std::vector<TimingAdapter>& adapters) {
    std::vector<Gate> gates;
    for (const TimingAdapter& adapter : adapters) {
        gates.push_back({adapter.number, false, true});
        gates.push_back({adapter.number, true, true});
    }
    return gates;
}

// The word that held at `atNs` is that of the last change at or before it. None when the history
// does not know that instant, or when no change is found back to the history's beginning; the
// caller then needs another source for the word.
std::optional<std::uint32_t> WordFromHistory(Driver& driver, std::uint32_t handle,
                                             std::int64_t atNs) {
    if (!HistoryReaches(driver, handle, atNs))
        return std::nullopt;
    // Back from the instant in growing steps, so a line that changed lately is found at once.
    constexpr std::int64_t longest = std::int64_t{1} << 61; // about 73 years
    std::int64_t untilNs = atNs;
    // The windows join end to end: the last 1 s, then the 4 s before it, then the 16 s before
    // that. The bound also keeps `span` from overflowing: the last one used is about 1.07e18 ns,
    // and four times that still fits in 64 bits and ends the loop.
    for (std::int64_t span = nsPerSecond; span <= longest; span *= 4) {
        const std::int64_t sinceNs = untilNs - span;
        if (!HistoryReaches(driver, handle, sinceNs)) {
            // The history begins in (sinceNs, untilNs]: find its first instant and read from it.
            std::int64_t before = sinceNs, known = untilNs;
            // Bisection: the history never reaches `before` and always reaches `known`. They close
            // in until they are 1 ns apart, which takes about 32 probes for a 4 s window.
            while (known - before > 1) {
                const std::int64_t middle = before + (known - before) / 2;
                (HistoryReaches(driver, handle, middle) ? known : before) = middle;
            }
            // Reading from any earlier instant would fail, so the search ends here with or without
            // a change.
            return LastChangeIn(driver, handle, known, untilNs);
        }
        // The windows go from newest to oldest, so the first one that holds a change holds the
        // latest change.
        if (const auto word = LastChangeIn(driver, handle, sinceNs, untilNs))
            return word;
        // Each window leaves out its start and includes its end, so a change exactly at `sinceNs`
        // falls in the next window and is neither missed nor met twice.
        untilNs = sinceNs;
    }
    return std::nullopt;
}

// Begins a new recording. Only the mode and its settings outlive the old one; everything else is
// replaced, so both are saved before the reset.
void TimingRecorder::start(const std::vector<TimingAdapter>& adapters,
                           const std::vector<Gate>& gates, std::int64_t startedUtcMs,
                           std::int64_t startNs) {
    const TimingMode mode = data_.mode;
    const TimingSettings settings = data_.settings;
    data_ = TimingRecording{};
    data_.mode = mode;
    data_.settings = settings;
    data_.startedUtcMs = startedUtcMs;
    data_.startNs = startNs;
    data_.gates = gates;
    // `initial` and `changes` are indexed by the DEV number, not by the place in `adapters_`. A
    // slot without an adapter keeps the word 0 and an empty list.
    data_.initial.assign(slotCount, 0);
    data_.changes.assign(slotCount, {});
    adapters_.clear();
    for (const TimingAdapter& adapter : adapters) {
        // A number outside the slots would index past the ends of `initial` and `changes`.
        if (adapter.number < 0 || adapter.number >= slotCount)
            continue;
        adapters_.push_back(adapter);
        // The lines may have changed between connecting and the start, so the word at the start
        // comes from the history, and the word seen at connection serves only when the history
        // gives none.
        data_.initial[static_cast<std::size_t>(adapter.number)] =
            WordFromHistory(driver_, adapter.handle, startNs).value_or(adapter.wordAtConnect);
    }
    // Reader a belongs to `adapters_[a]`. The readers are sized from the filtered list, not from
    // the argument, so the two stay in step when an adapter was left out.
    readers_.assign(adapters_.size(), HistoryReader(startNs));
    kept_ = 0;
    recording_ = true;
}

// True when there is something new to show: fresh changes or an adapter newly lost. When not
// recording, nothing is read.
bool TimingRecorder::poll() {
    return recording_ && readUpTo(std::numeric_limits<std::int64_t>::max());
}

void TimingRecorder::stop(std::int64_t stopNs) {
    if (!recording_)
        return;
    // One last read fetches the changes that came between the last poll and Stop. It has to run
    // before `recording_` is cleared and before the lists are trimmed.
    readUpTo(stopNs);
    // What a poll read after the instant of Stop is none of the recording's.
    for (std::vector<LineChange>& changes : data_.changes)
        changes.erase(
            std::find_if(changes.begin(), changes.end(),
                         [stopNs](const LineChange& c) { return c.monotonicNs > stopNs; }),
            changes.end());
    data_.stopNs = stopNs;
    recording_ = false;
}

// The instant up to which every adapter still being read has delivered its changes, so events up
// to it can be merged in their final order. With one reader complete to 5 s and another to 7 s it
// is 5 s: the first may still bring a change that belongs before one at 6 s. When nothing more can
// come, it is the largest value, no limit.
std::int64_t TimingRecorder::settledNs() const {
    std::int64_t settled = std::numeric_limits<std::int64_t>::max();
    if (!recording_ || data_.cut)
        return settled;
    for (std::size_t a = 0; a < adapters_.size(); ++a) {
        // A lost adapter brings nothing more.
        if (!IsLost(data_, adapters_[a].number))
            settled = std::min(settled, readers_[a].completeUpToNs());
    }
    return settled;
}

// The recorded changes are untouched. TimingTable::update() sees that mode or settings differ from
// those its table was made for and makes the table anew.
void TimingRecorder::setMode(TimingMode mode, const TimingSettings& settings) {
    data_.mode = mode;
    data_.settings = settings;
}

// Takes over a finished recording. Without adapters and with `recording_` false, poll() reads
// nothing and settledNs() sets no limit, so the whole of it is tabled at once.
void TimingRecorder::show(TimingRecording recording) {
    data_ = std::move(recording);
    adapters_.clear();
    readers_.clear();
    recording_ = false;
}

// An index past the gates is ignored. The change makes the gates differ from those a table was
// made for, so the next update() merges all changes again with the new meaning.
void TimingRecorder::setBlockedHigh(std::size_t gate, bool blockedHigh) {
    if (gate < data_.gates.size())
        data_.gates[gate].blockedHigh = blockedHigh;
}

bool TimingRecorder::readUpTo(std::int64_t untilNs) {
    const std::size_t lostBefore = data_.lost.size();
    bool fresh = false;
    for (std::size_t a = 0; a < adapters_.size() && !data_.cut; ++a) {
        const TimingAdapter& adapter = adapters_[a];
        // A lost adapter is not read again, which also keeps its name from being entered at every
        // poll.
        if (IsLost(data_, adapter.number))
            continue;
        const std::string name = "DEV" + std::to_string(adapter.number);
        std::vector<LineChange>& kept = data_.changes[static_cast<std::size_t>(adapter.number)];
        const std::size_t before = kept.size();
        // The limit is shared by all adapters: each may add only the room the others have left.
        // Changes already appended stay in the recording even when the read then fails.
        if (readers_[a].read(driver_, adapter.handle, untilNs, kept,
                             recordingChangeLimit - kept_) != 0)
            data_.lost.push_back(name);
        else if (!Answers(driver_, adapter.handle))
            data_.lost.push_back(name + " lost");
        kept_ += kept.size() - before;
        fresh = fresh || kept.size() > before;
        // Once the limit is reached the loop ends, and later polls read nothing at all, since
        // `cut` stays set until a new recording.
        data_.cut = kept_ >= recordingChangeLimit;
    }
    return fresh || data_.lost.size() > lostBefore;
}

std::vector<GateEvent> EventsOf(const TimingRecording& recording) {
    return GateEvents(recording.gates, recording.initial, recording.changes);
}

namespace {

// Every mode in one table: its name, what a row is, the settings it reads, what it cannot do
// without, and what makes its table from the recording's events.
const ModeInfo modeInfos[] = {
    {TimingMode::Changes,
     "Changes",
     "changes",
     "Change",
     {},
     nullptr,
     [](const TimingRecording& r) { return ChangesAccumulator(r.gates); }},
    {TimingMode::Gate,
     "Gate",
     "gate",
     "Block",
     {true, false, true, false},
     nullptr,
     [](const TimingRecording& r) {
         // The gate indexes go in unchecked here: restartRows() makes an accumulator only after
         // SettingsProblem() found nothing wrong.
         return GateAccumulator(r.gates, r.settings.gateA, r.settings.flagLength);
     }},
    {TimingMode::Pulse,
     "Pulse",
     "pulse",
     "Pulse",
     {false, true, true, true},
     nullptr,
     [](const TimingRecording& r) {
         return PulseAccumulator(r.gates, r.settings.gateA, r.settings.gateB, r.settings.distance,
                                 r.settings.passGap);
     }},
    {TimingMode::TwoGates,
     "Two gates",
     "two-gates",
     "Pass",
     {true, false, true, true},
     [](const TimingSettings& s) -> std::string {
         // Pulse accepts the same gate twice and times it to its next block, but a pass through
         // two gates has no meaning with one.
         return s.gateA == s.gateB ? "Two gates needs two different gates: choose another gate B."
                                   : "";
     },
     [](const TimingRecording& r) {
         return TwoGatesAccumulator(r.gates, r.settings.gateA, r.settings.gateB,
                                    r.settings.flagLength, r.settings.passGap);
     }},
    {TimingMode::Pendulum,
     "Pendulum",
     "pendulum",
     "Cycle",
     {false, false, true, false},
     nullptr,
     [](const TimingRecording& r) { return PendulumAccumulator(r.gates, r.settings.gateA); }},
    {TimingMode::PicketFence,
     "Picket fence",
     "picket-fence",
     "Change",
     {false, true, true, false},
     [](const TimingSettings& s) -> std::string {
         // Only the presence of a distance is tested here, not its value.
         return s.distance ? ""
                           : "Picket fence needs the distance between points (m): every "
                             "change of the gate is a point.";
     },
     [](const TimingRecording& r) { return ChangesAccumulator(r.gates, r.settings.gateA); }},
};
// A mode added to one list but not to the other fails to compile. Only the counts are compared,
// not which modes they hold.
static_assert(std::size(modeInfos) == std::size(timingModes));

} // namespace

// A mode without an entry falls back to the first one, Changes, so the reference is always valid.
const ModeInfo& InfoOf(TimingMode mode) {
    for (const ModeInfo& info : modeInfos)
        if (info.mode == mode)
            return info;
    return modeInfos[0];
}

// An empty text means the settings can be used. The gates are checked first, and only for a mode
// that reads them: with no adapter there are 0 gates, so even gate 0 is out of range, while
// Changes of every gate has no problem and gives an empty table.
std::string SettingsProblem(TimingMode mode, const TimingSettings& settings, std::size_t gates) {
    const ModeInfo& info = InfoOf(mode);
    if ((info.inputs.gateA && settings.gateA >= gates) ||
        (info.inputs.gateB && settings.gateB >= gates))
        return "Choose the gates: there is no gate to choose without a connected adapter.";
    return info.problem != nullptr ? info.problem(settings) : std::string();
}

// The gates whose events make the passes. A mode that asks for no gate A uses them all; a gate
// chosen as both A and B is listed once. The indexes are not checked against the recording's
// gates, so the caller must do that.
std::vector<std::size_t> GatesInUse(const TimingRecording& recording) {
    const ModeInputs inputs = InputsOf(recording.mode);
    std::vector<std::size_t> used;
    if (!inputs.gateA) {
        for (std::size_t g = 0; g < recording.gates.size(); ++g)
            used.push_back(g);
        return used;
    }
    used.push_back(recording.settings.gateA);
    if (inputs.gateB && recording.settings.gateB != recording.settings.gateA)
        used.push_back(recording.settings.gateB);
    return used;
}

// Runs the whole recording through a table and throws the rows away, so the passes are numbered
// just as the table numbers them. Settings with a problem give no passes, because update() returns
// before it takes an event.
std::vector<Pass> PassesOf(const TimingRecording& recording) {
    if (!recording.settings.passGap)
        return {};
    TimingTable table;
    ModeTable rows;
    table.update(recording, rows);
    return table.passes();
}

// Without a chosen pass the passes need not be worked out, which spares a run over all the
// changes.
std::optional<Pass> ShownPass(const TimingRecording& recording) {
    return recording.settings.pass ? ShownPass(recording, PassesOf(recording)) : std::nullopt;
}

// None also when the chosen pass does not exist (pass 3 of a recording with 2), which callers
// treat as no choice.
std::optional<Pass> ShownPass(const TimingRecording& recording, const std::vector<Pass>& passes) {
    if (!recording.settings.pass || *recording.settings.pass >= passes.size())
        return std::nullopt;
    return passes[*recording.settings.pass];
}

// A single update of a fresh TimingTable, so a finished recording and one tabled poll by poll go
// through the same code.
ModeTable TableOf(const TimingRecording& recording) {
    TimingTable live;
    ModeTable table;
    live.update(recording, table);
    return table;
}

// The shared empty list lets the function return a reference that stays valid when no pass gap is
// set.
const std::vector<Pass>& TimingTable::passes() const {
    static const std::vector<Pass> none;
    return passes_ ? passes_->passes() : none;
}

// Whether the rows made so far can be carried on. `made_` is tested first because `merger_` holds
// nothing before the first restart().
bool TimingTable::madeFor(const TimingRecording& recording) const {
    if (!made_ || recording.mode != mode_ || !(recording.settings == settings_) ||
        recording.gates != gates_ || recording.startNs != startNs_)
        return false;
    // Stop takes away what was read after its instant.
    for (std::size_t a = 0; a < recording.changes.size(); ++a)
        if (recording.changes[a].size() < merger_->taken(a))
            return false;
    return true;
}

// Forgets everything and notes what the table is made for, which madeFor() compares later. The new
// merger has taken no change, so the next take() goes through the recording from its beginning.
void TimingTable::restart(const TimingRecording& recording, ModeTable& table) {
    made_ = true;
    mode_ = recording.mode;
    settings_ = recording.settings;
    gates_ = recording.gates;
    startNs_ = recording.startNs;
    problem_ = SettingsProblem(mode_, settings_, gates_.size());
    used_.assign(gates_.size(), false);
    for (std::size_t g : GatesInUse(recording))
        if (g < used_.size())
            used_[g] = true;
    merger_.emplace(gates_, recording.initial);
    passes_.reset();
    if (settings_.passGap)
        passes_.emplace(*settings_.passGap);
    last_.reset();
    restartRows(recording, table);
}

// Replaces the rows and their accumulator but leaves the merger and the passes alone, so take()
// can call it in the middle of a batch without losing the count of passes. With a problem there is
// no accumulator, and update() must return before it uses one.
void TimingTable::restartRows(const TimingRecording& recording, ModeTable& table) {
    table = ModeTable();
    rows_.reset();
    if (!problem_.empty())
        return;
    rows_ = InfoOf(mode_).accumulator(recording);
    rows_->begin(table);
}

// Returns whether the table was begun anew. With the second pass chosen (index 1), a gap of 2 s
// and events at 0, 0.5, 4, 4.2 and 9 s, the first two fill the table as if no pass were chosen;
// the event at 4 s begins pass 1 and clears it; 4.2 s is added; 9 s begins pass 2 and is left out.
bool TimingTable::take(const TimingRecording& recording, const GateEvent& event, ModeTable& table) {
    const std::optional<std::size_t> shown = settings_.pass;
    std::optional<std::size_t> pass;
    bool anew = false;
    // Events of gates the mode does not use neither begin a pass nor prolong one.
    if (passes_ && event.gate < used_.size() && used_[event.gate]) {
        const std::size_t before = passes_->passes().size();
        pass = passes_->take(event.seconds);
        // The pass shown begins: the table is of it alone from here on.
        if (shown && *pass == *shown && passes_->passes().size() > before) {
            restartRows(recording, table);
            anew = true;
        }
    }
    // Once the chosen pass exists, only its own events count. An event of an unused gate has no
    // pass and is left out too.
    if (shown && passes_ && passes_->passes().size() > *shown && pass != shown)
        return anew;
    rows_->take(event, table);
    return anew;
}

TimingTable::Update TimingTable::update(const TimingRecording& recording, ModeTable& table,
                                        std::int64_t settledNs) {
    Update update;
    if (!madeFor(recording)) {
        restart(recording, table);
        update.anew = true;
    }
    // Rows before this one are final and stay as the caller last saw them; the pending rows after
    // it are about to be replaced.
    update.kept = table.pendingFrom();
    // The open rows must go before new events are taken: a block that has since cleared is
    // appended as a complete row and would otherwise stand beside its pending one.
    table.dropPending();
    table.notes.clear();
    if (!problem_.empty()) {
        table.notes.push_back(problem_);
        return update;
    }
    batch_.clear();
    // Changes stamped after `settledNs` stay in the recording untaken and come with a later
    // update.
    merger_->take(recording.changes, settledNs, batch_);
    // The order is by time, then by gate: after an event of gate 2 at 5 s, one of gate 1 at the
    // same 5 s comes too late to be appended.
    if (!batch_.empty() && last_ && !Follows(*last_, batch_.front())) {
        // Changes that belong before ones taken already: merge them all anew.
        restart(recording, table);
        update.anew = true;
        batch_.clear();
        merger_->take(recording.changes, settledNs, batch_);
    }
    // take() stands before the `||` on purpose: the other way round, no event would be taken once
    // `anew` is true.
    for (const GateEvent& event : batch_)
        update.anew = take(recording, event, table) || update.anew;
    if (!batch_.empty())
        last_ = batch_.back();
    // Rows from here on can be taken away again, so this has to come after the last complete row
    // and before the open ones.
    table.beginPending();
    rows_->pending(table);
    for (const std::string& lost : recording.lost)
        table.notes.push_back(lost.ends_with(" lost")
                                  ? lost + ": the changes of its gates end where it stopped "
                                           "answering; the other gates go on."
                                  : lost + " could not be read to the end: its changes stop "
                                           "where it failed.");
    if (recording.cut)
        table.notes.push_back("The recording kept its first " +
                              std::to_string(recordingChangeLimit) +
                              " changes and no more: the table ends there.");
    // `kept` was read before the batch, and a restart since then has replaced those rows.
    if (update.anew)
        update.kept = 0;
    return update;
}

// Three outcomes: a blank text gives neither a value nor a problem, a good one its value, a bad
// one only a message for the user.
LengthInput ReadLength(const std::string& text, const char* what, char decimalSeparator,
                       const char* unit) {
    if (text.find_first_not_of(" \t") == std::string::npos)
        return {};
    try {
        const double value = ReadNumber(text, decimalSeparator);
        // Written as "not more than 0" so that NaN, which fails every comparison, is refused as
        // well.
        if (!(value > 0) || !std::isfinite(value))
            return {std::nullopt, std::string(what) + " must be more than 0 " + unit + "."};
        return {value, {}};
    } catch (const ConversionError& error) {
        return {std::nullopt, std::string(what) + ": " + error.message()};
    }
}

// The view keeps a pointer and reads the cells when asked, so the table must outlive it.
TimingTextView::TimingTextView(const ModeTable& table, char decimalSeparator, Digits digits)
    : table_(&table), decimalSeparator_(decimalSeparator), digits_(digits),
      summarised_(std::any_of(table.columns().begin(), table.columns().end(),
                              [](const ModeTable::Column& column) { return column.summarised; })) {}

// One entry for each column, text columns too, so cell() can use the column's index. They are
// worked out once here and not again when the table changes: choose the rows again after an
// update.
void TimingTextView::chooseRows(std::optional<RowSpan> rows) {
    rows_ = rows;
    rowsStatistics_.clear();
    if (rows_)
        for (std::size_t c = 0; c < table_->columns().size(); ++c)
            rowsStatistics_.push_back(ColumnStatistics(*table_, c, *rows_));
}

// The heading, the rows, then four lines of statistics if some column is summarised: 10 rows make
// 15 or 11.
std::size_t TimingTextView::rowCount() const {
    return 1 + table_->rowCount() + (summarised_ ? 4 : 0);
}

std::size_t TimingTextView::tableRows() const {
    return table_->rowCount();
}

std::size_t TimingTextView::columnCount() const {
    return 1 + table_->columns().size();
}

// The test is on the whole unit: "Blocked (s)" is a time, while a name ending in "(m/s)" is not.
std::string TimingTextView::value(std::size_t column, double v) const {
    if (digits_ == Digits::Full)
        return FullText(v, decimalSeparator_);
    // A time in s, to the driver's stamp; a derived value as the main table writes it.
    return table_->columns()[column].name.ends_with("(s)")
               ? FixedText(v, timeDecimals, decimalSeparator_)
               : FormatQuantity(v, decimalSeparator_);
}

std::string TimingTextView::cell(std::size_t row, std::size_t column) const {
    const std::size_t rows = table_->rowCount();
    if (column >= columnCount() || row >= rowCount())
        return {};
    if (row == 0)
        return column == 0 ? "No." : table_->columns()[column - 1].name;
    if (row <= rows) {
        if (column == 0)
            return std::to_string(row);
        // A cell without a number falls back to its text, which serves text columns and empty
        // cells alike.
        const std::optional<double> number = table_->number(row - 1, column - 1);
        return number ? value(column - 1, *number) : table_->text(row - 1, column - 1);
    }
    // With 10 rows the statistics are rows 11 to 14: row 11 gives 0 (n) and row 14 gives 3 (SE).
    const std::size_t kind = row - rows - 1; // n, mean, SD, SE
    if (column == 0)
        return std::array{"n", "mean", "SD", "SE"}[kind];
    const std::size_t c = column - 1;
    if (!table_->columns()[c].summarised)
        return {};
    const Statistics s = rows_ ? rowsStatistics_[c] : ColumnStatistics(*table_, c);
    // With an error, everything to the place of its second significant digit; an error below a
    // nanosecond's worth is the arithmetic's, not the measurement's.
    const bool byError = digits_ == Digits::Shown && s.standardError && *s.standardError >= 1e-9;
    // Mean, SD and SE all take their decimals from the same standard error, so they line up: an
    // error of 0.0023 puts all three at four decimals.
    const auto statistic = [&](double v) {
        return byError ? FixedText(v, DecimalsOfError(*s.standardError), decimalSeparator_)
                       : value(c, v);
    };
    switch (kind) {
    case 0:
        return std::to_string(s.count);
    case 1:
        return s.count > 0 ? statistic(s.mean) : "";
    case 2:
        return s.deviation ? statistic(*s.deviation) : "";
    default:
        return s.standardError ? statistic(*s.standardError) : "";
    }
}

// No rows are chosen in this view, so the statistics are those of the whole table.
TextTable TimingTextTable(const ModeTable& table, char decimalSeparator, Digits digits) {
    const TimingTextView view(table, decimalSeparator, digits);
    TextTable text(view.rowCount());
    for (std::size_t r = 0; r < text.size(); ++r)
        for (std::size_t c = 0; c < view.columnCount(); ++c)
            text[r].push_back(view.cell(r, c));
    return text;
}

std::string TimingCsvFileName(TimingMode mode, const CalendarTime& started) {
    return CsvFileName(started, std::string("timing-") + InfoOf(mode).fileKind);
}

// Searches from the right, so the last summarised column that holds numbers wins. `c-- > 0` tests
// before it counts down, which keeps the unsigned index from wrapping and copes with no columns.
// Column 0 is the fallback, summarised or not.
std::optional<std::size_t> PlottedColumn(const ModeTable& table) {
    for (std::size_t c = table.columns().size(); c-- > 0;)
        if (table.columns()[c].summarised && HasNumber(table, c))
            return c;
    if (!table.columns().empty() && HasNumber(table, 0))
        return 0;
    return std::nullopt;
}

// Keeps the unit at the end: "Speed (m/s)" becomes "Speed − mean (m/s)".
std::string ResidualTitle(const std::string& column) {
    const std::size_t unit = column.find(" (");
    if (unit == std::string::npos)
        return column + " − mean";
    return column.substr(0, unit) + " − mean" + column.substr(unit);
}

PlotSeries TimingPlot(const ModeTable& table, std::size_t column) {
    return TimingPlotter().update(table, column, true);
}

// Carries the plot on from the rows already seen, so a poll costs only the new ones. It starts
// over when told to, for another column, or when the table has fewer final rows than were taken.
PlotSeries TimingPlotter::update(const ModeTable& table, std::size_t column, bool anew) {
    if (anew || column != column_ || table.pendingFrom() < rows_) {
        *this = TimingPlotter();
        column_ = column;
    }
    // Keeps points 0, `every`, 2 × `every` and so on, in place: the write position never passes
    // the read position.
    const auto thin = [](std::vector<double>& points, std::size_t every) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < points.size(); i += every)
            points[kept++] = points[i];
        points.resize(kept);
    };
    // Only final rows enter the kept state; pending ones may differ at the next update.
    for (; rows_ < table.pendingFrom(); ++rows_) {
        const std::optional<double> v = table.number(rows_, column);
        if (!v)
            continue;
        const auto row = static_cast<double>(rows_ + 1);
        first_ = first_.value_or(row);
        last_ = row;
        // Counts the numbers, not the rows, so empty cells do not disturb the even spacing of the
        // points.
        if (numbered_++ % stride_ == 0) {
            t_.push_back(row);
            value_.push_back(*v);
        }
        // The kept points are numbers 0, s, 2s, 3s; dropping every second one leaves 0, 2s, 4s,
        // just what the doubled stride would have picked.
        if (DrawStride(numbered_) > stride_) {
            stride_ *= 2;
            thin(t_, 2);
            thin(value_, 2);
        }
    }
    // The pending rows on top, drawn at the stride of every row's numbers.
    std::vector<double> pendingT, pendingValue;
    // Copies, so that the pending rows widen this plot without entering the kept state.
    std::optional<double> first = first_, last = last_;
    for (std::size_t r = rows_; r < table.rowCount(); ++r)
        if (const std::optional<double> v = table.number(r, column)) {
            const auto row = static_cast<double>(r + 1);
            first = first.value_or(row);
            last = row;
            pendingT.push_back(row);
            pendingValue.push_back(*v);
        }
    PlotSeries series;
    const std::size_t count = numbered_ + pendingT.size();
    if (count == 0)
        return series;
    const std::size_t stride = DrawStride(count);
    // The stride for all numbers may be wider than the kept one: at 4 against 2, every second kept
    // point is drawn. This relies on `stride` being a multiple of `stride_`.
    for (std::size_t j = 0; j < t_.size(); j += stride / stride_) {
        series.t.push_back(t_[j]);
        series.value.push_back(value_[j]);
    }
    // Pending number i is number `numbered_ + i` of the column, so its points fall on the same
    // grid as the final ones.
    for (std::size_t i = 0; i < pendingT.size(); ++i)
        if ((numbered_ + i) % stride == 0) {
            series.t.push_back(pendingT[i]);
            series.value.push_back(pendingValue[i]);
        }
    // The axis runs from the first number's row to the last one's, even where the stride leaves
    // those points out. Both are set, since at least one number was counted.
    series.tLow = *first;
    series.tHigh = *last;
    const RunningStatistics& numbers = table.statistics(column);
    const double mean = numbers.statistics().mean;
    // The value axis spans at least 0.1 % of the mean (and 0.1 ms or mm/s) each way: a spread
    // below what the table shows is drawn flat, not blown up to fill the plot.
    const double least = std::max(1e-3 * std::abs(mean), 1e-4);
    // The range comes from every number, drawn or not. Numbers from 1.99998 to 2.00002 with mean 2
    // have a half range of 0.00002, less than the least 0.002, so the axis runs from 1.998 to
    // 2.002.
    const double middle = (numbers.low() + numbers.high()) / 2;
    const double half = std::max((numbers.high() - numbers.low()) / 2, least);
    series.low = middle - half;
    series.high = middle + half;
    // The fit of a summarised column is a level line at its mean, and the residuals are those of
    // the drawn points alone.
    if (column < table.columns().size() && table.columns()[column].summarised) {
        series.residualSpan = least;
        series.fitT = {series.tLow, series.tHigh};
        series.fitValue = {mean, mean};
        for (double v : series.value)
            series.residual.push_back(v - mean);
    }
    return series;
}

// Rewrites one gate's changes as a trace whose CTS bit means "blocked", whichever line the gate is
// on and whichever level blocks it. An unknown gate or adapter gives a trace without changes.
RunTrace PicketFenceTrace(const TimingRecording& recording, std::size_t gate,
                          std::optional<RowSpan> rows) {
    RunTrace trace;
    trace.startNs = recording.startNs;
    if (gate >= recording.gates.size())
        return trace;
    const Gate& g = recording.gates[gate];
    const auto adapter = static_cast<std::size_t>(g.adapter);
    if (adapter >= recording.initial.size() || adapter >= recording.changes.size())
        return trace;
    const std::uint32_t line = g.dsr ? dsrBit : ctsBit;
    // With `blockedHigh` false a low line gives false == false, so blocked; a high line gives
    // clear.
    const auto blocked = [&](std::uint32_t word) {
        return ((word & line) != 0) == g.blockedHigh ? ctsBit : 0u;
    };
    // The first entry is no change but the level at the start, which the later ones are compared
    // with.
    trace.changes.push_back({recording.startNs, blocked(recording.initial[adapter])});
    const std::optional<Pass> pass = ShownPass(recording);
    for (const LineChange& change : recording.changes[adapter]) {
        const double seconds = static_cast<double>(change.monotonicNs) / nsPerSecond;
        // The changes are in time order, so none after this one can belong to the pass.
        if (pass && seconds > pass->end)
            break;
        if (pass && seconds < pass->start) {
            trace.changes.front().status = blocked(change.status); // the level the pass begins at
            continue;
        }
        // A change of the adapter's other line leaves this level as it was and is dropped, so
        // levels alternate from entry to entry.
        if (blocked(change.status) != trace.changes.back().status)
            trace.changes.push_back(
                {change.monotonicNs, blocked(change.status), change.recoveredAfterNs});
    }
    if (rows && trace.changes.size() > 1) {
        // Row k is change k + 1; the level before the first chosen one begins the trace.
        const std::size_t first = std::min(rows->first + 1, trace.changes.size() - 1);
        // Rows 2 to 4 give `first` 3 and `end` 6: changes 3, 4 and 5 follow the level of entry 2.
        // Both are held within the trace, so rows past its end cannot read outside it.
        const std::size_t end = std::min(rows->last + 2, trace.changes.size());
        std::vector<LineChange> chosen{{trace.startNs, trace.changes[first - 1].status}};
        chosen.insert(chosen.end(), trace.changes.begin() + static_cast<std::ptrdiff_t>(first),
                      trace.changes.begin() + static_cast<std::ptrdiff_t>(std::max(first, end)));
        trace.changes = std::move(chosen);
    }
    return trace;
}

// Rows count from 0 inside and from 1 for the user: a span of 2 to 4 reads "rows 3 to 5".
std::string ChosenRowsText(const std::optional<RowSpan>& rows) {
    if (!rows)
        return {};
    return "; statistics of rows " + std::to_string(rows->first + 1) + " to " +
           std::to_string(rows->last + 1);
}

} // namespace runvela
