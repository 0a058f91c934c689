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
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSansCondensed.ttf")) >= 0 &&
        QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/DejaVuSans-Bold.ttf")) >= 0;
    Q_UNUSED(loaded);
}

// One of the program's own fonts, hinted only vertically so its widths are the same everywhere.
QFont OwnFont(const QString& family, int pixels) {
    LoadFonts();
    QFont font(family);
    font.setStyleHint(QFont::SansSerif);
    font.setHintingPreference(QFont::PreferVerticalHinting);
    font.setPixelSize(pixels);
    return font;
}

} // namespace

QFont ProgramFont() {
    return OwnFont(QStringLiteral("DejaVu Sans"), 11);
}

QFont GridFont() {
    return OwnFont(QStringLiteral("DejaVu Sans Condensed"), 10);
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

} // namespace runvela
