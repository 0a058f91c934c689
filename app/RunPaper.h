// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run on paper: the pages runvela::MakeRunReport lays out, drawn on a printer or into a PDF
// with the same layout, on the system's default paper (A4 or Letter).

#include "analysis_text.h"
#include "earlier_runs.h"

#include <QString>

class QPrinter;
class QWidget;

// A run as one view shows it: the main table's menu (its own choice of points, the gate's clock)
// or an analysis window (its points and clock).
struct PaperRun {
    runvela::RunRecord record;
    runvela::AnalysisView view;
};

// The main table's run as its menu puts it on paper.
PaperRun TablePaper(const runvela::RunRecord& record);

// Draws the run's pages on a printer already set up (paper, output). False if it cannot paint.
bool PrintRun(QPrinter& printer, const PaperRun& run, char decimalSeparator);
// Writes the run's pages as a PDF file. False if the file cannot be written.
bool SaveRunPdf(const PaperRun& run, const QString& fileName, char decimalSeparator);

// "Print…": the platform's print dialog, then the pages.
void PrintRunDialog(QWidget* parent, const PaperRun& run, char decimalSeparator);
// "Save as PDF…": asks for the file (named after the run's start), then writes it.
void SaveRunPdfDialog(QWidget* parent, const PaperRun& run, char decimalSeparator);
