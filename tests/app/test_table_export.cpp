// SPDX-License-Identifier: GPL-3.0-or-later
// Copy, save and the earlier runs, from the main window's grid.

#include "AnalysisWindow.h"
#include "EarlierRunsWindow.h"
#include "MAIN.h"
#include "ProgramStart.h"
#include "ResultsModel.h"
#include "results_export.h"
#include "run_recorder.h"
#include "run_store.h"

#include "fake_driver.h"
#include "file_size_limit.h"
#include "qt_printers.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using runvela::testing::FakeDriver;

// The main window over a fake driver; errors and save dialogs go to the test.
class Window : public ::testing::Test {
protected:
    // The store opens inside storeDir and the form works on the driver, so both have to exist
    // first. The hooks are installed in the body, when the members they write to have been built.
    Window() : store(OpenStore(storeDir)), form(driver, ',') {
        form.keepRunsIn(store.get());
        // Each error becomes one string with its lines joined, so the size of errors is the number
        // of errors presented.
        form.setErrorPresenter(
            [this](const QStringList& lines) { errors.push_back(lines.join(QLatin1Char('\n'))); });
        // Stands in for the file dialog: it notes the suggested name and answers with savePath. An
        // empty savePath acts as a cancelled dialog.
        form.setSaveFileChooser([this](QWidget*, const QString& suggested) {
            suggestions.push_back(suggested);
            return savePath;
        });
    }

