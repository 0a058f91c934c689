// SPDX-License-Identifier: GPL-3.0-or-later
// Copy and save of a 100000-point table: the core's texts alone, and the whole way through the
// window's export (clipboard, or the CSV file written and renamed). Each must stay under a second.

#include "ResultsModel.h"
#include "TableExport.h"
#include "results_export.h"
#include "station.h"
#include "table_text.h"

#include <QAction>
#include <QTableView>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>

namespace runvela {
namespace {

constexpr int points = 100000;

// A finished 100000-point run, made by the real Start and tick.
const ResultsGrid& FullTable() {
    static const ResultsGrid grid = [] {
        std::string line = "0";
        for (int i = 0; i < points; ++i)
            line += "10";
        testing::Station station;
        station.connect(line);
        station.start(std::to_string(points));
        while (station.window.timerRunning)
            station.tick();
        return station.window.grid;
    }();
    return grid;
}

void BM_CopyTexts(benchmark::State& state) {
    const ResultsGrid& grid = FullTable();
    for (auto _ : state) {
        const TextTable table = WholeGrid(grid);
        benchmark::DoNotOptimize(ToTsv(table));
        benchmark::DoNotOptimize(ToHtml(table));
    }
}
BENCHMARK(BM_CopyTexts)->Unit(benchmark::kMillisecond);

void BM_CsvText(benchmark::State& state) {
    const ResultsGrid& grid = FullTable();
    for (auto _ : state)
        benchmark::DoNotOptimize(ResultsCsv(grid, ','));
}
BENCHMARK(BM_CsvText)->Unit(benchmark::kMillisecond);

// The grid's view and its export, as the main window has them.
struct Window {
    Window() : model(FullTable()) {
        view.setModel(&model);
        seams.chooseFile = [this](QWidget*, const QString&) { return path; };
        seams.presentError = [](const QStringList& lines) {
            throw std::runtime_error(lines.join(QLatin1Char('\n')).toStdString());
        };
        exporter = new TableExport(&view, ',', seams, LocalTimeNow);
    }
    ResultsModel model;
    QTableView view;
    ExportSeams seams;
    QString path;
    TableExport* exporter;
};

void BM_CopyTable(benchmark::State& state) {
    Window window;
    for (auto _ : state)
        window.exporter->copyTableAction()->trigger();
}
BENCHMARK(BM_CopyTable)->Unit(benchmark::kMillisecond);

void BM_SaveAsCsv(benchmark::State& state) {
    Window window;
    QTemporaryDir dir;
    window.path = dir.filePath(QStringLiteral("run.csv"));
    for (auto _ : state)
        benchmark::DoNotOptimize(window.exporter->save());
}
BENCHMARK(BM_SaveAsCsv)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace runvela
