// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the window "Analysis" on one pass of the simulated gate's fence: edges stamped up to 1 ms
// late, the table's times as the run's ticks find them.
//
//   build/default/bench/analysis_demo [sim settings, e.g. speed=0,accel=9.81]
//   build/default/bench/analysis_demo --long        (the benchmarks' 100000-point run)

#include "AnalysisWindow.h"
#include "MAIN.h"
#include "simulated_run.h"

#include <QApplication>

#include <cstdio>
#include <random>
#include <string_view>
#include <variant>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc > 1 && std::string_view(argv[1]) == "--long") {
        AnalysisWindow window(TMainForm::SystemDecimalSeparator());
        window.showRun(runvela::bench::LongRecord(100000));
        window.show();
        return application.exec();
    }
    auto parsed = zelpix::parseGateSettings(argc > 1 ? argv[1] : "bars=10");
    if (const auto* why = std::get_if<std::string>(&parsed)) {
        std::fprintf(stderr, "analysis_demo: %s\n", why->c_str());
        return 2;
    }
    const auto settings = std::get<zelpix::GateSettings>(parsed);
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> late(0, 0.001);
    std::vector<double> edges = runvela::bench::TrueEdges(settings);
    for (double& t : edges)
        t += late(random);
    const double first = edges.front();
    for (double& t : edges)
        t -= first;

    AnalysisWindow window(TMainForm::SystemDecimalSeparator());
    runvela::RunRecord run;
    run.parameters.points = static_cast<int>(edges.size());
    run.parameters.distance = settings.width;
    run.trace = runvela::bench::TraceOf(edges, runvela::bench::TickTimes(settings, 0.007));
    window.showRun(run);
    window.show();
    return application.exec();
}
