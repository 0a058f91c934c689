// SPDX-License-Identifier: GPL-3.0-or-later
#include "MAIN.h"

#include "CellToolTips.h"
#include "fake_driver.h"
#include "qt_printers.h"
#include "quantity_text.h"
#include "secondary_windows.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using runvela::testing::FakeDriver;

const QColor btnFace{0xF0, 0xF0, 0xF0};
const QColor lime{0x00, 0xFF, 0x00};
const QColor yellow{0xFF, 0xFF, 0x00};
const QColor red{0xFF, 0x00, 0x00};
const QColor blue{0x00, 0x00, 0xFF};
const QColor white{0xFF, 0xFF, 0xFF};

const QString connectedText = QStringLiteral("Connection device QV4170R (BaudRate 115200)");

// The main window over a fake driver, with conversion errors collected instead of shown.
class Station {
public:
    explicit Station(char decimalSeparator = ',') : form(driver, decimalSeparator) {
        form.setErrorPresenter(
            [this](const QStringList& lines) { errors.push_back(lines.join(QLatin1Char('\n'))); });
    }

    template <class Widget = QWidget> Widget* find(const char* name) {
        auto* widget = form.findChild<Widget*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    void click(const char* button) { find<QPushButton>(button)->click(); }
    QTimer* timer() { return find<QTimer>("Timer1"); }
    QLabel* panel() { return find<QLabel>("Panel2"); }
    QColor panelColour() { return panel()->palette().color(QPalette::Window); }
    QTableView* grid() { return find<QTableView>("StringGrid1"); }
    QAbstractItemModel* table() { return grid()->model(); }
    // Qt's corner button, the view's one button of its own, shows the top-left fixed cell.
    QAbstractButton* corner() {
        return grid()->findChild<QAbstractButton*>(QString(), Qt::FindDirectChildrenOnly);
    }
    // The grid as the user sees it: row 0 and column 0 are the view's headers and its corner.
    int shownColumns() { return table()->columnCount() + 1; }
    int shownRows() { return table()->rowCount() + 1; }
    std::string shown(int column, int row) {
        QVariant text;
        if (column == 0 && row == 0)
            text = corner()->text();
        else if (row == 0)
            text = table()->headerData(column - 1, Qt::Horizontal);
        else if (column == 0)
            text = table()->headerData(row - 1, Qt::Vertical);
        else
            text = table()->index(row - 1, column - 1).data();
        return text.toString().toStdString();
    }
    std::vector<std::string> row(int r) {
        std::vector<std::string> cells;
        for (int c = 0; c < shownColumns(); ++c)
            cells.push_back(shown(c, r));
        return cells;
    }
    void setPoints(const char* points) {
        static_cast<runvela::WindowOps&>(form).setText(runvela::Control::CSpinEdit1, points);
    }
    void show() {
        form.show();
        QApplication::setActiveWindow(&form);
        ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    }

    FakeDriver driver;
    TMainForm form;
    std::vector<QString> errors;
};

QString TextOf(QWidget* widget) {
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QPushButton*>(widget))
        return button->text();
    if (auto* group = qobject_cast<QGroupBox*>(widget))
        return group->title();
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(widget))
        return spin->text();
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    return {};
}

// The control that holds the focus, by its own name (a spin box focuses its inner edit).
QString FocusedControl() {
    QWidget* widget = QApplication::focusWidget();
    while (widget != nullptr && widget->objectName().startsWith(QLatin1String("qt_")))
        widget = widget->parentWidget();
    return widget != nullptr ? widget->objectName() : QString();
}

