// SPDX-License-Identifier: GPL-3.0-or-later
#include "share_view.h"

#include "analysis_text.h"
#include "earlier_runs.h"
#include "line_change.h"
#include "results_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace runvela {

// Renders a run, or a timing table, as JSON text, and keeps a running copy of the current run so
// that a longer run costs little more to follow. ShareFeed::follow compares the record with the
// one it knows, calls restart when they differ, and then adds just the new points to the rows, the
// CSV text and the analysis. stateJson and rowsJson write what the last follow stored, so follow
// comes first. PanelOf works out the same panel from a whole record, without a feed. Texts pass
// through JsonQuoted and measured values through JsonNumber.
std::string JsonQuoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char c : text) {
        // Where char is signed, the bytes of a UTF-8 letter are negative and would pass for
        // control characters; as unsigned values they are copied unchanged.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || c == '<') {
            // '<' too: a row's text can never close a script element or open a comment.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string JsonNumber(double value) {
    // JSON has no word for infinity or NaN.
    if (!std::isfinite(value))
        return "null";
    char buffer[64];
    // Gives the shortest text that reads back as the same double, with a decimal point whatever
    // the locale. That text fits easily in 64 bytes, so the error code is not looked at.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

namespace {

const char* ColourName(PanelColour colour) {
    switch (colour) {
    case PanelColour::BtnFace:
        return "btnface";
    case PanelColour::White:
        return "white";
    case PanelColour::Lime:
        return "lime";
    case PanelColour::Yellow:
        return "yellow";
    case PanelColour::Red:
        return "red";
    case PanelColour::Blue:
        return "blue";
    }
    return "btnface";
}

PanelColour EndingColour(const std::string& ending) {
    if (ending == "End")
        return PanelColour::Red;
    // Matches a lost adapter in whichever slot, "DEV0 lost" as well as "DEV3 lost".
    if (ending.ends_with(" lost"))
        return PanelColour::White;
    return PanelColour::BtnFace; // "Stopped", or the store's word for an ending without one
}

bool BeamBlocked(const LineChange& change) {
    return (change.status & ctsBit) != 0;
}

// The panel from the points found so far: `lastBlocking` is the number of the last point made by
// a change to a blocked beam (0 for none).
PanelView Panel(const RunRecord& record, std::size_t lastBlocking) {
    // An ending takes the panel over; the point number and the beam's colour show only while the
    // ending is empty.
    if (!record.ending.empty())
        return {record.ending, EndingColour(record.ending)};
    const auto& changes = record.trace.changes;
    // The colour follows the newest entry of the trace, whether or not it made a point. With
    // points 1 and 3 blocking and 2 and 4 clearing, the panel reads "3" on lime.
    const bool blocked = !changes.empty() && BeamBlocked(changes.back());
    return {lastBlocking == 0 ? "Ready" : std::to_string(lastBlocking),
            blocked ? PanelColour::Yellow : PanelColour::Lime};
}

// A JSON array of `values`, each written by `write`.
template <typename T, typename Write>
std::string JsonList(const std::vector<T>& values, Write write) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        out += write(values[i]);
    }
    return out + ']';
}

std::string JsonArray(const std::vector<std::string>& texts) {
    return JsonList(texts, [](const std::string& text) { return JsonQuoted(text); });
}

std::string JsonNumbers(const std::vector<double>& values) {
    return JsonList(values, JsonNumber);
}

std::string SeriesJson(const PlotSeries& series) {
    // A value that is not finite becomes null instead of being dropped, so the entries of t, value
    // and error keep their indexes.
    return "{\"t\":" + JsonNumbers(series.t) + ",\"value\":" + JsonNumbers(series.value) +
           ",\"error\":" + JsonNumbers(series.error) + ",\"fitT\":" + JsonNumbers(series.fitT) +
           ",\"fitValue\":" + JsonNumbers(series.fitValue) +
           ",\"tLow\":" + JsonNumber(series.tLow) + ",\"tHigh\":" + JsonNumber(series.tHigh) +
           ",\"low\":" + JsonNumber(series.low) + ",\"high\":" + JsonNumber(series.high) + '}';
}

