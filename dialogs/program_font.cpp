// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_font.h"

#include <QFontDatabase>

namespace runvela {

QFont ProgramFont() {
    // The font comes with the program, whatever the system has installed.
    static const bool loaded =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSans.ttf")) >= 0;
    Q_UNUSED(loaded);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(11);
    return font;
}

QFont GridFont() {
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(10);
    return font;
}

} // namespace runvela
