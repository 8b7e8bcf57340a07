// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/gauge.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

constexpr QColor barColor(128, 0, 128);

// What a screen reader sees of the gauge: a read-only progress bar from 0 to 100 whose value
// text is the one painted on it.
class GaugeAccessible : public QAccessibleWidget, public QAccessibleValueInterface
{
public:
    explicit GaugeAccessible(TGauge *gauge) : QAccessibleWidget(gauge, QAccessible::ProgressBar) { }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text type) const override
    {
        if (type == QAccessible::Value)
            return gauge()->progressText();
        return QAccessibleWidget::text(type);
    }

    QVariant currentValue() const override { return gauge()->Progress(); }
    void setCurrentValue(const QVariant &) override { } // the program alone moves the gauge
    QVariant maximumValue() const override { return TGauge::maximum; }
    QVariant minimumValue() const override { return TGauge::minimum; }
    QVariant minimumStepSize() const override { return 1; }

private:
    TGauge *gauge() const { return static_cast<TGauge *>(widget()); }
};

QAccessibleInterface *createGaugeAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String(TGauge::staticMetaObject.className()))
        return new GaugeAccessible(static_cast<TGauge *>(object));
    return nullptr;
}

void installGaugeAccessibleFactory()
{
    static const bool installed = [] {
        QAccessible::installFactory(&createGaugeAccessible);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace

TGauge::TGauge(QWidget *parent) : QWidget(parent)
{
    installGaugeAccessibleFactory();
}

void TGauge::setProgress(int value)
{
    value = std::clamp(value, minimum, maximum);
    if (value == m_progress)
        return;
    m_progress = value;
    update();
    QAccessibleValueChangeEvent event(this, m_progress);
    QAccessible::updateAccessibility(&event);
    Q_EMIT progressChanged(m_progress);
}

QString TGauge::progressText() const
{
    return QString::number(m_progress) + u'%';
}

QRect TGauge::interior() const
{
    return rect().adjusted(1, 1, -1, -1);
}

int TGauge::barWidth() const
{
    return interior().width() * m_progress / maximum;
}

QSize TGauge::sizeHint() const
{
    return {401, 36};
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintFrameAndBar(painter);
    paintInvertedText(painter);
}

// Filled rectangles rather than a stroked outline keep the frame exactly one logical pixel
// wide at every device pixel ratio.
void TGauge::paintFrameAndBar(QPainter &painter) const
{
    const QRect inside = interior();
    painter.fillRect(rect(), Qt::black);
    painter.fillRect(inside, Qt::white);
    painter.fillRect(QRect(inside.topLeft(), QSize(barWidth(), inside.height())), barColor);
}

// The text exclusive-ors white into the pixels under it. Glyphs are drawn without
// antialiasing: a partly covered edge pixel would be inverted in full by the raster operation,
// so each pixel is either left alone or exactly inverted, and the text shows in just two
// colours, the inverses of the interior and of the bar. The glyphs are still rasterised at the
// device's resolution, so on a high-density screen they stay as sharp as the screen allows.
void TGauge::paintInvertedText(QPainter &painter) const
{
    QFont textFont = font();
    textFont.setStyleStrategy(QFont::NoAntialias);
    painter.setFont(textFont);
    painter.setRenderHint(QPainter::TextAntialiasing, false);
    painter.setClipRect(interior());
    painter.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    painter.setPen(Qt::white);
    painter.drawText(rect(), Qt::AlignCenter, progressText());
}

} // namespace Platform
