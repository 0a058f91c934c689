// SPDX-License-Identifier: GPL-3.0-or-later
// The window "Timing" over a fake driver: its recording beside a main table's run, which it must
// leave exactly as it is, its settings, keys, and the table it copies and saves.

#include "AnalysisWindow.h"
#include "EarlierRunsWindow.h"
#include "MAIN.h"
#include "TimingWindow.h"
#include "results_export.h"

#include "fake_driver.h"
#include "file_size_limit.h"
#include "recording_keeper.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "motion_analysis.h"
#include "run_table.h"

#include <algorithm>
#include <bit>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace {

using runvela::testing::FakeDriver;

// The main window's table texts and the run's trace as the table knows them, after a run of
// `points` on a scripted line, with or without the Timing window recording beside it.
struct MainRun {
    std::vector<std::vector<std::string>> cells;
    std::vector<double> pointTimes;
    std::vector<std::uint32_t> levels; // the trace's words, without their times
    std::size_t recordedChanges = 0;   // by the Timing window
};

MainRun RunMainTable(bool recordBeside) {
    FakeDriver driver;
    std::string line;
    for (int i = 0; i < 12; ++i)
        line += "0011101"; // points of different lengths, so the derived columns differ
    driver.attach(0, line);
    TMainForm form(driver, ',');
    form.setErrorPresenter([](const QStringList&) {});
    form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    static_cast<runvela::WindowOps&>(form).setText(runvela::Control::CSpinEdit1, "20");
    TimingWindow* timing = nullptr;
    if (recordBeside) {
        form.findChild<QAction*>(QStringLiteral("TimingAction"))->trigger();
        timing = form.findChild<TimingWindow*>();
        EXPECT_NE(timing, nullptr);
        timing->findChild<QPushButton*>(QStringLiteral("startButton"))->click();
        EXPECT_TRUE(timing->isRecording());
    }
    form.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    // The ticks as the program runs them, on the clock, while the Timing window polls on its own.
    auto* panel = form.findChild<QLabel*>(QStringLiteral("Panel2"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return panel->text() == QStringLiteral("End"); }, 20000));
    MainRun run;
    const runvela::RunRecord& kept = form.record();
    const runvela::ResultsGrid table = runvela::RunTable(kept, ',');
    for (int r = 0; r < table.rowCount(); ++r) {
        run.cells.emplace_back();
        for (int c = 0; c < table.columnCount(); ++c)
            run.cells.back().push_back(table.cell(c, r));
    }
    for (const std::optional<double>& t :
         runvela::PointTimes(kept.trace, runvela::TimeSource::Edges))
        run.pointTimes.push_back(t.value_or(-1));
    for (const runvela::LineChange& change : kept.trace.changes)
        run.levels.push_back(change.status);
    if (timing != nullptr) {
        timing->stopRecording();
        run.recordedChanges = timing->recording().changes[0].size();
    }
    return run;
}

TEST(TimingWindow, RecordingBesideAMainRunLeavesItsTableExactlyAsItIs) {
    const MainRun alone = RunMainTable(false);
    const MainRun beside = RunMainTable(true);
    ASSERT_EQ(alone.cells.size(), 21u);
    EXPECT_EQ(alone.cells[20][0], "20") << "the run reached its last point";
    EXPECT_EQ(beside.cells, alone.cells);
    ASSERT_EQ(beside.pointTimes.size(), alone.pointTimes.size());
    for (std::size_t i = 0; i < alone.pointTimes.size(); ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(beside.pointTimes[i]),
                  std::bit_cast<std::uint64_t>(alone.pointTimes[i]))
            << i;
    EXPECT_EQ(beside.levels, alone.levels);
    // The recording saw every change the ticks made of the line, the run's last ones included.
    EXPECT_EQ(beside.recordedChanges, alone.levels.size() - 1);
}

