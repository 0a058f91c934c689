// SPDX-License-Identifier: GPL-3.0-or-later
// Every window as a screen reader meets it: the accessible tree's roles and names, and the keys
// that reach the table's menu and close the added windows.

#include "AnalysisWindow.h"
#include "Config.h"
#include "EarlierRunsWindow.h"
#include "Error.h"
#include "Info.h"
#include "MAIN.h"
#include "TimingWindow.h"
#include "about.h"

#include "fake_driver.h"
#include "run_store.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include <functional>
#include <ostream>
#include <vector>

namespace {

using runvela::testing::FakeDriver;

// One named control as the accessible tree shows it.
struct Control {
    // The objectName, which ties an entry to the widget in the code; `name` is what the user
    // hears.
    QString object;
    QAccessible::Role role;
    QString name;

    // Lets googletest compare whole lists of controls. The friend PrintTo below is found through
    // its argument's type and makes a mismatch readable, with the role in hex.
    bool operator==(const Control&) const = default;
    friend void PrintTo(const Control& c, std::ostream* out) {
        *out << c.object.toStdString() << " (role 0x" << std::hex << c.role << std::dec << ") \""
             << c.name.toStdString() << '"';
    }
};

// What a screen reader says a control is. A combo box's name is its value on Linux; the reader
// names it by the label tied to it.
QString SpokenName(QAccessibleInterface* control) {
    if (control->role() == QAccessible::ComboBox) {
        // Each relation is a pair of the related control and the kind of relation. A combo box
        // with no label tied to it gives an empty name, which UnnamedFocusableControls then
        // reports.
        const auto labels = control->relations(QAccessible::Label);
        return labels.isEmpty() ? QString() : labels.constFirst().first->text(QAccessible::Name);
    }
    return control->text(QAccessible::Name);
}

// Roles whose children are cells, items or parts of the one control.
bool IsOneControl(QAccessible::Role role) {
    // Walk visits such a control but does not go into it; otherwise each cell of a table would be
    // looked at as a control of its own.
    return role == QAccessible::Table || role == QAccessible::List ||
           role == QAccessible::ComboBox || role == QAccessible::SpinBox;
}

// Goes depth first, a parent before its children. The starting node itself is not visited, so a
// window is not in its own list.
void Walk(QAccessibleInterface* node, const std::function<void(QAccessibleInterface*)>& visit) {
    for (int i = 0; i < node->childCount(); ++i) {
        QAccessibleInterface* child = node->child(i);
        // An invisible child is skipped together with all below it. Disabled controls are still
        // visited, so the expected lists hold them too.
        if (child == nullptr || child->state().invisible)
            continue;
        visit(child);
        if (!IsOneControl(child->role()))
            Walk(child, visit);
    }
}

// The window's controls that have a name of their own (Qt's inner parts have none), in the tree's
// order.
std::vector<Control> NamedControls(QWidget* window) {
    std::vector<Control> controls;
    Walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* node) {
        // Not every node of the tree stands for a QObject, so object() may be null.
        const QString object = node->object() != nullptr ? node->object()->objectName() : QString();
        // Qt gives its own inner widgets names such as qt_scrollarea_viewport, which would tie the
        // tests to its internals.
        if (!object.isEmpty() && !object.startsWith(QLatin1String("qt_")))
            controls.push_back({object, node->role(), SpokenName(node)});
    });
    return controls;
}

// The controls the keyboard reaches that a screen reader could not name.
QStringList UnnamedFocusableControls(QWidget* window) {
    QStringList unnamed;
    Walk(QAccessible::queryAccessibleInterface(window), [&](QAccessibleInterface* node) {
        // A name of blanks counts as none. Unlike NamedControls this also catches controls without
        // an objectName, whose role in the entry then helps to find them. Labels and frames that
        // cannot take the focus may be unnamed.
        if (node->state().focusable && SpokenName(node).trimmed().isEmpty())
            unnamed << (node->object() != nullptr ? node->object()->objectName()
                                                  : QStringLiteral("?")) +
                           QStringLiteral(" role 0x") + QString::number(node->role(), 16);
    });
    return unnamed;
}

