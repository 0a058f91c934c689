// SPDX-License-Identifier: GPL-3.0-or-later
// The window "Analysis" on a 100000-point run, on Qt's offscreen platform: opening it (to its
// first paint), one live tick, the redraw that follows live ticks at most every 100 ms, a zoom
// or pan redraw; and a 1000-point run written as PDF.

#include "AnalysisPlot.h"
#include "AnalysisWindow.h"
#include "RunPaper.h"
#include "kept_run.h"
#include "simulated_run.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using runvela::RunTrace;

// Paints the window as the screen would, so the cost of drawing the plots is counted.
void Paint(AnalysisWindow& window) {
    // The plots redraw on the event loop's next turn, as the screen would have them.
    QCoreApplication::processEvents();
    for (auto* plot : window.findChildren<AnalysisPlot*>())
        benchmark::DoNotOptimize(plot->grab());
}

// One more point, 50 ms (three ticks) after the last.
void AddPoint(runvela::RunRecord& run) {
    RunTrace& trace = run.trace;
    runvela::LineChange change = trace.changes.back();
    change.monotonicNs += 50'000'000;
    change.status ^= 0x10;
    trace.changes.push_back(change);
    trace.pointTimes.push_back(trace.pointTimes.back() + 0.0465);
}

void BM_OpenWindow(benchmark::State& state) {
    const runvela::RunRecord run = runvela::bench::LongRecord(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        AnalysisWindow window(',');
        window.showRun(run);
        window.show();
        Paint(window);
    }
}
BENCHMARK(BM_OpenWindow)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the main window pays after a tick that brought a point: the new change and time are read
// and the redraw is merely scheduled.
void BM_LiveTick(benchmark::State& state) {
    runvela::RunRecord run = runvela::bench::LongRecord(static_cast<int>(state.range(0)));
    AnalysisWindow window(',');
    window.followRun(run);
    for (auto _ : state) {
        AddPoint(run);
        window.follow(run);
    }
}
BENCHMARK(BM_LiveTick)->Arg(100000)->Unit(benchmark::kMicrosecond);

// The redraw of a live run (at most every 100 ms): new points into the plots, fits, axes, text,
// and the repaint of both plots.
void BM_LiveRedraw(benchmark::State& state) {
    runvela::RunRecord run = runvela::bench::LongRecord(static_cast<int>(state.range(0)));
    AnalysisWindow window(',');
    window.followRun(run);
    window.show();
    for (auto _ : state) {
        AddPoint(run);
        window.follow(run);
        window.refresh();
        Paint(window);
    }
}
BENCHMARK(BM_LiveRedraw)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The wheel or a drag moves the axes, and QCustomPlot draws both axis rects again.
void BM_ZoomPanRedraw(benchmark::State& state) {
    const runvela::RunRecord run = runvela::bench::LongRecord(static_cast<int>(state.range(0)));
    AnalysisWindow window(',');
    window.showRun(run);
    window.show();
    Paint(window);
    AnalysisPlot* plot = window.plot(AnalysisWindow::Plot::Speed);
    double factor = 0.8;
    for (auto _ : state) {
        plot->xAxis->scaleRange(factor, plot->xAxis->range().center());
        plot->yAxis->moveRange(plot->yAxis->range().size() * 0.01);
        factor = 1 / factor;
        plot->replot(QCustomPlot::rpImmediateRefresh);
    }
}
BENCHMARK(BM_ZoomPanRedraw)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// A run on paper: the table over its pages and both plots, as a PDF.
void BM_RunPdf(benchmark::State& state) {
    const PaperRun run = TablePaper(runvela::testing::SampleRun(static_cast<int>(state.range(0))));
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("run.pdf"));
    for (auto _ : state)
        SaveRunPdf(run, file, ',');
    state.counters["bytes"] = static_cast<double>(QFileInfo(file).size());
}
BENCHMARK(BM_RunPdf)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