TEST(MainForm, ControlsAreLaidOutAsDesigned) {
    Station s;
    struct Expected {
        const char* name;
        const char* kind;
        const char* parent;
        QRect geometry; // a label sizes itself: only its position counts
        const char* text;
    };
    const Expected controls[] = {
        {"Panel1", "QFrame", "MainForm", {0, 0, 737, 473}, ""},
        {"GroupBox1", "QGroupBox", "Panel1", {32, 32, 337, 97}, "Add parameters"},
        {"Label1", "QLabel", "GroupBox1", {24, 24, -1, -1}, "Points"},
        {"CSpinEdit1", "QSpinBox", "GroupBox1", {16, 48, 65, 22}, "0"},
        {"Label2", "QLabel", "GroupBox1", {96, 24, -1, -1}, "Distance,m"},
        {"Edit1", "QLineEdit", "GroupBox1", {96, 48, 57, 21}, "0,1"},
        {"Label3", "QLabel", "GroupBox1", {168, 24, -1, -1}, "Mass,kg"},
        {"Edit2", "QLineEdit", "GroupBox1", {168, 48, 57, 21}, "0,02"},
        {"Label4", "QLabel", "GroupBox1", {240, 24, -1, -1}, "Speed start,m/s"},
        {"Edit3", "QLineEdit", "GroupBox1", {240, 48, 57, 21}, "0,0"},
        {"Panel2", "QLabel", "Panel1", {392, 40, 313, 33}, ""},
        {"Button1", "QPushButton", "Panel1", {392, 96, 89, 33}, "Start"},
        {"Button2", "QPushButton", "Panel1", {504, 96, 89, 33}, "Connetc devise"},
        {"Button3", "QPushButton", "Panel1", {616, 96, 89, 33}, "Close"},
        {"StringGrid1", "QTableView", "Panel1", {32, 160, 673, 281}, ""},
    };
    for (const Expected& e : controls) {
        QWidget* widget = s.find(e.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_TRUE(widget->inherits(e.kind)) << e.name;
        EXPECT_EQ(widget->parentWidget()->objectName(), QLatin1String(e.parent)) << e.name;
        if (e.geometry.width() < 0) {
            EXPECT_EQ(widget->pos(), e.geometry.topLeft()) << e.name;
        } else {
            EXPECT_EQ(widget->geometry(), e.geometry) << e.name;
        }
        EXPECT_EQ(TextOf(widget), QString::fromLatin1(e.text)) << e.name;
    }

    EXPECT_EQ(s.form.windowTitle(), QStringLiteral("Runvela"));
    EXPECT_EQ(s.form.minimumSize(), QSize(737, 473));
    EXPECT_EQ(s.form.maximumSize(), QSize(737, 473));
    EXPECT_EQ(s.form.centralWidget(), s.find("Panel1"));
    EXPECT_EQ(s.find("Panel1")->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
    EXPECT_TRUE(s.panel()->autoFillBackground());
    EXPECT_EQ(s.panelColour(), btnFace);
    EXPECT_EQ(s.panel()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(s.panel()->textFormat(), Qt::PlainText);
}

TEST(MainForm, StartsWithOnlyConnectAndCloseUsableAndTheTimerStopped) {
    Station s;
    const std::pair<const char*, bool> enabled[] = {
        {"Button1", false}, {"Button2", true},     {"Button3", true},     {"GroupBox1", false},
        {"Edit1", false},   {"CSpinEdit1", false}, {"StringGrid1", false}};
    for (const auto& [name, expected] : enabled)
        EXPECT_EQ(s.find(name)->isEnabled(), expected) << name;

    EXPECT_FALSE(s.timer()->isActive());
    EXPECT_EQ(s.timer()->interval(), 1);
    EXPECT_EQ(s.timer()->timerType(), Qt::PreciseTimer);
}

TEST(MainForm, TableStartsWithNineEmptyColumnsAndTwoRowsInGridLook) {
    Station s;
    ASSERT_EQ(s.shownColumns(), 9);
    ASSERT_EQ(s.shownRows(), 2);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(s.row(r), std::vector<std::string>(9)) << r;

    s.click("Button2"); // enables the table, leaves its cells alone
    s.show();
    QTableView* view = s.grid();
    QHeaderView* columnNames = view->horizontalHeader();
    QHeaderView* pointLabels = view->verticalHeader();
    EXPECT_TRUE(view->showGrid());
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(view->tabKeyNavigation()) << "Tab leaves the table";
    // Row 0 and column 0 are the view's headers, sized as cells: 9 columns of 64, rows of 24.
    EXPECT_EQ(pointLabels->width(), 64);
    for (int c = 0; c < 8; ++c)
        EXPECT_EQ(view->columnWidth(c), 64) << c;
    EXPECT_EQ(columnNames->height(), 24);
    EXPECT_EQ(view->rowHeight(0), 24);
    EXPECT_EQ(s.corner()->geometry(), QRect(pointLabels->x(), columnNames->y(), 64, 24));

    // One grid: fixed cells on button face, the others on the view's base, grid lines running on
    // through both, the empty area past the last column and row.
    const QImage image = view->grab().toImage();
    const auto at = [&](int x, int y) {
        return image.pixelColor(view->frameWidth() + x, view->frameWidth() + y);
    };
    const QColor base = view->palette().color(QPalette::Base);
    EXPECT_EQ(at(1, 1), btnFace) << "corner";
    EXPECT_EQ(at(64 + 1, 1), btnFace) << "column name";
    EXPECT_EQ(at(1, 24 + 1), btnFace) << "point label";
    EXPECT_EQ(at(64 + 1, 24 + 1), base) << "cell";
    const QColor gridLine = at(2 * 64 - 1, 24 + 5); // between two cells
    EXPECT_NE(gridLine, base);
    EXPECT_NE(gridLine, btnFace);
    EXPECT_EQ(at(64 - 1, 5), gridLine) << "right of the corner";
    EXPECT_EQ(at(2 * 64 - 1, 5), gridLine) << "between two column names";
    EXPECT_EQ(at(5, 24 - 1), gridLine) << "under the corner";
    EXPECT_EQ(at(5, 2 * 24 - 1), gridLine) << "under a point label";
    EXPECT_EQ(at(9 * 64 + 5, 5), base) << "past the last column name";
    EXPECT_EQ(at(5, 2 * 24 + 5), base) << "past the last point label";

    // As in a spreadsheet, a column name selects its column, a point label its row and the
    // corner every cell; the cells are selected, not the fixed ones. No cell is edited.
    const QImage fixedCells[] = {columnNames->grab().toImage(), pointLabels->grab().toImage(),
                                 s.corner()->grab().toImage()};
    QItemSelectionModel* selection = view->selectionModel();
    QTest::mouseClick(columnNames->viewport(), Qt::LeftButton, {}, QPoint(64 + 5, 5));
    EXPECT_EQ(selection->selectedIndexes(), QModelIndexList{s.table()->index(0, 1)});
    QTest::mouseClick(pointLabels->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(selection->isRowSelected(0));
    EXPECT_EQ(selection->selectedIndexes().size(), 8);
    selection->clear();
    QTest::mouseClick(s.corner(), Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(selection->selectedIndexes().size(), 8);
    const QModelIndex cell = s.table()->index(0, 0);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    EXPECT_TRUE(view->selectionModel()->isSelected(cell));
    ASSERT_TRUE(view->hasFocus());
    // Nor do they show the table's focus or selection.
    EXPECT_TRUE(columnNames->grab().toImage() == fixedCells[0]) << "column names";
    EXPECT_TRUE(pointLabels->grab().toImage() == fixedCells[1]) << "point labels";
    EXPECT_TRUE(s.corner()->grab().toImage() == fixedCells[2]) << "corner";
    EXPECT_FALSE(s.table()->flags(cell).testFlag(Qt::ItemIsEditable));
}

TEST(MainForm, DefaultParametersAreWrittenWithTheUsersSeparator) {
    struct Case {
        char separator;
        const char* distance;
        const char* mass;
        const char* speed;
    };
    for (const Case& c : {Case{',', "0,1", "0,02", "0,0"}, Case{'.', "0.1", "0.02", "0.0"}}) {
        Station s(c.separator);
        EXPECT_EQ(s.find<QLineEdit>("Edit1")->text(), QLatin1String(c.distance));
        EXPECT_EQ(s.find<QLineEdit>("Edit2")->text(), QLatin1String(c.mass));
        EXPECT_EQ(s.find<QLineEdit>("Edit3")->text(), QLatin1String(c.speed));

        // Nothing touched: the defaults are read without complaint and a run starts.
        s.click("Button2");
        s.click("Button1");
        QCoreApplication::processEvents();
        EXPECT_TRUE(s.errors.empty()) << c.separator;
        EXPECT_TRUE(s.timer()->isActive()) << c.separator;
        s.click("Button3");
    }
}

TEST(MainForm, TabOrderFollowsTheDesign) {
    Station s;
    s.show();
    EXPECT_EQ(FocusedControl(), QStringLiteral("Button2")) << "the first control in use";
    s.click("Button2"); // everything enabled
    s.find("Button1")->setFocus();
    QStringList visited{FocusedControl()};
    for (int i = 0; i < 8; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        visited << FocusedControl();
    }
    EXPECT_EQ(
        visited.join(QLatin1Char(' ')),
        QStringLiteral("Button1 Button2 Button3 StringGrid1 Edit1 Edit2 CSpinEdit1 Edit3 Button1"));
}

TEST(MainForm, ConnectWithoutAdapterStillReadiesARun) {
    Station s; // nothing attached: every open fails
    s.click("Button2");
    for (const char* name : {"Button1", "Button2", "GroupBox1", "CSpinEdit1", "StringGrid1"})
        EXPECT_TRUE(s.find(name)->isEnabled()) << name;
    EXPECT_EQ(s.find<QSpinBox>("CSpinEdit1")->text(), QStringLiteral("3"));
    EXPECT_EQ(s.panel()->text(), connectedText);
    EXPECT_EQ(s.panelColour(), blue);
    EXPECT_FALSE(s.timer()->isActive());
    EXPECT_TRUE(s.driver.openHandles.empty());
}

// A three-point run tick by tick, with either decimal separator.
class ThreePointRun : public ::testing::TestWithParam<char> {};

TEST_P(ThreePointRun, ShowsProgressFillsTheTableAndEnds) {
    const char separator = GetParam();
    // Decimal texts below are written with a comma.
    const auto withSeparator = [separator](std::vector<std::string> cells) {
        for (std::string& cell : cells)
            for (char& ch : cell)
                if (ch == ',')
                    ch = separator;
        return cells;
    };

    Station s(separator);
    s.driver.attach(0, "0"
                       "0110011"); // the connect command reads the first level
    s.click("Button2");
    s.click("Button1");

    EXPECT_EQ(s.panel()->text(), QStringLiteral("Ready"));
    EXPECT_EQ(s.panelColour(), lime);
    EXPECT_TRUE(s.timer()->isActive());
    for (const auto& [name, expected] :
         {std::pair{"Button1", true}, std::pair{"Button2", false}, std::pair{"GroupBox1", false},
          std::pair{"StringGrid1", true}})
        EXPECT_EQ(s.find(name)->isEnabled(), expected) << name;
    ASSERT_EQ(s.shownRows(), 4);
    EXPECT_EQ(s.row(0), (std::vector<std::string>{"Points", "Time", "Period", "Acceleration",
                                                  "Speed", "Strong", "Impulse", "Energy", "Work"}));

    struct AfterTick {
        const char* text;
        QColor colour;
    };
    // Each change of the gate is a point: ticks 2, 4 and 6; the panel shows the point being
    // passed while the beam is blocked.
    const AfterTick ticks[] = {{"Ready", lime}, {"1", yellow}, {"2", yellow},
                               {"2", lime},     {"2", lime},   {"End", red}};
    for (const AfterTick& t : ticks) {
        ASSERT_TRUE(s.timer()->isActive());
        s.form.Timer1Timer();
        EXPECT_EQ(s.panel()->text(), QLatin1String(t.text));
        EXPECT_EQ(s.panelColour(), t.colour) << t.text;
    }

    const std::string dash = "-";
    EXPECT_EQ(s.row(1),
              withSeparator({"1", "0,0000", "0,0000", dash, dash, dash, dash, dash, dash}));
    EXPECT_EQ(s.row(2),
              withSeparator({"2", "0,0310", "0,0310", dash, dash, dash, dash, dash, dash}));
    EXPECT_EQ(s.row(3), withSeparator({"3", "0,0620", "0,0310", "0,0000", "3,2258", "0,0000",
                                       "0,0645", "0,1041", "0,0000"}));
    EXPECT_FALSE(s.timer()->isActive());
    for (const char* name : {"Button1", "Button2", "GroupBox1", "StringGrid1"})
        EXPECT_TRUE(s.find(name)->isEnabled()) << name;
    EXPECT_TRUE(s.errors.empty());

    // What Distance means, and which times a column is computed from, are a tooltip away.
    EXPECT_TRUE(s.find("Edit1")->toolTip().contains(QStringLiteral("half its bar spacing")));
    const QAbstractItemModel* model = s.grid()->model();
    EXPECT_TRUE(model->headerData(3, Qt::Horizontal, Qt::ToolTipRole)
                    .toString()
                    .startsWith(QStringLiteral("Mean speed over the last interval")));
    EXPECT_TRUE(model->headerData(0, Qt::Horizontal, Qt::ToolTipRole)
                    .toString()
                    .contains(QStringLiteral("table's clock")));
}

INSTANTIATE_TEST_SUITE_P(Separators, ThreePointRun, ::testing::Values(',', '.'),
                         [](const ::testing::TestParamInfo<char>& separator) {
                             return std::string(separator.param == ',' ? "Comma" : "Dot");
                         });

TEST(MainForm, ConversionErrorIsShownAfterStartReturnsAndNoRunStarts) {
    Station s;
    s.click("Button2");
    s.find<QLineEdit>("Edit1")->setText(QStringLiteral("abc"));
    s.click("Button1");
    EXPECT_TRUE(s.errors.empty()) << "shown only once the handler has returned";

    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.errors.empty(); }, 2000));
    EXPECT_EQ(s.errors,
              std::vector<QString>{QStringLiteral("'abc' is not a valid floating point value")});
    EXPECT_FALSE(s.timer()->isActive());
    EXPECT_TRUE(s.find("Button2")->isEnabled());
    EXPECT_TRUE(s.find("GroupBox1")->isEnabled());
    EXPECT_EQ(s.panel()->text(), connectedText);
    EXPECT_EQ(s.shownRows(), 2);
}

// Reads the modal error box the form shows for a message, then closes it.
struct ShownErrorBox {
    QString title, text, detailedText;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QRect frame, button, screen;
};

// The box `action` makes the form show.
ShownErrorBox ShowErrorBoxAfter(const std::function<void(TMainForm&)>& action) {
    FakeDriver driver;
    TMainForm form(driver, ',');
    ShownErrorBox shown;
    bool seen = false;
    // The box is modal: read and close it from inside its own event loop.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown.title = box->windowTitle();
            shown.text = box->text();
            shown.detailedText = box->detailedText();
            shown.format = box->textFormat();
            shown.icon = box->icon();
            shown.frame = box->frameGeometry();
            QAbstractButton* ok = box->button(QMessageBox::Ok);
            shown.button = QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size());
            shown.screen = box->screen()->geometry();
            box->done(QMessageBox::Ok);
            seen = true;
        }
    });
    closer.start(10);
    action(form);
    EXPECT_TRUE(QTest::qWaitFor([&] { return seen; }, 5000));
    return shown;
}

