// SPDX-License-Identifier: GPL-2.0-or-later
// The program icon: the 32 x 32 pixel art in the 16 colours of the standard palette that
// every window carries and the completion window shows, and its scalable copy for the
// desktop.
#include "platform/forms.h"

#include <QFile>
#include <QImage>
#include <QTest>
#include <QXmlStreamReader>

using namespace Qt::StringLiterals;

class tst_ProgramIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isPaletteArtOnATransparentSurround();
    void scalableCopyIsAnSvgDocument();
};

void tst_ProgramIcon::isPaletteArtOnATransparentSurround()
{
    const QImage icon
        = Platform::programIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(icon.size(), QSize(32, 32));
    QCOMPARE(qAlpha(icon.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(icon.pixel(31, 31)), 0);

    const QList<QRgb> palette {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
        0xc0c0c0, 0x808080, 0xff0000, 0x00ff00, 0xffff00, 0x0000ff, 0xff00ff, 0x00ffff, 0xffffff};
    for (int y = 0; y < icon.height(); ++y) {
        for (int x = 0; x < icon.width(); ++x) {
            const QRgb pixel = icon.pixel(x, y);
            if (qAlpha(pixel) == 0)
                continue;
            QCOMPARE(qAlpha(pixel), 255);
            QVERIFY(palette.contains(pixel & 0xffffff));
        }
    }
    // The hands meet on a black hub at the centre of the dial.
    QCOMPARE(icon.pixel(15, 18) & 0xffffff, 0x000000u);
}

void tst_ProgramIcon::scalableCopyIsAnSvgDocument()
{
    // The scalable copy is installed for the desktop's menus; the program never reads it.
    QFile file(QStringLiteral(ARCOLINO_RESOURCES_DIR "/arcolino.svg"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader reader(&file);
    QVERIFY(reader.readNextStartElement());
    QCOMPARE(reader.name(), u"svg"_s);
    while (!reader.atEnd())
        reader.readNext();
    QVERIFY2(!reader.hasError(), qPrintable(reader.errorString()));
}

QTEST_MAIN(tst_ProgramIcon)
#include "tst_programicon.moc"