void ShowActive(QWidget* window) {
    window->show();
    QApplication::setActiveWindow(window);
    // Key presses and focus need an active window. ASSERT leaves just this helper, so the calling
    // test goes on after the failure is noted.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// The controls Tab visits from the focused one until it comes back to it.
std::vector<QWidget*> TabCycle() {
    // Something must have the focus already, since the keys are sent to the focus widget. The
    // first widget is listed once: coming back to it ends the cycle and does not add it again.
    std::vector<QWidget*> visited{QApplication::focusWidget()};
    // The limit ends the loop when Tab gets caught among later controls and does not return to the
    // first; the repeated names then show in the failure.
    for (int i = 0; i < 50; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == visited.front())
            break;
        visited.push_back(QApplication::focusWidget());
    }
    return visited;
}

// Whether each control lies after the one before it as a page is read: in a lower row, or to the
// right in the same row.
bool InReadingOrder(const std::vector<QWidget*>& controls) {
    // Compares neighbours only, so a list of none or one is in order.
    for (std::size_t i = 1; i < controls.size(); ++i) {
        // Mapped to the window's coordinates, because controls in different parents have positions
        // that cannot be compared directly.
        const QRect before(controls[i - 1]->mapTo(controls[i - 1]->window(), QPoint(0, 0)),
                           controls[i - 1]->size());
        const QRect now(controls[i]->mapTo(controls[i]->window(), QPoint(0, 0)),
                        controls[i]->size());
        // Two controls share a row when their heights overlap. With one from 10 to 39 and the next
        // from 20 to 49, 20 < 39 and 10 < 49 hold, so the next has to start further right. If it
        // starts at 40 it is in another row, and there it just must not lie higher.
        const bool sameRow = now.top() < before.bottom() && before.top() < now.bottom();
        if (sameRow ? now.left() <= before.left() : now.top() < before.top())
            return false;
    }
    return true;
}

QString Names(const std::vector<QWidget*>& controls) {
    QStringList names;
    for (QWidget* control : controls)
        names << control->objectName();
    return names.join(QLatin1Char(' '));
}

// The items of the popup menu that `open` shows, as "text|shortcut shown", and the menu closed.
QStringList MenuOpenedBy(const std::function<void()>& open) {
    QStringList items;
    // A menu run with exec() blocks until it is closed. The timer is therefore queued before
    // `open` is called and fires inside the menu's own event loop, where it reads the items and
    // closes the menu so that `open` can return.
    QTimer::singleShot(0, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // With no menu open the list stays empty, and the caller's comparison fails.
        if (menu == nullptr)
            return;
        // An item whose shortcut is not shown in the menu ends in a bare "|", so a shortcut that
        // exists but stays hidden is noticed.
        for (QAction* item : menu->actions())
            items << item->text() + QLatin1Char('|') +
                         (item->isShortcutVisibleInContextMenu()
                              ? item->shortcut().toString(QKeySequence::NativeText)
                              : QString());
        menu->close();
    });
    open();
    // If `open` ran no event loop, the timer fires here. It must do so before the return, since it
    // writes to the local list by reference.
    QApplication::processEvents();
    return items;
}