// The window over two adapters with histories the test writes after Start, a few ms apart.
struct Window {
    Window() {
        driver.attachHistory(0, runvela::dsrBit, {}, 0);
        driver.attachHistory(1, 0, {}, 0);
        for (int n : {0, 1}) {
            std::uint32_t handle = 0;
            EXPECT_EQ(driver.openByIndex(n, &handle), 0);
            adapters.push_back({n, handle, n == 0 ? runvela::dsrBit : 0u});
        }
        window = std::make_unique<TimingWindow>(
            driver, [this] { return adapters; }, ',');
        window->setExportSeams({[this](QWidget*, const QString& suggested) {
                                    suggestedName = suggested;
                                    return savePath;
                                },
                                [this](const QStringList& lines) { errors << lines; }});
    }
    template <class W = QWidget> W* find(const char* name) {
        auto* w = window->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // DEV0's CTS blocked at each of these ms after Start, for 2 ms each.
    void blocks(const std::vector<int>& ms) {
        std::vector<runvela::LineChange> changes;
        for (int at : ms) {
            changes.push_back(
                {window->recording().startNs + at * 1'000'000, runvela::ctsBit | runvela::dsrBit});
            changes.push_back(
                {window->recording().startNs + (at + 2) * 1'000'000, runvela::dsrBit});
        }
        driver.attachHistory(0, runvela::dsrBit, changes, 0);
    }
    void setMode(const char* mode) {
        auto* box = find<QComboBox>("modeBox");
        box->setCurrentIndex(box->findText(QString::fromLatin1(mode)));
    }

    FakeDriver driver;
    std::vector<runvela::TimingAdapter> adapters;
    std::unique_ptr<TimingWindow> window;
    QString savePath, suggestedName;
    QStringList errors;
};

TEST(TimingWindow, RecordsFromStartToStopAndShowsTheModesTableWithItsStatistics) {
    Window w;
    w.window->show();
    auto* list = w.find<QListWidget>("gateList");
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(3)->text(), QStringLiteral("DEV1 DSR: blocked when high"));
    EXPECT_EQ(list->item(0)->checkState(), Qt::Checked);
    w.find<QPushButton>("startButton")->click();
    ASSERT_TRUE(w.window->isRecording());
    EXPECT_FALSE(w.find<QPushButton>("startButton")->isEnabled());
    w.blocks({10, 20, 40, 50, 70});
    w.setMode("Pendulum");
    w.window->poll();
    // Periods from block 1 to 3 and 3 to 5, at their middles: 30 ms each.
    const runvela::TextTable& shown = w.window->shownTable();
    ASSERT_EQ(shown.size(), 1u + 2u + 4u);
    EXPECT_EQ(shown[0], (std::vector<std::string>{"No.", "Period (s)"}));
    EXPECT_EQ(shown[1], (std::vector<std::string>{"1", "0,03000"})) << "times to 0,01 ms";
    EXPECT_EQ(shown[3], (std::vector<std::string>{"n", "2"}));
    const QAbstractItemModel* model = w.find<QTableView>("timingTable")->model();
    EXPECT_EQ(model->rowCount(), 6);
    EXPECT_EQ(model->headerData(2, Qt::Vertical).toString(), QStringLiteral("n"));
    EXPECT_EQ(model->index(3, 0).data().toString(), QStringLiteral("0,03000"));

    QTest::qWait(80); // the changes written lie up to 72 ms after Start: Stop comes after them
    w.find<QPushButton>("stopButton")->click();
    EXPECT_FALSE(w.window->isRecording());
    EXPECT_EQ(w.window->recording().mode, runvela::TimingMode::Pendulum);
    // After Stop, the wiring is still the user's: DEV0 CTS blocked when low makes the gaps blocks.
    list->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(w.window->recording().gates[0].blockedHigh);
    w.setMode("Gate");
    EXPECT_EQ(w.window->shownTable()[1][1], "0,00800") << "the first gap, 12 to 20 ms";
}

// Rows chosen in the table: the statistics rows are theirs, and the line above says which.
TEST(TimingWindow, StatisticsOfTheRowsChosen) {
    Window w;
    w.find<QPushButton>("startButton")->click();
    w.blocks({10, 20, 40, 50, 70});
    w.setMode("Gate");
    w.window->poll();
    auto* table = w.find<QTableView>("timingTable");
    const QAbstractItemModel* model = table->model();
    ASSERT_EQ(model->rowCount(), 5 + 4);
    EXPECT_EQ(model->index(5, 0).data().toString(), QStringLiteral("5")) << "n of every row";
    table->selectionModel()->select(QItemSelection(model->index(1, 0), model->index(3, 1)),
                                    QItemSelectionModel::ClearAndSelect);
    EXPECT_EQ(model->index(5, 0).data().toString(), QStringLiteral("3"));
    EXPECT_TRUE(w.find<QLabel>("tableSource")
                    ->text()
                    .endsWith(QStringLiteral("; statistics of rows 2 to 4")))
        << w.find<QLabel>("tableSource")->text().toStdString();
    table->clearSelection();
    EXPECT_EQ(model->index(5, 0).data().toString(), QStringLiteral("5"));
    EXPECT_FALSE(w.find<QLabel>("tableSource")->text().contains(QStringLiteral("rows")));
}