ShownErrorBox ShowErrorBoxFor(const std::string& message) {
    return ShowErrorBoxAfter(
        [&](TMainForm& form) { static_cast<runvela::WindowOps&>(form).reportError(message); });
}

// The box's text without the zero-width spaces that let it wrap a long word.
QString Unwrapped(QString text) {
    return text.remove(QChar(0x200B));
}

// A failed save's box: its own line break stands as one; the path's controls are shown.
TEST(MainForm, SaveErrorBoxBreaksItsOwnLineAndShowsTheControlsOfThePath) {
    QTemporaryDir dir;
    const QString folder = QStringLiteral("missing\n\u202Eno");
    const ShownErrorBox box = ShowErrorBoxAfter([&](TMainForm& form) {
        form.setSaveFileChooser([&](QWidget*, const QString&) {
            return dir.filePath(folder + QStringLiteral("/run.csv"));
        });
        form.findChild<QAction*>(QStringLiteral("SaveAsCsv"))->trigger();
    });
    const QStringList lines = Unwrapped(box.text).split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << box.text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("The table could not be saved to ") +
                            QDir::toNativeSeparators(
                                dir.filePath(QStringLiteral("missing\\n\\u{202E}no/run.csv."))));
    EXPECT_FALSE(lines[1].isEmpty()) << "the reason";
    EXPECT_TRUE(box.detailedText.isEmpty());
}