// The main window, with one adapter whose line changes on every read.
struct MainWindow {
    MainWindow()
        : store(std::move(
              runvela::RunStore::open(
                  std::filesystem::path(dir.filePath(QStringLiteral("runs.sqlite")).toStdString()))
                  .store)),
          form(driver, ',') {
        // The form gets a plain pointer and the store stays owned by this struct.
        form.keepRunsIn(store.get());
        // Errors and warnings go to empty functions, so no message comes up over the window being
        // tested.
        form.setErrorPresenter([](const QStringList&) {});
        form.setWarningPresenter([](const QStringList&) {});
        std::string alternating;
        // Two hundred levels, more than the few ticks of these tests use up.
        for (int i = 0; i < 100; ++i)
            alternating += "01";
        // Attached before a test presses Button2, the button that connects.
        driver.attach(0, alternating);
    }
    template <class Widget = QWidget> Widget* find(const char* name) {
        return form.findChild<Widget*>(QString::fromLatin1(name));
    }
    // Gives null when there is no action of that name; the tests use the result unchecked, so a
    // renamed action has to be renamed here too.
    QAction* action(const char* name) { return form.findChild<QAction*>(QLatin1String(name)); }

    // The order matters. The folder must exist before the store is opened in it, and members are
    // destroyed in reverse: first the form, then the store it writes to, then the folder with the
    // file.
    FakeDriver driver;
    QTemporaryDir dir;
    std::unique_ptr<runvela::RunStore> store;
    TMainForm form;
};

using R = QAccessible::Role;

TEST(Accessibility, MainWindowNamesEveryControlByItsCaption) {
    MainWindow w;
    ShowActive(&w.form);
    w.find<QPushButton>("Button2")->click(); // everything usable
    // In the tree's order. The fields are expected under their labels' texts, such as "Distance,m"
    // for Edit1, not under their values. The status panel's name is its current text, so it is
    // read from the label. A new visible control with an objectName has to be added here.
    const std::vector<Control> expected{
        {"Panel1", R::Border, ""},
        {"GroupBox1", R::Grouping, "Add parameters"},
        {"Label1", R::StaticText, "Points"},
        {"CSpinEdit1", R::SpinBox, "Points"},
        {"Label2", R::StaticText, "Distance,m"},
        {"Edit1", R::EditableText, "Distance,m"},
        {"Label3", R::StaticText, "Mass,kg"},
        {"Edit2", R::EditableText, "Mass,kg"},
        {"Label4", R::StaticText, "Speed start,m/s"},
        {"Edit3", R::EditableText, "Speed start,m/s"},
        {"Panel2", R::StaticText, w.find<QLabel>("Panel2")->text()},
        {"Button1", R::Button, "Start"},
        {"Button2", R::Button, "Connetc devise"},
        {"Button3", R::Button, "Close"},
        {"StringGrid1", R::Table, "Results"},
    };
    EXPECT_EQ(NamedControls(&w.form), expected);
    EXPECT_EQ(UnnamedFocusableControls(&w.form), QStringList{});
}

TEST(Accessibility, StatusPanelIsNamedByWhatItShows) {
    MainWindow w;
    ShowActive(&w.form);
    // Fetched once, while the lambda below asks for the name anew each time: the interface has to
    // follow the label's text as it changes.
    QAccessibleInterface* panel = QAccessible::queryAccessibleInterface(w.find("Panel2"));
    const auto name = [&] { return panel->text(QAccessible::Name); };
    // Before the connect the panel shows nothing, so it has no name to give.
    EXPECT_EQ(name(), QString());
    w.find<QPushButton>("Button2")->click();
    EXPECT_FALSE(name().isEmpty());
    w.find<QPushButton>("Button1")->click();
    EXPECT_EQ(name(), QStringLiteral("Ready"));
    // The ticks are called directly, so the test does not depend on the timer's real pace.
    w.form.Timer1Timer();
    w.form.Timer1Timer(); // the line is high: the panel shows the point being passed
    EXPECT_EQ(name(), QStringLiteral("1"));
    w.action("stopRunAction")->trigger();
    EXPECT_EQ(name(), QStringLiteral("Stopped"));
    EXPECT_EQ(name(), w.find<QLabel>("Panel2")->text());
}

