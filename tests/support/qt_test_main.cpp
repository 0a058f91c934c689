// SPDX-License-Identifier: GPL-3.0-or-later
// The one QApplication of a widget test program: offscreen, with the program's name and look.

#include "program_font.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    // Listing the tests runs this program too, without the test's environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Runvela"));
    runvela::UseTheProgramsLook();
    // Tests close windows; that must not end a later test's event loop.
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}
