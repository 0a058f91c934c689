// SPDX-License-Identifier: GPL-3.0-or-later
#include "recording_keeper.h"

#include "run_recorder.h"

#include <charconv>
#include <cstdint>
#include <sstream>

namespace runvela {

namespace {

// Keeps a timing recording in the store while it runs and rebuilds it from there to be shown.
// started() begins a stored run and holds its token, polled() appends the line changes gained
// since the last call, and stopped() sends the rest and ends the run; without a token the last two
// do nothing. What is not a line change travels as "key=value" text, written by
// RecordingSettingsText() and parsed by ToTimingRecording(), so a key must be changed in both.
// ShowKeptRun() reads a run back and turns it into a table.
std::string Number(double value) {
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    return error == std::errc{} ? std::string(text, end) : "0";
}

// The number must fill the whole text: "12" is read, while "12x", " 12" and an empty text are
// refused. On a text with no number at all, `value` keeps what it had.
template <class T> bool Read(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size();
}

// An empty text is a valid answer, "not set", because that is how RecordingSettingsText() writes
// an unset optional.
bool ReadLength(std::string_view text, std::optional<double>& value) {
    if (text.empty()) {
        value.reset();
        return true;
    }
    double number = 0;
    if (!Read(text, number))
        return false;
    value = number;
    return true;
}

} // namespace

// Repeated keys carry the lists, and their order matters: the nth "initial" line belongs to
// adapter n and the nth "gate" line is the gate that gateA and gateB can name by index, both
// counted from 0.
std::string RecordingSettingsText(const TimingRecording& r) {
    std::ostringstream out;
    out << "mode=" << static_cast<int>(r.mode) << '\n';
    out << "flag=" << (r.settings.flagLength ? Number(*r.settings.flagLength) : "") << '\n';
    out << "distance=" << (r.settings.distance ? Number(*r.settings.distance) : "") << '\n';
    out << "gateA=" << r.settings.gateA << '\n';
    out << "gateB=" << r.settings.gateB << '\n';
    out << "passGap=" << (r.settings.passGap ? Number(*r.settings.passGap) : "") << '\n';
    out << "pass=" << (r.settings.pass ? std::to_string(*r.settings.pass) : "") << '\n';
    out << "stopNs=" << r.stopNs << '\n';
    out << "cut=" << (r.cut ? 1 : 0) << '\n';
    for (const std::string& lost : r.lost)
        out << "lost=" << lost << '\n';
    for (const std::uint32_t word : r.initial)
        out << "initial=" << word << '\n';
    for (const Gate& gate : r.gates)
        out << "gate=" << gate.adapter << ',' << (gate.dsr ? 1 : 0) << ','
            << (gate.blockedHigh ? 1 : 0) << '\n';
    return out.str();
}

// Gives nothing for a run of another kind, a line without '=', a value that does not parse or an
// adapter out of range. A key that is not known is skipped, and a missing one leaves its field at
// the default.
std::optional<TimingRecording> ToTimingRecording(const StoredRun& run) {
    if (run.beginning.kind != kind::timing)
        return std::nullopt;
    TimingRecording r;
    r.startedUtcMs = run.beginning.startedUtcMs;
    r.startNs = run.beginning.startNs;
    std::istringstream in(run.beginning.settings);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos)
            return std::nullopt;
        // Both views point into `line` and hold only until the next getline, so whatever outlives
        // this turn of the loop must be copied, as "lost" is.
        const std::string_view key(line.data(), equals);
        const std::string_view value = std::string_view(line).substr(equals + 1);
        bool good = true;
        if (key == "mode") {
            int mode = 0;
            // The range is checked before the mode can be used: the cast below also runs for a bad
            // number, but the recording is then dropped at the end of this turn.
            good =
                Read(value, mode) && mode >= 0 && mode < static_cast<int>(std::size(timingModes));
            r.mode = static_cast<TimingMode>(mode);
        } else if (key == "flag") {
            good = ReadLength(value, r.settings.flagLength);
        } else if (key == "distance") {
            good = ReadLength(value, r.settings.distance);
        } else if (key == "gateA") {
            good = Read(value, r.settings.gateA);
        } else if (key == "gateB") {
            good = Read(value, r.settings.gateB);
        } else if (key == "passGap") {
            good = ReadLength(value, r.settings.passGap) &&
                   (!r.settings.passGap || *r.settings.passGap > 0);
        } else if (key == "pass") {
            std::size_t pass = 0;
            good = value.empty() || Read(value, pass);
            r.settings.pass = value.empty() ? std::nullopt : std::optional<std::size_t>(pass);
        } else if (key == "stopNs") {
            good = Read(value, r.stopNs);
        } else if (key == "cut") {
            r.cut = value == "1";
        } else if (key == "lost") {
            r.lost.emplace_back(value);
        } else if (key == "initial") {
            std::uint32_t word = 0;
            good = Read(value, word);
            r.initial.push_back(word);
        } else if (key == "gate") {
            Gate gate;
            int dsr = 0, high = 0;
            std::istringstream fields{std::string(value)};
            char comma1 = 0, comma2 = 0;
            // The text "2,1,0" gives adapter 2 with dsr set and blockedHigh clear; a missing field
            // or another separator refuses the recording.
            good = static_cast<bool>(fields >> gate.adapter >> comma1 >> dsr >> comma2 >> high) &&
                   comma1 == ',' && comma2 == ',';
            gate.dsr = dsr != 0;
            gate.blockedHigh = high != 0;
            r.gates.push_back(gate);
        }
        if (!good)
            return std::nullopt;
    }
    // One list for each adapter, counted by the "initial" lines, so this has to wait until all the
    // settings are read.
    r.changes.assign(r.initial.size(), {});
    for (std::size_t i = 0; i < run.changes.size(); ++i) {
        // A change with no adapter stored beside it belongs to adapter 0.
        const int adapter = i < run.changeAdapters.size() ? run.changeAdapters[i] : 0;
        if (adapter < 0 || static_cast<std::size_t>(adapter) >= r.changes.size())
            return std::nullopt;
        r.changes[static_cast<std::size_t>(adapter)].push_back(run.changes[i]);
    }
    for (const Gate& gate : r.gates)
        if (gate.adapter < 0 || static_cast<std::size_t>(gate.adapter) >= r.initial.size())
            return std::nullopt;
    // A gate index out of range does not refuse the recording: with two gates and gateB=5, both
    // indexes go back to 0. With no gates they are 0 as well, which then names no gate.
    if (r.settings.gateA >= r.gates.size() || r.settings.gateB >= r.gates.size())
        r.settings.gateA = r.settings.gateB = 0;
    return r;
}

