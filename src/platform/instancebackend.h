// SPDX-License-Identifier: GPL-2.0-or-later
// One way of carrying the single-instance key: the X11 application window, or a per-user
// local endpoint where there is no window list to search. InstanceGuard holds the
// per-user lock around claim(), so a backend's claim needs no lock of its own.
#pragma once

#include <QString>

#include <functional>

class QObject;

namespace Platform {

class InstanceBackend
{
public:
    virtual ~InstanceBackend() = default;

    // Finds another copy that carries title, leaving out this one, then carries title
    // itself, visibly to the next copy before it returns. Returns whether one was found.
    virtual bool claim(const QString &title, const QByteArray &keyPath) = 0;
    // Asks the copy found by claim() to come forward. Failures are ignored.
    virtual void handOver() = 0;
    // Calls activate on context's thread for every hand-over to this copy, also for one
    // that arrived before listen() was called.
    virtual void listen(QObject *context, std::function<void()> activate) = 0;
};

} // namespace Platform
