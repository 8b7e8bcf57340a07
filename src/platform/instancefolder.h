// SPDX-License-Identifier: GPL-2.0-or-later
// Where this user's copies meet: a folder that only the user can reach, the per-user lock
// that makes a copy's search and claim one step, and the names of the files for a key.
// The folder is $XDG_RUNTIME_DIR when it is the user's own and private, else a private
// folder of ours in /tmp named after the user id, which is checked before every use.
#pragma once

#include <QByteArray>
#include <QString>

namespace Platform {

// The user's private folder, created if need be; empty if no safe folder can be had.
QByteArray privateInstanceFolder();

// The path in folder that stands for the key of the application window titled title;
// the same for titles that differ only in case, and short enough for a socket address.
QByteArray instanceKeyPath(const QByteArray &folder, const QString &title);

// Holds the per-user lock of one key from construction to destruction. Taking it waits
// a few seconds at most for the copy that holds it; a lock that cannot be had in that time
// or at all is not held (isHeld()), and the caller carries on without it.
class InstanceLock
{
public:
    explicit InstanceLock(const QByteArray &keyPath);
    ~InstanceLock();

    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    bool isHeld() const { return m_descriptor >= 0; }

private:
    int m_descriptor = -1;
};

} // namespace Platform