TEST(TimingWindow, BadSettingsGiveAClearErrorAndChangeNothing) {
    Window w;
    w.find<QPushButton>("startButton")->click();
    w.blocks({10, 20});
    w.window->poll();
    w.setMode("Gate");
    auto* flag = w.find<QLineEdit>("flagLengthEdit");
    flag->setText(QStringLiteral("0,02"));
    EXPECT_EQ(w.window->shownTable()[1][2], "10,0000");
    flag->setText(QStringLiteral("0.02"));
    EXPECT_EQ(w.window->settingsError(),
              QStringLiteral("Flag length: '0.02' is not a valid floating point value"));
    EXPECT_EQ(w.window->shownTable()[1][2], "10,0000") << "the table as the last good length";
    EXPECT_EQ(w.window->recording().settings.flagLength, 0.02);
    flag->setText(QStringLiteral("-1"));
    EXPECT_EQ(w.window->settingsError(), QStringLiteral("Flag length must be more than 0 m."));
    flag->clear();
    EXPECT_EQ(w.window->settingsError(), QString());
    EXPECT_EQ(w.window->shownTable()[1][2], "") << "no speed without a length";
    // Settings a mode does not use are not offered.
    EXPECT_FALSE(w.find<QLineEdit>("distanceEdit")->isEnabled());
    w.setMode("Two gates");
    w.find<QComboBox>("gateBBox")->setCurrentIndex(0);
    EXPECT_TRUE(w.find<QLabel>("notes")->text().contains(QStringLiteral("two different gates")));
}

// While it records, a poll announces the new rows and the changed ones, never a new table: the
// view keeps its place and draws only what changed. A block still open shows as a pending row.
TEST(TimingWindow, APollAppendsTheNewRowsToTheModel) {
    Window w;
    w.find<QPushButton>("startButton")->click();
    w.setMode("Gate");
    w.blocks({10, 20});
    w.window->poll();
    const QAbstractItemModel* model = w.find<QTableView>("timingTable")->model();
    ASSERT_EQ(model->rowCount(), 2 + 4);
    QSignalSpy resets(model, &QAbstractItemModel::modelReset);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    // A third block begins at 40 ms and has not cleared yet.
    const std::int64_t startNs = w.window->recording().startNs;
    const std::uint32_t blocked = runvela::ctsBit | runvela::dsrBit, clear = runvela::dsrBit;
    w.driver.attachHistory(0, clear,
                           {{startNs + 10'000'000, blocked},
                            {startNs + 12'000'000, clear},
                            {startNs + 20'000'000, blocked},
                            {startNs + 22'000'000, clear},
                            {startNs + 40'000'000, blocked}},
                           0);
    w.window->poll();
    EXPECT_EQ(resets.count(), 0);
    ASSERT_EQ(inserted.count(), 1);
    EXPECT_EQ(inserted[0][1].toInt(), 2) << "after the rows there were";
    EXPECT_EQ(model->rowCount(), 3 + 4);
    EXPECT_EQ(model->index(2, 0).data().toString(), QString()) << "DEV0 CTS is still blocked";
    EXPECT_EQ(model->headerData(3, Qt::Vertical).toString(), QStringLiteral("n"));
    EXPECT_FALSE(changed.isEmpty()) << "the statistics";
    w.blocks({10, 20, 40, 50});
    w.window->poll();
    EXPECT_EQ(resets.count(), 0);
    EXPECT_EQ(model->rowCount(), 4 + 4);
    EXPECT_EQ(model->index(2, 0).data().toString(), QStringLiteral("0,00200"))
        << "the pending row, now cleared";
    EXPECT_EQ(model->index(4, 0).data().toString(), QStringLiteral("4")) << "n";
}

TEST(TimingWindow, WithoutAnAdapterStartSaysWhatToDo) {
    FakeDriver driver;
    TimingWindow window(
        driver, [] { return std::vector<runvela::TimingAdapter>{}; }, '.');
    window.findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    EXPECT_FALSE(window.isRecording());
    EXPECT_TRUE(window.settingsError().contains(QStringLiteral("Connetc devise")));
}

