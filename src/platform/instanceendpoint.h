// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance key where there is no window list to search: a stream socket in
// the user's private folder, named after the key. Claiming connects to it, or, when no
// copy of this user answers there, removes what is left at the path and listens there.
// A hand-over is the line "activate", with the launcher's activation token if it gave one.
#pragma once

#include "instancebackend.h"

#include <QByteArray>
#include <QPointer>

#include <list>
#include <memory>
#include <sys/types.h>

class QSocketNotifier;

namespace Platform {

class InstanceEndpoint : public InstanceBackend
{
public:
    InstanceEndpoint() = default;
    ~InstanceEndpoint() override;

    bool claim(const QString &title, const QByteArray &keyPath) override;
    void handOver() override;
    void listen(QObject *context, std::function<void()> activate) override;

private:
    struct Connection
    {
        int descriptor = -1;
        QByteArray received;
        QPointer<QSocketNotifier> notifier;
    };

    bool startListening(const QByteArray &path);
    void removeOwnSocketFile();
    void acceptConnections();
    void watch(int descriptor);
    void readFrom(Connection *connection);
    void finish(Connection *connection);

    int m_listener = -1;
    int m_handOverSocket = -1;
    QByteArray m_socketPath;
    dev_t m_socketDevice = 0;
    ino_t m_socketInode = 0;
    QObject *m_context = nullptr;
    QPointer<QSocketNotifier> m_listenerNotifier;
    std::list<std::unique_ptr<Connection>> m_connections;
    std::function<void()> m_activate;
};

} // namespace Platform
