// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/instancelistener.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

namespace Desktop {

namespace {

constexpr auto retryAfterShortage = std::chrono::milliseconds(200);
// Attempts to re-make a lost key window, spaced out while the display does not answer.
constexpr auto retryKeyWindow = std::chrono::milliseconds(500);
// How often a connection under way is looked at, within the server's bound.
constexpr auto connectionPoll = std::chrono::milliseconds(20);
constexpr int connectionPolls = X11::connectionBoundMilliseconds / 20;

// What several hand-overs that wait together ask for: the newest token and time given.
void merge(Instance::HandOverRequest &waiting, const Instance::HandOverRequest &request)
{
    if (!request.token.empty())
        waiting.token = request.token;
    if (request.userTime != 0)
        waiting.userTime = request.userTime;
}

} // namespace

InstanceListener::InstanceListener(Instance::Claim &claim, QObject *parent)
    : QObject(parent), m_claim(claim)
{ }

InstanceListener::~InstanceListener()
{
    for (const auto &connection : m_connections) {
        delete connection->notifier.data();
        close(connection->descriptor);
    }
    delete m_keyNotifier.data();
    delete m_listenerNotifier.data();
    Instance::releaseClaim(m_claim);
}

void InstanceListener::listen(Activate activate)
{
    m_activate = std::move(activate);
    if (m_claim.hasKeyWindow)
        watchKeyWindow();
    if (m_claim.endpoint.descriptor >= 0) {
        // Connections made before this call wait in the queue and make the socket readable.
        m_listenerNotifier
            = new QSocketNotifier(m_claim.endpoint.descriptor, QSocketNotifier::Read, this);
        connect(
            m_listenerNotifier, &QSocketNotifier::activated, this, [this] { acceptConnections(); });
    }
}

void InstanceListener::watchKeyWindow()
{
    delete m_keyNotifier.data();
    m_keyNotifier = new QSocketNotifier(
        xcb_get_file_descriptor(m_claim.keyWindow.connection), QSocketNotifier::Read, this);
    connect(m_keyNotifier, &QSocketNotifier::activated, this, [this] { takeKeyEvents(); });
    // Messages read while the title was set sit in the connection's queue, not on the socket.
    QTimer::singleShot(0, m_keyNotifier, [this] { takeKeyEvents(); });
}

void InstanceListener::takeKeyEvents()
{
    Instance::KeyWindow &key = m_claim.keyWindow;
    bool handedOver = std::exchange(key.pendingActivations, 0) > 0;
    uint32_t userTime = std::exchange(key.pendingUserTime, 0);
    while (const X11::Event event {xcb_poll_for_event(key.connection)}) {
        uint32_t time = 0;
        if (Instance::isHandOver(key, event.get(), time)) {
            handedOver = true;
            userTime = time;
        }
    }
    if (handedOver) {
        Instance::HandOverRequest request;
        request.userTime = userTime;
        activate(request);
    }
    if (xcb_connection_has_error(key.connection))
        keyConnectionLost();
}

// The window's client was killed (xkill) or the connection broke: without a window, the
// next start would not find this copy, so a new one is made at once. The connection is
// made on a thread, so that a display that does not answer holds up no window.
void InstanceListener::keyConnectionLost()
{
    delete m_keyNotifier.data();
    m_keyConnection.start();
    awaitKeyConnection(connectionPolls);
}

void InstanceListener::awaitKeyConnection(int attemptsLeft)
{
    xcb_connection_t *connection = nullptr;
    int screen = 0;
    if (!m_keyConnection.finished(connection, screen)) {
        if (attemptsLeft > 0) {
            QTimer::singleShot(connectionPoll, this,
                [this, attemptsLeft] { awaitKeyConnection(attemptsLeft - 1); });
            return;
        }
        m_keyConnection.abandon();
    }
    if (connection && Instance::recreateKeyWindow(m_claim, connection, screen))
        watchKeyWindow();
    else
        QTimer::singleShot(retryKeyWindow, this, [this] { keyConnectionLost(); });
}

void InstanceListener::acceptConnections()
{
    for (;;) {
        const int descriptor
            = accept4(m_claim.endpoint.descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor >= 0) {
            if (Instance::peerIsThisUser(descriptor))
                watch(descriptor);
            else
                close(descriptor);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: make room and try again, or wait a moment, but
        // never stop listening for good.
        if (!dropOldestConnection()) {
            pauseListening();
            return;
        }
    }
}

bool InstanceListener::dropOldestConnection()
{
    if (m_connections.empty())
        return false;
    finish(m_connections.front().get(), false);
    return true;
}

void InstanceListener::pauseListening()
{
    m_listenerNotifier->setEnabled(false);
    QTimer::singleShot(retryAfterShortage, m_listenerNotifier, [this] {
        m_listenerNotifier->setEnabled(true);
        acceptConnections();
    });
}

void InstanceListener::watch(int descriptor)
{
    if (m_connections.size() >= connectionLimit)
        dropOldestConnection();
    auto connection = std::make_unique<Connection>();
    connection->descriptor = descriptor;
    connection->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    Connection *watched = connection.get();
    connect(connection->notifier, &QSocketNotifier::activated, this,
        [this, watched] { readFrom(watched); });
    connection->deadline = new QTimer(connection->notifier);
    connection->deadline->setSingleShot(true);
    connect(
        connection->deadline, &QTimer::timeout, this, [this, watched] { finish(watched, false); });
    connection->deadline->start(idleTimeout);
    m_connections.push_back(std::move(connection));
}

// The other copy writes one line and closes; read until either is seen.
void InstanceListener::readFrom(Connection *connection)
{
    char buffer[512];
    for (;;) {
        const ssize_t count = read(connection->descriptor, buffer, sizeof buffer);
        if (count > 0) {
            connection->received.append(buffer, count);
            if (connection->received.contains('\n')
                || size_t(connection->received.size()) > Instance::messageLimit)
                break;
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            break;
        }
    }
    finish(connection, true);
}

void InstanceListener::finish(Connection *connection, bool complete)
{
    Instance::HandOverRequest request;
    const bool activates = complete
        && Instance::parseHandOverMessage(
            connection->received.constData(), size_t(connection->received.size()), request);
    // The notifier may be the sender of the signal being handled: it may only go later.
    connection->notifier->setEnabled(false);
    if (connection->deadline)
        connection->deadline->stop();
    connection->notifier->deleteLater();
    close(connection->descriptor);
    m_connections.remove_if([connection](const auto &entry) { return entry.get() == connection; });
    if (activates)
        activate(request);
}

void InstanceListener::activate(const Instance::HandOverRequest &request)
{
    merge(m_waiting, request);
    if (std::exchange(m_activationPosted, true))
        return;
    QMetaObject::invokeMethod(
        this, [this] { activateWaiting(); }, Qt::QueuedConnection);
}

void InstanceListener::activateWaiting()
{
    m_activationPosted = false;
    const Instance::HandOverRequest request = std::exchange(m_waiting, {});
    if (m_activate)
        m_activate(request);
}

} // namespace Desktop
