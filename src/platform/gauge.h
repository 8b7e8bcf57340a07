// SPDX-License-Identifier: GPL-2.0-or-later
// TGauge, the progress gauge: a one-pixel black frame around a white interior, a purple
// (128, 0, 128) bar floor(interior width x progress / 100) pixels wide from the left, and the
// centred text "N%" drawn by inverting the pixels beneath it. Progress is clamped to 0..100 and
// starts at 0; the gauge repaints, signals and tells assistive technology only when it changes.
#pragma once

#include <QWidget>

namespace Platform {

class TGauge : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int progress READ Progress WRITE setProgress NOTIFY progressChanged)

public:
    static constexpr int minimum = 0;
    static constexpr int maximum = 100;

    explicit TGauge(QWidget *parent = nullptr);

    int Progress() const { return m_progress; }
    // Takes values outside 0..100 as the nearer bound.
    void setProgress(int value);

    // The text the gauge shows and reads out: the progress followed by "%".
    QString progressText() const;
    // The control less its one-pixel frame.
    QRect interior() const;
    int barWidth() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void progressChanged(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void paintFrameAndBar(QPainter &painter) const;
    void paintInvertedText(QPainter &painter) const;

    int m_progress = minimum;
};

} // namespace Platform