std::string FitJson(const MotionFit& fit, const std::string& text, char decimalSeparator) {
    // Without a solution the object holds the text alone: the number keys are absent, not null. In
    // a solved fit, null marks an error that could not be given.
    const bool solved =
        fit.status == MotionFit::Status::Fitted || fit.status == MotionFit::Status::Exact;
    auto optional = [](std::optional<double> value) {
        return value ? JsonNumber(*value) : std::string("null");
    };
    std::string out = "{\"text\":" + JsonQuoted(text);
    if (solved)
        out +=
            ",\"acceleration\":" + JsonNumber(fit.acceleration) +
            ",\"accelerationError\":" + optional(fit.accelerationError) + ",\"accelerationText\":" +
            JsonQuoted(FormatWithError(fit.acceleration, fit.accelerationError, decimalSeparator)) +
            ",\"initialSpeed\":" + JsonNumber(fit.initialSpeed) +
            ",\"initialSpeedError\":" + optional(fit.initialSpeedError);
    return out + '}';
}

} // namespace

PanelView PanelOf(const RunRecord& record) {
    const std::vector<GatePoint> points = PointsOf(record);
    std::size_t lastBlocking = 0;
    // k is an index here, while the panel shows point numbers that count from 1, hence k + 1.
    for (std::size_t k = 0; k < points.size(); ++k)
        if (BeamBlocked(record.trace.changes[points[k].change]))
            lastBlocking = k + 1;
    return Panel(record, lastBlocking);
}

std::string TimingViewJson(const SharedTiming& timing, char decimalSeparator) {
    // The caller must have set the table; it is read here without a check.
    const ModeTable& table = *timing.table;
    // Cell by cell, only the rows sent: the header, the last rows, then the statistics.
    const TimingTextView text(table, decimalSeparator);
    const auto line = [&](std::size_t row) {
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < text.columnCount(); ++c)
            cells.push_back(text.cell(row, c));
        return cells;
    };
    const auto lines = [&](std::size_t from, std::size_t to) {
        std::vector<std::vector<std::string>> texts;
        for (std::size_t row = from; row < to; ++row)
            texts.push_back(line(row));
        return JsonList(texts, [](const std::vector<std::string>& l) { return JsonArray(l); });
    };
    const std::size_t total = text.tableRows();
    // The comparison keeps the unsigned subtraction from wrapping when there are fewer rows than
    // the limit. With a limit of 100 and 250 rows, first is 150, and the JSON says 151 because it
    // counts from 1.
    const std::size_t first = total > sharedTimingRows ? total - sharedTimingRows : 0;
    // Row 0 of the text view is the header, so table rows are shifted by one: they run from 1 +
    // first up to total, and the statistics take the rows after them.
    return std::string("{\"mode\":") + JsonQuoted(TimingModeName(timing.mode)) +
           ",\"recording\":" + (timing.recording ? "true" : "false") +
           ",\"columns\":" + JsonArray(line(0)) + ",\"rows\":" + lines(1 + first, 1 + total) +
           ",\"first\":" + std::to_string(first + 1) + ",\"total\":" + std::to_string(total) +
           ",\"statistics\":" + lines(1 + total, text.rowCount()) +
           ",\"notes\":" + JsonArray(table.notes) + '}';
}

void ShareFeed::restart(const RunRecord& record) {
    // Both JSON texts carry this number, so a reader can tell that rows it already holds belong to
    // an earlier run or another choice of points.
    ++run_;
    followed_ = Followed{record.trace.startNs, record.startedUtcMs, record.points};
    // The finder, the time reader, the analysis and the rows each remember how far they have come,
    // so they must be reset together; one left over would mix two runs.
    finder_ = PointFinder(record.points);
    times_ = PointTimeReader(TimeSource::Edges, record.points);
    pointTimes_.clear();
    timesAnalysed_ = 0;
    analysis_ = MotionAnalysis(record.parameters.distance);
    rows_.clear();
    lastBlocking_ = 0;
    // The header with units, and for a run kept before points were changes its table as kept.
    TextTable shown = PointTable(RunTable(record, decimalSeparator_));
    columns_ = shown.front();
    csvHead_ = CsvText({columns_}, decimalSeparator_);
    csvRows_.clear();
    // A kept table enters its rows here, once, since follow looks for no points in such a record.
    // Row 0 is the header and is skipped.
    if (record.shownTable)
        for (std::size_t r = 1; r < shown.size(); ++r)
            addRow(std::move(shown[r]));
}

void ShareFeed::addRow(std::vector<std::string> row) {
    // The CSV text grows by the same row as rows_, which keeps the two in step; it is written
    // first because the row is moved away afterwards.
    csvRows_ += ToCsv({row}, CsvFieldSeparator(decimalSeparator_));
    rows_.push_back(std::move(row));
}

