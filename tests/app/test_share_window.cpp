// SPDX-License-Identifier: GPL-3.0-or-later
// "Share with the class": off until started, then the page at the address shown, then off again.
#include "ShareWindow.h"

#include "gate_trace.h"
#include "http_client.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using runvela::testing::Get;
using runvela::testing::LoopbackSocket;
using runvela::testing::StatusOf;

TEST(ShareWindow, StartsOnlyWhenAskedAndServesThePageAtItsAddress) {
    runvela::RunRecord run;
    run.label = "Trolley";
    run.parameters = {"5", "0.05", "0.25", "0", 5, 0.05, 0.25, 0.0, '.'};
    run.trace = runvela::testing::GateTrace({0.1, 0.6}, {});
    ShareWindow window(run);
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
    const std::string path = "/" + address.section('/', 3, 3).toStdString() + "/";
    EXPECT_EQ(StatusOf(Get(static_cast<std::uint16_t>(port), path)), 200);

    // A viewer sees the run's two points; the window counts it.
    LoopbackSocket viewer(static_cast<std::uint16_t>(port));
    viewer.send("GET " + path + "events HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(viewer.readUntil(R"(["2","0.5000","0.5000")")) << viewer.received();
    QTRY_COMPARE(window.findChild<QLabel*>("ShareViewers")->text(), QString("1 viewer"));
    // Once the run has ended, its paper is there to download.
    EXPECT_EQ(StatusOf(Get(static_cast<std::uint16_t>(port), path + "run.pdf")), 404);
    run.ending = "End";
    window.updateNow();
    const std::string pdf = Get(static_cast<std::uint16_t>(port), path + "run.pdf?sep=comma");
    EXPECT_EQ(StatusOf(pdf), 200);
    EXPECT_NE(pdf.find("\r\n\r\n%PDF-"), std::string::npos);
    if (const char* folder = std::getenv("RUNVELA_SCREENSHOTS"))
        window.grab().save(QString::fromLocal8Bit(folder) + "/share-window.png");

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(window.sharing());
    EXPECT_TRUE(window.address().isEmpty());
    EXPECT_THROW(LoopbackSocket(static_cast<std::uint16_t>(port)), std::runtime_error);
}

} // namespace
