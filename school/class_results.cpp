// SPDX-License-Identifier: GPL-3.0-or-later
#include "class_results.h"

#include "earlier_runs.h"
#include "motion_analysis.h"

namespace runvela::school {

// Compares a run with the last one kept and no other, so the runs must come grouped by bench and
// ordered by start. Table runs of benches A, A, B give the indices 1 and 2; in the order A, B, A,
// bench A would appear twice.
std::vector<std::size_t> LatestPerBench(const std::vector<ClassRun>& runs) {
    std::vector<std::size_t> latest;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].summary.kind != kind::table)
            continue;
        if (!latest.empty() && runs[latest.back()].bench == runs[i].bench)
            latest.back() = i; // later in the same bench's runs
        else
            latest.push_back(i);
    }
    return latest;
}

std::string ClassRunText(const ClassRun& run) {
    const RunSummary& s = run.summary;
    // A run without a label starts with its time, with no separator left in front.
    std::string text = s.label.empty() ? std::string() : s.label + " · ";
    text += ToText(s.startedLocal);
    if (s.kind == kind::timing)
        text += " · Timing recording";
    else
        text += " · " + std::to_string(s.points) + " of " + std::to_string(s.pointsRequested) +
                " points";
    return text + " · " + s.ending;
}

std::vector<std::string> ClassResultHeader() {
    return {"Bench", "Run", "Started", "Points", "a (m/s²)", "v₀ (m/s)"};
}

std::vector<std::string> ClassResultRow(const ClassRun& run, const RunRecord& record,
                                        char decimalSeparator) {
    // The distance is the one stored with this run, so benches with different distances can stand
    // side by side.
    MotionAnalysis analysis(record.parameters.distance);
    analysis.addPoints(PointTimes(record.trace, TimeSource::Edges, record.points));
    const MotionFit fit = analysis.positionParabola();
    // Both states carry usable values; with any other status the two fitted columns show "-",
    // while the rest of the row is still filled.
    const bool fitted =
        fit.status == MotionFit::Status::Fitted || fit.status == MotionFit::Status::Exact;
    const auto shown = [&](double value, std::optional<double> error) {
        return fitted ? FormatWithError(value, error, decimalSeparator) : std::string("-");
    };
    // The order of the cells must match ClassResultHeader(), which names the same six columns.
    return {run.bench,
            run.summary.label,
            ToText(run.summary.startedLocal),
            std::to_string(RecordedPoints(record)) + " of " +
                std::to_string(record.parameters.points),
            shown(fit.acceleration, fit.accelerationError),
            shown(fit.initialSpeed, fit.initialSpeedError)};
}

} // namespace runvela::school
