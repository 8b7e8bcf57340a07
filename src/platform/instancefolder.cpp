// SPDX-License-Identifier: GPL-2.0-or-later
#include "instancefolder.h"

#include <QCryptographicHash>
#include <QUrl>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace Platform {

namespace {

bool isPrivateFolder(const struct stat &status)
{
    return S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 0777) == 0700;
}

QByteArray runtimeFolder()
{
    const QByteArray path = qgetenv("XDG_RUNTIME_DIR");
    struct stat status = {};
    if (path.startsWith('/') && stat(path.constData(), &status) == 0 && isPrivateFolder(status))
        return path;
    return {};
}

// /tmp is shared with every user: the folder may have been made by someone else, or be a
// link to somewhere else, so it is opened without following links and checked as opened.
QByteArray temporaryFolder()
{
    const QByteArray path = "/tmp/arcolino-" + QByteArray::number(geteuid());
    if (mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
        return {};
    const int descriptor = open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return {};
    struct stat status = {};
    bool safe = fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)
        && status.st_uid == geteuid() && (status.st_mode & 077) == 0;
    // A restrictive umask may have left out some of the owner's own rights.
    if (safe && (status.st_mode & 0700) != 0700)
        safe = fchmod(descriptor, 0700) == 0;
    close(descriptor);
    return safe ? path : QByteArray();
}

// A copy holds the lock only for its search and claim, milliseconds even when many start
// at once. A holder that keeps it far longer is stopped or hung: waiting for it for good
// would keep every later start from showing anything, so the wait has a bound.
bool takeWithinBound(int descriptor)
{
    constexpr auto bound = std::chrono::seconds(5);
    constexpr auto retryInterval = std::chrono::milliseconds(10);
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(retryInterval);
    }
    return true;
}

} // namespace

QByteArray privateInstanceFolder()
{
    const QByteArray runtime = runtimeFolder();
    return runtime.isEmpty() ? temporaryFolder() : runtime;
}

QByteArray instanceKeyPath(const QByteArray &folder, const QString &title)
{
    const QString key = title.toLower();
    const QByteArray prefix = folder + "/arcolino-TApplication-";
    const QByteArray readable = prefix + QUrl::toPercentEncoding(key);
    // Leaves room for the ".lock" ending within a socket address.
    constexpr qsizetype addressRoom = sizeof(sockaddr_un::sun_path) - 1 - 5;
    if (readable.size() <= addressRoom)
        return readable;
    return prefix
        + QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(40);
}

InstanceLock::InstanceLock(const QByteArray &keyPath)
{
    if (keyPath.isEmpty())
        return;
    const QByteArray path = keyPath + ".lock";
    m_descriptor = open(path.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (m_descriptor < 0)
        return;
    if (!takeWithinBound(m_descriptor)) {
        close(m_descriptor);
        m_descriptor = -1;
    }
}

// The lock file stays: removing it would let two copies lock two different files.
InstanceLock::~InstanceLock()
{
    if (m_descriptor >= 0)
        close(m_descriptor);
}

} // namespace Platform