TEST(MainForm, ConversionErrorBoxIsTheCriticalBoxTitledWithTheProgramName) {
    FakeDriver driver;
    TMainForm form(driver, ',');
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // The box is modal: read and close it from inside its own event loop.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            box->done(QMessageBox::Ok);
        }
    });
    closer.start(10);
    static_cast<runvela::WindowOps&>(form).reportError("'x' is not a valid floating point value");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 5000));
    EXPECT_EQ(title, QStringLiteral("Runvela"));
    EXPECT_EQ(text, QStringLiteral("'x' is not a valid floating point value"));
    EXPECT_EQ(icon, QMessageBox::Critical);
}

// Typed text reaches the box as typed: never as markup, every character visible, and a very long
// one shortened so that the box and its button stay on the screen, whole under the details.
TEST(MainForm, ErrorBoxShowsTypedTextAsPlainTextAndStaysOnTheScreen) {
    using namespace std::string_literals;
    const auto message = [](const std::string& typed) {
        return "'" + typed + "' is not a valid floating point value";
    };
    struct Case {
        std::string typed;
        QString shown;
    };
    const Case cases[] = {
        {"<b>5</b>", QStringLiteral("<b>5</b>")},
        {"<img src=\"/etc/hostname\">", QStringLiteral("<img src=\"/etc/hostname\">")},
        {"1\0"s
         "2",
         QStringLiteral("1\\u{0}2")},
        {"5\t\n\x1b", QStringLiteral("5\\t\\n\\u{1B}")},
        {"&amp;", QStringLiteral("&amp;")},
        // A right-to-left override would turn the rest of the message round.
        {"\u202E0.1", QStringLiteral("\\u{202E}0.1")},
    };
    for (const Case& c : cases) {
        const ShownErrorBox box = ShowErrorBoxFor(message(c.typed));
        EXPECT_EQ(box.format, Qt::PlainText);
        EXPECT_EQ(Unwrapped(box.text), QLatin1Char('\'') + c.shown +
                                           QStringLiteral("' is not a valid floating point value"));
        EXPECT_TRUE(box.detailedText.isEmpty());
    }

    for (const char letter : {'x', ' '}) { // one word, or many
        const std::string typed = std::string(5000, letter) + "5" + std::string(5000, letter);
        const ShownErrorBox box = ShowErrorBoxFor(message(typed));
        SCOPED_TRACE(letter);
        EXPECT_TRUE(box.screen.contains(box.frame))
            << box.frame.width() << "x" << box.frame.height();
        EXPECT_TRUE(box.screen.contains(box.button));
        EXPECT_LE(Unwrapped(box.text).size(), 600);
        EXPECT_TRUE(
            Unwrapped(box.text).startsWith(QLatin1Char('\'') + QString(3, QLatin1Char(letter))));
        EXPECT_TRUE(Unwrapped(box.text).contains(QStringLiteral(" \u2026 ")));
        EXPECT_TRUE(
            Unwrapped(box.text).endsWith(QStringLiteral("' is not a valid floating point value")));
        EXPECT_EQ(box.detailedText, QString::fromStdString(message(typed)))
            << "whole in the details";
    }
}

