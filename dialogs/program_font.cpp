// SPDX-License-Identifier: GPL-3.0-or-later
#include "program_font.h"

#include <QApplication>
#include <QFontDatabase>

namespace runvela {

namespace {

// The fonts come with the program, whatever the system has installed.
void LoadFonts() {
    static const bool loaded =
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSans.ttf")) >= 0 &&
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSansCondensed.ttf")) >= 0;
    Q_UNUSED(loaded);
}

} // namespace

QFont ProgramFont() {
    LoadFonts();
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setPixelSize(11);
    return font;
}

void UseTheSameFontEngineEverywhere() {
#ifdef Q_OS_WIN
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "windows:fontengine=freetype");
#endif
}

void UseTheProgramsLook() {
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setFont(ProgramFont());
}

QFont GridFont() {
    LoadFonts();
    QFont font(QStringLiteral("DejaVu Sans Condensed"));
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setPixelSize(10);
    return font;
}

} // namespace runvela
