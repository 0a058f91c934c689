// SPDX-License-Identifier: GPL-3.0-or-later
#include "AnalysisWindow.h"

#include "gate_trace.h"
#include "motion_analysis.h"
#include "table_text.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>
#if RUNVELA_PLOTS
#include <QSvgRenderer>
#include <QtCharts/QChartView>
#include <QtCharts/QScatterSeries>
#endif

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using runvela::LineChange;
using runvela::RunTrace;
using runvela::TimeSource;

constexpr double tick = 0.0155;

// The default simulated gate's fence: 0.2 m/s at the first edge, 0.2 m/s², an edge every 0.025 m.
double EdgeTime(int n) {
    const double x = 0.025 * n;
    return 2 * x / (0.2 + std::sqrt(0.04 + 0.4 * x));
}

// A run whose gate changed at the given times (s after the Start), with the table's times
// counted in ticks as the run counts them.
RunTrace TraceOf(const std::vector<double>& edges) {
    std::vector<double> ticks;
    for (double t : edges)
        ticks.push_back(tick * std::ceil((t - edges.front()) / tick));
    return runvela::testing::GateTrace(edges, ticks);
}

RunTrace SimulatedRun(int points) {
    std::vector<double> edges;
    for (int n = 0; n < points; ++n)
        edges.push_back(0.3 + EdgeTime(n));
    return TraceOf(edges);
}

#if RUNVELA_PLOTS
QScatterSeries* Data(AnalysisWindow& window, const char* chart) {
    auto* view = window.findChild<QChartView*>(QString::fromLatin1(chart));
    EXPECT_NE(view, nullptr) << chart;
    for (auto* series : view->chart()->series())
        if (auto* scatter = qobject_cast<QScatterSeries*>(series))
            return scatter;
    ADD_FAILURE() << "no data in " << chart;
    return nullptr;
}
#endif

QString Results(AnalysisWindow& window) {
    return window.findChild<QLabel*>(QStringLiteral("results"))->text();
}

TEST(AnalysisWindow, AKeptRunShowsTheSameEdgesAsTheCore) {
    const RunTrace trace = SimulatedRun(20);
    AnalysisWindow window(',');
    window.showRun(trace, 0.025);

    EXPECT_EQ(window.analysis().times(), runvela::PointTimes(trace, TimeSource::Edges));
#if RUNVELA_PLOTS
    EXPECT_EQ(Data(window, "positionChart")->count(), 20);
    EXPECT_EQ(Data(window, "speedChart")->count(), 19);
    EXPECT_EQ(Data(window, "speedChart")->at(0).y(), window.analysis().speeds()[0]);
#endif
    const QString results = Results(window);
    EXPECT_NEAR(window.analysis().speedLine().acceleration, 0.2, 1e-6);
    EXPECT_TRUE(results.contains(QStringLiteral("a = 0,")) &&
                results.contains(QStringLiteral("m/s²")))
        << results.toStdString();
    EXPECT_TRUE(results.contains(QStringLiteral("20 points from the gate's edge times")))
        << results.toStdString();
#if RUNVELA_PLOTS
    EXPECT_EQ(window.findChild<QChartView*>(QStringLiteral("speedChart"))
                  ->chart()
                  ->locale()
                  .decimalPoint(),
              QStringLiteral(","));
#endif
}

TEST(AnalysisWindow, TheSourceSwitchShowsTheTableTimes) {
    const RunTrace trace = SimulatedRun(20);
    AnalysisWindow window('.');
    window.showRun(trace, 0.025);
    auto* box = window.findChild<QComboBox*>(QStringLiteral("sourceBox"));
    ASSERT_NE(box, nullptr);

    box->setCurrentIndex(1);
    EXPECT_EQ(window.source(), TimeSource::Ticks);
    EXPECT_EQ(window.analysis().times(), trace.pointTimes);
#if RUNVELA_PLOTS
    EXPECT_EQ(Data(window, "positionChart")->at(5).x(), trace.pointTimes[5]);
    EXPECT_EQ(Data(window, "positionChart")->count(), 20);
#endif
    EXPECT_TRUE(Results(window).contains(QStringLiteral("the table's tick times")));

    window.setSource(TimeSource::Edges);
    EXPECT_EQ(box->currentIndex(), 0);
#if RUNVELA_PLOTS
    EXPECT_EQ(Data(window, "positionChart")->at(5).x(), window.analysis().times()[5]);
#endif
    EXPECT_NE(window.analysis().times()[5], trace.pointTimes[5]);
}