TEST(MainForm, LeavingThePointsBoxForStartTurnsItsTextIntoZero) {
    Station s;
    s.click("Button2");
    s.show();
    auto* points = s.find<QSpinBox>("CSpinEdit1");
    points->setFocus();
    s.setPoints("abc");
    QTest::mouseClick(s.find("Button1"), Qt::LeftButton); // takes the focus first
    EXPECT_EQ(s.panel()->text(), QStringLiteral("Points > 2"));
    EXPECT_EQ(s.panelColour(), white);
    EXPECT_EQ(points->text(), QStringLiteral("3"));
    EXPECT_FALSE(s.timer()->isActive());
}

TEST(MainForm, CloseDuringARunStopsTheTimerAndClosesTheWindow) {
    Station s; // no adapter: the run never ends by itself
    s.click("Button2");
    s.show();
    s.click("Button1");
    ASSERT_TRUE(s.timer()->isActive());
    s.click("Button3");
    EXPECT_FALSE(s.timer()->isActive());
    EXPECT_FALSE(s.form.isVisible());
}

TEST(MainForm, ClosingFromTheTitleBarDuringARunEndsTheProgram) {
    Station s;
    s.click("Button2");
    s.show();
    s.click("Button1");
    ASSERT_TRUE(s.timer()->isActive());
    QApplication::setQuitOnLastWindowClosed(true);
    QTimer::singleShot(0, &s.form, [&s] {
        QCloseEvent close; // what the title bar's close button sends
        QApplication::sendEvent(s.form.windowHandle(), &close);
    });
    QTimer wentOn; // ends the wait if the program went on; gone with this test
    wentOn.setSingleShot(true);
    QObject::connect(&wentOn, &QTimer::timeout, [] { QApplication::exit(1); });
    wentOn.start(5000);
    const int exitCode = QApplication::exec();
    QApplication::setQuitOnLastWindowClosed(false);
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(s.form.isVisible());
}

TEST(MainForm, TimerCatchesUpAStallAndStopsAtTheTickThatEndsTheRun) {
    Station s;
    // Three points, then a fourth that ticks past the end would count, leaving the panel lime.
    s.driver.attach(0, "0"
                       "0110011"
                       "00");
    s.click("Button2");
    s.click("Button1");
    // Twelve ticks fall due while the event loop is blocked; six of them end the run.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !s.timer()->isActive(); }, 5000));
    EXPECT_EQ(s.panel()->text(), QStringLiteral("End"));
    EXPECT_EQ(s.panelColour(), red);
    EXPECT_EQ(s.row(3)[2], "0,0310");
}

