// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisWindow.h"

#include "AnalysisPlot.h"
#include "gate_trace.h"
#include "kept_run.h"
#include "motion_analysis.h"
#include "table_text.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using runvela::LineChange;
using runvela::RunRecord;
using runvela::RunTrace;
using runvela::TimeSource;

// Builds gate runs with known motion, hands them to the analysis window and checks what comes out:
// the fitted numbers, the plotted graphs, the results text, the exported files and the clipboard.
// Data goes from a list of edge times through TraceOf and Record into showRun for a finished run,
// or followRun and follow for a growing one. The helpers then find the plots and the label by
// object name and read back what was drawn. Each trace carries two sets of times, the exact edges
// and the same edges rounded up to whole ticks of this length in seconds, so a test can tell which
// source the window used.
constexpr double tick = 0.0155;

// The default simulated gate's fence: 0.2 m/s at the first edge, 0.2 m/s², an edge every 0.025 m.
double EdgeTime(int n) {
    // Solves x = 0.2 t + 0.1 t² for t in the form that divides by the sum, so nothing cancels for
    // small x and n = 0 gives exactly 0. For n = 12, x is 0.3, the root is 0.4 and t = 0.6 / 0.6 =
    // 1 s.
    const double x = 0.025 * n;
    return 2 * x / (0.2 + std::sqrt(0.04 + 0.4 * x));
}

// A run whose gate changed at the given times (s after the Start), with the table's times
// counted in ticks as the run counts them.
RunTrace TraceOf(const std::vector<double>& edges) {
    // Ticks count from the first edge, not from the Start, and round up. Edges at 0.5, 0.505 and
    // 0.6 s become 0, 1 and 7 ticks, that is 0, 0.0155 and 0.1085 s.
    std::vector<double> ticks;
    for (double t : edges)
        ticks.push_back(tick * std::ceil((t - edges.front()) / tick));
    return runvela::testing::GateTrace(edges, ticks);
}

// The first edge comes 0.3 s after the Start, so times counted from the Start and times counted
// from the first point differ and can't be mixed up unnoticed.
RunTrace SimulatedRun(int points) {
    std::vector<double> edges;
    for (int n = 0; n < points; ++n)
        edges.push_back(0.3 + EdgeTime(n));
    return TraceOf(edges);
}

// A finished run of the trace, with a distance between points.
RunRecord Record(RunTrace trace, double distance) {
    RunRecord run;
    // The trace holds one change more than it has points, hence the minus one. The size has to be
    // read before the trace is moved away below. The cast comes before the subtraction, so an
    // empty trace gives -1 and not a wrapped unsigned number.
    run.parameters.points = static_cast<int>(trace.changes.size()) - 1;
    run.parameters.distance = distance;
    run.trace = std::move(trace);
    run.ending = "End";
    return run;
}

// The times a source gives, each point having one.
std::vector<double> Known(const std::vector<std::optional<double>>& times) {
    std::vector<double> known;
    // A point without a time makes value() throw, which fails the test instead of comparing a list
    // with a gap in it.
    for (const std::optional<double>& t : times)
        known.push_back(t.value());
    return known;
}

// A plot's graph as the window drew it: "points", "fit" or "residuals".
QCPGraph* Graph(AnalysisWindow& window, const char* plot, const char* graph = "points") {
    auto* p = window.findChild<AnalysisPlot*>(QString::fromLatin1(plot));
    // ASSERT can't be used in a function that returns a value, so a missing plot or graph is
    // recorded here with its name and the result is null.
    EXPECT_NE(p, nullptr) << plot;
    auto* found = p == nullptr ? nullptr : p->findChild<QCPGraph*>(QString::fromLatin1(graph));
    EXPECT_NE(found, nullptr) << plot << " " << graph;
    return found;
}

// The graph's points as (t, value) pairs.
std::vector<std::pair<double, double>> PointsOf(QCPGraph* graph) {
    std::vector<std::pair<double, double>> points;
    // Keys and values are copied unrounded, so tests may compare them with the analysis by exact
    // equality.
    for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it)
        points.emplace_back(it->key, it->value);
    return points;
}

