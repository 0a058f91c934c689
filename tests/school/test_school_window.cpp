// SPDX-License-Identifier: GPL-3.0-or-later
// The window "School": this bench's sending, and the class of the lesson as it fills, against a
// real PostgreSQL. RUNVELA_SCHOOL_SCREENSHOT=FILE.png saves the window as the test leaves it.

#include "MAIN.h"
#include "SchoolWindow.h"
#include "fake_driver.h"
#include "postgres_server.h"
#include "run_recorder.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace runvela {
namespace {

using namespace std::chrono_literals;

// A free fall kept on a bench, every centimetre an edge.
void KeepFall(RunStore& store, const std::string& label, std::int64_t startedUtcMs, double g) {
    RunRecord record;
    record.label = label;
    record.startedUtcMs = startedUtcMs;
    record.started = LocalCalendarTime(startedUtcMs);
    record.parameters = {"10", "0,01", "0,05", "0", 10, 0.01, 0.05, 0.0, ','};
    record.trace.startNs = 0;
    record.trace.changes.push_back({0, 0});
    // Edge k comes sqrt(2h / g) after the first second, with h = (k + 1) cm, so the acceleration
    // worked out from the ten points gives back g. A different g for each run lets a test tell by
    // the result whose run it sees.
    for (int k = 0; k < 10; ++k)
        record.trace.changes.push_back(
            {1'000'000'000 + std::llround(std::sqrt(2 * (k + 1) * 0.01 / g) * 1e9),
             k % 2 == 0 ? ctsBit : 0u});
    record.ending = "End";
    RunRecorder recorder(&store, "1.0");
    recorder.begin(record);
    recorder.end("End");
    // A sender reads the store's file separately, so the run has to be in it before a test waits
    // for the sending.
    store.flush();
}

TEST(SchoolWindow, ShowsTheSendingAndTheClassAsItFills) {
    testing::PostgresServer server;
    if (!server.unavailable().empty())
        GTEST_SKIP() << server.unavailable();
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    // Two folders with a store each stand for two benches that share nothing but the server.
    testing::TempFolder a, b;
    auto storeA = RunStore::open(a / "runs.sqlite").store;
    auto storeB = RunStore::open(b / "runs.sqlite").store;
    KeepFall(*storeA, "steel ball", now - 60'000, 9.81);
    KeepFall(*storeB, "first drop", now - 50'000, 9.75);
    school::Sender benchA(a / "runs.sqlite", {server.connection("bench_a"), "Bench 1"}, 50ms);
    school::Sender benchB(b / "runs.sqlite", {server.connection("bench_b"), "Bench 2"}, 50ms);
    // Both benches have to be done before the window is made: its first lists are checked below
    // without waiting.
    ASSERT_TRUE(benchA.waitUntilSent(20s)) << benchA.state().message;
    ASSERT_TRUE(benchB.waitUntilSent(20s)) << benchB.state().message;

    // The window is given benchA's address. Declared after the sender, it is destroyed before it.
    SchoolWindow window(&benchA, server.connection("teacher"), ',', {}, nullptr);
    window.show();
    auto* runs = window.findChild<QTreeWidget*>(QStringLiteral("ClassRuns"));
    auto* results = window.findChild<QTableWidget*>(QStringLiteral("ClassResults"));
    ASSERT_NE(runs, nullptr);
    ASSERT_NE(results, nullptr);
    // The tree has one top item per bench with its runs beneath; the results have one row per
    // bench. Column 4 is the acceleration.
    EXPECT_EQ(runs->topLevelItemCount(), 2);
    ASSERT_EQ(results->rowCount(), 2);
    EXPECT_EQ(results->item(0, 0)->text(), QStringLiteral("Bench 1"));
    EXPECT_TRUE(results->item(0, 4)->text().startsWith(QStringLiteral("9,81")))
        << results->item(0, 4)->text().toStdString();
    EXPECT_TRUE(results->item(1, 4)->text().startsWith(QStringLiteral("9,75")));
    // QTRY_VERIFY keeps the event loop running while it waits, so the window can go on updating
    // its label.
    QTRY_VERIFY(window.findChild<QLabel*>(QStringLiteral("Sending"))
                    ->text()
                    .contains(QStringLiteral("every run sent")));

    // A new run on bench 2 arrives by itself, and becomes its result.
    KeepFall(*storeB, "second drop", now - 10'000, 9.80);
    benchB.wake();
    // The run has to go from bench 2's store to the server and from there to the window, hence 20
    // s instead of the macro's shorter default. Nothing calls refresh() here, so the window has to
    // notice by itself.
    QTRY_COMPARE_WITH_TIMEOUT(runs->topLevelItem(1)->childCount(), 2, 20000);
    // The new run replaces the first in bench 2's row, though the tree keeps both.
    QTRY_VERIFY(results->item(1, 1)->text() == QStringLiteral("second drop"));

    window.findChild<QPushButton*>(QStringLiteral("CopyClassResults"))->click();
    const QString copied = QApplication::clipboard()->text();
    EXPECT_TRUE(copied.startsWith(QStringLiteral("Bench\tRun\tStarted\tPoints\ta (m/s²)")))
        << copied.toStdString();
    EXPECT_TRUE(copied.contains(QStringLiteral("Bench 2\tsecond drop")));

    // A run chosen in the list shows its own table, copied as a kept run's is, and stays chosen
    // when the list is read again.
    const QString steelBall = runs->topLevelItem(0)->child(0)->text(0);
    runs->setCurrentItem(runs->topLevelItem(0)->child(0));
    const QAbstractItemModel* chosen =
        window.findChild<QTableView*>(QStringLiteral("ClassRunTable"))->model();
    ASSERT_EQ(chosen->rowCount(), 10);
    EXPECT_FALSE(chosen->index(9, 0).data().toString().isEmpty());
    window.findChild<QAction*>(QStringLiteral("CopyTable"))->trigger();
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'));
    ASSERT_GE(lines.size(), 11);
    EXPECT_TRUE(
        lines[10].startsWith(QStringLiteral("10\t") + chosen->index(9, 0).data().toString()))
        << lines[10].toStdString();
    window.refresh();
    EXPECT_EQ(runs->currentItem()->text(0), steelBall);
    // The model is asked for anew, because a refresh may have given the view another one.
    EXPECT_EQ(window.findChild<QTableView*>(QStringLiteral("ClassRunTable"))->model()->rowCount(),
              10);

    // Without the variable the text is empty and nothing is saved.
    if (const QString shot = qEnvironmentVariable("RUNVELA_SCHOOL_SCREENSHOT"); !shot.isEmpty())
        window.grab().save(shot);
}

TEST(SchoolWindow, SaysWhyTheClassCannotBeRead) {
    // Needs no PostgreSQL: libpq takes a host beginning with a slash as a socket's folder, and
    // this one does not exist. The window still has to open, with the reason in its label. The
    // null sender stands for a PC that sends nothing.
    SchoolWindow window(nullptr, "host=/nonexistent dbname=runvela user=teacher", ',', {}, nullptr);
    EXPECT_TRUE(
        window.findChild<QLabel*>(QStringLiteral("ClassState"))
            ->text()
            .startsWith(QStringLiteral("The class cannot be read from the school's server")));
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("Sending"))->text(),
              QStringLiteral("This bench sends no runs."));
}

TEST(SchoolWindow, TheTablesMenuOffersItOnlyWithASchool) {
    testing::FakeDriver driver;
    // Reads the grid's actions anew at each call, so the same check works before and after the
    // school is set.
    const auto names = [](QWidget* grid) {
        QStringList items;
        for (const QAction* action : grid->actions())
            items << action->text();
        return items;
    };
    TMainForm form(driver, ',');
    auto* grid = form.findChild<QTableView*>(QStringLiteral("StringGrid1"));
    ASSERT_NE(grid, nullptr);
    EXPECT_FALSE(names(grid).contains(QStringLiteral("School…")));
    // The school is given to a form already built, so the entry has to be added to an existing
    // menu.
    form.useSchool(nullptr, "host=/nonexistent dbname=runvela user=teacher");
    const QStringList items = names(grid);
    ASSERT_GE(items.size(), 2);
    // The entry goes in before the last one, so that "Stop run" stays at the end.
    EXPECT_EQ(items[items.size() - 2], QStringLiteral("School…"));
    EXPECT_EQ(items.back(), QStringLiteral("Stop run"));
    // The window opens even though its server cannot be reached.
    form.findChild<QAction*>(QStringLiteral("SchoolAction"))->trigger();
    auto* window = form.findChild<SchoolWindow*>(QStringLiteral("School"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
}

} // namespace
} // namespace runvela
