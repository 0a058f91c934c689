// SPDX-License-Identifier: GPL-3.0-or-later
#include "earlier_runs.h"

#include "run_table.h"

#include <array>
#include <charconv>
#include <cstdio>
#include <utility>

namespace runvela {

namespace {

// The shortest text that reads back as the same value, with the user's separator: 0.1 → "0,1".
std::string ShortNumber(double value, char decimalSeparator) {
    // The shortest form of a double takes at most 24 characters, so 32 are enough.
    std::array<char, 32> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    std::string text(buffer.data(), result.ptr);
    for (char& ch : text)
        if (ch == '.')
            ch = decimalSeparator;
    return text;
}

} // namespace

std::string ToText(const CalendarTime& time) {
    std::array<char, 64> buffer{};
    // Zero padding from the year down to the second gives texts of equal length for four-digit
    // years, so sorting them as text sorts them by time.
    std::snprintf(buffer.data(), buffer.size(), "%04d-%02d-%02d %02d:%02d:%02d", time.year,
                  time.month, time.day, time.hour, time.minute, time.second);
    return buffer.data();
}

// Row 0 and column 0 do not count: a row with text in its first column alone holds no point. A row
// outside the table answers false, so callers need not check the range. Note that cell takes the
// column first.
bool RowHoldsAPoint(const ResultsGrid& table, int row) {
    if (row < 1 || row >= table.rowCount())
        return false;
    for (int column = 1; column < table.columnCount(); ++column)
        if (!table.cell(column, row).empty())
            return true;
    return false;
}

int RecordedPoints(const ResultsGrid& table) {
    int points = 0;
    // Looks at every row instead of stopping at an empty one, so a gap in the table does not hide
    // the points below it.
    for (int row = 1; row < table.rowCount(); ++row)
        points += RowHoldsAPoint(table, row) ? 1 : 0;
    return points;
}

int RecordedPoints(const RunRecord& run) {
    // A table kept with the run takes precedence; PointsOf is asked only when there is none.
    if (run.shownTable)
        return RecordedPoints(*run.shownTable);
    return static_cast<int>(PointsOf(run).size());
}

std::string Summary(const RunRecord& run, char decimalSeparator) {
    const RunParameters& p = run.parameters;
    // Sets the points found against the points asked for, so a run cut short may read "7 of 10
    // points".
    return "Run " + std::to_string(run.number) + " · " + ToText(run.started) + " · " +
           std::to_string(RecordedPoints(run)) + " of " + std::to_string(p.points) + " points, " +
           (run.ended() ? "ended" : "cut short") + " · distance " +
           ShortNumber(p.distance, decimalSeparator) + " m, mass " +
           ShortNumber(p.mass, decimalSeparator) + " kg, initial speed " +
           ShortNumber(p.initialSpeed, decimalSeparator) + " m/s";
}

std::string RunName(const RunRecord& run, bool current) {
    // Zero points asked for stands for no run at all, so neither the start time nor the label is
    // read.
    if (run.parameters.points == 0)
        return "No run yet";
    // The separator dot is added together with the label, so a run without one does not end in a
    // stray dot.
    return (current ? "Current run, started " : "Run started ") + ToText(run.started) +
           (run.label.empty() ? "" : " · " + run.label);
}

} // namespace runvela
