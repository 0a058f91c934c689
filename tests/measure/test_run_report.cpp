// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_report.h"

#include "kept_run.h"
#include "results_export.h"
#include "run_table.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using runvela::MakeRunReport;
using runvela::ReportLayout;
using runvela::RunReport;
using runvela::testing::SampleRun;
// Checks how a run is laid out on printed pages and that the paper agrees with the on-screen
// analysis and the CSV table. The tests build a sample run, pass it to MakeRunReport with a view,
// a page layout and a decimal separator, then compare the returned pages, table and fits with
// values worked out here or rebuilt through the analysis and table functions. The tests share this
// default view, which reads the gate's edge times, and the A4 layout below with its two row
// counts.
constexpr runvela::AnalysisView edges{};

// 60 lines, 24 of them plots: the first page has 60 − 2 − 5 − 1 − 24 − 1 − 2 = 25 rows, every
// later page 60 − 2 − 2 = 56.
constexpr ReportLayout a4{60, 24};
// Both counts follow from a4 by the sums above. Change them together with the layout, or the page
// edges tested below move away from the real ones.
constexpr std::size_t firstPageRows = 25, laterPageRows = 56;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST(RunReport, AShortRunFitsOnePageWithEverything) {
    runvela::RunRecord run = SampleRun(10);
    // The label holds a comma, the same character as the decimal separator passed below, and must
    // still reach the heading unchanged.
    run.label = "Cart, 2nd try";
    const RunReport report = MakeRunReport(run, edges, a4, ',');

    // An assertion that ends the test, because pages[0] is read next. The size check on details
    // does the same for the fixed indexes 0 to 4.
    ASSERT_EQ(report.pages.size(), 1u);
    const runvela::ReportPage& page = report.pages[0];
    EXPECT_EQ(page.heading,
              std::vector<std::string>{
                  "Runvela · Run 3 · 2026-12-16 14:03:27 · Cart, 2nd try · page 1 of 1"});
    ASSERT_EQ(page.details.size(), 5u);
    EXPECT_EQ(page.details[0],
              "10 of 10 points, ended · distance 0,025 m, mass 0,02 kg, initial speed 0 m/s");
    EXPECT_TRUE(Contains(page.details[1], "10 points from the gate's edge times"))
        << page.details[1];
    // The fits as the analysis gives them, each value with its standard error.
    const runvela::MotionFit line = report.analysis.speedLine();
    EXPECT_NEAR(line.acceleration, 0.2, 1e-6);
    // The expected numbers are formatted from the report's own fit, so this checks wording, units
    // and order. The value itself is checked by the 0.2 m/s² comparison above.
    EXPECT_TRUE(Contains(
        page.details[3],
        "Straight line through v(t):   a = " +
            runvela::FormatWithError(line.acceleration, line.accelerationError, ',') +
            " m/s²   v₀ = " +
            runvela::FormatWithError(line.initialSpeed, line.initialSpeedError, ',') + " m/s"))
        << page.details[3];
    const runvela::MotionFit parabola = report.analysis.positionParabola();
    EXPECT_NEAR(parabola.acceleration, 0.2, 1e-6);
    EXPECT_TRUE(
        Contains(page.details[4], "Parabola through x(t):   a = " +
                                      runvela::FormatWithError(parabola.acceleration,
                                                               parabola.accelerationError, ',')))
        << page.details[4];
    EXPECT_TRUE(page.plots);
    EXPECT_EQ(page.firstRow, 0u);
    EXPECT_EQ(page.rows, 10u);

    // The table as the CSV has it: column names with units, every row that holds a point.
    runvela::TextTable expected = runvela::PointTable(runvela::RunTable(run, ','));
    EXPECT_EQ(report.columns, expected.front());
    EXPECT_EQ(report.columns[3], "Acceleration (m/s²)");
    // The first row of PointTable holds the column names, which the report keeps apart in columns.
    // It is compared first and then removed, leaving just the data rows to match report.table.
    expected.erase(expected.begin());
    EXPECT_EQ(report.table, expected);
}