ResultsGrid RecordingGrid(const TimingRecording& recording, char decimalSeparator) {
    const TextTable text = TimingTextTable(TableOf(recording), decimalSeparator);
    // The first row sets the width of the grid, and a table without rows makes a grid of 0 by 0.
    const int columns = text.empty() ? 0 : static_cast<int>(text.front().size());
    ResultsGrid grid(columns, static_cast<int>(text.size()));
    for (std::size_t row = 0; row < text.size(); ++row)
        for (const std::string& cell : text[row])
            grid.appendToRow(static_cast<int>(row), cell);
    return grid;
}

ShownRun ShowKeptRun(const StoredRun& run, char decimalSeparator) {
    ShownRun shown{ToRunRecord(run), std::nullopt, {}};
    if (run.beginning.kind != kind::timing)
        return shown;
    // A recording that cannot be rebuilt still returns the run's record, with `problem` telling
    // why its table is missing.
    shown.recording = ToTimingRecording(run);
    if (shown.recording)
        shown.record.shownTable = RecordingGrid(*shown.recording, decimalSeparator);
    else
        shown.problem = "The Timing recording of " + ToText(run.summary.startedLocal) +
                        " cannot be read: its settings are damaged.";
    return shown;
}

void RecordingKeeper::started(const TimingRecording& recording) {
    if (store_ == nullptr)
        return;
    // A recording still open is ended first, as its token is about to be overwritten and nothing
    // here could end it afterwards.
    if (token_)
        store_->end(*token_, ending::replaced);
    RunBeginning beginning;
    beginning.kind = kind::timing;
    beginning.startedUtcMs = recording.startedUtcMs;
    beginning.startedLocal = LocalCalendarTime(recording.startedUtcMs);
    beginning.startNs = recording.startNs;
    beginning.programVersion = programVersion_;
    beginning.header = {TimingModeName(recording.mode)};
    for (const Gate& gate : recording.gates)
        beginning.adapters.push_back(GateName(gate));
    beginning.settings = RecordingSettingsText(recording);
    token_ = store_->begin(std::move(beginning));
    // Nothing counts as sent yet, so changes already in the recording go out with the first
    // polled().
    sent_.assign(recording.changes.size(), 0);
}

void RecordingKeeper::polled(const TimingRecording& recording) {
    if (!token_)
        return;
    // Counts already kept stay as they are, and an adapter added since starts at 0.
    sent_.resize(recording.changes.size(), 0);
    for (std::size_t adapter = 0; adapter < recording.changes.size(); ++adapter) {
        const std::vector<LineChange>& changes = recording.changes[adapter];
        if (changes.size() <= sent_[adapter])
            continue;
        // Sends just the tail: with 3 sent and 5 in the list, the changes at indexes 3 and 4 go
        // out.
        store_->appendChanges(
            *token_, {changes.begin() + static_cast<std::ptrdiff_t>(sent_[adapter]), changes.end()},
            static_cast<int>(adapter));
        // Moved on only after the append, so changes whose append threw are sent again by the next
        // call.
        sent_[adapter] = changes.size();
    }
}

void RecordingKeeper::stopped(const TimingRecording& recording, const std::string& how) {
    if (!token_)
        return;
    // The last changes and the settings go in while the run is still open. The settings are
    // written again so that stopNs, cut and the lost lines are kept as they stand at the stop.
    polled(recording);
    store_->setSettings(*token_, RecordingSettingsText(recording));
    store_->end(*token_, how);
    token_.reset();
}

} // namespace runvela