    // Looks a child up by object name and type. It returns a value, so it can't use ASSERT: a
    // missing child is recorded as a failure and null is returned to the caller. The type need not
    // be a widget, which is how actions are found too.
    template <class Widget = QWidget> Widget* find(const char* name) {
        auto* widget = form.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    QTableView* grid() { return find<QTableView>("StringGrid1"); }
    QAction* action(const char* name) { return find<QAction>(name); }

    // A run on a line that changes on every second tick, `ticks` ticks long (two ticks a point).
    void run(const char* points, int ticks, const char* distance = "0,1") {
        // The fields are filled before Start is clicked, since the run takes its parameters from
        // them. The ticks are then made by calling the timer's handler directly, so no time
        // passes; with ticks at 0 the run is only started.
        find<QLineEdit>("Edit1")->setText(QString::fromLatin1(distance));
        static_cast<runvela::WindowOps&>(form).setText(runvela::Control::CSpinEdit1, points);
        find<QPushButton>("Button1")->click();
        for (int i = 0; i < ticks; ++i)
            form.Timer1Timer();
    }
    // Connected, with a finished three-point run.
    void finishedRun() {
        // The line is attached before the connect button is clicked, so that there is an adapter
        // to connect to.
        driver.attach(0, Alternating(200));
        find<QPushButton>("Button2")->click();
        // Three points at two ticks each need exactly six ticks to reach "End".
        run("3", 6);
        // A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_EQ(find<QLabel>("Panel2")->text(), QStringLiteral("End"));
    }
    // Each level is held for two ticks before it flips, so 8 levels give "00110011". That is where
    // the two ticks a point come from.
    static std::string Alternating(int levels) {
        std::string line;
        for (int i = 0; i < levels; ++i)
            line += i % 4 < 2 ? '0' : '1';
        return line;
    }
    // Key presses in the tests reach the grid's shortcuts only if the window is active and the
    // grid has the focus, so this waits for the first and sets the second.
    void show() {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
        grid()->setFocus();
    }
    static QString Clipboard() { return QApplication::clipboard()->text(); }
    static QString ClipboardHtml() { return QApplication::clipboard()->mimeData()->html(); }

    // Static, because the constructor calls it while the fixture is still being built. If opening
    // fails, the store is null and the message says why in the test's output.
    static std::unique_ptr<runvela::RunStore> OpenStore(const QTemporaryDir& dir) {
        runvela::RunStore::Opening opening = runvela::RunStore::open(
            std::filesystem::path(dir.filePath(QStringLiteral("runs.sqlite")).toStdString()));
        EXPECT_NE(opening.store, nullptr) << opening.message;
        return std::move(opening.store);
    }

    // The order of these members matters: they are built from top to bottom and destroyed from
    // bottom to top. The form therefore goes before the store it writes to, and the store before
    // the directory that holds its file.
    FakeDriver driver;
    QTemporaryDir storeDir;
    std::unique_ptr<runvela::RunStore> store;
    TMainForm form;
    std::vector<QString> errors;
    std::vector<QString> informed;
    std::vector<QString> suggestions;
    QString savePath;
};

// The whole table copied: the column names carry their units, as in the CSV file.
const QString wholeTable =
    QStringLiteral("Points\tTime (s)\tPeriod (s)\tAcceleration (m/s²)\tSpeed (m/s)\tStrong (N)\t"
                   "Impulse (kg·m/s)\tEnergy (J)\tWork (J)\n"
                   "1\t0,0000\t0,0000\t-\t-\t-\t-\t-\t-\n"
                   "2\t0,0310\t0,0310\t-\t-\t-\t-\t-\t-\n"
                   "3\t0,0620\t0,0310\t0,0000\t3,2258\t0,0000\t0,0645\t0,1041\t0,0000\n");

TEST_F(Window, ContextMenuOffersCopySavePaperEarlierRunsAnalysisTimingSharingAndStopInThisOrder) {
    EXPECT_EQ(grid()->contextMenuPolicy(), Qt::ActionsContextMenu);
    QStringList items;
    // Under ActionsContextMenu Qt builds the menu from the widget's own action list in its order,
    // so reading that list checks the menu without opening it.
    for (QAction* item : grid()->actions())
        items << item->text();
    QStringList expected{QStringLiteral("Copy table"),
                         QStringLiteral("Save as CSV…"),
                         QStringLiteral("Print…"),
                         QStringLiteral("Save as PDF…"),
                         QStringLiteral("Points: every edge"),
                         QStringLiteral("Points: leading edges only"),
                         QStringLiteral("Earlier runs…"),
                         QStringLiteral("Analyse run…"),
                         QStringLiteral("Timing…")};
#ifdef RUNVELA_SHARE // not yet on Windows
    // Sharing stands just before "Stop run", which stays last whether or not this entry is built
    // in.
    expected << QStringLiteral("Share with the class…");
    EXPECT_EQ(action("ShareAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L));
#endif
    expected << QStringLiteral("Stop run");
    EXPECT_EQ(items, expected);
    EXPECT_EQ(action("SaveAsCsv")->shortcut(), QKeySequence(QKeySequence::Save));
    EXPECT_EQ(action("TimingAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_T));
    EXPECT_EQ(action("PrintRunAction")->shortcut(), QKeySequence(QKeySequence::Print));
}

// One finished run serves all the cases; only the selection changes between them. Names go along
// with whole columns and labels with whole rows, and a block of cells gets neither.
TEST_F(Window, CtrlCCopiesTheSelectionWithNamesAndLabelsOfWholeColumnsAndRows) {
    finishedRun();
    show();
    QItemSelectionModel* selection = grid()->selectionModel();
    // The clipboard is emptied first, so a copy that did nothing gives an empty text and can't
    // pass on what the case before left there.
    const auto copied = [&] {
        QApplication::clipboard()->clear();
        QTest::keyClick(grid(), Qt::Key_C, Qt::ControlModifier);
        return Clipboard();
    };
    struct Case {
        const char* what;
        std::function<void()> select;
        QString expected;
    };
    const Case cases[] = {
        {"nothing selected: the whole table", [&] { selection->clear(); }, wholeTable},
        {"two by two cells",
         [&] {
             // Model rows 1 to 2 and columns 0 to 1 are the time and period of points 2 and 3. No
             // row or column is complete, so no name or label is added.
             selection->select(
                 QItemSelection(grid()->model()->index(1, 0), grid()->model()->index(2, 1)),
                 QItemSelectionModel::ClearAndSelect);
         },
         QStringLiteral("0,0310\t0,0310\n0,0620\t0,0310\n")},
        {"a column name clicked",
         [&] {
             // A point 69 pixels along lies in the second header section, Period. A column copied
             // alone has its plain name, without the "(s)" it carries in the whole table.
             selection->clear();
             QTest::mouseClick(grid()->horizontalHeader()->viewport(), Qt::LeftButton, {},
                               QPoint(64 + 5, 5));
         },
         QStringLiteral("Period\n0,0000\n0,0310\n0,0310\n")},
        {"a point label clicked",
         [&] {
             // A point 29 pixels down lies in the second row, so the text begins with the label 2
             // and has no line of column names.
             selection->clear();
             QTest::mouseClick(grid()->verticalHeader()->viewport(), Qt::LeftButton, {},
                               QPoint(5, 24 + 5));
         },
         QStringLiteral("2\t0,0310\t0,0310\t-\t-\t-\t-\t-\t-\n")},
        {"Ctrl+A",
         [&] {
             // Selecting all the cells also completes every row and column, so the result equals a
             // copy with nothing selected, units included.
             selection->clear();
             QTest::keyClick(grid(), Qt::Key_A, Qt::ControlModifier);
         },
         wholeTable},
    };
    for (const Case& c : cases) {
        c.select();
        EXPECT_EQ(copied(), c.expected) << c.what;
    }
    // The clipboard still holds the Ctrl+A copy here; the same table must be there as HTML beside
    // the plain text.
    EXPECT_TRUE(ClipboardHtml().contains(QStringLiteral("<tr><td>Points</td><td>Time (s)</td>")))
        << ClipboardHtml().toStdString();

    // "Copy table" takes the whole table whatever is selected.
    selection->select(grid()->model()->index(0, 0), QItemSelectionModel::ClearAndSelect);
    // One cell is selected at this point, which Ctrl+C would copy alone.
    action("CopyTable")->trigger();
    EXPECT_EQ(Clipboard(), wholeTable);
    EXPECT_TRUE(ClipboardHtml().contains(QStringLiteral("<tr><td>3</td><td>0,0620</td>")));
}

TEST_F(Window, CtrlSSavesTheCsvUnderTheChosenName) {
    finishedRun();
    show();
    QTemporaryDir dir;
    savePath = dir.filePath(QStringLiteral("lab.csv"));
    QTest::keyClick(grid(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_EQ(suggestions.size(), 1u);
    // The suggestion is a full path ending in the date and a four-digit time, as in
    // "/run-2030-01-31-0945.csv".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("/run-\\d{4}-\\d\\d-\\d\\d-\\d{4}\\.csv$"))
                    .match(suggestions[0])
                    .hasMatch())
        << suggestions[0].toStdString();
    QFile file(savePath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is compared byte by byte: a UTF-8 byte order mark, CRLF line ends, and semicolons
    // between fields, since the comma is already taken as the decimal separator.
    EXPECT_EQ(file.readAll(),
              QByteArray("\xEF\xBB\xBF") +
                  QStringLiteral("Points;Time (s);Period (s);Acceleration (m/s²);Speed (m/s);"
                                 "Strong (N);Impulse (kg·m/s);Energy (J);Work (J)\r\n"
                                 "1;0,0000;0,0000;-;-;-;-;-;-\r\n"
                                 "2;0,0310;0,0310;-;-;-;-;-;-\r\n"
                                 "3;0,0620;0,0310;0,0000;3,2258;0,0000;0,0645;0,1041;0,0000\r\n")
                      .toUtf8());
    EXPECT_TRUE(errors.empty());
    // The chosen file is the only one in the folder, so the save has left no temporary file beside
    // it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("lab.csv")});

    // Cancelled: nothing written, nothing said.
    savePath.clear();
    // With savePath empty the chooser is still asked, which makes the second suggestion, but the
    // action then ends without writing or reporting an error.
    action("SaveAsCsv")->trigger();
    EXPECT_EQ(suggestions.size(), 2u);
    EXPECT_TRUE(suggestions[1].startsWith(dir.path())) << "the folder of the last save";
    EXPECT_TRUE(errors.empty());
}

// Every failure must give exactly one message that names the file, and must leave the folder as it
// was. That includes a failure while an existing file is being replaced.
TEST_F(Window, FailedSaveSaysSoLeavesNoPartOfAFileAndKeepsTheTable) {
    finishedRun();
    QTemporaryDir dir;
    const QString older = dir.filePath(QStringLiteral("older.csv"));
    {
        QFile file(older);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("kept as it was\n");
    }
    struct Case {
        const char* what;
        QString path;
        bool fullDisk;
    };
    const Case cases[] = {
        {"no such folder", dir.filePath(QStringLiteral("missing/run.csv")), false},
        {"disk full, new file", dir.filePath(QStringLiteral("new.csv")), true},
        {"disk full over an older file", older, true},
    };
    for (const Case& c : cases) {
        if (c.fullDisk && !fullDiskCanBeMade)
            continue;
        errors.clear();
        savePath = c.path;
        {
            // The limit exists only around the save: the optional is destroyed at the end of the
            // block, before the checks that follow.
            std::optional<FileSizeLimit> limit;
            if (c.fullDisk)
                limit.emplace(100);
            action("SaveAsCsv")->trigger();
        }
        ASSERT_EQ(errors.size(), 1u) << c.what;
        EXPECT_TRUE(errors[0].startsWith(QStringLiteral("The table could not be saved to ") +
                                         QDir::toNativeSeparators(c.path) + QStringLiteral(".\n")))
            << errors[0].toStdString();
        // The last part of the message is the system's own reason, which is known only for the
        // cases made with the size limit.
        if (c.fullDisk) {
            EXPECT_TRUE(errors[0].endsWith(QStringLiteral("File too large")))
                << errors[0].toStdString();
        }
        // Hidden files are listed as well, so a half-written temporary file with a dot name would
        // be found.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("older.csv")})
            << c.what;
    }
    // The third case aimed at this file, so its old content shows that a failed save does not
    // truncate its target.
    QFile file(older);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("kept as it was\n"));
    action("CopyTable")->trigger();
    EXPECT_EQ(Clipboard(), wholeTable);
}

TEST_F(Window, EveryRunIsKeptInTheStoreAsShownWithHowItEnded) {
    finishedRun();
    // A copy, because the runs that follow overwrite the grid it is taken from.
    const runvela::ResultsGrid firstTable = static_cast<ResultsModel*>(grid()->model())->grid();
    run("2", 0);         // "Points > 2": no new run
    // At two ticks a point, three ticks complete one point and leave the second unfinished. The
    // run is still going when the next Start replaces it.
    run("4", 3, "0,25"); // point 1 of 4, then replaced
    run("5", 0);         // replaced before its first point or change: nothing to keep
    // Two ticks make one point, and closing the form is what ends this run.
    run("5", 2);         // one point, then the program closes
    form.close();
    // Waits for the writes still pending, so that the list below is complete.
    store->flush();

    const std::vector<runvela::RunSummary> runs = store->list(0, 10);
    // Five starts leave three runs: the one refused for too few points and the one replaced at
    // once are not kept. The list has the newest first, so the finished run is at index 2.
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].ending, runvela::ending::closed);
    EXPECT_EQ(runs[1].ending, runvela::ending::replaced);
    EXPECT_EQ(runs[1].points, 1);
    EXPECT_EQ(runs[1].pointsRequested, 4);
    EXPECT_EQ(runs[2].ending, "End");

    const std::optional<runvela::StoredRun> first = store->load(runs[2].id);
    ASSERT_TRUE(first.has_value());
    const runvela::RunParameters& typed = first->beginning.parameters;
    // The parameters are kept both as the text typed, with its comma, and as the numbers read from
    // it.
    EXPECT_EQ(typed, (runvela::RunParameters{"3", "0,1", "0,02", "0,0", 3, 0.1, 0.02, 0.0, ','}));
    EXPECT_EQ(first->beginning.adapters, std::vector<std::string>{"DEV0 fake:0"});
    const runvela::RunRecord kept = runvela::ToRunRecord(*first);
    // The table is computed again from the stored record and must equal the one that was on
    // screen, cell for cell.
    EXPECT_EQ(runvela::WholeGrid(runvela::RunTable(kept, ',')), runvela::WholeGrid(firstTable));
    EXPECT_TRUE(kept.trace.tickOriginNs.has_value()) << "the ticks' times are kept";
    // Three points and the level at Start make at least four entries.
    EXPECT_GE(kept.trace.changes.size(), 4u) << "the level at Start and a change per point";
    EXPECT_TRUE(errors.empty());
}

// Works through one list step by step, each step starting from what the last one left: two runs,
// the newer stopped at 1 of 4 points, the older finished with 3 of 3.
TEST_F(Window, EarlierRunsListsTheStoreAndRenamesDeletesExportsAndImports) {
    finishedRun();
    run("4", 3, "0,25");
    form.stopRun();
    action("EarlierRunsAction")->trigger();
    auto* window = form.findChild<EarlierRunsWindow*>(QStringLiteral("EarlierRuns"));
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->findChild<QLabel*>(QStringLiteral("Bounds"))
                    ->text()
                    .contains(QString::fromStdString(store->file().string())));
    // Answers yes to every question, so that deleting goes ahead without a dialog waiting for a
    // click.
    window->setConfirm([](QWidget*, const QString&) { return true; });
    window->setInform([this](QWidget*, const QString& text) { informed.push_back(text); });
    auto* list = window->findChild<QListView*>(QStringLiteral("RunList"));
    // Reads the list afresh at each call, since renaming, deleting and importing change it in
    // between.
    const auto lines = [&] {
        QStringList texts;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            texts << list->model()->index(row, 0).data().toString();
        return texts;
    };
    ASSERT_EQ(lines().size(), 2);
    EXPECT_TRUE(lines()[0].endsWith(QStringLiteral(" · 1 of 4 points · Stopped")))
        << lines()[0].toStdString();
    EXPECT_TRUE(lines()[1].endsWith(QStringLiteral(" · 3 of 3 points · End")))
        << lines()[1].toStdString();

    // The newest is shown; choosing the older shows its table, copied and saved.
    auto* table = window->findChild<QTableView*>(QStringLiteral("RunTable"));
    EXPECT_EQ(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The table has a row for each point requested, not measured: four for the stopped run though
    // it has one point, and three for the older run.
    EXPECT_EQ(table->model()->rowCount(), 4);
    list->setCurrentIndex(list->model()->index(1, 0));
    EXPECT_EQ(table->model()->rowCount(), 3);
    // The corner above the row labels is a button that is a direct child of the table view, and it
    // carries the name of the label column.
    EXPECT_EQ(table->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly)->text(),
              QStringLiteral("Points"));
    window->findChild<QPushButton*>(QStringLiteral("CopyTableButton"))->click();
    EXPECT_EQ(Clipboard(), wholeTable);
    QTemporaryDir dir;
    savePath = dir.filePath(QStringLiteral("first.csv"));
    // This window saves through the same chooser as the main window, so savePath decides the file
    // here too.
    window->findChild<QPushButton*>(QStringLiteral("SaveAsCsvButton"))->click();
    QFile csv(savePath);
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly));
    EXPECT_EQ(csv.readAll().count("\r\n"), 4) << "the header and three points";

    // The spaces at both ends are there to be trimmed: the line checked below has the name without
    // them.
    window->setAskText([](QWidget*, const QString&) { return QStringLiteral(" Cart A, 50 g "); });
    window->renameShownRun();
    EXPECT_TRUE(lines()[1].contains(QStringLiteral(" · Cart A, 50 g · 3 of 3 points")))
        << lines()[1].toStdString();

    // Exported, deleted, imported back once, then restored from "Recently deleted".
    const QString exported = dir.filePath(QStringLiteral("cart.runvela"));
    window->setExportFileChooser([&](QWidget*, const QString&) { return exported; });
    window->findChild<QPushButton*>(QStringLiteral("ExportRunsButton"))->click();
    ASSERT_TRUE(QFile::exists(exported));
    // The run just exported is deleted, so that the import has something to bring back.
    window->findChild<QPushButton*>(QStringLiteral("DeleteButton"))->click();
    EXPECT_EQ(lines().size(), 1);
    EXPECT_TRUE(window->importFile(exported));
    // A repeated import succeeds as well but adds nothing: the list stays at two runs, and the
    // message counts the run as kept already.
    EXPECT_TRUE(window->importFile(exported));
    EXPECT_EQ(lines().size(), 2);
    ASSERT_EQ(informed.size(), 2u);
    EXPECT_TRUE(informed[0].startsWith(QStringLiteral("1 run imported from ")))
        << informed[0].toStdString();
    EXPECT_TRUE(informed[1].endsWith(QStringLiteral("; 1 was kept already.")))
        << informed[1].toStdString();

    // The run shown deleted, and restored from "Recently deleted".
    window->findChild<QPushButton*>(QStringLiteral("DeleteButton"))->click();
    EXPECT_EQ(lines().size(), 1);
    auto* shelf = window->findChild<QComboBox*>(QStringLiteral("Shelf"));
    shelf->setCurrentIndex(1);
    // Only the run deleted last is on this shelf. The one deleted before it came back with the
    // import, so it is no longer listed as deleted.
    ASSERT_EQ(lines().size(), 1);
    EXPECT_TRUE(lines()[0].endsWith(QStringLiteral("1 of 4 points · Stopped")))
        << lines()[0].toStdString();
    // The same button, under the same object name, restores when the deleted runs are shown; only
    // its text changes.
    auto* restore = window->findChild<QPushButton*>(QStringLiteral("DeleteButton"));
    EXPECT_EQ(restore->text(), QStringLiteral("Restore"));
    restore->click();
    EXPECT_EQ(lines().size(), 0);
    shelf->setCurrentIndex(0);
    EXPECT_EQ(lines().size(), 2);

    // A file that is no store of runs is refused by name, and nothing changes.
    const QString text = dir.filePath(QStringLiteral("notes.runvela"));
    QFile notes(text);
    ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    notes.write("a teacher's notes, not runs\n");
    notes.close();
    // The file exists and can be read but is no store, so the import returns false and the error
    // names the path.
    EXPECT_FALSE(window->importFile(text));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].contains(text)) << errors[0].toStdString();
    EXPECT_EQ(lines().size(), 2);
    EXPECT_EQ(store->count(runvela::RunStore::Shelf::RecentlyDeleted), 0);
}