// Rows go on over the pages in order, none twice or left out; each page has its heading; the
// details and the plots only the first.
TEST(RunReport, RowsContinueOverPagesAtTheirEdges) {
    struct Case {
        int rows;
        std::size_t pages;
    };
    const std::size_t f = firstPageRows, l = laterPageRows;
    // With f = 25 and l = 56 the cases are 1, 25, 26, 81, 82 and 1000 rows, so each page edge is
    // met exactly and passed by one. The last rounds up: 975 rows after the first page give (975 +
    // 55) / 56 = 18 later pages, 19 in all. The first element names Case, which lets the other
    // braced elements take that type.
    for (const Case c : {Case{1, 1},
                         {int(f), 1},
                         {int(f) + 1, 2},
                         {int(f + l), 2},
                         {int(f + l) + 1, 3},
                         {1000, 1 + (1000 - f + l - 1) / l}}) {
        SCOPED_TRACE(c.rows);
        const RunReport report = MakeRunReport(SampleRun(c.rows), edges, a4, '.');
        ASSERT_EQ(report.pages.size(), c.pages);
        // The row the coming page must start at. Each page adds its rows, so a gap or overlap
        // fails at firstRow, and rows missing at the end fail in the total after the loop.
        std::size_t next = 0;
        for (std::size_t n = 0; n < report.pages.size(); ++n) {
            const runvela::ReportPage& page = report.pages[n];
            EXPECT_EQ(page.firstRow, next);
            // No page may be empty: 81 rows fill two pages exactly and must not open a third.
            EXPECT_GE(page.rows, 1u);
            EXPECT_LE(page.rows, n == 0 ? f : l);
            if (n + 1 < report.pages.size()) {
                EXPECT_EQ(page.rows, n == 0 ? f : l) << "only the last page is short";
            }
            next += page.rows;
            ASSERT_EQ(page.heading.size(), 1u);
            EXPECT_TRUE(Contains(page.heading[0], "Runvela · Run 3 · 2026-12-16 14:03:27 · page " +
                                                      std::to_string(n + 1) + " of " +
                                                      std::to_string(c.pages)))
                << page.heading[0];
            EXPECT_EQ(page.plots, n == 0);
            EXPECT_EQ(page.details.empty(), n != 0);
        }
        EXPECT_EQ(next, static_cast<std::size_t>(c.rows));
        EXPECT_EQ(report.table.size(), static_cast<std::size_t>(c.rows));
    }
}

// Paper says what the analysis window it was asked from says: the same points, clock and words.
TEST(RunReport, PaperCarriesTheViewsChoicesAndItsResultText) {
    runvela::RunRecord run = SampleRun(12);
    run.number = 0; // not kept yet: no number to print
    for (const runvela::AnalysisView view :
         {runvela::AnalysisView{runvela::TimeSource::Edges, runvela::PointSelection::EveryEdge},
          runvela::AnalysisView{runvela::TimeSource::Ticks, runvela::PointSelection::EveryEdge},
          runvela::AnalysisView{runvela::TimeSource::Edges,
                                runvela::PointSelection::LeadingEdges}}) {
        const RunReport report = MakeRunReport(run, view, a4, '.');
        EXPECT_EQ(report.pages[0].heading[0], "Runvela · 2026-12-16 14:03:27 · page 1 of 1");
        EXPECT_EQ(report.source, view.source);
        // Rebuilds the analysis straight from the trace with the view's clock and point choice.
        // The report has to give the same times and the same sentences as this separate path.
        runvela::MotionAnalysis analysis(run.parameters.distance);
        analysis.addPoints(runvela::PointTimes(run.trace, view.source, view.points));
        EXPECT_EQ(report.analysis.times(), analysis.times());
        const runvela::AnalysisText text = runvela::DescribeAnalysis(analysis, view.source, 0, '.');
        const std::vector<std::string>& details = report.pages[0].details;
        EXPECT_EQ(details[1], text.head);
        EXPECT_EQ(details[3], text.speedLine);
        EXPECT_EQ(details[4], text.parabolaLine);
        // Leading edges: every other change, so half the rows.
        EXPECT_EQ(report.table.size(),
                  view.points == runvela::PointSelection::LeadingEdges ? 6u : 12u);
    }
}

// By the sums given with a4, 4 lines without plots fall 7 short of the first page's fixed parts,
// and in the second layout the plots alone use up all 30 lines. At 11 lines without plots the
// first page has 11 − 2 − 5 − 1 − 0 − 1 − 2 = 0 rows, but a later page has 11 − 2 − 2 = 7, enough
// for the 5 points.
TEST(RunReport, APageTooSmallIsAClearError) {
    const runvela::RunRecord run = SampleRun(5);
    for (const ReportLayout layout :
         {ReportLayout{4, 0}, ReportLayout{30, 30}, ReportLayout{0, 0}}) {
        SCOPED_TRACE(layout.linesPerPage);
        try {
            MakeRunReport(run, edges, layout, ',');
            // Reached when no exception came. It records the failure without leaving the loop, so
            // the remaining layouts are still tried.
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& error) {
            EXPECT_TRUE(Contains(error.what(), "cannot hold the report")) << error.what();
        }
    }
    // The smallest page that holds the first page's parts and a row later on.
    EXPECT_NO_THROW(MakeRunReport(run, edges, ReportLayout{11, 0}, ','));
}

} // namespace
