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
std::pair<std::string, std::string> RunLines(const RunRecord& run, char decimalSeparator) {
    const std::string summary = Summary(run, decimalSeparator);
    const std::string dot = " · ";
    // The cuts rely on Summary writing the run's number first and its date second, each closed by
    // this separator; a change of that order in Summary must be followed here.
    const std::size_t afterNumber = summary.find(dot);
    const std::size_t afterDate = summary.find(dot, afterNumber + dot.size());
    std::string first = "Runvela · ";
    // A numbered run keeps everything before the second separator, "Run 3" and the date; one
    // numbered 0 starts past the first separator, so only the date is left.
    first += run.number > 0
                 ? summary.substr(0, afterDate)
                 : summary.substr(afterNumber + dot.size(), afterDate - afterNumber - dot.size());
    if (!run.label.empty())
        first += dot + run.label;
    return {first, summary.substr(afterDate + dot.size())};
}

} // namespace

RunReport MakeRunReport(const RunRecord& record, const AnalysisView& view,
                        const ReportLayout& layout, char decimalSeparator) {
    // Works on a copy, since the view's choice of points replaces the record's own and the
    // caller's record must keep its choice.
    RunRecord run = record;
    run.points = view.points;
    RunReport report;
    report.table = PointTable(RunTable(run, decimalSeparator));
    // The header row moves out of the table, so that row 0 is the first point and the pages'
    // firstRow counts points alone.
    report.columns = report.table.front();
    report.table.erase(report.table.begin());

    report.source = view.source;
    const std::vector<std::optional<double>> times =
        PointTimes(run.trace, view.source, view.points);
    report.analysis = MotionAnalysis(run.parameters.distance);
    report.analysis.addPoints(times);

    const auto [title, parameters] = RunLines(run, decimalSeparator);
    const AnalysisText text =
        DescribeAnalysis(report.analysis, view.source, UntimedPoints(times), decimalSeparator);
    std::vector<std::string> details = {parameters, text.head};
    details.insert(details.end(), text.notes.begin(), text.notes.end());
    details.push_back(
        "a is the acceleration, v₀ the speed at the first point, ± one standard error:");
    details.push_back(text.speedLine);
    details.push_back(text.parabolaLine);

    // heading, blank; details, blank; plots, blank; column names
    const int firstPageRows = layout.linesPerPage - 2 - static_cast<int>(details.size()) - 1 -
                              layout.plotLines - 1 - reportColumnNameLines;
    const int laterPageRows = layout.linesPerPage - 2 - reportColumnNameLines;
    // The first page may hold no rows at all, but a later page needs at least one: laterPageRows
    // is the divisor of the page count below.
    if (firstPageRows < 0 || laterPageRows < 1 || layout.plotLines < 0)
        throw std::invalid_argument("A page of " + std::to_string(layout.linesPerPage) +
                                    " lines cannot hold the report");

    const std::size_t rows = report.table.size();
    const auto first = std::min(rows, static_cast<std::size_t>(firstPageRows));
    const auto later = static_cast<std::size_t>(laterPageRows);
    // Rounds the rows left after the first page up to whole pages. With 100 rows, 30 on the first
    // page and 56 on a later one: 1 + (70 + 55) / 56 = 3 pages.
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
            // In the same example page index 1 starts at row 30 and takes 56, index 2 starts at
            // row 86 and takes the last 14.
            p.firstRow = first + (page - 1) * later;
            p.rows = std::min(later, rows - p.firstRow);
        }
        report.pages.push_back(std::move(p));
    }
    return report;
}

} // namespace runvela