// Export and import run on a thread of their own behind a progress bar: the main table's run goes
// on, tick by tick on its timer, while one waits (an import holding the store's write lock
// included), and Cancel leaves no file and the store as it was. A file opened from outside is
// imported only after a question that says what it holds.
TEST_F(Window, ExportAndImportGoOnBesideTheTickAndCanBeCancelled) {
    finishedRun();
    form.stopRun();
    action("EarlierRunsAction")->trigger();
    auto* window = form.findChild<EarlierRunsWindow*>(QStringLiteral("EarlierRuns"));
    ASSERT_NE(window, nullptr);
    std::vector<QString> questions;
    bool answer = false;
    // Keeps each question and answers with the current value of answer, which the test switches
    // between yes and no as it goes.
    window->setConfirm([&](QWidget*, const QString& question) {
        questions.push_back(question);
        return answer;
    });
    window->setInform([this](QWidget*, const QString& text) { informed.push_back(text); });
    QTemporaryDir dir;
    const QString exported = dir.filePath(QStringLiteral("lesson.runvela"));
    window->setExportFileChooser([&](QWidget*, const QString&) { return exported; });
    auto* list = window->findChild<QListView*>(QStringLiteral("RunList"));

    // A task is held at its last step, an import with the store's write lock, while `meanwhile`
    // runs; then Cancel is pressed.
    std::atomic<bool> holding{false}, held{false}, released{false};
    // The order of the tests counts: held is set only when holding is on and the task has reached
    // its last step, and exchange lets just the first such call stop there. The flags are atomic
    // because the task's thread reads and sets them while the test's thread does the same.
    window->setTaskStep([&](double done) {
        if (!holding || done < 1.0 || held.exchange(true))
            return;
        while (!released)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    const auto cancelWhileHeld = [&](const std::function<void()>& meanwhile) {
        holding = true;
        held = false;
        released = false;
        // Queued, not called: the export or import started next doesn't return until its task is
        // over, so this has to run from the event loop that turns meanwhile. The function is
        // captured by copy, as the parameter is gone by the time the timer fires.
        QTimer::singleShot(0, window, [&, meanwhile] {
            // Lets the task go on however the lambda is left. An ASSERT that fails returns early,
            // and without this the task's thread would wait for ever. On the normal path it runs
            // after the click, so Cancel is pressed while the task is still held.
            struct Release {
                std::atomic<bool>& released;
                ~Release() { released = true; }
            } release{released};
            ASSERT_TRUE(QTest::qWaitFor([&] { return held.load(); }, 30000));
            auto* bar = window->findChild<QProgressDialog*>(QStringLiteral("StoreProgress"));
            ASSERT_NE(bar, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }, 30000));
            meanwhile();
            bar->findChild<QPushButton*>()->click();
        });
    };

    // The main table's run, tick by tick on its timer, from Start to "End".
    const auto measure = [&] {
        static_cast<runvela::WindowOps&>(form).setText(runvela::Control::CSpinEdit1, "6");
        find<QPushButton>("Button1")->click();
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return find<QLabel>("Panel2")->text() == "End"; }, 30000));
    };
    list->selectAll();
    cancelWhileHeld(measure);
    window->findChild<QPushButton*>(QStringLiteral("ExportRunsButton"))->click();
    // Already true here, which shows that the click returned only after the queued function had
    // run.
    EXPECT_TRUE(released);
    EXPECT_TRUE(QDir(dir.path()).isEmpty()) << "a cancelled export leaves no file";
    EXPECT_TRUE(errors.empty());
    // The finished run from the start and the one measured during the export; the number is needed
    // again for the checks on the import.
    const int runs = store->count();
    EXPECT_EQ(runs, 2) << "the run measured meanwhile is kept";

    // Holding is off, so this export runs to its end. The list is selected again because it has
    // gained a run since the first selection.
    holding = false;
    list->selectAll();
    window->findChild<QPushButton*>(QStringLiteral("ExportRunsButton"))->click();
    ASSERT_TRUE(QFile::exists(exported));
    // Deleting asks first, so the answer has to be yes before both runs can be moved out of the
    // way of the import.
    answer = true;
    list->selectAll();
    window->deleteOrRestoreChosen();
    ASSERT_EQ(store->count(), 0);

    cancelWhileHeld(measure);
    EXPECT_FALSE(window->importFile(exported));
    // The measured run may have had to wait for the import's write lock, so its write has to
    // finish before the runs are counted.
    store->flush();
    EXPECT_EQ(store->count(), 1) << "a cancelled import imports nothing; the new run is kept";
    // The two deleted runs are still on their shelf: the cancelled import has not brought them
    // back.
    EXPECT_EQ(store->count(runvela::RunStore::Shelf::RecentlyDeleted), runs);
    EXPECT_TRUE(errors.empty());
    EXPECT_TRUE(informed.empty());

    holding = false;
    questions.clear();
    answer = false;
    // Opening asks before it imports, where importFile above did not; a no gives false and changes
    // nothing.
    EXPECT_FALSE(window->openFile(exported));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Import 2 runs from ") + exported +
                                        QStringLiteral(", started ")))
        << questions[0].toStdString();
    EXPECT_EQ(store->count(), 1) << "nothing imported without a yes";
    answer = true;
    EXPECT_TRUE(window->openFile(exported));
    // The two runs from the file come on top of the one measured during the cancelled import,
    // which makes three.
    EXPECT_EQ(store->count(), runs + 1);
    EXPECT_TRUE(errors.empty());
}

