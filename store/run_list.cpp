// SPDX-License-Identifier: GPL-3.0-or-later
#include "run_list.h"

#include <cstdio>

namespace runvela {

// Turns run summaries, sizes and the outcome of store edits into the English text the user reads.
// The functions hold no state and open no file; a path is just printed. RunCount settles singular
// or plural, and the delete and import texts build on it, while StoreDescription takes its size
// from SizeText. Dates go through ToText, so two starts that print alike are shown as one moment,
// not as a span.
std::string RunCount(int count) {
    return std::to_string(count) + (count == 1 ? " run" : " runs");
}

std::string ListLine(const RunSummary& run) {
    std::string line = ToText(run.startedLocal);
    if (!run.label.empty())
        line += " · " + run.label;
    if (run.kind == kind::timing)
        line += " · Timing recording";
    else
        line += " · " + std::to_string(run.points) + " of " + std::to_string(run.pointsRequested) +
                (run.pointsRequested == 1 ? " point" : " points");
    line += " · " + (run.ending.empty() ? std::string(ending::running) : run.ending);
    return line;
}

// Divides by 1000, not 1024, until the value is below 1000 or the last unit is reached: 12500
// becomes 12.5 kB, while 5000000000000 stays at 5000.0 GB. Under 1000 the exact count is printed
// without a fraction, so the separator matters from kB up.
std::string SizeText(std::uintmax_t bytes, char decimalSeparator) {
    const char* units[] = {"bytes", "kB", "MB", "GB"};
    double value = static_cast<double>(bytes);
    std::size_t unit = 0;
    while (value >= 1000.0 && unit + 1 < std::size(units)) {
        value /= 1000.0;
        ++unit;
    }
    if (unit == 0)
        return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    std::string shown = text;
    for (char& c : shown)
        if (c == '.')
            c = decimalSeparator;
    return shown + " " + units[unit];
}

std::string StoreDescription(const std::filesystem::path& file, std::uintmax_t bytes,
                             char decimalSeparator) {
    return "Every run is kept, as it is measured, in " + file.string() + " (" +
           SizeText(bytes, decimalSeparator) + "). Deleted runs wait in \"Recently deleted\" for " +
           std::to_string(keepDeletedDays) + " days.";
}

std::string DeleteQuestion(int count) {
    return "Delete " + (count == 1 ? std::string("the chosen run") : RunCount(count)) + "? Until " +
           std::to_string(keepDeletedDays) +
           " days have passed, \"Recently deleted\" can restore " + (count == 1 ? "it" : "them") +
           ".";
}

std::string ImportReport(const ImportResult& result, const std::filesystem::path& file) {
    std::string report = RunCount(result.imported) + " imported from " + file.string();
    if (result.alreadyKept > 0)
        report += "; " + std::to_string(result.alreadyKept) +
                  (result.alreadyKept == 1 ? " was" : " were") + " kept already";
    return report + ".";
}

// Relies on the runs being in order of their start, since front and back give the span of dates;
// RunStore::inspectFile sorts them so. With 3 runs of which 1 is kept already, the text ends in "1
// of them is kept already and will not be imported again."
std::string ImportQuestion(const FileContents& contents, const std::filesystem::path& file) {
    const std::vector<RunSummary>& runs = contents.runs;
    if (runs.empty())
        return file.string() + " holds no runs: there is nothing to import.";
    std::string question =
        "Import " + RunCount(static_cast<int>(runs.size())) + " from " + file.string() + ", ";
    const std::string first = ToText(runs.front().startedLocal);
    const std::string last = ToText(runs.back().startedLocal);
    question += first == last ? "started " + first : "started from " + first + " to " + last;
    question += "?";
    if (contents.alreadyKept == static_cast<int>(runs.size()))
        question += runs.size() == 1 ? " It is kept already." : " All are kept already.";
    else if (contents.alreadyKept > 0)
        question += ' ' + std::to_string(contents.alreadyKept) +
                    (contents.alreadyKept == 1 ? " of them is" : " of them are") +
                    " kept already and will not be imported again.";
    return question;
}

} // namespace runvela
