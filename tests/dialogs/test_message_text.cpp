// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_text.h"

#include <QString>
#include <gtest/gtest.h>

namespace {

using runvela::MessageBoxText;
using runvela::VisibleControls;

const QChar zeroWidthSpace(0x200B);

TEST(MessageText, ControlCharactersAreWrittenOutAndNothingElseChanges) {
    struct Case {
        QString text;
        QString shown;
    };
    const Case cases[] = {
        {QString(QChar(0)) + QStringLiteral("5"), QStringLiteral("\\05")},
        {QStringLiteral("a\tb\nc\rd"), QStringLiteral("a\\tb\\nc\\rd")},
        {QStringLiteral("\x1b[1m\x7f"), QStringLiteral("\\x1B[1m\\x7F")},
        {QString(QChar(0x85)), QStringLiteral("\\u0085")},
        {QStringLiteral("<b>&amp;</b> \\0 é 😀"), QStringLiteral("<b>&amp;</b> \\0 é 😀")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleControls(c.text), c.shown) << c.shown.toStdString();
    }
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