// A store that could not be opened: the program measures all the same, and "Earlier runs" says
// why it lists nothing.
TEST_F(Window, WithoutAStoreItMeasuresAndEarlierRunsSaysWhy) {
    const std::string why = "Runs are not being kept: /media/stick/runs.sqlite: the disk is full.";
    // Takes the place of the store the fixture set, with the reason the windows are to show for
    // it.
    form.keepRunsIn(nullptr, why);
    finishedRun();
    run("4", 3);
    // Three ticks give one point, as they do with a store, so measuring does not depend on one.
    EXPECT_EQ(runvela::RecordedPoints(static_cast<ResultsModel*>(grid()->model())->grid()), 1);
    action("EarlierRunsAction")->trigger();
    auto* window = form.findChild<EarlierRunsWindow*>(QStringLiteral("EarlierRuns"));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("Bounds"))->text().toStdString(), why);
    EXPECT_EQ(window->findChild<QListView*>(QStringLiteral("RunList"))->model()->rowCount(), 0);
    EXPECT_FALSE(window->findChild<QPushButton*>(QStringLiteral("ImportRunsButton"))->isEnabled());
    // Refused before the file matters: the one error presented ends with the reason there is no
    // store.
    EXPECT_FALSE(window->importFile(QStringLiteral("/tmp/lesson.runvela")));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].endsWith(QString::fromStdString(why))) << errors[0].toStdString();
    // The fixture's own store is still open, so its count shows that nothing went on being written
    // to it.
    EXPECT_EQ(store->count(), 0);
}

} // namespace