TEST(MainForm, StartTellsTheTableOnceAndATickOnlyItsCells) {
    Station s;
    s.driver.attach(0, "0"
                       "01");
    s.click("Button2");
    QAbstractItemModel* table = s.table();
    QSignalSpy resets(table, &QAbstractItemModel::modelReset);
    QSignalSpy changes(table, &QAbstractItemModel::dataChanged);
    QSignalSpy headerChanges(table, &QAbstractItemModel::headerDataChanged);

    s.setPoints("2");
    s.click("Button1"); // refused: the table stays as it is
    EXPECT_EQ(resets.count(), 0);

    s.setPoints("100000");
    s.click("Button1");
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(changes.count(), 0);
    EXPECT_EQ(headerChanges.count(), 0);
    ASSERT_EQ(s.shownRows(), 100001);
    EXPECT_EQ(s.shown(0, 100000), "100000");
    EXPECT_EQ(s.grid()->rowHeight(table->rowCount() - 1), 24);

    s.form.Timer1Timer();
    s.form.Timer1Timer(); // completes point 1: Time, Period and six derived texts
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(headerChanges.count(), 0);
    ASSERT_EQ(changes.count(), 8);
    std::vector<int> columns; // of the grid, as the user counts them
    for (const QList<QVariant>& change : changes) {
        const auto from = change[0].value<QModelIndex>();
        EXPECT_EQ(from, change[1].value<QModelIndex>());
        EXPECT_EQ(from.row(), 0) << "the row of point 1";
        columns.push_back(from.column() + 1);
    }
    EXPECT_EQ(columns, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    s.click("Button3");
}

TEST(MainForm, ColumnNamesPointLabelsAndCornerStayInViewWhenTheTableScrolls) {
    Station s;
    s.click("Button2");
    s.show();
    s.setPoints("100000");
    s.click("Button1");
    QTableView* view = s.grid();
    QAbstractItemModel* table = s.table();
    QCoreApplication::processEvents(); // the view lays out the new rows
    view->scrollTo(table->index(table->rowCount() - 1, table->columnCount() - 1));
    view->horizontalScrollBar()->setValue(view->horizontalScrollBar()->maximum());
    QCoreApplication::processEvents();
    ASSERT_GT(view->rowAt(0), 99900) << "scrolled to the bottom";

    // The column names stay above the cells, each over its own column.
    QHeaderView* columnNames = view->horizontalHeader();
    EXPECT_TRUE(columnNames->isVisible());
    EXPECT_EQ(columnNames->geometry().bottom() + 1, view->viewport()->geometry().top());
    const std::vector<std::string> names{"Points", "Time",    "Period", "Acceleration", "Speed",
                                         "Strong", "Impulse", "Energy", "Work"};
    for (int c = 1; c < 9; ++c) {
        const int section = columnNames->logicalIndexAt(view->columnViewportPosition(c - 1) + 1);
        EXPECT_EQ(table->headerData(section, Qt::Horizontal).toString().toStdString(), names[c]);
    }

    // The point labels stay left of the cells and scroll with their rows.
    QHeaderView* pointLabels = view->verticalHeader();
    EXPECT_TRUE(pointLabels->isVisible());
    EXPECT_EQ(pointLabels->geometry().right() + 1, view->viewport()->geometry().left());
    for (const int row : {view->rowAt(0), table->rowCount() - 1}) {
        const int section = pointLabels->logicalIndexAt(view->rowViewportPosition(row) + 1);
        EXPECT_EQ(table->headerData(section, Qt::Vertical).toString(), QString::number(row + 1));
    }
    EXPECT_EQ(s.shown(0, 100000), "100000");

    EXPECT_TRUE(s.corner()->isVisible());
    EXPECT_EQ(s.corner()->geometry().topLeft(), QPoint(pointLabels->x(), columnNames->y()));
    EXPECT_EQ(s.shown(0, 0), names[0]);
    s.click("Button3");
}

// The warning box, as the program shows it after a connect: only when no adapter opened.
TEST(MainForm, ConnectWithNoAdapterShowsTheWarningBoxWithTheReasons) {
    runvela::CreateSecondaryWindows();
    struct Case {
        const char* name;
        std::function<void(FakeDriver&)> attach;
        QStringList lines; // empty: no box
    };
    const QString noAdapter = QStringLiteral("No adapter was found: a run will record no points.");
    const Case cases[] = {
        {"none",
         [](FakeDriver&) {},
         {noAdapter,
          QStringLiteral(
              "Plug in the light gate's USB adapter, then press \"Connetc devise\" again.")}},
        {"one", [](FakeDriver& d) { d.attach(2); }, {}},
        {"permission denied, with markup in the path",
         [](FakeDriver& d) {
             d.failOpen(0, 0x400,
                        "cannot open /dev/<b>x</b>: Permission denied; the user must be "
                        "in group dialout, which owns the device (then log in again)");
         },
         {noAdapter,
          QStringLiteral("DEV0: cannot open /dev/<b>x</b>: Permission denied; the user must be in "
                         "group dialout, which owns the device (then log in again)"),
          QStringLiteral("Plug in the light gate's USB adapter or mend what is said above, then "
                         "press \"Connetc devise\" again.")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Station s;
        c.attach(s.driver);
        s.show();
        s.click("Button2");
        runvela::TInfoForm* box = runvela::InfoForm;
        EXPECT_EQ(s.panel()->text(), connectedText) << "the panel says what it always says";
        EXPECT_EQ(s.panelColour(), blue);
        ASSERT_EQ(box->isVisible(), !c.lines.isEmpty());
        if (!box->isVisible())
            continue;
        EXPECT_EQ(box->windowTitle(), QStringLiteral("Warning"));
        EXPECT_EQ(box->Text->textFormat(), Qt::PlainText);
        EXPECT_EQ(Unwrapped(box->Text->text()), c.lines.join(QLatin1Char('\n')));
        EXPECT_EQ(QApplication::activeModalWidget(), box);
        // Every line and the button inside the box, the button below the text.
        EXPECT_TRUE(box->rect().contains(box->Text->geometry()));
        EXPECT_TRUE(box->rect().contains(box->OKBtn->geometry()));
        EXPECT_GT(box->OKBtn->y(), box->Text->geometry().bottom());
        EXPECT_LE(box->Text->sizeHint().height(), box->Text->height());
        QTest::mouseClick(box->OKBtn, Qt::LeftButton);
        EXPECT_FALSE(box->isVisible());
    }
    runvela::DestroySecondaryWindows();
}

// Esc ends a run in progress as its last point would, but says "Stopped"; otherwise it does
// nothing.
TEST(MainForm, EscStopsARunInProgressOnlyAndTheTableKeepsItsPoints) {
    Station s;
    s.driver.attach(0, "0"
                       "0110");
    s.click("Button2");
    s.show();
    QAction* stop = s.form.stopRunAction();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop run"));
    EXPECT_EQ(stop->shortcut(), QKeySequence(Qt::Key_Escape));
    const auto pressEsc = [&] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape); };

    // With no run: nothing changes.
    EXPECT_FALSE(stop->isEnabled());
    pressEsc();
    EXPECT_EQ(s.panel()->text(), connectedText);
    EXPECT_EQ(s.panelColour(), blue);

    s.setPoints("5");
    s.click("Button1");
    s.timer()->stop(); // the test ticks by hand
    for (int i = 0; i < 4; ++i)
        s.form.Timer1Timer(); // points 1 and 2
    s.timer()->start();
    EXPECT_TRUE(stop->isEnabled());
    s.grid()->setFocus();
    pressEsc();
    EXPECT_EQ(s.panel()->text(), QStringLiteral("Stopped"));
    EXPECT_EQ(s.panelColour(), btnFace);
    EXPECT_FALSE(s.timer()->isActive());
    EXPECT_FALSE(stop->isEnabled());
    for (const char* name : {"Button1", "Button2", "GroupBox1", "StringGrid1"})
        EXPECT_TRUE(s.find(name)->isEnabled()) << name;
    EXPECT_EQ(s.row(2),
              (std::vector<std::string>{"2", "0,0310", "0,0310", "-", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(s.shownRows(), 6);

    // After a run that ended by its last point: "End" stays.
    s.driver.attach(0, "0"
                       "011001");
    s.click("Button2");
    s.click("Button1"); // 3 points
    for (int i = 0; i < 6; ++i)
        s.form.Timer1Timer();
    ASSERT_EQ(s.panel()->text(), QStringLiteral("End"));
    pressEsc();
    EXPECT_EQ(s.panel()->text(), QStringLiteral("End"));
    EXPECT_EQ(s.panelColour(), red);
    EXPECT_TRUE(s.errors.empty());
}

TEST(MainForm, AdapterUnpluggedDuringARunEndsItAndConnectReachesItAgain) {
    Station s;
    s.driver.attach(0, "0"
                       "01");
    s.click("Button2");
    s.setPoints("5");
    s.click("Button1");
    s.form.Timer1Timer();
    s.form.Timer1Timer(); // point 1
    const std::vector<std::string> row1 = s.row(1);
    s.driver.failReads(0);
    s.form.Timer1Timer();
    EXPECT_EQ(s.panel()->text(), QStringLiteral("DEV0 lost"));
    EXPECT_EQ(s.panelColour(), white);
    EXPECT_FALSE(s.timer()->isActive());
    EXPECT_TRUE(s.find("Button2")->isEnabled());
    EXPECT_EQ(s.row(1), row1);
    EXPECT_EQ(s.row(2), (std::vector<std::string>{"2", "", "", "", "", "", "", "", ""}));

    s.driver.attach(0, "0101"); // plugged in again
    s.click("Button2");
    EXPECT_EQ(s.panel()->text(), connectedText);
    EXPECT_EQ(s.driver.openHandles.size(), 1u);
}

// Enter presses a focused button, as Space does, in every window.
TEST(MainForm, EnterOrReturnPressesTheFocusedButton) {
    Station s;
    s.click("Button2"); // every button usable
    s.show();
    for (const char* name : {"Button1", "Button2", "Button3"}) {
        for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space}) {
            SCOPED_TRACE(std::string(name) + " " + std::to_string(key));
            s.show();
            auto* button = s.find<QPushButton>(name);
            button->setFocus();
            ASSERT_TRUE(button->hasFocus());
            QSignalSpy clicked(button, &QPushButton::clicked);
            QTest::keyClick(button, key,
                            key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
            EXPECT_EQ(clicked.count(), 1);
            s.form.stopRun();
        }
    }
}

// The grid's font fits every column name and the usual numbers into the 64-pixel columns; a value
// that cannot fit is whole in the cell's tooltip.
TEST(MainForm, ColumnNamesAndWidestValuesFitTheirCellsOrShowInATooltip) {
    Station s;
    s.click("Button2");
    s.show();
    s.setPoints("100000");
    s.click("Button1");
    s.click("Button3");
    QTableView* view = s.grid();
    const QFontMetrics metrics(view->font());
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1;
    const int room = 64 - 1 - 2 * margin; // a column without its grid line and text margins
    const auto fits = [&](const QString& text) { return metrics.horizontalAdvance(text) <= room; };

    for (int c = 0; c < 9; ++c)
        EXPECT_TRUE(fits(QString::fromStdString(s.shown(c, 0)))) << s.shown(c, 0);
    EXPECT_TRUE(fits(QString::fromStdString(s.shown(0, 100000)))) << "the last point's label";
    // The widest texts of the usual values: a day's Time, four-digit values of either sign with
    // four decimals, and the smallest scientific form.
    for (const double value : {86399.9999, -8888.8888, 88888.8888, -0.0001, 1e8})
        for (const char separator : {',', '.'}) {
            const QString text = QString::fromStdString(runvela::FormatQuantity(value, separator));
            EXPECT_TRUE(fits(text)) << text.toStdString();
            EXPECT_EQ(TextFitsCell(*view, text, 63), fits(text)) << text.toStdString();
        }

    // Values too wide for any readable font in 64 pixels: the tooltip has them whole.
    auto* model = static_cast<QAbstractTableModel*>(s.table());
    (void)model;
    const std::string widest[] = {runvela::FormatQuantity(-12345678.5, ','),
                                  runvela::FormatQuantity(-1.2345678e300, ',')};
    s.form.appendToGridColumn(1, widest[0]);
    s.form.appendToGridColumn(2, widest[1]);
    QCoreApplication::processEvents();
    for (int column = 0; column < 2; ++column) {
        const QString text = QString::fromStdString(widest[column]);
        ASSERT_FALSE(fits(text)) << widest[column];
        const QRect cell = view->visualRect(s.table()->index(0, column));
        QHelpEvent help(QEvent::ToolTip, cell.center(),
                        view->viewport()->mapToGlobal(cell.center()));
        QApplication::sendEvent(view->viewport(), &help);
        EXPECT_EQ(QToolTip::text(), text);
    }
    // A cell that fits shows no tooltip.
    s.form.appendToGridColumn(3, "-");
    const QRect fitting = view->visualRect(s.table()->index(0, 2));
    QHelpEvent help(QEvent::ToolTip, fitting.center(),
                    view->viewport()->mapToGlobal(fitting.center()));
    QApplication::sendEvent(view->viewport(), &help);
    EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, 2000));
}

// The keypad's decimal key types the user's separator, whatever the keypad gives.
TEST(MainForm, KeypadDecimalKeyTypesTheUsersSeparator) {
    for (const char separator : {',', '.'}) {
        for (const Qt::Key keypadKey : {Qt::Key_Period, Qt::Key_Comma}) {
            Station s(separator);
            s.click("Button2");
            s.show();
            for (const char* name : {"Edit1", "Edit2", "Edit3"}) {
                auto* edit = s.find<QLineEdit>(name);
                edit->setFocus();
                edit->clear();
                QTest::keyClick(edit, Qt::Key_0, Qt::KeypadModifier);
                QTest::keyClick(edit, keypadKey, Qt::KeypadModifier);
                QTest::keyClick(edit, Qt::Key_1, Qt::KeypadModifier);
                EXPECT_EQ(edit->text(), QString::fromStdString({'0', separator, '1'}))
                    << name << " " << separator;
                // The main keyboard's keys type what they say.
                QTest::keyClick(edit, Qt::Key_Period);
                EXPECT_TRUE(edit->text().endsWith(QLatin1Char('.'))) << name;
            }
        }
    }
}

#ifdef RUNVELA_PROGRAM // (a Linux desktop can lack a display; Windows always has one)
// Started without any display, the program says what it needs in one line and exits with 1.
TEST(Program, WithoutADisplayItSaysSoInOneLineAndExitsWithOne) {
    QProcess program;
    program.setProcessEnvironment(QProcessEnvironment()); // empty
    program.start(QStringLiteral(RUNVELA_PROGRAM), {});
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString said = QString::fromUtf8(program.readAllStandardError());
    EXPECT_EQ(said.count(QLatin1Char('\n')), 1) << said.toStdString();
    EXPECT_TRUE(said.endsWith(QLatin1Char('\n')));
    EXPECT_TRUE(said.contains(QStringLiteral("graphical session"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QStringLiteral("xvfb-run"))) << said.toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}

// The program ignores SIGXFSZ from its start, so a save past the file-size limit fails with
// EFBIG and is reported like a full disk (test_table_export) instead of ending the program.
TEST(Program, IgnoresTheFileSizeSignalFromItsStart) {
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("ZELPIX_ADAPTERS"), QStringLiteral(";")); // no adapter
    QTemporaryDir data; // its runs, not the user's
    environment.insert(QStringLiteral("RUNVELA_DATA_DIR"), data.path());
    program.setProcessEnvironment(environment);
    // Started as a shell starts it, whatever this test program does with the signal.
    program.setChildProcessModifier([] { std::signal(SIGXFSZ, SIG_DFL); });
    program.start(QStringLiteral(RUNVELA_PROGRAM), {});
    ASSERT_TRUE(program.waitForStarted(10000));
    const auto ignored = [&] {
        QFile status(QStringLiteral("/proc/%1/status").arg(program.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return false;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("SigIgn:"))
                return ((line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGXFSZ - 1)) & 1) != 0;
        return false;
    };
    EXPECT_TRUE(QTest::qWaitFor(ignored, 10000));
    program.kill();
    program.waitForFinished(10000);
}
#endif

} // namespace