QString Results(AnalysisWindow& window) {
    return window.findChild<QLabel*>(QStringLiteral("results"))->text();
}

TEST(AnalysisWindow, AKeptRunShowsTheSameEdgesAsTheCore) {
    const RunTrace trace = SimulatedRun(20);
    AnalysisWindow window(',');
    window.showRun(Record(trace, 0.025));

    EXPECT_EQ(window.analysis().times(), Known(runvela::PointTimes(trace, TimeSource::Edges)));
    EXPECT_EQ(Graph(window, "positionPlot")->dataCount(), 20);
    // A speed belongs to the interval between two neighbouring points, so 20 points give 19
    // speeds.
    EXPECT_EQ(Graph(window, "speedPlot")->dataCount(), 19);
    const QString results = Results(window);
    // The number is checked on the analysis itself; the text below is checked just for its decimal
    // comma and its unit, which leaves the count of digits free.
    EXPECT_NEAR(window.analysis().speedLine().acceleration, 0.2, 1e-6);
    EXPECT_TRUE(results.contains(QStringLiteral("a = 0,")) &&
                results.contains(QStringLiteral("m/s²")))
        << results.toStdString();
    EXPECT_TRUE(results.contains(QStringLiteral("20 points from the gate's edge times")))
        << results.toStdString();
    auto* speed = window.plot(AnalysisWindow::Plot::Speed);
    EXPECT_EQ(speed->locale().decimalPoint(), QStringLiteral(","));
    // The axes' labels as the user writes numbers.
    speed->replot();
    QVector<double> ticks;
    QVector<QString> labels;
    speed->yAxis->ticker()->generate(speed->yAxis->range(), speed->locale(), QLatin1Char('g'), 4,
                                     ticks, nullptr, &labels);
    // One label with a comma is enough, because the 'g' format writes a round value such as 1
    // without any decimals.
    EXPECT_TRUE(std::any_of(labels.begin(), labels.end(), [](const QString& l) {
        return l.contains(QLatin1Char(','));
    })) << labels.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(speed->yAxis->label(), QStringLiteral("v (m/s)"));
    EXPECT_EQ(speed->xAxis->label(), QStringLiteral("t (s)"));
}

TEST(AnalysisWindow, TheSourceSwitchShowsTheTableTimes) {
    const RunTrace trace = SimulatedRun(20);
    AnalysisWindow window('.');
    window.showRun(Record(trace, 0.025));
    auto* box = window.findChild<QComboBox*>(QStringLiteral("sourceBox"));
    ASSERT_NE(box, nullptr);

    // Index 1 is the tick times and index 0 the edge times. The switch is tested both ways: here
    // the box changes the source, further down setSource moves the box.
    box->setCurrentIndex(1);
    EXPECT_EQ(window.source(), TimeSource::Ticks);
    EXPECT_EQ(window.analysis().times(), trace.pointTimes);
    EXPECT_EQ(PointsOf(Graph(window, "positionPlot"))[5].first, trace.pointTimes[5]);
    EXPECT_EQ(Graph(window, "positionPlot")->dataCount(), 20);
    EXPECT_TRUE(Results(window).contains(QStringLiteral("the table's tick times")));

    window.setSource(TimeSource::Edges);
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(PointsOf(Graph(window, "positionPlot"))[5].first, window.analysis().times()[5]);
    // Proves that the two sources differ at the point compared above. Point 5 lies at x = 0.125 m,
    // so its edge time is 0.25 / 0.5 = 0.5 s, while its tick time is 33 ticks = 0.5115 s.
    EXPECT_NE(window.analysis().times()[5], trace.pointTimes[5]);
}

