// SPDX-License-Identifier: GPL-2.0-or-later
// Writes the program icon, drawn as 32 x 32 pixel art, as a PNG of another square size
// for the icon theme. Every output pixel is a copy of the source pixel it falls on
// (nearest neighbour): no pixel is blended with its neighbours, so the art stays crisp.
// At whole multiples each source pixel becomes an even block; at 48 (one and a half
// times) the blocks alternate between two and one pixels.
#include <QImage>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace {

QImage scaledByNearestNeighbour(const QImage &source, int size)
{
    QImage scaled(size, size, QImage::Format_ARGB32);
    for (int y = 0; y < size; ++y) {
        const int sourceY = y * source.height() / size;
        for (int x = 0; x < size; ++x) {
            const int sourceX = x * source.width() / size;
            scaled.setPixel(x, y, source.pixel(sourceX, sourceY));
        }
    }
    return scaled;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: scaleicon SOURCE SIZE OUTPUT.png\n");
        return 2;
    }
    const QImage source
        = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_ARGB32);
    if (source.isNull()) {
        std::fprintf(stderr, "scaleicon: %s: cannot read the image\n", argv[1]);
        return 1;
    }
    char *end = nullptr;
    const long size = std::strtol(argv[2], &end, 10);
    if (*end != '\0' || size < 1 || size > 4096) {
        std::fprintf(stderr, "scaleicon: %s: not a size from 1 to 4096\n", argv[2]);
        return 2;
    }
    const QImage scaled = scaledByNearestNeighbour(source, static_cast<int>(size));
    if (!scaled.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "scaleicon: %s: cannot write the PNG\n", argv[3]);
        return 1;
    }
    return 0;
}
