// SPDX-License-Identifier: GPL-3.0-or-later
// "Share with the class": off until started, then the page at the address shown, then off again.
#include "ShareWindow.h"

#include "MAIN.h"
#include "TimingWindow.h"
#include "fake_driver.h"
#include "gate_trace.h"
#include "http_client.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using runvela::testing::Get;
using runvela::testing::LoopbackSocket;
using runvela::testing::StatusOf;

// Follows one window through a whole session with real requests over loopback: idle, sharing, run
// ended, stopped. The port and path are taken from the address the window shows, so a wrong
// address fails the requests too.
TEST(ShareWindow, StartsOnlyWhenAskedAndServesThePageAtItsAddress) {
    runvela::RunRecord run;
    run.label = "Trolley";
    run.parameters = {"5", "0.05", "0.25", "0", 5, 0.05, 0.25, 0.0, '.'};
    // Two points at 0.1 s and 0.6 s: the second row therefore reads 0.6 - 0.1 = 0.5 both as its
    // time since the first point and as its period.
    run.trace = runvela::testing::GateTrace({0.1, 0.6}, {});
    ShareWindow window(run);
    // Set before sharing starts, so that the page is served on the address the test's sockets
    // connect to.
    window.setListenAddress("127.0.0.1");
    window.show();
    EXPECT_FALSE(window.sharing());
    auto* button = window.findChild<QPushButton*>("ShareStartStop");
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "Start sharing");

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(window.sharing());
    EXPECT_EQ(button->text(), "Stop");
    const QString address = window.address();
    EXPECT_TRUE(address.startsWith("http://")) << address.toStdString();
    EXPECT_FALSE(window.findChild<QLabel*>("ShareCode")->pixmap().isNull());
    const int port = address.section(':', 2).section('/', 0, 0).toInt();
    // Split at slashes, section 3 is the part after the host and port; the request path needs a
    // slash on both sides of it.
    const std::string path = "/" + address.section('/', 3, 3).toStdString() + "/";
    EXPECT_EQ(StatusOf(Get(static_cast<std::uint16_t>(port), path)), 200);

    // A viewer sees the run's two points; the window counts it.
    LoopbackSocket viewer(static_cast<std::uint16_t>(port));
    viewer.send("GET " + path + "events HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(viewer.readUntil(R"(["2","0.5000","0.5000")")) << viewer.received();
    // The label changes only when the window's event loop gets to it, so the check is repeated for
    // a while and not made once.
    QTRY_COMPARE(window.findChild<QLabel*>("ShareViewers")->text(), QString("1 viewer"));
    // Once the run has ended, its paper is there to download.
    EXPECT_EQ(StatusOf(Get(static_cast<std::uint16_t>(port), path + "run.pdf")), 404);
    // The window reads the test's own record, so changing it here and calling updateNow is enough
    // for the paper to turn from 404 into 200.
    run.ending = "End";
    window.updateNow();
    const std::string pdf = Get(static_cast<std::uint16_t>(port), path + "run.pdf?sep=comma");
    EXPECT_EQ(StatusOf(pdf), 200);
    // The blank line ends the HTTP header, so the body has to begin with the PDF signature at
    // once.
    EXPECT_NE(pdf.find("\r\n\r\n%PDF-"), std::string::npos);
    if (const char* folder = std::getenv("RUNVELA_SCREENSHOTS"))
        window.grab().save(QString::fromLocal8Bit(folder) + "/share-window.png");

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(window.sharing());
    EXPECT_TRUE(window.address().isEmpty());
    // Stopping also closes the port: a new connection is refused, which the socket's constructor
    // reports by throwing.
    EXPECT_THROW(LoopbackSocket(static_cast<std::uint16_t>(port)), std::runtime_error);
}

// Runs the main window on its real timer while a viewer listens, then compares what the viewer
// received with the table computed from the form's record.
TEST(ShareWindow, TheClassSeesTheMainWindowsRunAsItGoes) {
    runvela::testing::FakeDriver driver;
    driver.attach(0, "0011101001110100111010011101");
    TMainForm form(driver, ',');
    form.setErrorPresenter([](const QStringList&) {});
    form.findChild<QPushButton*>(QStringLiteral("Button2"))->click();
    static_cast<runvela::WindowOps&>(form).setText(runvela::Control::CSpinEdit1, "6");
    form.findChild<QAction*>(QStringLiteral("ShareAction"))->trigger();
    auto* window = form.findChild<ShareWindow*>();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->sharing()); // opening the window shares nothing
    window->setListenAddress("127.0.0.1");
    window->startSharing();
    ASSERT_TRUE(window->sharing());
    const QString address = window->address();
    const auto port =
        static_cast<std::uint16_t>(address.section(':', 2).section('/', 0, 0).toInt());
    const std::string path = "/" + address.section('/', 3, 3).toStdString() + "/";
    LoopbackSocket viewer(port);
    viewer.send("GET " + path + "events?sep=comma HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waits until the stream has begun before Start is clicked, so the viewer is there for the run
    // from its first row.
    ASSERT_TRUE(viewer.readUntil("retry: 2000"));

    form.findChild<QPushButton*>(QStringLiteral("Button1"))->click();
    auto* panel = form.findChild<QLabel*>(QStringLiteral("Panel2"));
    // The wait keeps the event loop turning, which both the run's timer and the sharing need to
    // get anywhere.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->text() == QStringLiteral("End"); }, 20000));
    // Every row as the main table shows it, then the ending.
    ASSERT_TRUE(viewer.readUntil(R"("panel":{"text":"End","colour":"red"})")) << viewer.received();
    // Uses the comma because the viewer asked for sep=comma; with another separator the texts
    // would not match.
    const runvela::ResultsGrid table = runvela::RunTable(form.record(), ',');
    // Row 0 holds the column names, so the six points are rows 1 to 6. Each is rebuilt as a JSON
    // array of nine texts, and the closing bracket in the search rules out a row with more cells.
    for (int row = 1; row <= 6; ++row) {
        std::string cells = "[\"" + table.cell(0, row) + "\"";
        for (int column = 1; column < 9; ++column)
            cells += ",\"" + table.cell(column, row) + "\"";
        EXPECT_NE(viewer.received().find(cells + "]"), std::string::npos) << cells;
    }
    // Leading edges only, chosen after the end: the viewers' table is written anew.
    form.findChild<QAction*>(QStringLiteral("LeadingEdgesAction"))->trigger();
    // "from":0 says that the rows start again at the top of the table and do not continue it.
    ASSERT_TRUE(viewer.readUntil(R"({"run":2,"from":0,"rows":[["1",)")) << viewer.received();
}

// The Timing window's table rides under the run while it records: the rows the window shows,
// read from the table it keeps, not computed again for each update.
TEST(ShareWindow, TheClassSeesTheTimingTableWhileItRecords) {
    runvela::testing::FakeDriver driver;
    driver.attachHistory(0, 0, {}, 0);
    std::uint32_t handle = 0;
    ASSERT_EQ(driver.openByIndex(0, &handle), 0);
    const std::vector<runvela::TimingAdapter> adapters{{0, handle, 0u}};
    TimingWindow timing(
        driver, [&] { return adapters; }, ',');
    timing.show();
    timing.findChild<QPushButton*>(QStringLiteral("startButton"))->click();
    ASSERT_TRUE(timing.isRecording());
    // Two pulses of 2 ms, at 10 to 12 ms and 30 to 32 ms after the recording began. Their times
    // are built on startNs, so they can be made only once recording is under way.
    std::vector<runvela::LineChange> changes;
    for (const std::int64_t at : {10, 30}) {
        changes.push_back({timing.recording().startNs + at * 1'000'000, runvela::ctsBit});
        changes.push_back({timing.recording().startNs + (at + 2) * 1'000'000, 0});
    }
    driver.attachHistory(0, 0, changes, 0);
    auto* mode = timing.findChild<QComboBox*>(QStringLiteral("modeBox"));
    mode->setCurrentIndex(mode->findText(QStringLiteral("Gate")));
    // Reads the new history now, without waiting for the window's own timer.
    timing.poll();

    runvela::RunRecord run;
    run.parameters = {"5", "0.05", "0.25", "0", 5, 0.05, 0.25, 0.0, '.'};
    ShareWindow window(run);
    // Asked for the table at each update; an empty answer is what turns into "timing":null on the
    // page once recording stops.
    window.followTiming([&]() -> std::optional<runvela::SharedTiming> {
        if (!timing.isRecording())
            return std::nullopt;
        return timing.sharedTable();
    });
    window.setListenAddress("127.0.0.1");
    window.startSharing();
    ASSERT_TRUE(window.sharing());
    const QString address = window.address();
    const auto port =
        static_cast<std::uint16_t>(address.section(':', 2).section('/', 0, 0).toInt());
    const std::string path = "/" + address.section('/', 3, 3).toStdString() + "/";
    LoopbackSocket viewer(port);
    viewer.send("GET " + path + "events?sep=comma HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(viewer.readUntil(R"("timing":{"mode":"Gate","recording":true,)"))
        << viewer.received();
    // Each pulse's 2 ms appears as 0,00200 s, with the comma this viewer asked for.
    EXPECT_TRUE(viewer.readUntil(R"("rows":[["1","0,00200","25,0000"],["2","0,00200","25,0000"]],)"))
        << viewer.received();
    // Stopped, the table leaves the page.
    timing.findChild<QPushButton*>(QStringLiteral("stopButton"))->click();
    window.updateNow();
    EXPECT_TRUE(viewer.readUntil(R"("timing":null)")) << viewer.received();
}

} // namespace