// What each plot draws is the analysis: its points, its fit, the residuals and the speeds' errors.
TEST(AnalysisWindow, ThePlotsDrawTheAnalysis) {
    AnalysisWindow window('.');
    window.showRun(Record(SimulatedRun(30), 0.025));
    const runvela::MotionAnalysis& a = window.analysis();
    const runvela::AnalysisPlots expected = runvela::PlotsOf(a, TimeSource::Edges);

    std::vector<std::pair<double, double>> positions, speeds;
    for (std::size_t n = 0; n < a.times().size(); ++n)
        positions.emplace_back(a.times()[n], a.position(n));
    for (std::size_t n = 0; n < a.speeds().size(); ++n)
        speeds.emplace_back(a.speedTimes()[n], a.speeds()[n]);
    EXPECT_EQ(PointsOf(Graph(window, "positionPlot")), positions);
    EXPECT_EQ(PointsOf(Graph(window, "speedPlot")), speeds);

    const std::vector<std::pair<double, double>> line = PointsOf(Graph(window, "speedPlot", "fit"));
    // Two ends are enough to draw a straight line; the fit in the position plot is curved and is
    // sampled at 65 places.
    ASSERT_EQ(line.size(), 2u);
    const runvela::MotionFit fit = a.speedLine();
    EXPECT_DOUBLE_EQ(line[1].second, fit.initialSpeed + fit.acceleration * line[1].first);
    EXPECT_EQ(Graph(window, "positionPlot", "fit")->dataCount(), 65);

    const auto residuals = PointsOf(Graph(window, "speedPlot", "residuals"));
    ASSERT_EQ(residuals.size(), speeds.size());
    for (std::size_t n = 0; n < residuals.size(); ++n)
        EXPECT_DOUBLE_EQ(residuals[n].second, expected.speed.residual[n]);

    auto* bars = window.plot(AnalysisWindow::Plot::Speed)->errorBars();
    ASSERT_EQ(bars->dataCount(), static_cast<int>(speeds.size()));
    EXPECT_DOUBLE_EQ(bars->data()->at(3).errorPlus, expected.speed.error[3]);
    // Positions are drawn without error bars, so the container is there but empty.
    EXPECT_EQ(window.plot(AnalysisWindow::Plot::Position)->errorBars()->dataCount(), 0);
}

// Past 4000 points the plots draw every 2nd, 4th, … and say so; the fits use all.
TEST(AnalysisWindow, ALongRunIsThinnedOnlyForDrawing) {
    AnalysisWindow window('.');
    window.showRun(Record(SimulatedRun(9000), 0.025));
    EXPECT_EQ(window.analysis().times().size(), 9000u);
    // Every 2nd of 9000 points would still be 4500, above the limit, so the step doubles to 4 and
    // 2250 remain. Drawn point 2 is therefore point 8 of the analysis.
    EXPECT_EQ(Graph(window, "positionPlot")->dataCount(), 2250);
    EXPECT_EQ(PointsOf(Graph(window, "positionPlot"))[2].first, window.analysis().times()[8]);
    EXPECT_TRUE(Results(window).contains(QStringLiteral("9000 points from")))
        << Results(window).toStdString();
    EXPECT_TRUE(Results(window).contains(QStringLiteral("1 point in 4 drawn")));
}