// "Analyse run…" during a run follows it on the real timer, and stops following when it ends;
// the times it shows are the table's own points, read from the run's trace.
TEST_F(Window, AnalysisFollowsTheRunningRunAndStopsWithIt) {
    // Set up by hand and not with finishedRun, because the run has to be still going, on the real
    // timer, when the analysis opens.
    driver.attach(0, Alternating(200));
    find<QPushButton>("Button2")->click();
    static_cast<runvela::WindowOps&>(form).setText(runvela::Control::CSpinEdit1, "6");
    find<QPushButton>("Button1")->click();
    action("AnalyseRunAction")->trigger();
    auto* analysis = form.findChild<AnalysisWindow*>(QStringLiteral("Analysis"));
    ASSERT_NE(analysis, nullptr);
    EXPECT_TRUE(analysis->isVisible());
    EXPECT_TRUE(analysis->isLive());

    ASSERT_TRUE(QTest::qWaitFor([&] { return find<QLabel>("Panel2")->text() == "End"; }, 5000));
    EXPECT_FALSE(analysis->isLive());
    analysis->setSource(runvela::TimeSource::Ticks);
    // The ticks give one time for each point of the table, so exactly six. The edges come from the
    // recorded changes, of which there may be more, hence only a lower bound below.
    EXPECT_EQ(analysis->analysis().times().size(), 6u);
    analysis->setSource(runvela::TimeSource::Edges);
    EXPECT_GE(analysis->analysis().times().size(), 6u);
    EXPECT_TRUE(analysis->runName().startsWith(QStringLiteral("Current run, started ")))
        << analysis->runName().toStdString();

    // A new Start leaves the window with its run; "Analyse run…" opens one for the new run.
    find<QPushButton>("Button1")->click();
    EXPECT_TRUE(analysis->isVisible());
    EXPECT_TRUE(analysis->runName().startsWith(QStringLiteral("Run started ")));
    analysis->setSource(runvela::TimeSource::Ticks);
    EXPECT_EQ(analysis->analysis().times().size(), 6u);
    action("AnalyseRunAction")->trigger();
    // Only direct children are counted, which leaves out windows that belong to "Earlier runs".
    // Nothing is assumed about their order: the new window is whichever is not the first.
    const auto own = form.findChildren<AnalysisWindow*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_EQ(own.size(), 2);
    AnalysisWindow* current = own[0] == analysis ? own[1] : own[0];
    EXPECT_TRUE(current->isLive());
    EXPECT_TRUE(current->runName().startsWith(QStringLiteral("Current run, started ")));

    // A kept run opens in a window of its own from "Earlier runs".
    action("EarlierRunsAction")->trigger();
    auto* earlier = form.findChild<EarlierRunsWindow*>();
    ASSERT_NE(earlier, nullptr);
    auto* list = earlier->findChild<QListView*>(QStringLiteral("RunList"));
    list->setCurrentIndex(list->model()->index(1, 0)); // the run before the one going on
    earlier->analyseShownRun();
    // A window opened from here is a child of "Earlier runs", so the search starts there. It shows
    // a finished run, so it is not live, and it has the six tick times read back from the store.
    const auto windows = earlier->findChildren<AnalysisWindow*>();
    ASSERT_EQ(windows.size(), 1);
    EXPECT_FALSE(windows.front()->isLive());
    windows.front()->setSource(runvela::TimeSource::Ticks);
    EXPECT_EQ(windows.front()->analysis().times().size(), 6u);
    // The second run is still going on its timer, so it is ended before the fixture is taken down.
    form.stopRun();
}
