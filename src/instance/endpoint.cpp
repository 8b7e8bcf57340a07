// SPDX-License-Identifier: GPL-2.0-or-later
#include "instance/endpoint.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace Instance {

namespace {

const sockaddr *asGeneric(const SocketAddress &address)
{
    return reinterpret_cast<const sockaddr *>(&address.address);
}

} // namespace

bool peerIsThisUser(int descriptor)
{
    ucred peer = {};
    socklen_t length = sizeof peer;
    return getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0
        && peer.uid == geteuid();
}

Answer connectEndpoint(const Folder &folder, const char *key, int &connection)
{
    connection = -1;
    SocketAddress address;
    if (!socketAddress(folder, key, address))
        return Answer::Nobody;
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return Answer::Nobody;
    // A copy that is alive but does not get round to reading can never hold up a start.
    const timeval patience = {1, 0};
    setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    if (::connect(descriptor, asGeneric(address), address.length) == 0) {
        if (peerIsThisUser(descriptor)) {
            connection = descriptor;
            return Answer::Copy;
        }
        close(descriptor);
        return Answer::Nobody;
    }
    // A full queue of waiting connections: that copy is alive, only busy.
    const bool busy = errno == EAGAIN;
    close(descriptor);
    return busy ? Answer::Busy : Answer::Nobody;
}

namespace {

// A listening socket bound at address, the file it made recorded in endpoint; -1 with
// errno (EADDRINUSE where something lies there already) when it cannot be had.
int bindListening(
    const Folder &folder, const char *key, const SocketAddress &address, Endpoint &endpoint)
{
    const int descriptor = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (descriptor < 0)
        return -1;
    // The folder is private already; the socket's own mode says so to whoever looks at
    // the file alone.
    struct stat status = {};
    const bool listening = bind(descriptor, asGeneric(address), address.length) == 0
        && fstatat(folder.descriptor, key, &status, AT_SYMLINK_NOFOLLOW) == 0
        && fchmodat(folder.descriptor, key, 0600, 0) == 0 && ::listen(descriptor, SOMAXCONN) == 0;
    if (!listening) {
        const int error = errno;
        close(descriptor);
        errno = error;
        return -1;
    }
    endpoint.device = status.st_dev;
    endpoint.inode = status.st_ino;
    return descriptor;
}

} // namespace

Listening listenAtEndpoint(
    const Folder &folder, const char *key, Endpoint &endpoint, int &connection)
{
    connection = -1;
    SocketAddress address;
    if (!socketAddress(folder, key, address)) {
        errno = ENAMETOOLONG;
        return Listening::Failed;
    }
    // Whatever lies at the path is asked first: a copy held up since its search (stopped,
    // or stalled) finds the copy that claimed meanwhile, instead of taking its endpoint.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int descriptor = bindListening(folder, key, address, endpoint);
        if (descriptor >= 0) {
            endpoint.folder = folder.descriptor;
            endpoint.name = KeyName(key);
            // Last: a signal handler takes the endpoint as made once the descriptor is set.
            endpoint.descriptor = descriptor;
            return Listening::Started;
        }
        if (errno != EADDRINUSE)
            return Listening::Failed;
        if (connectEndpoint(folder, key, connection) != Answer::Nobody)
            return Listening::CopyAnswers;
        // Nobody of this user answers there: what lies there is left by a copy that
        // ended, or is not a socket of ours at all.
        unlinkat(folder.descriptor, key, 0);
    }
    errno = EADDRINUSE;
    return Listening::Failed;
}

void removeEndpointFile(const Endpoint &endpoint)
{
    if (endpoint.descriptor < 0)
        return;
    struct stat status = {};
    if (fstatat(endpoint.folder, endpoint.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0
        && status.st_dev == endpoint.device && status.st_ino == endpoint.inode)
        unlinkat(endpoint.folder, endpoint.name.c_str(), 0);
}

void closeEndpoint(Endpoint &endpoint)
{
    if (endpoint.descriptor < 0)
        return;
    removeEndpointFile(endpoint);
    const int descriptor = endpoint.descriptor;
    endpoint.descriptor = -1;
    close(descriptor);
}

Start::FixedText<messageLimit> handOverMessage(const HandOverRequest &request)
{
    Start::FixedText<messageLimit> message("activate");
    // Blanks separate the line's fields: a token that breaks the rule would be read as
    // another, so it is left out.
    if (arcolino_token_usable(request.token.c_str(), request.token.size()))
        message.append(" token=").append(request.token.c_str());
    if (request.userTime != 0)
        message.append(" time=").appendNumber(request.userTime);
    return message.append('\n');
}

bool parseHandOverMessage(const char *line, size_t length, HandOverRequest &request)
{
    request = {};
    const char *end = static_cast<const char *>(std::memchr(line, '\n', length));
    if (!end)
        return false;
    constexpr char command[] = "activate";
    constexpr size_t commandLength = sizeof command - 1;
    if (size_t(end - line) < commandLength || std::memcmp(line, command, commandLength) != 0)
        return false;
    const char *at = line + commandLength;
    while (at < end) {
        if (*at != ' ')
            return false;
        ++at;
        const char *fieldEnd = static_cast<const char *>(std::memchr(at, ' ', size_t(end - at)));
        if (!fieldEnd)
            fieldEnd = end;
        const size_t fieldLength = size_t(fieldEnd - at);
        if (fieldLength > 6 && std::memcmp(at, "token=", 6) == 0) {
            if (arcolino_token_usable(at + 6, fieldLength - 6))
                request.token.append(at + 6, fieldLength - 6);
        } else if (fieldLength > 5 && std::memcmp(at, "time=", 5) == 0) {
            uint64_t time = 0;
            for (const char *digit = at + 5; digit < fieldEnd && time <= 0xFFFFFFFFu; ++digit)
                time = *digit >= '0' && *digit <= '9' ? time * 10 + uint64_t(*digit - '0')
                                                      : 0x100000000u;
            request.userTime = time <= 0xFFFFFFFFu ? uint32_t(time) : 0;
        }
        at = fieldEnd;
    }
    return true;
}

} // namespace Instance
