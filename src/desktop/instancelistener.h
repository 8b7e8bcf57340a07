// SPDX-License-Identifier: GPL-2.0-or-later
// The first copy's side of the single-instance guard (instance/instanceguard.h), once the
// toolkit runs: it takes over the claim that the front made, watches its endpoint and its
// key window for hand-overs, re-makes the key window when its X connection is lost, and
// releases the claim at the end. A connection that says nothing is closed after a short
// time-out, and running out of descriptors only pauses the listener, so that nobody can
// switch the guard off by connecting and waiting. Hand-overs that wait together are one
// activation, once the event loop comes round: any client of the display can send the
// key window's message, and a flood of them must not hold up the windows.
#pragma once

#include "instance/instanceguard.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <functional>
#include <list>
#include <memory>

class QSocketNotifier;
class QTimer;

namespace Desktop {

class InstanceListener : public QObject
{
    Q_OBJECT

public:
    using Activate = std::function<void(const Instance::HandOverRequest &request)>;

    // How long a connection may stay without sending its line.
    static constexpr std::chrono::milliseconds idleTimeout {2000};
    // How many connections are read at once; beyond, the oldest is dropped.
    static constexpr size_t connectionLimit = 64;

    // Takes over claim, which must outlive the listener.
    explicit InstanceListener(Instance::Claim &claim, QObject *parent = nullptr);
    ~InstanceListener() override;

    // Calls activate for the hand-overs to this copy, also for those that arrived before:
    // once for all that have come since the last call, from the event loop.
    void listen(Activate activate);

    size_t connectionCount() const { return m_connections.size(); }

private:
    struct Connection
    {
        int descriptor = -1;
        QByteArray received;
        QPointer<QSocketNotifier> notifier;
        QPointer<QTimer> deadline;
    };

    void watchKeyWindow();
    void takeKeyEvents();
    void keyConnectionLost();
    void awaitKeyConnection(int attemptsLeft);
    void acceptConnections();
    bool dropOldestConnection();
    void pauseListening();
    void watch(int descriptor);
    void readFrom(Connection *connection);
    void finish(Connection *connection, bool complete);
    void activate(const Instance::HandOverRequest &request);
    void activateWaiting();

    Instance::Claim &m_claim;
    Activate m_activate;
    Instance::HandOverRequest m_waiting;
    bool m_activationPosted = false;
    X11::ConnectionAttempt m_keyConnection;
    QPointer<QSocketNotifier> m_keyNotifier;
    QPointer<QSocketNotifier> m_listenerNotifier;
    std::list<std::unique_ptr<Connection>> m_connections;
};

} // namespace Desktop
