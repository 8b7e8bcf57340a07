// TGauge, the progress gauge: a one-pixel black frame around a white interior, a bar
// floor(interior width x progress / 100) pixels wide from the left, and the centred text
// "N%" drawn by inverting the pixels beneath it. Progress is clamped to 0..100; the
// gauge repaints only when the shown value changes.
#pragma once

#include <QColor>
#include <QWidget>

namespace Platform {

class TGauge : public QWidget
{
    Q_OBJECT

public:
    explicit TGauge(QWidget *parent = nullptr);

    int Progress() const { return m_progress; }
    // Takes values outside 0..100 as the nearer bound.
    void setProgress(int value);

    void setForeColor(const QColor &color); // the bar, purple by default
    void setBackColor(const QColor &color); // the interior, white by default

    QSize sizeHint() const override;

Q_SIGNALS:
    void progressChanged(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_progress = 0;
    QColor m_foreColor {128, 0, 128};
    QColor m_backColor {Qt::white};
};

} // namespace Platform
