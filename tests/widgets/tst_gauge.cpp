// SPDX-License-Identifier: GPL-2.0-or-later
// The gauge as the user sees it: frame, bar and inverted text pixel for pixel, at single and
// double density, its repaints, and what a screen reader reads of it.
#include "platform/gauge.h"

#include <QAccessible>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>

#include <climits>
#include <memory>

using namespace Qt::StringLiterals;
using Platform::TGauge;

namespace {

const QRgb black = qRgb(0, 0, 0);
const QRgb white = qRgb(255, 255, 255);
const QRgb purple = qRgb(128, 0, 128);
// The inverse of purple, channel by channel: 255 - 128 = 127, 255 - 0 = 255, 255 - 128 = 127.
// Black is the inverse of white in the same way.
const QRgb lightGreen = qRgb(127, 255, 127);

// The gauge as the main window sets it up.
std::unique_ptr<TGauge> makeGauge(int progress)
{
    auto gauge = std::make_unique<TGauge>();
    // A frame of one pixel leaves 399 by 34 pixels inside. As 399 is no multiple of 100, most
    // percentages end the bar within a pixel, which brings out how its width is rounded.
    gauge->resize(401, 36);
    QFont font(u"Liberation Sans"_s);
    font.setPixelSize(20);
    gauge->setFont(font);
    gauge->setProgress(progress);
    return gauge;
}

QImage picture(TGauge &gauge)
{
    // RGB32 pixels read back with full alpha, as qRgb() makes its colours, so the two compare with
    // ==.
    return gauge.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

QImage pictureAtDoubleDensity(TGauge &gauge)
{
    QImage image(gauge.size() * 2, QImage::Format_RGB32);
    image.setDevicePixelRatio(2);
    // Red is none of the gauge's colours: a pixel that rendering leaves untouched stays red and
    // fails the colour check on this picture.
    image.fill(Qt::red);
    gauge.render(&image);
    image.setDevicePixelRatio(1);
    return image;
}

// The pixels of the text: those inside the frame that are neither the bar nor the interior.
QRect inkBounds(const QImage &image, int frameWidth = 1)
{
    // Starts null, and uniting a null rectangle with a pixel gives that pixel. A picture without
    // text therefore returns an empty rectangle.
    QRect bounds;
    // The frame is black like the text over the interior, so it has to be skipped. frameWidth
    // counts image pixels: 2 at double density.
    for (int y = frameWidth; y < image.height() - frameWidth; ++y) {
        for (int x = frameWidth; x < image.width() - frameWidth; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel != white && pixel != purple)
                bounds |= QRect(x, y, 1, 1);
        }
    }
    return bounds;
}

bool frameIsBlack(const QImage &image)
{
    const int right = image.width() - 1;
    const int bottom = image.height() - 1;
    for (int x = 0; x <= right; ++x) {
        if (image.pixel(x, 0) != black || image.pixel(x, bottom) != black)
            return false;
    }
    for (int y = 0; y <= bottom; ++y) {
        if (image.pixel(0, y) != black || image.pixel(right, y) != black)
            return false;
    }
    return true;
}

// Counts the paint events a widget receives, without subclassing it.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        // The base class returns false, which lets the event go on to the widget, so that counting
        // does not stop the painting.
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

class tst_Gauge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void drawsFrameBarAndInvertedText_data();
    void drawsFrameBarAndInvertedText();
    void centresTheText();
    void clipsTheTextToTheInterior();
    void keepsItsProportionsAtDoubleDensity();
    void changesOnlyWhenTheShownValueChanges();
    void readsAsAProgressBar();
};