TEST(Accessibility, ShiftF10OpensTheTablesMenuWithEachItemsShortcut) {
    MainWindow w;
    ShowActive(&w.form);
    w.find<QPushButton>("Button2")->click();
    w.find<QPushButton>("Button1")->click(); // a run in progress: "Stop run" is usable
    auto* grid = w.find<QTableView>("StringGrid1");
    grid->setFocus();
    const QStringList items =
        MenuOpenedBy([&] { QTest::keyClick(grid, Qt::Key_F10, Qt::ShiftModifier); });
    // The whole menu in its order, so an added, moved or renamed item fails here. It is built in
    // parts because the sharing item, where it exists, comes before "Stop run".
    QStringList expected{
        QStringLiteral("Copy table|Ctrl+C"),   QStringLiteral("Save as CSV…|Ctrl+S"),
        QStringLiteral("Print…|Ctrl+P"),       QStringLiteral("Save as PDF…|"),
        QStringLiteral("Points: every edge|"), QStringLiteral("Points: leading edges only|"),
        QStringLiteral("Earlier runs…|"),      QStringLiteral("Analyse run…|"),
        QStringLiteral("Timing…|Ctrl+T")};
#ifdef RUNVELA_SHARE // not yet on Windows
    expected << QStringLiteral("Share with the class…|Ctrl+Shift+L");
#endif
    expected << QStringLiteral("Stop run|Esc");
    EXPECT_EQ(items, expected);
}

TEST(Accessibility, EarlierRunsNamesItsListsAndClosesFromTheKeyboard) {
    MainWindow w;
    ShowActive(&w.form);
    w.find<QPushButton>("Button2")->click();
    w.find<QPushButton>("Button1")->click();
    // Ticks give the first run some line changes, so that there is a run to list once the second
    // start has stored it.
    for (int i = 0; i < 3; ++i)
        w.form.Timer1Timer();
    w.find<QPushButton>("Button1")->click(); // keeps the first run
    w.action("EarlierRunsAction")->trigger();
    // The window is looked up as a child of the form after the action has run.
    auto* window = w.form.findChild<EarlierRunsWindow*>();
    ASSERT_NE(window, nullptr);
    ShowActive(window);

    // The tree's order, which need not be the order on screen: ShelfLabel comes after the table,
    // though it names the box near the top. The order of reading is checked separately through
    // Tab.
    const std::vector<Control> expected{
        {"Bounds", R::StaticText, window->findChild<QLabel*>(QStringLiteral("Bounds"))->text()},
        {"Shelf", R::ComboBox, "Show:"},
        {"RunList", R::List, "Earlier runs"},
        {"RunTable", R::Table, "Results of the chosen run"},
        {"ShelfLabel", R::StaticText, "Show:"},
        {"RenameButton", R::Button, "Rename…"},
        {"DeleteButton", R::Button, "Delete"},
        {"ExportRunsButton", R::Button, "Export runs…"},
        {"ImportRunsButton", R::Button, "Import runs…"},
        {"CopyTableButton", R::Button, "Copy table"},
        {"SaveAsCsvButton", R::Button, "Save as CSV…"},
        {"AnalyseRunActionButton", R::Button, "Analyse run…"},
        {"closeButton", R::Button, "Close"},
    };
    EXPECT_EQ(NamedControls(window), expected);
    EXPECT_EQ(UnnamedFocusableControls(window), QStringList{});

    // Starting from the first control lets the cycle be compared as it stands and checked for
    // reading order; a start in the middle would wrap round to the top and fail.
    window->findChild<QComboBox*>(QStringLiteral("Shelf"))->setFocus();
    const std::vector<QWidget*> tabs = TabCycle();
    EXPECT_EQ(Names(tabs), QStringLiteral("Shelf RunList RenameButton DeleteButton "
                                          "ExportRunsButton ImportRunsButton RunTable "
                                          "CopyTableButton SaveAsCsvButton "
                                          "AnalyseRunActionButton closeButton"));
    EXPECT_TRUE(InReadingOrder(tabs)) << Names(tabs).toStdString();

    auto* table = window->findChild<QTableView*>(QStringLiteral("RunTable"));
    table->setFocus();
    EXPECT_EQ(
        MenuOpenedBy([&] { QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier); }),
        (QStringList{QStringLiteral("Copy table|Ctrl+C"), QStringLiteral("Save as CSV…|Ctrl+S"),
                     QStringLiteral("Analyse run…|")}));

    struct Case {
        const char* how;
        std::function<void()> close;
    };
    // The focus widget is looked up when a case runs, after the loop has set the focus, and not
    // when this table is built.
    const Case cases[] = {
        {"Esc", [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); }},
        {"Ctrl+W",
         [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_W, Qt::ControlModifier); }},
        {"Close", [&] { window->findChild<QPushButton*>(QStringLiteral("closeButton"))->click(); }},
    };
    for (const Case& c : cases) {
        // Shows the same window again after each close. Closing must therefore only hide it, or
        // `window` and `table` would dangle in the second round.
        ShowActive(window);
        table->setFocus();
        c.close();
        EXPECT_FALSE(window->isVisible()) << c.how;
    }
    EXPECT_TRUE(w.form.isVisible()) << "Esc in the earlier runs leaves the main window alone";
}

