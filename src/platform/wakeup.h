// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>

#include <chrono>

namespace Platform {

// A one-shot wake-up with the kernel's precision: a timer descriptor that the event loop
// watches. Qt's own timers round every wait to whole milliseconds, so a one-second tick
// armed through them comes up to two milliseconds late; this one comes within the event
// loop's own latency. The descriptor is made at the first start, so that a timer never
// started holds none.
class WakeUp : public QObject
{
    Q_OBJECT

public:
    explicit WakeUp(QObject *parent = nullptr);
    ~WakeUp() override;

    // Comes once, after span (at once when span is not positive), replacing any wake-up
    // still to come. False when the system has no timer left; nothing is armed then.
    bool start(std::chrono::nanoseconds span);
    void stop();
    bool isActive() const { return m_active; }

Q_SIGNALS:
    void timeout();

private:
    bool open();
    void fire();

    int m_descriptor = -1;
    bool m_active = false;
};

} // namespace Platform
