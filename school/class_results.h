// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the class view shows: every bench's runs of a lesson, and side by side one result per
// bench, each bench's latest run of the main table with the acceleration and initial speed its
// analysis gives, ± one standard error.

#include "class_view.h"
#include "run_record.h"
#include "table_text.h"

#include <cstddef>
#include <string>
#include <vector>

namespace runvela::school {

// The index in `runs` (ordered by bench, then start, as ClassView::runs() gives them) of each
// bench's latest run of the main table, in the order of the benches.
std::vector<std::size_t> LatestPerBench(const std::vector<ClassRun>& runs);

// A line of the list: "Cart A · 2026-12-18 10:15:03 · 20 of 20 points · End".
std::string ClassRunText(const ClassRun& run);

// The header and one row of the results side by side, numbers with `decimalSeparator`; the
// acceleration and initial speed from the parabola through x(t) on the gate's edge times, with
// the run's own choice of points, "-" where the run gives none.
std::vector<std::string> ClassResultHeader();
std::vector<std::string> ClassResultRow(const ClassRun& run, const RunRecord& record,
                                        char decimalSeparator);

} // namespace runvela::school
