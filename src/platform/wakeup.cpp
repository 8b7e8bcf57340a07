// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/wakeup.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdint>

#include <sys/timerfd.h>
#include <unistd.h>

namespace Platform {

WakeUp::WakeUp(QObject *parent) : QObject(parent) { }

WakeUp::~WakeUp()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
}

bool WakeUp::start(std::chrono::nanoseconds span)
{
    if (m_descriptor < 0 && !open())
        return false;
    // A zero value would disarm the descriptor: a wake-up due at once waits the shortest
    // span instead. Setting the time also clears an expiry not yet read.
    const auto wait = std::max(span, std::chrono::nanoseconds(1));
    itimerspec when {};
    when.it_value.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
    when.it_value.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
    ::timerfd_settime(m_descriptor, 0, &when, nullptr);
    m_active = true;
    return true;
}

void WakeUp::stop()
{
    if (m_descriptor >= 0) {
        const itimerspec disarmed {};
        ::timerfd_settime(m_descriptor, 0, &disarmed, nullptr);
    }
    m_active = false;
}

bool WakeUp::open()
{
    m_descriptor = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_descriptor < 0)
        return false;
    auto *notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &WakeUp::fire);
    return true;
}

void WakeUp::fire()
{
    std::uint64_t expiries = 0;
    if (::read(m_descriptor, &expiries, sizeof expiries) != sizeof expiries || !m_active)
        return;
    m_active = false;
    Q_EMIT timeout();
}

} // namespace Platform