// Needs the window's names: a label "Times from:" tied to the source box, the plots named
// "Position plot" and "Speed plot", and runvela::AddCloseButtonAndKeys.
TEST(Accessibility, AnalysisWindowNamesItsSourceBoxAndPlotsAndClosesFromTheKeyboard) {
    // Built directly, with no main window and no run chosen, so names and keys must work in an
    // empty window too.
    AnalysisWindow window(',');
    ShowActive(&window);
    QAccessibleInterface* source =
        QAccessible::queryAccessibleInterface(window.findChild<QComboBox*>());
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->role(), QAccessible::ComboBox);
    EXPECT_EQ(SpokenName(source), QStringLiteral("Times from:"));
    // The plots are looked for by accessible name among all child widgets, so this does not depend
    // on their class or objectName.
    for (const char* plot : {"Position plot", "Speed plot"}) {
        bool found = false;
        for (QWidget* child : window.findChildren<QWidget*>())
            found = found || child->accessibleName() == QLatin1String(plot);
        EXPECT_TRUE(found) << plot;
    }
    EXPECT_EQ(UnnamedFocusableControls(&window), QStringList{});

    window.findChild<QComboBox*>()->setFocus();
    const std::vector<QWidget*> tabs = TabCycle();
    EXPECT_TRUE(InReadingOrder(tabs)) << Names(tabs).toStdString();
    // With the focus starting on the source box, the last stop of the cycle must be the Close
    // button.
    EXPECT_EQ(tabs.back()->objectName(), QStringLiteral("closeButton"))
        << Names(tabs).toStdString();

    for (const QKeyCombination key :
         {QKeyCombination(Qt::Key_Escape), QKeyCombination(Qt::ControlModifier, Qt::Key_W)}) {
        // The key before has closed the window, so it is shown again for the next one.
        ShowActive(&window);
        QTest::keyClick(QApplication::focusWidget(), key.key(), key.keyboardModifiers());
        EXPECT_FALSE(window.isVisible());
    }
}