TEST(TimingWindow, EscStopsARecordingAndThenClosesTheWindow) {
    Window w;
    w.window->show();
    QApplication::setActiveWindow(w.window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    w.find<QPushButton>("startButton")->click();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(w.window->isRecording());
    EXPECT_TRUE(w.window->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(w.window->isVisible());
    // Closing a recording window ends its recording, keeping it.
    w.window->show();
    w.find<QPushButton>("startButton")->click();
    w.window->close();
    EXPECT_FALSE(w.window->isRecording());
    EXPECT_NE(w.window->recording().stopNs, 0);
}

TEST(TimingWindow, CopiesAndSavesTheTableAsShown) {
    Window w;
    w.find<QPushButton>("startButton")->click();
    w.blocks({10, 20, 40});
    w.setMode("Gate");
    QTest::qWait(50);
    w.find<QPushButton>("stopButton")->click();
    const runvela::TextTable& shown = w.window->shownTable();
    ASSERT_EQ(shown.size(), 1u + 3u + 4u);
    w.find<QPushButton>("copyTableButton")->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              runvela::ToTsv(w.window->copiedTable()));

    QTemporaryDir dir;
    w.savePath = dir.filePath(QStringLiteral("gate.csv"));
    ASSERT_TRUE(w.window->saveTable());
    EXPECT_TRUE(w.suggestedName.endsWith(QStringLiteral(".csv")));
    EXPECT_TRUE(QFileInfo(w.suggestedName).fileName().startsWith(QStringLiteral("timing-gate-")));
    QFile file(w.savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().toStdString(), runvela::CsvText(w.window->copiedTable(), ','));

    w.savePath = dir.filePath(QStringLiteral("missing/gate.csv"));
    EXPECT_FALSE(w.window->saveTable());
    ASSERT_FALSE(w.errors.isEmpty());
    EXPECT_TRUE(w.errors.front().startsWith(QStringLiteral("The table could not be saved")));
}

// Picket fence: the analysis window reads gate A's recorded edges, Distance apart.
TEST(TimingWindow, PicketFenceOpensTheAnalysisOfGateAsEdges) {
    Window w;
    w.find<QPushButton>("startButton")->click();
    w.blocks({10, 20, 40, 50});
    w.setMode("Picket fence");
    EXPECT_TRUE(w.find<QLabel>("notes")->text().contains(QStringLiteral("distance")));
    w.find<QLineEdit>("distanceEdit")->setText(QStringLiteral("0,025"));
    QTest::qWait(60);
    w.find<QPushButton>("stopButton")->click();
    w.find<QPushButton>("analyseFenceButton")->click();
    auto* analysis = w.window->findChild<AnalysisWindow*>();
    ASSERT_NE(analysis, nullptr);
    EXPECT_EQ(analysis->analysis().times().size(), 8u);
    EXPECT_EQ(analysis->analysis().distance(), 0.025);
    EXPECT_TRUE(analysis->runName().contains(QStringLiteral("DEV0 CTS")));
}

} // namespace

