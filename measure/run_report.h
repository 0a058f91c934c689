// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run on paper: which texts go on which page. The first page holds the program's name, the
// run's date and parameters, the fitted acceleration and initial speed with their standard
// errors, the two plots and the first rows of the table; the rows go on over as many pages as
// they need, each page with its heading and the table's column names. Counted in lines of the
// report's font, so any paper and printer fit it; the drawing is the window's.

#include "analysis_text.h"
#include "earlier_runs.h"
#include "motion_analysis.h"
#include "table_text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace runvela {

struct ReportLayout {
    int linesPerPage = 0; // lines of text that fit between the margins
    int plotLines = 0;    // the height of the two plots on the first page, in lines
};

struct ReportPage {
    std::vector<std::string> heading;   // every page: the program, the run, "page n of m"
    std::vector<std::string> details;   // the first page: parameters and fits
    bool plots = false;                 // the two plots below the details
    std::size_t firstRow = 0, rows = 0; // the rows of RunReport::table on this page
};

struct RunReport {
    std::vector<std::string> columns; // the table's column names with units
    TextTable table;                  // every row that holds a point, texts as shown
    TimeSource source = TimeSource::Edges;
    MotionAnalysis analysis{0}; // what the plots and the fits show
    std::vector<ReportPage> pages;
};

// The report of a run as `view` analyses it: its table with the view's points, the analysis from
// the view's clock, the same result text as the analysis window. Throws
// std::invalid_argument when a page cannot hold its heading and one row, or the first page its
// details and plots.
// The column names take two lines, each name above its unit.
inline constexpr int reportColumnNameLines = 2;

RunReport MakeRunReport(const RunRecord& run, const AnalysisView& view, const ReportLayout& layout,
                        char decimalSeparator);

} // namespace runvela