#if RUNVELA_PLOTS
TEST(AnalysisWindow, ExportWritesAValidPngAndSvg) {
    AnalysisWindow window(',');
    window.showRun(SimulatedRun(12), 0.025);
    window.show();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    const QString png = dir.filePath(QStringLiteral("x-t.png"));
    ASSERT_TRUE(window.exportPlot(AnalysisWindow::Plot::Position, png));
    QImage image;
    ASSERT_TRUE(image.load(png, "PNG"));
    EXPECT_GT(image.width(), 100);

    const QString svg = dir.filePath(QStringLiteral("v-t.svg"));
    ASSERT_TRUE(window.exportPlot(AnalysisWindow::Plot::Speed, svg));
    QSvgRenderer renderer(svg);
    EXPECT_TRUE(renderer.isValid());
    EXPECT_GT(renderer.defaultSize().width(), 100);
    // Drawn in shapes, markers included: nothing in it is a bitmap.
    QFile file(svg);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("<image"));

    // Any other kind of file is refused and nothing is written.
    const QString other = dir.filePath(QStringLiteral("v-t.bmp"));
    EXPECT_FALSE(window.exportPlot(AnalysisWindow::Plot::Speed, other));
    EXPECT_FALSE(QFile::exists(other));
}
#else
TEST(AnalysisWindow, WithoutPlotsThereIsNothingToExport) {
    AnalysisWindow window(',');
    window.showRun(SimulatedRun(12), 0.025);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString png = dir.filePath(QStringLiteral("x-t.png"));
    EXPECT_FALSE(window.exportPlot(AnalysisWindow::Plot::Position, png));
    EXPECT_FALSE(QFile::exists(png));
    EXPECT_EQ(window.findChild<QWidget*>(QStringLiteral("exportPositionButton")), nullptr);
    auto* note = window.findChild<QLabel*>(QStringLiteral("noPlots"));
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains(QStringLiteral("no plots")));
}
#endif

TEST(AnalysisWindow, CopyPutsTheColumnsOnTheClipboard) {
    AnalysisWindow window(',');
    window.showRun(TraceOf({0.5, 0.6, 0.8}), 0.1);
    const runvela::TextTable expected = {{"t (s)", "x (m)", "t of v (s)", "v (m/s)"},
                                         {"0,0000", "0,0000", "0,0500", "1,0000"},
                                         {"0,1000", "0,1000", "0,2000", "0,5000"},
                                         {"0,3000", "0,2000"}};
    EXPECT_EQ(window.columns(), expected);
    window.copyColumns();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    ASSERT_NE(mime, nullptr);
    EXPECT_EQ(mime->text().toStdString(), runvela::ToTsv(expected));
    EXPECT_EQ(mime->html().toStdString(), runvela::ToHtml(expected));
}

TEST(AnalysisWindow, TwoPointsSayWhatAFitNeeds) {
    AnalysisWindow window('.');
    window.showRun(TraceOf({0.5, 0.6}), 0.1);
    const QString results = Results(window);
    EXPECT_TRUE(results.contains(QStringLiteral("Straight line through v(t): needs at least")))
        << results.toStdString();
    EXPECT_FALSE(results.contains(QStringLiteral("nan"), Qt::CaseInsensitive));
}

// The window grows with the run while it goes and stops with it.
TEST(AnalysisWindow, FollowsALiveRunUntilItEnds) {
    const RunTrace whole = SimulatedRun(30);
    RunTrace live;
    live.startNs = whole.startNs;
    live.changes.push_back(whole.changes[0]);

    AnalysisWindow window(',');
    window.followRun(live, 0.025);
    EXPECT_TRUE(window.isLive());
    for (std::size_t i = 1; i <= 20; ++i) {
        live.changes.push_back(whole.changes[i]);
        live.pointTimes.push_back(whole.pointTimes[i - 1]);
        window.follow(live);
    }
    EXPECT_EQ(window.analysis().times().size(), 20u);
    // The plots and the results catch up on their next redraw.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Results(window).startsWith(QStringLiteral("20 points")); }));
#if RUNVELA_PLOTS
    EXPECT_EQ(Data(window, "positionChart")->count(), 20);
#endif
    EXPECT_TRUE(Results(window).contains(QStringLiteral("following the run")));

    window.runEnded();
    EXPECT_FALSE(window.isLive());
    EXPECT_FALSE(Results(window).contains(QStringLiteral("following the run")));
    live.changes.push_back(whole.changes[21]);
    live.pointTimes.push_back(whole.pointTimes[20]);
    window.follow(live);
    QTest::qWait(150);
    EXPECT_EQ(window.analysis().times().size(), 20u);
#if RUNVELA_PLOTS
    EXPECT_EQ(Data(window, "positionChart")->count(), 20);
#endif

    // The tick source was followed all along too.
    window.setSource(TimeSource::Ticks);
    EXPECT_EQ(window.analysis().times().size(), 20u);
}

// Start pressed again during a run: the window leaves the old run's points behind.
TEST(AnalysisWindow, ANewStartBeginsTheLivePlotsAnew) {
    AnalysisWindow window('.');
    window.followRun(SimulatedRun(10), 0.025);
    RunTrace next = SimulatedRun(4);
    next.startNs += 5'000'000'000;
    for (auto& change : next.changes)
        change.monotonicNs += 5'000'000'000;
    window.follow(next);
    EXPECT_EQ(window.analysis().times(), runvela::PointTimes(next, TimeSource::Edges));
    EXPECT_DOUBLE_EQ(window.analysis().distance(), 0.025);
}

} // namespace
