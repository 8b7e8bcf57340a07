// SPDX-License-Identifier: GPL-2.0-or-later
#include "instanceendpoint.h"

#include "instancefolder.h"
#include "launchertoken.h"
#include "windowactivation.h"

#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace Platform {

namespace {

constexpr qsizetype messageLimit = 4096;
constexpr char activateCommand[] = "activate";

std::optional<sockaddr_un> socketAddress(const QByteArray &path)
{
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return std::nullopt;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    return address;
}

const sockaddr *asGeneric(const sockaddr_un &address)
{
    return reinterpret_cast<const sockaddr *>(&address);
}

// Blocking calls on the socket give up after a second, so that a copy that is alive but
// does not get round to accepting or reading can never hold up a start.
int openClientSocket()
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval patience = {1, 0};
    if (descriptor >= 0)
        setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    return descriptor;
}

bool peerIsThisUser(int descriptor)
{
    ucred peer = {};
    socklen_t length = sizeof peer;
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
        && peer.uid == geteuid();
}

QByteArray activationMessage()
{
    QByteArray message = activateCommand;
    char token[ARCOLINO_ACTIVATION_TOKEN_LIMIT + 1];
    if (Activation::handOverToken(token) > 0)
        message += QByteArray(" ") + token;
    return message + '\n';
}

// The token lets the compositor give the other copy the focus; it is used by the next
// activation of a window.
bool acceptActivationMessage(const QByteArray &received)
{
    const QByteArray line = received.left(received.indexOf('\n'));
    const QByteArray withToken = QByteArray(activateCommand) + ' ';
    if (line == activateCommand)
        return true;
    if (!line.startsWith(withToken))
        return false;
    offerActivation(line.mid(withToken.size()), 0);
    return true;
}

} // namespace

InstanceEndpoint::~InstanceEndpoint()
{
    for (const auto &connection : m_connections) {
        delete connection->notifier.data();
        close(connection->descriptor);
    }
    delete m_listenerNotifier.data();
    if (m_handOverSocket >= 0)
        close(m_handOverSocket);
    if (m_listener >= 0) {
        removeOwnSocketFile();
        close(m_listener);
    }
}

bool InstanceEndpoint::claim(const QString &, const QByteArray &keyPath)
{
    const auto address = socketAddress(keyPath);
    if (!address)
        return false;
    const int descriptor = openClientSocket();
    if (descriptor < 0)
        return false;
    if (::connect(descriptor, asGeneric(*address), sizeof *address) == 0
        && peerIsThisUser(descriptor)) {
        m_handOverSocket = descriptor;
        return true;
    }
    // A full queue of waiting connections: that copy is alive, only busy.
    const bool busy = errno == EAGAIN;
    close(descriptor);
    if (busy)
        return true;
    // Nobody of this user answers: what lies there is left by a copy that was killed, or
    // is not a socket of ours at all.
    unlink(keyPath.constData());
    startListening(keyPath);
    return false;
}

bool InstanceEndpoint::startListening(const QByteArray &path)
{
    const auto address = socketAddress(path);
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return false;
    // The folder is private already; the socket's own mode says so to whoever looks at
    // the file alone.
    struct stat status = {};
    const bool listening = bind(descriptor, asGeneric(*address), sizeof *address) == 0
        && chmod(path.constData(), 0600) == 0 && ::listen(descriptor, SOMAXCONN) == 0
        && stat(path.constData(), &status) == 0;
    if (!listening) {
        close(descriptor);
        return false;
    }
    m_listener = descriptor;
    m_socketPath = path;
    m_socketDevice = status.st_dev;
    m_socketInode = status.st_ino;
    return true;
}

// Under the lock, and only if the file is still the one this copy made: a later copy may
// have replaced it after finding this one unresponsive.
void InstanceEndpoint::removeOwnSocketFile()
{
    const InstanceLock lock(m_socketPath);
    struct stat status = {};
    if (lstat(m_socketPath.constData(), &status) == 0 && status.st_dev == m_socketDevice
        && status.st_ino == m_socketInode)
        unlink(m_socketPath.constData());
}

void InstanceEndpoint::handOver()
{
    if (m_handOverSocket < 0)
        return;
    const QByteArray message = activationMessage();
    // A copy that has gone meanwhile, or does not read, changes nothing for this one.
    send(m_handOverSocket, message.constData(), size_t(message.size()), MSG_NOSIGNAL);
    close(m_handOverSocket);
    m_handOverSocket = -1;
}

void InstanceEndpoint::listen(QObject *context, std::function<void()> activate)
{
    m_activate = std::move(activate);
    m_context = context;
    if (m_listener < 0)
        return;
    // Connections made before this call wait in the queue and make the socket readable.
    m_listenerNotifier = new QSocketNotifier(m_listener, QSocketNotifier::Read, context);
    QObject::connect(
        m_listenerNotifier, &QSocketNotifier::activated, context, [this] { acceptConnections(); });
}

void InstanceEndpoint::acceptConnections()
{
    for (;;) {
        const int descriptor = accept4(m_listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            // Out of descriptors, say: stop watching rather than spin on a readable socket.
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                m_listenerNotifier->setEnabled(false);
            return;
        }
        if (peerIsThisUser(descriptor))
            watch(descriptor);
        else
            close(descriptor);
    }
}

void InstanceEndpoint::watch(int descriptor)
{
    auto connection = std::make_unique<Connection>();
    connection->descriptor = descriptor;
    connection->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, m_context);
    Connection *watched = connection.get();
    QObject::connect(connection->notifier, &QSocketNotifier::activated, m_context,
        [this, watched] { readFrom(watched); });
    m_connections.push_back(std::move(connection));
}

// The other copy writes one line and closes; read until either is seen.
void InstanceEndpoint::readFrom(Connection *connection)
{
    char buffer[512];
    for (;;) {
        const ssize_t count = read(connection->descriptor, buffer, sizeof buffer);
        if (count > 0) {
            connection->received.append(buffer, count);
            if (connection->received.contains('\n') || connection->received.size() > messageLimit)
                break;
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            break;
        }
    }
    finish(connection);
}

void InstanceEndpoint::finish(Connection *connection)
{
    const bool activate = acceptActivationMessage(connection->received);
    // The notifier is the sender of the signal being handled: it may only go later.
    connection->notifier->setEnabled(false);
    connection->notifier->deleteLater();
    close(connection->descriptor);
    m_connections.remove_if([connection](const auto &entry) { return entry.get() == connection; });
    if (activate && m_activate)
        m_activate();
}

} // namespace Platform
