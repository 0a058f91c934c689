// SPDX-License-Identifier: GPL-3.0-or-later
// The program font comes with the program: the same face wherever it runs.
#include "program_font.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QStyle>
#include <gtest/gtest.h>

namespace {

TEST(ProgramFont, IsTheProgramsOwnDejaVuSansAt11Pixels) {
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/fonts/DejaVuSans.ttf")));
    const QFontInfo used(runvela::ProgramFont());
    EXPECT_EQ(used.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(used.pixelSize(), 11);
    EXPECT_EQ(QFontInfo(QApplication::font()).family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(QApplication::style()->name(), QStringLiteral("fusion"));
}

TEST(ProgramFont, TheTablesIsTheProgramsOwnDejaVuSansCondensedAt10Pixels) {
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/fonts/DejaVuSansCondensed.ttf")));
    const QFontInfo used(runvela::GridFont());
    EXPECT_EQ(used.family(), QStringLiteral("DejaVu Sans Condensed"));
    EXPECT_EQ(used.pixelSize(), 10);
}

// Headings on paper are bold on every system, Windows with no DejaVu of its own included.
TEST(ProgramFont, HasItsOwnBoldFace) {
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/fonts/DejaVuSans-Bold.ttf")));
    runvela::ProgramFont();
    EXPECT_TRUE(
        QFontDatabase::styles(QStringLiteral("DejaVu Sans")).contains(QStringLiteral("Bold")));
}

} // namespace
