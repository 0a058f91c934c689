// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the installed icon files from the stopwatch the window draws, so they always match:
//   make_icons FOLDER SIZE...  ->  FOLDER/<SIZE>x<SIZE>/apps/runvela.png for each SIZE,
//                                 and FOLDER/scalable/apps/runvela.svg

#include "icons.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QStringList>
#include <QSvgGenerator>

#include <cstdio>

namespace {

// Returns false so that a caller can report the failure and hand it on in one expression, as in
// return fail(path).
bool fail(const QString& path) {
    std::fprintf(stderr, "make_icons: cannot write %s\n", qPrintable(path));
    return false;
}

bool writePng(const QDir& root, int size) {
    const QString folder = QStringLiteral("%1x%1/apps").arg(size);
    const QString path = root.filePath(folder + QStringLiteral("/runvela.png"));
    // mkpath also makes the missing parent folders and succeeds when the folder is there already,
    // so a second run writes over the first one's files.
    if (!root.mkpath(folder)) {
        return fail(path);
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A QImage made from a size holds uninitialised pixels; without this fill they would show
    // wherever the drawing leaves the background free.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    runvela::PaintStopwatch(painter, size);
    // The painter must let go of the image before it is saved.
    painter.end();
    return image.save(path, "PNG") || fail(path);
}

bool writeSvg(const QDir& root) {
    const QString folder = QStringLiteral("scalable/apps");
    const QString path = root.filePath(folder + QStringLiteral("/runvela.svg"));
    if (!root.mkpath(folder)) {
        return fail(path);
    }
    // The drawing's own 64-unit grid becomes the SVG's view box.
    constexpr int grid = 64;
    QSvgGenerator generator;
    generator.setFileName(path);
    // Size and view box are both 64 by 64, so one unit of the drawing is one unit of the SVG.
    generator.setSize(QSize(grid, grid));
    generator.setViewBox(QRect(0, 0, grid, grid));
    generator.setTitle(QStringLiteral("Runvela"));
    generator.setDescription(QStringLiteral("A stopwatch"));
    // Made without a device so that begin() can tell whether the generator could open its file.
    QPainter painter;
    if (!painter.begin(&generator)) {
        return fail(path);
    }
    runvela::PaintStopwatch(painter, grid);
    return painter.end() || fail(path);
}

} // namespace

int main(int argc, char* argv[]) {
    const QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() < 2) {
        std::fprintf(stderr, "usage: make_icons FOLDER SIZE...\n");
        return 2;
    }
    const QDir root(arguments[1]);
    bool written = writeSvg(root);
    for (qsizetype i = 2; i < arguments.size(); ++i) {
        bool isNumber = false;
        const int size = arguments[i].toInt(&isNumber);
        // The SVG and the sizes before a bad argument are written by now: with "16 x 32", the
        // 16-pixel file exists, 32 is not tried and the exit code is 2.
        if (!isNumber || size < 1) {
            std::fprintf(stderr, "make_icons: not a size: %s\n", qPrintable(arguments[i]));
            return 2;
        }
        // writePng stands on the left of && so that it runs even after an earlier failure; the
        // other way round, one failed file would skip all later sizes.
        written = writePng(root, size) && written;
    }
    return written ? 0 : 1;
}
