// SPDX-License-Identifier: GPL-2.0-or-later
// Writes a pixel-art picture (the program icon's XPM art) as a PNG for the icon theme,
// pixel for pixel: 8-bit RGBA, transparent where the art is, no pixel changed.
#include <QImage>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: xpmtopng SOURCE OUTPUT.png\n");
        return 2;
    }
    const QImage source = QImage(QString::fromLocal8Bit(argv[1]));
    if (source.isNull()) {
        std::fprintf(stderr, "xpmtopng: %s: cannot read the image\n", argv[1]);
        return 1;
    }
    if (!source.convertToFormat(QImage::Format_ARGB32)
             .save(QString::fromLocal8Bit(argv[2]), "PNG")) {
        std::fprintf(stderr, "xpmtopng: %s: cannot write the PNG\n", argv[2]);
        return 1;
    }
    return 0;
}
