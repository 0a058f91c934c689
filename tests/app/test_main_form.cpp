#include "MAIN.h"

#include "fake_driver.h"
#include "qt_printers.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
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
        form.setErrorPresenter([this](const QString& message) { errors.push_back(message); });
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
    QAbstractItemModel* table() { return find<QTableView>("StringGrid1")->model(); }
    std::vector<std::string> row(int r) {
        std::vector<std::string> cells;
        for (int c = 0; c < table()->columnCount(); ++c)
            cells.push_back(table()->index(r, c).data().toString().toStdString());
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
    auto* view = s.find<QTableView>("StringGrid1");
    QAbstractItemModel* table = view->model();
    ASSERT_EQ(table->columnCount(), 9);
    ASSERT_EQ(table->rowCount(), 2);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(s.row(r), std::vector<std::string>(9)) << r;

    EXPECT_TRUE(view->horizontalHeader()->isHidden());
    EXPECT_TRUE(view->verticalHeader()->isHidden());
    EXPECT_TRUE(view->showGrid());
    EXPECT_EQ(view->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(view->tabKeyNavigation()) << "Tab leaves the table";
    for (int c = 0; c < 9; ++c)
        EXPECT_EQ(view->columnWidth(c), 64) << c;
    EXPECT_EQ(view->rowHeight(1), 24);

    // Row 0 and column 0 are the fixed cells: drawn on button face, never selected or edited.
    struct Cell {
        int row, column;
        bool fixed;
    };
    for (const Cell& cell : {Cell{0, 0, true}, Cell{0, 5, true}, Cell{1, 0, true},
                             Cell{1, 1, false}, Cell{1, 8, false}}) {
        const QModelIndex index = table->index(cell.row, cell.column);
        EXPECT_EQ(table->flags(index).testFlag(Qt::ItemIsSelectable), !cell.fixed);
        EXPECT_FALSE(table->flags(index).testFlag(Qt::ItemIsEditable));
        EXPECT_EQ(index.data(Qt::BackgroundRole).value<QColor>() == btnFace, cell.fixed)
            << cell.row << "," << cell.column;
    }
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
    s.driver.attach(0, "0101010"); // the connect command reads the first level
    s.click("Button2");
    s.click("Button1");

    EXPECT_EQ(s.panel()->text(), QStringLiteral("Ready"));
    EXPECT_EQ(s.panelColour(), lime);
    EXPECT_TRUE(s.timer()->isActive());
    for (const auto& [name, expected] :
         {std::pair{"Button1", true}, std::pair{"Button2", false}, std::pair{"GroupBox1", false},
          std::pair{"StringGrid1", true}})
        EXPECT_EQ(s.find(name)->isEnabled(), expected) << name;
    ASSERT_EQ(s.table()->rowCount(), 4);
    EXPECT_EQ(s.row(0), (std::vector<std::string>{"Points", "Time", "Period", "Acceleration",
                                                  "Speed", "Strong", "Impulse", "Energy", "Work"}));

    struct AfterTick {
        const char* text;
        QColor colour;
    };
    const AfterTick ticks[] = {{"1", yellow}, {"1", lime},   {"2", yellow},
                               {"2", lime},   {"3", yellow}, {"End", red}};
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
    EXPECT_EQ(s.row(3), withSeparator({"3", "0,0620", "0,0310", "0", "0,0000", "0,0000", "0,0000",
                                       "0,0000", "0,0000"}));
    EXPECT_FALSE(s.timer()->isActive());
    for (const char* name : {"Button1", "Button2", "GroupBox1", "StringGrid1"})
        EXPECT_TRUE(s.find(name)->isEnabled()) << name;
    EXPECT_TRUE(s.errors.empty());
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
    EXPECT_EQ(s.table()->rowCount(), 2);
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

TEST(MainForm, TimerCatchesUpAStallAndStopsAtTheTickThatEndsTheRun) {
    Station s;
    // Three points, then a fourth that ticks past the end would count, leaving the panel lime.
    s.driver.attach(0, "0101010"
                       "10");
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
    s.driver.attach(0, "010");
    s.click("Button2");
    QAbstractItemModel* table = s.table();
    QSignalSpy resets(table, &QAbstractItemModel::modelReset);
    QSignalSpy changes(table, &QAbstractItemModel::dataChanged);

    s.setPoints("2");
    s.click("Button1"); // refused: the table stays as it is
    EXPECT_EQ(resets.count(), 0);

    s.setPoints("100000");
    s.click("Button1");
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(changes.count(), 0);
    ASSERT_EQ(table->rowCount(), 100001);
    EXPECT_EQ(table->index(100000, 0).data().toString(), QStringLiteral("100000"));
    EXPECT_EQ(s.find<QTableView>("StringGrid1")->rowHeight(100000), 24);

    s.form.Timer1Timer();
    s.form.Timer1Timer(); // completes point 1: Time, Period and six derived texts
    EXPECT_EQ(resets.count(), 1);
    ASSERT_EQ(changes.count(), 8);
    for (const QList<QVariant>& change : changes) {
        const auto from = change[0].value<QModelIndex>();
        EXPECT_EQ(from, change[1].value<QModelIndex>());
        EXPECT_EQ(from.row(), 1);
    }
    s.click("Button3");
}

} // namespace