// Ctrl+T opens it from the main window; every control named, reached by Tab in reading order, the
// table's menu from the keyboard; Esc stops a recording, then closes the window.
TEST(Accessibility, TimingWindowNamesEveryControlAndWorksFromTheKeyboard) {
    MainWindow w;
    ShowActive(&w.form);
    w.find<QPushButton>("Button2")->click();
    QTest::keyClick(&w.form, Qt::Key_T, Qt::ControlModifier);
    auto* window = w.form.findChild<TimingWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    ShowActive(window);
    // The Enter pressed below goes to the focus widget, so recording starts from the keyboard only
    // if the window opens with the focus here.
    EXPECT_EQ(QApplication::focusWidget()->objectName(), QStringLiteral("startButton"));

    // The texts of the state and the notes are read from the labels, so the test fixes how they
    // are named and not how they are worded.
    const QString state = window->findChild<QLabel*>(QStringLiteral("recordingState"))->text();
    const QString notes = window->findChild<QLabel*>(QStringLiteral("notes"))->text();
    // Holds every visible control with an objectName, usable or not: flagLengthEdit is listed here
    // but missing from the Tab cycle below. settingsError may have an empty name because a static
    // text does not take the focus.
    const std::vector<Control> expected{
        {"startButton", R::Button, "Start"},
        {"stopButton", R::Button, "Stop"},
        {"recordingState", R::StaticText, state},
        {"gateList", R::List, "Gates"},
        {"modeBox", R::ComboBox, "Mode:"},
        {"flagLengthEdit", R::EditableText, "Flag length (m):"},
        {"gateABox", R::ComboBox, "Gate A:"},
        {"gateBBox", R::ComboBox, "Gate B:"},
        {"distanceEdit", R::EditableText, "Distance (m):"},
        {"passGapEdit", R::EditableText, "Pass gap (s):"},
        {"passBox", R::ComboBox, "Pass:"},
        {"settingsError", R::StaticText, ""},
        {"tableSource", R::StaticText, "Gates: every gate listed"},
        {"timingTable", R::Table, "Timing table"},
        {"notes", R::StaticText, notes},
        {"timingPlot", R::Client, "Timing plot"},
        {"copyTableButton", R::Button, "Copy table"},
        {"saveCsvButton", R::Button, "Save as CSV…"},
        {"closeButton", R::Button, "Close"},
    };
    EXPECT_EQ(NamedControls(window), expected);
    EXPECT_EQ(UnnamedFocusableControls(window), QStringList{});

    // Enter on Start records; Tab goes on from Stop, which then holds the focus.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // ASSERT, because the Tab order and the two steps of Esc below mean nothing unless a recording
    // is running.
    ASSERT_TRUE(window->isRecording());
    const std::vector<QWidget*> tabs = TabCycle();
    // The Start button is missing because the focus has moved on to Stop, and Tab does not come
    // back to Start while recording.
    EXPECT_EQ(Names(tabs), QStringLiteral("stopButton gateList modeBox passGapEdit passBox "
                                          "timingTable copyTableButton saveCsvButton closeButton"))
        << "the settings Changes does not use are disabled";
    EXPECT_TRUE(InReadingOrder(tabs)) << Names(tabs).toStdString();

    auto* table = window->findChild<QTableView*>(QStringLiteral("timingTable"));
    table->setFocus();
    EXPECT_EQ(
        MenuOpenedBy([&] { QTest::keyClick(table, Qt::Key_F10, Qt::ShiftModifier); }),
        (QStringList{QStringLiteral("Copy table|Ctrl+C"), QStringLiteral("Save as CSV…|Ctrl+S")}));

    // Makes the window active again after the menu, so that Esc reaches the table.
    ShowActive(window);
    table->setFocus();
    // The same key does two things in turn: the first press ends the recording and must leave the
    // window open, the second closes it.
    QTest::keyClick(table, Qt::Key_Escape);
    EXPECT_FALSE(window->isRecording());
    EXPECT_TRUE(window->isVisible());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(w.form.isVisible()) << "Esc in the Timing window leaves the main window alone";
}

// A window of its own is a frame on the accessibility bus, not a filler in the application.
TEST(Accessibility, SecondaryWindowsAreFrames) {
    MainWindow w;
    ShowActive(&w.form);
    w.find<QPushButton>("Button2")->click();
    QTest::keyClick(&w.form, Qt::Key_T, Qt::ControlModifier);
    auto* timing = w.form.findChild<TimingWindow*>();
    ASSERT_NE(timing, nullptr);
    AnalysisWindow analysis('.');
    analysis.show();
    // One of each kind: the Timing window is a child of the main form, the analysis window has no
    // parent. Both have to report the role of a window.
    for (QWidget* window : std::initializer_list<QWidget*>{timing, &analysis})
        EXPECT_EQ(QAccessible::queryAccessibleInterface(window)->role(), R::Window)
            << window->windowTitle().toStdString();
}

