// SPDX-License-Identifier: GPL-2.0-or-later
// The yardstick for the program's speed: the least a Qt Widgets window does to count down
// once a second. A fixed-size window with a line edit, a focused button and a progress
// bar; a precise one-second timer, started at once, writes the seconds left into both.
// With --exit-at-once it only starts the toolkit and ends, the least a copy that hands
// over to another can cost.
#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include <cstring>

using namespace Qt::StringLiterals;

namespace {

constexpr int countFrom = 1200;

class CountingWindow : public QWidget
{
public:
    CountingWindow()
    {
        setWindowTitle(u"Baseline"_s);
        setFixedSize(416, 244);
        m_secondsLeft.setParent(this);
        m_secondsLeft.setGeometry(256, 59, 80, 32);
        m_secondsLeft.setReadOnly(true);
        m_secondsLeft.setText(QString::number(m_left));
        m_bar.setParent(this);
        m_bar.setGeometry(8, 128, 401, 36);
        m_bar.setRange(0, countFrom);
        m_bar.setValue(m_left);
        m_button.setParent(this);
        m_button.setText(u"Stop"_s);
        m_button.setGeometry(32, 184, 90, 40);
        m_button.setFocus();
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1000);
        connect(&m_timer, &QTimer::timeout, this, [this] { step(); });
        m_timer.start();
    }

private:
    void step()
    {
        if (m_left > 0)
            --m_left;
        m_secondsLeft.setText(QString::number(m_left));
        m_bar.setValue(m_left);
    }

    int m_left = countFrom;
    QLineEdit m_secondsLeft;
    QProgressBar m_bar;
    QPushButton m_button;
    QTimer m_timer;
};

} // namespace

int main(int argc, char *argv[])
{
    QApplication application(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--exit-at-once") == 0)
        return 0;
    CountingWindow window;
    window.show();
    return application.exec();
}
