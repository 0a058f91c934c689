// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_text.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

using runvela::MessageBoxText;
using runvela::VisibleControls;

const QChar zeroWidthSpace(0x200B);

// Controls and the characters that turn text round are written out, each escape closed so that
// what follows it never reads as part of it; everything else stays as it is.
TEST(MessageText, ControlAndDirectionCharactersAreWrittenOutAndNothingElseChanges) {
    struct Case {
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {QString(QChar(0)) + QStringLiteral("5"), QStringLiteral("\\u{0}5")},
        {QStringLiteral("\x01") + QStringLiteral("5"), QStringLiteral("\\u{1}5")},
        {QStringLiteral("a\tb\nc\rd"), QStringLiteral("a\\tb\\nc\\rd")},
        {QStringLiteral("\x1b[1m\x7f"), QStringLiteral("\\u{1B}[1m\\u{7F}")},
        {QString(QChar(0x85)) + QStringLiteral("A"), QStringLiteral("\\u{85}A")},
        // Embeddings and overrides, isolates, and the direction marks.
        {QStringLiteral("'\u202E0.1' is not"), QStringLiteral("'\\u{202E}0.1' is not")},
        {QStringLiteral("\u202A\u202B\u202C\u202D"),
         QStringLiteral("\\u{202A}\\u{202B}\\u{202C}\\u{202D}")},
        {QStringLiteral("\u2066\u2067\u2068\u2069"),
         QStringLiteral("\\u{2066}\\u{2067}\\u{2068}\\u{2069}")},
        {QStringLiteral("\u200E\u200F\u061C"), QStringLiteral("\\u{200E}\\u{200F}\\u{61C}")},
        // Right-to-left letters themselves, other format characters, markup, a typed backslash.
        {QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645"),
         QStringLiteral("\u05E9\u05DC\u05D5\u05DD \u0633\u0644\u0627\u0645")},
        {QStringLiteral("a\u00ADb\u200Dc"), QStringLiteral("a\u00ADb\u200Dc")},
        {QStringLiteral("<b>&amp;</b> \\0 é 😀"), QStringLiteral("<b>&amp;</b> \\0 é 😀")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleControls(c.text), c.shown) << c.shown.toStdString();
    }
}

// A box of several lines: its own line breaks stay, one inside a line is shown as \n.
TEST(MessageText, LinesKeepTheBoxsLineBreaksAndShowTheirOwn) {
    const QStringList lines{QStringLiteral("The table could not be saved to /tmp/a\nb.csv."),
                            QStringLiteral("File too large")};
    EXPECT_EQ(MessageBoxText(lines, 600),
              QStringLiteral("The table could not be saved to /tmp/a\\nb.csv.\nFile too large"));
    // Each line is shortened on its own.
    EXPECT_EQ(
        MessageBoxText(
            QStringList{QStringLiteral("0123456789").repeated(3), QStringLiteral("short")}, 11, 0),
        QStringLiteral("0123 \u2026 6789\nshort"));
}

TEST(MessageText, LongTextIsShortenedInItsMiddleAndLongWordsCanWrap) {
    // Short text: as it is.
    EXPECT_EQ(MessageBoxText(QStringLiteral("'abc' is not"), 600), QStringLiteral("'abc' is not"));

    // Past the limit: head and tail around " … ", the limit exactly.
    const QString digits = QStringLiteral("0123456789").repeated(10);
    const QString shortened = MessageBoxText(digits, 23, 0);
    EXPECT_EQ(shortened, QStringLiteral("0123456789 \u2026 0123456789"));
    EXPECT_EQ(shortened.size(), 23);

    // A word longer than the wrap length gets a zero-width space after each full length.
    const QString wrapped = MessageBoxText(QStringLiteral("ab cdefgh ij"), 600, 3);
    EXPECT_EQ(wrapped, QStringLiteral("ab cde") + zeroWidthSpace + QStringLiteral("fgh ij"));

    // A character of two UTF-16 units is never split, neither by the cut nor by a wrap.
    const QString faces = QStringLiteral("😀").repeated(50);
    for (const int limit : {20, 21, 22}) {
        EXPECT_TRUE(MessageBoxText(faces, limit, 0).isValidUtf16()) << limit;
    }
    for (const int wrap : {1, 2, 3}) {
        const QString wrappedFaces = MessageBoxText(faces, 600, wrap);
        EXPECT_TRUE(wrappedFaces.isValidUtf16()) << wrap;
        EXPECT_EQ(QString(wrappedFaces).remove(zeroWidthSpace), faces) << wrap;
    }
}

} // namespace
