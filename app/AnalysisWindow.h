// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The window "Analysis": a run's motion as x–t and v–t plots with their fits, the acceleration
// and initial speed with their standard errors, from the gate's edge times or the table's tick
// times. It shows a kept run, or follows the current one while it goes.

#include "AnalysisPlot.h"
#include "RunPaper.h"
#include "analysis_plots.h"
#include "earlier_runs.h"
#include "motion_analysis.h"
#include "run_record.h"
#include "table_text.h"

#include <QWidget>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;

class AnalysisWindow : public QWidget {
    Q_OBJECT

public:
    enum class Plot { Position, Speed };

    // decimalSeparator: how the user writes numbers, ',' or '.', as in the main window.
    explicit AnalysisWindow(char decimalSeparator, QWidget* parent = nullptr);

    // A finished run; the window keeps a copy, and analyses it with the distance it was measured
    // with.
    void showRun(const runvela::RunRecord& run);

    // The current run: followRun() when it starts (or when the window opens during it), then
    // follow() after each tick with the same, grown record: it reads only what is new and redraws
    // at most every 100 ms, so it costs little on the GUI thread. A record of a later Start begins
    // anew. runEnded() stops following and keeps a copy of the run as it stands.
    void followRun(const runvela::RunRecord& run);
    void follow(const runvela::RunRecord& run);
    void runEnded();
    bool isLive() const { return live_; }

    // Which run the window shows, in a line above the plots ("Current run, started …").
    void setRunName(const QString& name);
    QString runName() const;

    runvela::PointSelection pointSelection() const { return selection_; }
    void setPointSelection(runvela::PointSelection selection);

    runvela::TimeSource source() const { return source_; }
    void setSource(runvela::TimeSource source);
    // The analysis shown, from the current source.
    const runvela::MotionAnalysis& analysis() const;

    // Writes a plot as PNG (at `size` pixels, the plot's own size when empty) or PDF (vector),
    // chosen by the file name's suffix. False if it cannot be written.
    bool exportPlot(Plot plot, const QString& fileName, QSize size = {});
    AnalysisPlot* plot(Plot which) const;
    // Back to the whole run in both plots, after zooming or panning.
    void resetView();

    // The run as "Print…" and "Save as PDF…" put it on paper: the run shown, with the window's
    // points and clock.
    PaperRun paper() const;
    // The computed columns t, x and v (with the time v belongs to), as the clipboard gets them.
    runvela::TextTable columns() const;

public Q_SLOTS:
    void copyColumns();
    void exportPlotDialog(Plot plot);
    void printRun();
    void saveRunPdf();
    // Brings the plots and the results up to the points read so far.
    void refresh();

private:
    AnalysisPlot* makePlot(AnalysisPlot::Quantity quantity, const char* name);
    void readTrace(const runvela::RunTrace& trace);
    void restart();
    // The run shown: the one followed while live, else the window's own copy.
    const runvela::RunRecord& record() const { return live_ ? *followed_ : kept_; }
    void updateFitsAndAxes();
    QString resultText() const;

    const char decimalSeparator_;
    runvela::MotionAnalysis edges_{0}, ticks_{0};
    runvela::PointTimeReader edgeReader_, tickReader_;
    std::size_t untimedEdges_ = 0, untimedTicks_ = 0; // points without a time from each clock
    std::int64_t runStartNs_ = 0;
    // Read by the last follow(), kept to reuse its storage.
    std::vector<std::optional<double>> freshPoints_;
    runvela::TimeSource source_ = runvela::TimeSource::Edges;
    runvela::PointSelection selection_ = runvela::PointSelection::EveryEdge;
    bool live_ = false;
    const runvela::RunRecord* followed_ = nullptr;
    runvela::RunRecord kept_;

    QComboBox* sourceBox_ = nullptr;
    QComboBox* pointsBox_ = nullptr;
    QLabel* runName_ = nullptr;
    QLabel* results_ = nullptr;
    AnalysisPlot* position_ = nullptr;
    AnalysisPlot* speed_ = nullptr;
    runvela::AnalysisPlots plots_;
    QPushButton* print_ = nullptr;
    QPushButton* savePdf_ = nullptr;
    QTimer* redraw_ = nullptr;
};