void ShareFeed::follow(const RunRecord& record) {
    // The start stamps and the choice of points tell one run from another. Changing the choice
    // during a run therefore restarts the feed and reads the whole trace again.
    if (followed_ != Followed{record.trace.startNs, record.startedUtcMs, record.points})
        restart(record);
    hasRun_ = !record.trace.changes.empty() || record.shownTable.has_value();
    // Copied at each call, because a label or an ending can change without a restart.
    head_.label = record.label;
    head_.started = record.started;
    head_.parameters = record.parameters;
    head_.ending = record.ending;
    if (!record.shownTable) {
        const std::size_t requested =
            static_cast<std::size_t>(std::max(record.parameters.points, 0));
        finder_.extend(record.trace, requested);
        const std::vector<GatePoint>& points = finder_.points();
        // The rows already made equal the points already handled, so work resumes at the next one:
        // with 5 rows and 7 points, points 6 and 7 are added.
        for (std::size_t k = rows_.size() + 1; k <= points.size(); ++k) {
            const auto texts = RowTexts(points, k, record.parameters, decimalSeparator_);
            std::vector<std::string> row{std::to_string(k)};
            row.insert(row.end(), texts.begin(), texts.end());
            addRow(std::move(row));
            if (BeamBlocked(record.trace.changes[points[k - 1].change]))
                lastBlocking_ = k;
        }
        times_.read(record.trace, pointTimes_);
        // Cut to the points asked for, so that the analysis rests on no more points than the table
        // can show.
        if (pointTimes_.size() > requested)
            pointTimes_.resize(requested);
        // The counter lasts between calls, so each time enters the analysis once; adding one again
        // would weigh that point twice in the fits.
        for (; timesAnalysed_ < pointTimes_.size(); ++timesAnalysed_)
            analysis_.addPoint(pointTimes_[timesAnalysed_]);
    }
    panel_ = Panel(record, lastBlocking_);
}

std::string ShareFeed::rowsJson(std::size_t from) const {
    // from is an index counted from 0. When it is at or past the last row, the list comes out
    // empty and not as an error.
    std::string out =
        "{\"run\":" + std::to_string(run_) + ",\"from\":" + std::to_string(from) + ",\"rows\":[";
    for (std::size_t r = from; r < rows_.size(); ++r) {
        if (r > from)
            out += ',';
        out += JsonArray(rows_[r]);
    }
    return out + "]}";
}

std::string ShareFeed::stateJson() const {
    const RunParameters& p = head_.parameters;
    std::string out = "{\"run\":" + std::to_string(run_);
    // Before there is a run to show, the answer ends here with a null start and none of the keys
    // below.
    if (!hasRun_)
        return out + ",\"started\":null}";
    out += ",\"label\":" + JsonQuoted(head_.label);
    out += ",\"started\":" + JsonQuoted(ToText(head_.started));
    out += ",\"points\":" + std::to_string(p.points);
    out +=
        ",\"parameters\":" + JsonArray({p.pointsTyped, p.distanceTyped, p.massTyped, p.speedTyped});
    out += ",\"panel\":{\"text\":" + JsonQuoted(panel_.text) +
           ",\"colour\":" + JsonQuoted(ColourName(panel_.colour)) + '}';
    out += ",\"ending\":" + JsonQuoted(head_.ending);
    out += ",\"columns\":" + JsonArray(columns_);
    // Only the number of rows goes out here; their texts come from rowsJson.
    out += ",\"rows\":" + std::to_string(rows_.size());
    const std::size_t untimed = UntimedPoints(pointTimes_);
    const AnalysisText text =
        DescribeAnalysis(analysis_, TimeSource::Edges, untimed, decimalSeparator_);
    out += ",\"analysis\":" + JsonQuoted(text.head);
    out += ",\"notes\":" + JsonArray(text.notes);
    out += ",\"speedFit\":" + FitJson(analysis_.speedLine(), text.speedLine, decimalSeparator_);
    out += ",\"positionFit\":" +
           FitJson(analysis_.positionParabola(), text.parabolaLine, decimalSeparator_);
    // The plots are worked out anew at each call, from the analysis as the last follow left it.
    const AnalysisPlots plots = PlotsOf(analysis_, TimeSource::Edges, sharedPlotBudget);
    out += ",\"plots\":{\"position\":" + SeriesJson(plots.position) +
           ",\"speed\":" + SeriesJson(plots.speed) + '}';
    return out + '}';
}

} // namespace runvela
