// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_report.h"

#include "quantity_text.h"
#include "results_export.h"

#include <algorithm>
#include <stdexcept>

namespace runvela {

namespace {

// "Runvela · Run 3 · 2026-12-16 14:03:27" and "7 of 10 points, ended · distance 0,1 m, …", the
// earlier runs' summary in two lines; the current run has no number yet.
std::pair<std::string, std::string> RunLines(const KeptRun& run, char decimalSeparator) {
    const std::string summary = Summary(run, decimalSeparator);
    const std::string dot = " · ";
    const std::size_t afterNumber = summary.find(dot);
    const std::size_t afterDate = summary.find(dot, afterNumber + dot.size());
    std::string first = "Runvela · ";
    first += run.number > 0
                 ? summary.substr(0, afterDate)
                 : summary.substr(afterNumber + dot.size(), afterDate - afterNumber - dot.size());
    return {first, summary.substr(afterDate + dot.size())};
}

std::string FitLine(const MotionFit& fit, const std::string& what, char decimalSeparator) {
    switch (fit.status) {
    case MotionFit::Status::TooFewPoints:
        return what + ": too few points to fit";
    case MotionFit::Status::NoSpread:
        return what + ": the times are too few distinct values to fit";
    case MotionFit::Status::Exact:
    case MotionFit::Status::Fitted:
        break;
    }
    std::string text =
        what +
        ":   a = " + FormatWithError(fit.acceleration, fit.accelerationError, decimalSeparator) +
        " m/s²   v₀ = " +
        FormatWithError(fit.initialSpeed, fit.initialSpeedError, decimalSeparator) + " m/s";
    if (fit.status == MotionFit::Status::Exact)
        text += "   (through every point: no error to estimate)";
    return text;
}

} // namespace

RunReport MakeRunReport(const KeptRun& run, const ReportLayout& layout, char decimalSeparator) {
    RunReport report;
    report.table = PointTable(run.table);
    report.columns = report.table.front();
    report.table.erase(report.table.begin());

    std::vector<double> times = PointTimes(run.trace, TimeSource::Edges);
    if (times.empty()) {
        report.source = TimeSource::Ticks;
        times = run.trace.pointTimes;
    }
    report.analysis = MotionAnalysis(run.distance);
    report.analysis.addPoints(times);

    const auto [title, parameters] = RunLines(run, decimalSeparator);
    const std::string from =
        report.source == TimeSource::Edges ? "the gate's edge times" : "the table's tick times";
    const std::size_t points = times.size();
    std::vector<std::string> details = {
        parameters,
        "Fits of " + Counted(points, "point", "points") + " from " + from +
            ", a the acceleration, v₀ the speed at the first point, ± one standard error:",
        FitLine(report.analysis.speedLine(), "Straight line through v(t)", decimalSeparator),
        FitLine(report.analysis.positionParabola(), "Parabola through x(t)", decimalSeparator)};

    // heading, blank; details, blank; plots, blank; column names
    const int firstPageRows = layout.linesPerPage - 2 - static_cast<int>(details.size()) - 1 -
                              layout.plotLines - 1 - reportColumnNameLines;
    const int laterPageRows = layout.linesPerPage - 2 - reportColumnNameLines;
    if (firstPageRows < 0 || laterPageRows < 1 || layout.plotLines < 0)
        throw std::invalid_argument("A page of " + std::to_string(layout.linesPerPage) +
                                    " lines cannot hold the report");

    const std::size_t rows = report.table.size();
    const auto first = std::min(rows, static_cast<std::size_t>(firstPageRows));
    const auto later = static_cast<std::size_t>(laterPageRows);
    const std::size_t pageCount = 1 + (rows - first + later - 1) / later;
    for (std::size_t page = 0; page < pageCount; ++page) {
        ReportPage p;
        p.heading = {title + " · page " + std::to_string(page + 1) + " of " +
                     std::to_string(pageCount)};
        if (page == 0) {
            p.details = details;
            p.plots = true;
            p.rows = first;
        } else {
            p.firstRow = first + (page - 1) * later;
            p.rows = std::min(later, rows - p.firstRow);
        }
        report.pages.push_back(std::move(p));
    }
    return report;
}

} // namespace runvela