void tst_Gauge::drawsFrameBarAndInvertedText_data()
{
    QTest::addColumn<int>("progress");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("barWidth");
    // Where text is expected. It stands in the middle, so a bar of 3 pixels does not reach it and
    // one of 395 covers it whole.
    QTest::addColumn<bool>("textOverBar");
    QTest::addColumn<bool>("textOverInterior");

    QTest::newRow("0 shows a white interior and black text") << 0 << 0 << 0 << false << true;
    QTest::newRow("1 floors 3.99 pixels to 3") << 1 << 1 << 3 << false << true;
    // Half of 399 is 199.5, floored to 199.
    QTest::newRow("50 straddles the bar end in two colours") << 50 << 50 << 199 << true << true;
    QTest::newRow("99 floors 395.01 pixels to 395") << 99 << 99 << 395 << true << false;
    QTest::newRow("100 fills the interior") << 100 << 100 << 399 << true << false;
    QTest::newRow("above 100 is taken as 100") << 150 << 100 << 399 << true << false;
    QTest::newRow("below 0 is taken as 0") << -5 << 0 << 0 << false << true;
    // Scaling this value by the width before limiting it would overflow an int.
    QTest::newRow("lowest integer is taken as 0") << INT_MIN << 0 << 0 << false << true;
}

void tst_Gauge::drawsFrameBarAndInvertedText()
{
    QFETCH(int, progress);
    QFETCH(int, shown);
    QFETCH(int, barWidth);
    QFETCH(bool, textOverBar);
    QFETCH(bool, textOverInterior);

    auto gauge = makeGauge(progress);
    QCOMPARE(gauge->Progress(), shown);
    const QImage image = picture(*gauge);
    QCOMPARE(image.size(), QSize(401, 36));
    QVERIFY(frameIsBlack(image));

    // At 50 this is 200: columns 1 to 199 belong to the bar, 200 to 399 to the interior.
    const int barEnd = 1 + barWidth; // first interior column past the bar
    int textPixelsOverBar = 0;
    int textPixelsOverInterior = 0;
    for (int y = 1; y < 35; ++y) {
        for (int x = 1; x < 400; ++x) {
            const QRgb pixel = image.pixel(x, y);
            const bool overBar = x < barEnd;
            const QRgb background = overBar ? purple : white;
            const QRgb inverted = overBar ? lightGreen : black;
            if (pixel == background)
                continue;
            // Text has to be the exact inverse of what lies under it, so a blended pixel, as
            // smoothed glyph edges would give, fails too.
            QVERIFY2(pixel == inverted,
                qPrintable(u"odd colour %1 at %2,%3"_s.arg(QColor(pixel).name()).arg(x).arg(y)));
            if (overBar)
                ++textPixelsOverBar;
            else
                ++textPixelsOverInterior;
        }
    }
    // Only the presence of text is compared, since the number of its pixels depends on the font.
    QCOMPARE(textPixelsOverBar > 0, textOverBar);
    QCOMPARE(textPixelsOverInterior > 0, textOverInterior);
}

void tst_Gauge::centresTheText()
{
    auto gauge = makeGauge(0);
    const QRect ink = inkBounds(picture(*gauge));
    QVERIFY(!ink.isEmpty());
    // QRect::center() would round to whole pixels; QRectF keeps the halves. The targets are 401 /
    // 2 = 200.5 and 36 / 2 = 18.
    const QPointF centre = QRectF(ink).center();
    QVERIFY2(qAbs(centre.x() - 200.5) <= 1.5, qPrintable(QString::number(centre.x())));
    QVERIFY2(qAbs(centre.y() - 18) <= 2.5, qPrintable(QString::number(centre.y())));
}

void tst_Gauge::clipsTheTextToTheInterior()
{
    auto gauge = makeGauge(50);
    QFont huge = gauge->font();
    // Far taller than the 34 rows inside the frame, so unclipped text would run across it.
    huge.setPixelSize(60);
    gauge->setFont(huge);
    QVERIFY(frameIsBlack(picture(*gauge)));
}

