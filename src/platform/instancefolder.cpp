#include "instancefolder.h"

#include <QCryptographicHash>
#include <QUrl>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/un.h>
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
    int result = 0;
    do
        result = flock(m_descriptor, LOCK_EX);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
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