// The wheel zooms and the view stays while the data grows; "Reset view" shows everything again.
TEST(AnalysisWindow, ZoomStaysUntilResetView) {
    const RunTrace whole = SimulatedRun(40);
    AnalysisWindow window(',');
    window.resize(900, 600);
    window.show();
    // The plot needs its real size on screen before the centre of its axis rectangle means
    // anything as a wheel position.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const RunRecord run = Record(whole, 0.025);
    window.followRun(run);
    AnalysisPlot* plot = window.plot(AnalysisWindow::Plot::Position);
    const QCPRange before = plot->xAxis->range();

    const QPointF centre = plot->axisRect()->rect().center();
    // An angle of 240 is two notches of 120 away from the user, which zooms in. sendEvent delivers
    // it at once, so the range can be read on the next line.
    QWheelEvent wheel(centre, plot->mapToGlobal(centre), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(plot, &wheel);
    const QCPRange zoomed = plot->xAxis->range();
    EXPECT_LT(zoomed.size(), before.size() * 0.9);
    EXPECT_TRUE(plot->userView());
    // The residuals' time axis goes with it.
    EXPECT_EQ(plot->residualRect()->axis(QCPAxis::atBottom)->range(), zoomed);

    window.refresh();
    EXPECT_EQ(plot->xAxis->range(), zoomed) << "new data leaves the user's view alone";

    window.findChild<QPushButton*>(QStringLiteral("resetViewButton"))->click();
    EXPECT_FALSE(plot->userView());
    // The run has not changed since the first range was taken, so the reset must give exactly that
    // range again.
    EXPECT_EQ(plot->xAxis->range(), before);
}

TEST(AnalysisWindow, ExportWritesPngAtAChosenSizeAndAVectorPdf) {
    AnalysisWindow window(',');
    window.showRun(Record(SimulatedRun(12), 0.025));
    window.show();
    // Declared before the QFile below, so the file is closed before the directory is removed at
    // the end of the test.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString png = dir.filePath(QStringLiteral("x-t.png"));
    ASSERT_TRUE(window.exportPlot(AnalysisWindow::Plot::Position, png, QSize(1200, 800)));
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    // The image has the size asked for, whatever size the window has on screen.
    EXPECT_EQ(image.size(), QSize(1200, 800));

    const QString pdf = dir.filePath(QStringLiteral("v-t.pdf"));
    ASSERT_TRUE(window.exportPlot(AnalysisWindow::Plot::Speed, pdf));
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    EXPECT_TRUE(bytes.startsWith("%PDF-"));
    // Drawn in shapes, markers included: no bitmap in it.
    EXPECT_FALSE(bytes.contains("/Subtype /Image"));

    // Any other kind of file is refused and nothing is written.
    const QString other = dir.filePath(QStringLiteral("v-t.svg"));
    EXPECT_FALSE(window.exportPlot(AnalysisWindow::Plot::Speed, other));
    EXPECT_FALSE(QFile::exists(other));
}

TEST(AnalysisWindow, PrintAndPdfWaitForTheRunsTable) {
    AnalysisWindow window(',');
    auto* print = window.findChild<QPushButton*>(QStringLiteral("printButton"));
    auto* pdf = window.findChild<QPushButton*>(QStringLiteral("savePdfButton"));
    ASSERT_NE(print, nullptr);
    ASSERT_NE(pdf, nullptr);
    EXPECT_FALSE(print->isEnabled());
    EXPECT_FALSE(pdf->isEnabled());
    // Both choices are made before there is a run, so the checks at the end also show that showRun
    // keeps them.
    window.setSource(TimeSource::Ticks);
    window.setPointSelection(runvela::PointSelection::LeadingEdges);
    RunRecord run = runvela::testing::SampleRun(5);
    run.label = "Ramp";
    window.showRun(run);
    EXPECT_TRUE(print->isEnabled());
    EXPECT_TRUE(pdf->isEnabled());
    // Paper is the window's run with the window's choices.
    const PaperRun paper = window.paper();
    EXPECT_EQ(paper.record.label, "Ramp");
    EXPECT_EQ(paper.view.source, TimeSource::Ticks);
    EXPECT_EQ(paper.view.points, runvela::PointSelection::LeadingEdges);
}

// Every count the window shows is singular for one.
TEST(AnalysisWindow, CountsAreSingularForOne) {
    AnalysisWindow window('.');
    window.showRun(Record(TraceOf({0.5}), 0.1));
    EXPECT_TRUE(Results(window).startsWith(QStringLiteral("1 point from")))
        << Results(window).toStdString();
    // Two points in one tick: one interval of no length in the tick times.
    window.setSource(TimeSource::Ticks);
    // After the first edge at 0, the edges 5 and 10 ms later both round up to tick 1, and the last
    // one falls on tick 7. The next run puts three edges into tick 1, which makes two empty
    // intervals.
    window.showRun(Record(TraceOf({0.5, 0.505, 0.51, 0.6}), 0.1));
    EXPECT_TRUE(Results(window).contains(QStringLiteral("; 1 interval of no length")))
        << Results(window).toStdString();
    window.showRun(Record(TraceOf({0.5, 0.503, 0.506, 0.509, 0.6}), 0.1));
    EXPECT_TRUE(Results(window).contains(QStringLiteral("; 2 intervals of no length")))
        << Results(window).toStdString();
}

TEST(AnalysisWindow, CopyPutsTheColumnsOnTheClipboard) {
    AnalysisWindow window(',');
    window.showRun(Record(TraceOf({0.5, 0.6, 0.8}), 0.1));
    // Every digit, so that a refit of the copy gives the window's result.
    const runvela::TextTable expected = {{"t (s)", "x (m)", "t of v (s)", "v (m/s)"},
                                         {"0", "0", "0,05", "1"},
                                         {"0,1", "0,1", "0,2", "0,5000000000000001"},
                                         {"0,3", "0,2"}};
    EXPECT_EQ(window.columns(), expected);
    window.copyColumns();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    // The same table is offered as plain text and as HTML, so both forms are compared with the
    // core's own output.
    EXPECT_EQ(mime->text().toStdString(), runvela::ToTsv(expected));
    EXPECT_EQ(mime->html().toStdString(), runvela::ToHtml(expected));
}

TEST(AnalysisWindow, TwoPointsSayWhatAFitNeeds) {
    AnalysisWindow window('.');
    // Two points give a single speed, too few for a line. The window has to say so in words and
    // must not print a number that came out as NaN.
    window.showRun(Record(TraceOf({0.5, 0.6}), 0.1));
    const QString results = Results(window);
    EXPECT_TRUE(results.contains(QStringLiteral("Straight line through v(t): needs at least")))
        << results.toStdString();
    EXPECT_FALSE(results.contains(QStringLiteral("nan"), Qt::CaseInsensitive));
}

// The window grows with the run while it goes and stops with it.
TEST(AnalysisWindow, FollowsALiveRunUntilItEnds) {
    const RunTrace whole = SimulatedRun(30);
    RunRecord live = Record(RunTrace{}, 0.025);
    live.trace.startNs = whole.startNs;
    // The first change has no point time of its own, so from here on change i goes with point time
    // i - 1.
    live.trace.changes.push_back(whole.changes[0]);

    AnalysisWindow window(',');
    window.followRun(live);
    EXPECT_TRUE(window.isLive());
    for (std::size_t i = 1; i <= 20; ++i) {
        live.trace.changes.push_back(whole.changes[i]);
        live.trace.pointTimes.push_back(whole.pointTimes[i - 1]);
        window.follow(live);
    }
    // The analysis takes in each point inside follow, so its count is right before anything is
    // redrawn.
    EXPECT_EQ(window.analysis().times().size(), 20u);
    // The plots and the results catch up on their next redraw.
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Results(window).startsWith(QStringLiteral("20 points")); }));
    EXPECT_EQ(Graph(window, "positionPlot")->dataCount(), 20);
    EXPECT_TRUE(Results(window).contains(QStringLiteral("following the run")));

    window.runEnded();
    EXPECT_FALSE(window.isLive());
    EXPECT_FALSE(Results(window).contains(QStringLiteral("following the run")));
    live.trace.changes.push_back(whole.changes[21]);
    live.trace.pointTimes.push_back(whole.pointTimes[20]);
    window.follow(live);
    // Leaves time for a delayed redraw, so that a point wrongly taken in after the end would show
    // up in the counts below.
    QTest::qWait(150);
    EXPECT_EQ(window.analysis().times().size(), 20u);
    EXPECT_EQ(Graph(window, "positionPlot")->dataCount(), 20);

    // The tick source was followed all along too.
    window.setSource(TimeSource::Ticks);
    EXPECT_EQ(window.analysis().times().size(), 20u);
}

// Start pressed again during a run: the window leaves the old run's points behind.
TEST(AnalysisWindow, ANewStartBeginsTheLivePlotsAnew) {
    AnalysisWindow window('.');
    const RunRecord first = Record(SimulatedRun(10), 0.025);
    window.followRun(first);
    RunRecord next = Record(SimulatedRun(4), 0.025);
    // The Start and the changes move by the same 5 s, so the times within the run stay as they
    // were and the new Start is what sets it apart. It also has fewer points than the first run, 4
    // against 10, so leftovers would show in the comparison.
    next.trace.startNs += 5'000'000'000;
    for (auto& change : next.trace.changes)
        change.monotonicNs += 5'000'000'000;
    window.follow(next);
    EXPECT_EQ(window.analysis().times(), Known(runvela::PointTimes(next.trace, TimeSource::Edges)));
    EXPECT_DOUBLE_EQ(window.analysis().distance(), 0.025);
}

} // namespace