void tst_Gauge::keepsItsProportionsAtDoubleDensity()
{
    auto gauge = makeGauge(50);
    const QImage single = picture(*gauge);
    const QImage twice = pictureAtDoubleDensity(*gauge);
    QCOMPARE(twice.size(), QSize(802, 72));

    // The frame is now two pixels thick, and the interior runs from 2,2 to 799,69.
    QCOMPARE(twice.pixel(1, 1), black);
    QCOMPARE(twice.pixel(2, 2), purple);
    QCOMPARE(twice.pixel(399, 2), purple);
    // The bar is floored before it is doubled: 199 * 2 = 398 pixels, columns 2 to 399. Flooring
    // half of the 798 device pixels would give 399 and colour this one purple.
    QCOMPARE(twice.pixel(400, 2), white);
    QCOMPARE(twice.pixel(799, 69), white);
    QCOMPARE(twice.pixel(800, 70), black);

    for (int y = 0; y < twice.height(); ++y) {
        for (int x = 0; x < twice.width(); ++x) {
            const QRgb pixel = twice.pixel(x, y);
            QVERIFY(pixel == black || pixel == white || pixel == purple || pixel == lightGreen);
        }
    }

    const QRect singleInk = inkBounds(single);
    const QRect twiceInk = inkBounds(twice, 2);
    // Glyphs drawn at twice the size need not be exact doubles, hence a few pixels of tolerance.
    QVERIFY(qAbs(twiceInk.width() - 2 * singleInk.width()) <= 3);
    QVERIFY(qAbs(twiceInk.height() - 2 * singleInk.height()) <= 3);
    QVERIFY(qAbs(twiceInk.center().x() - 2 * singleInk.center().x()) <= 3);
}

void tst_Gauge::changesOnlyWhenTheShownValueChanges()
{
    auto gauge = makeGauge(100);
    QSignalSpy changes(gauge.get(), &TGauge::progressChanged);
    PaintCounter paints;
    gauge->installEventFilter(&paints);
    gauge->show();
    QVERIFY(QTest::qWaitForWindowExposed(gauge.get()));
    // The first paint has to be over before the count is reset, or it would be taken for a
    // repaint.
    QTRY_VERIFY(paints.count > 0);

    paints.count = 0;
    gauge->setProgress(100);
    // Limited to 100, the value already shown, so it counts as no change.
    gauge->setProgress(150);
    // Repaints asked for with update() come through the event loop; without this the count would
    // be 0 in either case.
    QCoreApplication::processEvents();
    QCOMPARE(paints.count, 0);
    QCOMPARE(changes.count(), 0);

    gauge->setProgress(-5);
    QCOMPARE(changes.count(), 1);
    // The signal carries the limited value, 0, not the -5 that was passed in.
    QCOMPARE(changes.takeFirst().at(0).toInt(), 0);
    QTRY_VERIFY(paints.count > 0);
}

void tst_Gauge::readsAsAProgressBar()
{
    auto gauge = makeGauge(37);
    gauge->setAccessibleName(u"Time left"_s);
    // The interface belongs to Qt's accessibility cache, so the test does not delete it.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(gauge.get());
    QVERIFY(accessible);
    QCOMPARE(accessible->role(), QAccessible::ProgressBar);
    QCOMPARE(accessible->text(QAccessible::Name), u"Time left"_s);
    QCOMPARE(accessible->text(QAccessible::Value), u"37%"_s);

    QAccessibleValueInterface *value = accessible->valueInterface();
    QVERIFY(value);
    QCOMPARE(value->minimumValue().toInt(), 0);
    QCOMPARE(value->maximumValue().toInt(), 100);
    QCOMPARE(value->currentValue().toInt(), 37);

    // The interfaces fetched earlier read the gauge afresh, and they too report the limited value.
    gauge->setProgress(150);
    QCOMPARE(value->currentValue().toInt(), 100);
    QCOMPARE(accessible->text(QAccessible::Value), u"100%"_s);
}

QTEST_MAIN(tst_Gauge)
#include "tst_gauge.moc"