namespace {

// A recording is kept in the run store as it is recorded; "Earlier runs" lists it and reopens it
// in a Timing window of its own, with its gates, mode and table as they were at its Stop.
TEST(TimingWindow, ARecordingIsKeptAndReopensFromEarlierRuns) {
    QTemporaryDir dir;
    runvela::RunStore::Opening opening = runvela::RunStore::open(
        std::filesystem::path(dir.filePath(QStringLiteral("runs.sqlite")).toStdString()));
    ASSERT_NE(opening.store, nullptr) << opening.message;
    runvela::RunStore& store = *opening.store;
    {
        Window w;
        w.window->keepRecordingsIn(&store);
        w.window->show();
        w.find<QPushButton>("startButton")->click();
        w.blocks({10, 20, 40, 50, 70});
        w.setMode("Pendulum");
        w.find<QLineEdit>("passGapEdit")->setText(QStringLiteral("0,5"));
        w.window->poll();
        w.find<QComboBox>("passBox")->setCurrentIndex(1);
        QTest::qWait(80);
        w.find<QPushButton>("stopButton")->click();
        store.flush();
        const std::vector<runvela::RunSummary> kept = store.list(0, 10);
        ASSERT_EQ(kept.size(), 1u);
        EXPECT_EQ(kept[0].kind, runvela::kind::timing);
        EXPECT_EQ(kept[0].ending, "Stopped");

        QStringList errors;
        EarlierRunsWindow earlier(&store, {}, ',',
                                  {[](QWidget*, const QString&) { return QString(); },
                                   [&errors](const QStringList& lines) { errors << lines; }},
                                  nullptr);
        auto* list = earlier.findChild<QListView*>(QStringLiteral("RunList"));
        ASSERT_EQ(list->model()->rowCount(), 1);
        EXPECT_TRUE(list->model()->index(0, 0).data().toString().endsWith(
            QStringLiteral(" · Timing recording · Stopped")));
        const QAbstractItemModel* table =
            earlier.findChild<QTableView*>(QStringLiteral("RunTable"))->model();
        EXPECT_EQ(table->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Period (s)"));
        EXPECT_EQ(table->index(0, 0).data().toString(), QStringLiteral("0,03000"));

        earlier.analyseShownRun();
        const auto reopened = earlier.findChildren<TimingWindow*>();
        ASSERT_EQ(reopened.size(), 1);
        EXPECT_EQ(reopened.front()->recording().mode, runvela::TimingMode::Pendulum);
        EXPECT_EQ(reopened.front()->findChild<QLineEdit*>(QStringLiteral("passGapEdit"))->text(),
                  QStringLiteral("0,5"));
        EXPECT_EQ(reopened.front()->findChild<QComboBox*>(QStringLiteral("passBox"))->currentText(),
                  QStringLiteral("Pass 1"));
        EXPECT_EQ(reopened.front()->shownTable(), w.window->shownTable());
        EXPECT_EQ(reopened.front()->recording().changes, w.window->recording().changes);
        EXPECT_FALSE(
            reopened.front()->findChild<QPushButton*>(QStringLiteral("startButton"))->isEnabled());
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    }
}

// While it records, the window is told once that recordings cannot be kept, and why, and once
// that they are kept again, with its own cursor of the store's news; nothing recorded is lost.
TEST(TimingWindow, IsToldOnceWhenRecordingsCannotBeKeptAndWhenTheyAreAgain) {
    if (!fullDiskCanBeMade)
        GTEST_SKIP() << "no limit on a file's size to stand in for a full disk";
    QTemporaryDir dir;
    const std::filesystem::path file(dir.filePath(QStringLiteral("runs.sqlite")).toStdString());
    runvela::RunStore::Opening opening = runvela::RunStore::open(file);
    ASSERT_NE(opening.store, nullptr) << opening.message;
    runvela::RunStore& store = *opening.store;
    Window w;
    QStringList told;
    w.window->keepRecordingsIn(&store);
    w.window->setWarningPresenter([&told](const QStringList& lines) { told << lines; });
    w.find<QPushButton>("startButton")->click();
    store.flush();
    // DEV0's CTS blocked 2000 times, 20 µs each, all within 0.1 s of Start: enough to fill a
    // nearly full disk.
    std::vector<runvela::LineChange> changes;
    const std::int64_t startNs = w.window->recording().startNs;
    for (std::int64_t i = 1; i <= 2000; ++i) {
        changes.push_back({startNs + i * 50'000, runvela::ctsBit | runvela::dsrBit});
        changes.push_back({startNs + i * 50'000 + 20'000, runvela::dsrBit});
    }
    {
        std::uintmax_t largest = 0;
        for (const char* suffix : {"", "-wal", "-shm"}) {
            std::error_code absent;
            largest = std::max(largest, std::filesystem::file_size(file.string() + suffix, absent));
        }
        const FileSizeLimit full(largest + 4096);
        w.driver.attachHistory(0, runvela::dsrBit, changes, 0);
        w.window->poll();
        store.flush(); // returns once the write has failed
        w.window->poll();
        ASSERT_EQ(told.size(), 1);
        EXPECT_TRUE(told[0].startsWith(QStringLiteral("Runs are no longer being kept: ")))
            << told[0].toStdString();
        w.window->poll();
        EXPECT_EQ(told.size(), 1) << "told once";
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return store.keeping().keeping; }, 30000));
    w.window->poll();
    ASSERT_EQ(told.size(), 2);
    EXPECT_EQ(told[1], QStringLiteral("Runs are being kept again in %1: what was measured "
                                      "meanwhile is written.")
                           .arg(QString::fromStdString(file.string())));
    // Stopped once the clock has passed the last change, so that the recording holds them all.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return runvela::MonotonicNs() > changes.back().monotonicNs; }));
    w.find<QPushButton>("stopButton")->click();
    store.flush();
    ASSERT_EQ(store.list(0, 10).size(), 1u);
    const std::optional<runvela::StoredRun> kept = store.load(store.list(0, 10)[0].id);
    ASSERT_TRUE(kept.has_value());
    const std::optional<runvela::TimingRecording> recording = runvela::ToTimingRecording(*kept);
    ASSERT_TRUE(recording.has_value());
    ASSERT_EQ(w.window->recording().changes[0].size(), changes.size());
    EXPECT_EQ(recording->changes, w.window->recording().changes);
    EXPECT_EQ(told.size(), 2);
}

} // namespace
