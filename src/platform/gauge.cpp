#include "gauge.h"

#include <QPainter>

namespace Platform {

TGauge::TGauge(QWidget *parent)
    : QWidget(parent)
{
}

void TGauge::setProgress(int value)
{
    value = std::clamp(value, 0, 100);
    if (value == m_progress)
        return;
    m_progress = value;
    update();
    Q_EMIT progressChanged(value);
}

void TGauge::setForeColor(const QColor &color)
{
    m_foreColor = color;
    update();
}

void TGauge::setBackColor(const QColor &color)
{
    m_backColor = color;
    update();
}

QSize TGauge::sizeHint() const
{
    return {401, 36};
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter painter(this); // placeholder
    painter.fillRect(rect(), m_backColor);
}

} // namespace Platform
