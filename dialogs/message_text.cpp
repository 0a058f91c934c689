// SPDX-License-Identifier: GPL-3.0-or-later
#include "message_text.h"

#include <algorithm>

namespace runvela {

namespace {

// Prepares outside text for a message box in a fixed order: escape, shorten, then add break
// points. Escaping comes first so that the length limit counts what is really shown, since one
// control character can become several. Break points come last because the zero-width spaces must
// not use up that limit. The list overload sends each line through the single-text one before
// joining them.
const QChar zeroWidthSpace(0x200B);

// The characters that reorder the text around them: ALM, LRM, RLM, LRE … RLO, LRI … PDI.
bool ChangesDirection(char16_t code) {
    return code == 0x061C || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

} // namespace

QString VisibleControls(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // The direction marks need their own test: Unicode files them under format characters, not
        // control characters. The loop takes UTF-16 units, and both halves of a surrogate pair
        // pass unchanged, so the pair stays whole.
        if (c.category() != QChar::Other_Control && !ChangesDirection(code))
            shown += c;
        else if (code == '\t')
            shown += QLatin1String("\\t");
        else if (code == '\n')
            shown += QLatin1String("\\n");
        else if (code == '\r')
            shown += QLatin1String("\\r");
        else
            shown += QLatin1String("\\u{") + QString::number(code, 16).toUpper() + QLatin1Char('}');
    }
    return shown;
}

QString MessageBoxText(const QString& text, int maxLength, int wrapLength) {
    QString shown = VisibleControls(text);
    if (shown.size() > maxLength) {
        const QString ellipsis = QStringLiteral(" \u2026 ");
        // With a limit of 600 the ellipsis takes 3 units and 597 are kept, 299 at the head and 298
        // at the tail. A limit below 3 keeps nothing, and the ellipsis alone is returned.
        const qsizetype kept = std::max<qsizetype>(maxLength - ellipsis.size(), 0);
        qsizetype head = (kept + 1) / 2;
        qsizetype tail = kept - head;
        // Never split a character that takes two UTF-16 units.
        if (head > 0 && shown.at(head - 1).isHighSurrogate())
            --head;
        if (tail > 0 && shown.at(shown.size() - tail).isLowSurrogate())
            --tail;
        shown = shown.left(head) + ellipsis + shown.right(tail);
    }
    if (wrapLength <= 0)
        return shown;
    QString wrappable;
    // The return above keeps wrapLength positive here, so this division cannot be by zero.
    wrappable.reserve(shown.size() + shown.size() / wrapLength);
    int run = 0; // characters since the last blank
    for (const QChar c : shown) {
        // At 40, a word of 100 characters gets breaks before its 41st and 81st. A break due
        // between the halves of a surrogate pair waits until after the pair.
        if (run >= wrapLength && !c.isSpace() && !c.isLowSurrogate()) {
            wrappable += zeroWidthSpace;
            run = 0;
        }
        wrappable += c;
        run = c.isSpace() ? 0 : run + 1;
    }
    return wrappable;
}

QString MessageBoxText(const QStringList& lines, int maxLineLength, int wrapLength) {
    QStringList shown;
    for (const QString& line : lines)
        shown << MessageBoxText(line, maxLineLength, wrapLength);
    // These are the only real line breaks in the result, because those inside a line were already
    // written out as \n.
    return shown.join(QLatin1Char('\n'));
}

} // namespace runvela
