// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the Windows icon file from the stopwatch the window draws, so the installer, the Start
// menu and the program's file show the same picture:
//   make_ico OUTPUT.ico  ->  one PNG image per drawn size inside one .ico file

#include "icons.h"

#include <QBuffer>
#include <QByteArray>
#include <QDataStream>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QList>
#include <QPainter>

#include <cstdio>

namespace {

// The sizes Windows shows an icon in: title bar, Start menu, taskbar, Explorer's views.
constexpr int sizes[] = {16, 24, 32, 48, 64, 128, 256};

QByteArray pngOf(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    runvela::PaintStopwatch(painter, size);
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG");
    return png;
}

// The .ico layout: a 6-byte header, a 16-byte entry per image, then the images; PNG images
// inside an .ico are read by every Windows since Vista.
QByteArray icoOf(const QList<QByteArray>& pngs) {
    QByteArray ico;
    QDataStream out(&ico, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(pngs.size());
    quint32 offset = quint32(6 + 16 * pngs.size());
    for (qsizetype i = 0; i < pngs.size(); ++i) {
        const auto side = quint8(sizes[i] >= 256 ? 0 : sizes[i]); // 0 stands for 256
        out << side << side << quint8(0) << quint8(0) << quint16(1) << quint16(32)
            << quint32(pngs[i].size()) << offset;
        offset += quint32(pngs[i].size());
    }
    for (const QByteArray& png : pngs) {
        out.writeRawData(png.constData(), int(png.size()));
    }
    return ico;
}

} // namespace

int main(int argc, char* argv[]) {
    const QGuiApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_ico OUTPUT.ico\n");
        return 2;
    }
    QList<QByteArray> pngs;
    for (const int size : sizes) {
        pngs.append(pngOf(size));
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::WriteOnly) || file.write(icoOf(pngs)) < 0 || !file.flush()) {
        std::fprintf(stderr, "make_ico: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