// The application's windows as a screen reader walks them: a closed window leaves the tree, so
// nothing in it can be pressed, and comes back when opened again.
TEST(Accessibility, AClosedWindowLeavesTheTree) {
    MainWindow w;
    ShowActive(&w.form);
    QTest::keyClick(&w.form, Qt::Key_T, Qt::ControlModifier);
    auto* timing = w.form.findChild<TimingWindow*>();
    ASSERT_NE(timing, nullptr);
    // Reads the titles from the application's node, whose children are the top-level windows, and
    // checks on the way that child(i) and indexOfChild agree.
    const auto windows = [] {
        QStringList titles;
        QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
        EXPECT_EQ(application->role(), R::Application);
        for (int i = 0; i < application->childCount(); ++i) {
            QAccessibleInterface* window = application->child(i);
            EXPECT_EQ(application->indexOfChild(window), i);
            titles << window->text(QAccessible::Name);
        }
        // Sorted, because a window that is opened again may come back at another place. The
        // expected lists must be in sorted order as well, so a changed title may mean swapping
        // them.
        titles.sort();
        return titles;
    };
    // Both titles are taken while the windows are open and serve for all three states.
    const QString main = w.form.windowTitle(), timingTitle = timing->windowTitle();
    EXPECT_EQ(windows(), (QStringList{main, timingTitle}));
    timing->close();
    EXPECT_EQ(windows(), QStringList{main});
    // The key goes to the main form, which stays open; the same title must come back once, not
    // twice.
    QTest::keyClick(&w.form, Qt::Key_T, Qt::ControlModifier);
    EXPECT_EQ(windows(), (QStringList{main, timingTitle}));
}

TEST(Accessibility, SecondaryWindowsNameEveryControl) {
    runvela::TAboutBox about;
    runvela::TConfigForm config;
    runvela::TInfoForm warning;
    runvela::TErrorForm error;
    // Set before the window is shown; the message's label is then expected to be named by this
    // text.
    warning.setMessage({QStringLiteral("DEV0: no such device")});
    for (QWidget* window : std::initializer_list<QWidget*>{&about, &config, &warning, &error}) {
        window->show();
        EXPECT_EQ(UnnamedFocusableControls(window), QStringList{})
            << window->windowTitle().toStdString();
    }
    const std::vector<Control> expectedWarning{
        {"Image1", R::Graphic, "Warning icon"},
        {"Text", R::StaticText, "DEV0: no such device"},
        {"OKBtn", R::Button, "OK"},
    };
    EXPECT_EQ(NamedControls(&warning), expectedWarning);

    // The configuration's fields by their labels, not by their groups' titles or values.
    struct Case {
        const char* field;
        QString name;
    };
    // Covers both ways of SpokenName: combo boxes by the label tied to them, the other fields by
    // their own accessible name. The check boxes carry their text themselves, so they have no
    // colon at the end.
    const Case fields[] = {
        {"BaudRateCB", "BaudRate:"},
        {"ParityCB", "Parity:"},
        {"FlowControlCB", "Flow Control:"},
        {"XonME", "XON:"},
        {"RxTimeoutME", "RX (ms):"},
        {"EventCharCB", "Use the event character"},
        {"ErrorCharCB", "Use the error character"},
    };
    for (const Case& c : fields) {
        // Looked up as a plain QWidget, since the fields are of different classes. ASSERT names
        // the field that is gone before it would be used as null.
        auto* field = config.findChild<QWidget*>(QLatin1String(c.field));
        ASSERT_NE(field, nullptr) << c.field;
        EXPECT_EQ(SpokenName(QAccessible::queryAccessibleInterface(field)), c.name) << c.field;
    }
}

} // namespace
