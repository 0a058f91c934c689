// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A run on paper: the pages runvela::MakeRunReport lays out, drawn on a printer or into a PDF
// with the same layout, on the system's default paper (A4 or Letter).

#include "earlier_runs.h"

#include <QString>

class QPrinter;
class QWidget;

// Draws the run's pages on a printer already set up (paper, output). False if it cannot paint.
bool PrintRun(QPrinter& printer, const runvela::KeptRun& run, char decimalSeparator);
// Writes the run's pages as a PDF file. False if the file cannot be written.
bool SaveRunPdf(const runvela::KeptRun& run, const QString& fileName, char decimalSeparator);

// "Print…": the platform's print dialog, then the pages.
void PrintRunDialog(QWidget* parent, const runvela::KeptRun& run, char decimalSeparator);
// "Save as PDF…": asks for the file (named after the run's start), then writes it.
void SaveRunPdfDialog(QWidget* parent, const runvela::KeptRun& run, char decimalSeparator);
