// SPDX-License-Identifier: GPL-3.0-or-later
#include "analysis_text.h"

#include "digits_text.h"
#include "quantity_text.h"

#include <algorithm>
#include <charconv>

namespace runvela {

namespace {

// Six significant digits at most, trailing zeros dropped: 0.05 → "0,05".
std::string Short(double value, char decimalSeparator) {
    char buffer[64];
    // Writes a point whatever the locale, so one replacement is enough. Six digits, a sign and an
    // exponent fit the buffer easily. 0.1234567 becomes "0,123457", while 1234567 takes the
    // exponent form "1,23457e+06".
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    std::string text(buffer, result.ptr);
    std::replace(text.begin(), text.end(), '.', decimalSeparator);
    return text;
}

// A fit that failed returns a sentence saying why, and its numbers are never read. `needs`
// completes the phrase "needs at least" for the curve named in `what`.
std::string FitText(const MotionFit& fit, const std::string& what, const char* needs,
                    char decimalSeparator) {
    switch (fit.status) {
    case MotionFit::Status::TooFewPoints:
        return what + ": needs at least " + needs + ".";
    case MotionFit::Status::NoSpread:
        return what + ": the times are too few distinct values to fit.";
    // Both statuses carry usable values and share the formatting below; Exact only gains a closing
    // remark.
    case MotionFit::Status::Exact:
    case MotionFit::Status::Fitted:
        break;
    }
    std::string text =
        what +
        ":   a = " + FormatWithError(fit.acceleration, fit.accelerationError, decimalSeparator) +
        " m/s²   v₀ = " +
        FormatWithError(fit.initialSpeed, fit.initialSpeedError, decimalSeparator) + " m/s";
    // R² is optional in a fit and has no error of its own, hence the nullopt.
    if (fit.rSquared)
        text += "   R² = " + FormatWithError(*fit.rSquared, std::nullopt, decimalSeparator);
    if (fit.status == MotionFit::Status::Exact)
        text += "   (through every point: no error to estimate)";
    return text;
}

} // namespace

AnalysisText DescribeAnalysis(const MotionAnalysis& a, TimeSource source, std::size_t untimed,
                              char decimalSeparator) {
    AnalysisText text;
    text.head = Counted(a.times().size(), "point", "points") + " from " +
                (source == TimeSource::Edges ? "the gate's edge times" : "the table's tick times") +
                ", " + Short(a.distance(), decimalSeparator) + " m apart";
    // A speed over an interval of no length would divide by zero. Naming the count tells the
    // reader why there are fewer speeds than the points suggest.
    if (a.zeroIntervals() > 0)
        text.head += "; " + Counted(a.zeroIntervals(), "interval", "intervals") +
                     " of no length left out of the speeds";
    // The verb is part of both forms, so that it agrees with the number: "1 point was", "3 points
    // were".
    if (untimed > 0)
        text.notes.push_back(
            Counted(untimed, "point was", "points were") +
            " recovered from the driver's counters without an instant: counted in the positions, "
            "left out of the times and speeds.");
    // Both fits start at three points. A line has two unknowns and needs two speeds, each of which
    // takes a pair of neighbouring points; a parabola has three unknowns and uses the positions
    // directly.
    text.speedLine = FitText(a.speedLine(), "Straight line through v(t)",
                             "two speeds (three points)", decimalSeparator);
    text.parabolaLine =
        FitText(a.positionParabola(), "Parabola through x(t)", "three points", decimalSeparator);
    return text;
}

// An empty optional equals only another empty one, so a point timed at exactly 0 s is not counted.
// The result is the number DescribeAnalysis takes as `untimed`.
std::size_t UntimedPoints(const std::vector<std::optional<double>>& times) {
    return static_cast<std::size_t>(
        std::count(times.begin(), times.end(), std::optional<double>()));
}

TextTable AnalysisColumns(const MotionAnalysis& a, char decimalSeparator) {
    // Uses FullText and not Short, since six digits would shift the result of a refit.
    const auto text = [decimalSeparator](double v) { return FullText(v, decimalSeparator); };
    TextTable table;
    table.push_back({"t (s)", "x (m)", "t of v (s)", "v (m/s)"});
    for (std::size_t n = 0; n < a.times().size(); ++n) {
        std::vector<std::string> row{text(a.times()[n]), text(a.position(n))};
        // A speed needs two points, so speeds run out before times do. The rows after that hold
        // two cells instead of four, and code reading the table must not expect equal lengths.
        if (n < a.speeds().size()) {
            row.push_back(text(a.speedTimes()[n]));
            row.push_back(text(a.speeds()[n]));
        }
        table.push_back(std::move(row));
    }
    return table;
}

} // namespace runvela
