// SPDX-License-Identifier: GPL-2.0-or-later
#include "instance/instancefolder.h"

#include "instance/casefolding.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace Instance {

namespace {

bool ownedPrivateFolder(int descriptor)
{
    struct stat status = {};
    if (fstat(descriptor, &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != geteuid()
        || (status.st_mode & 077) != 0)
        return false;
    // A restrictive umask may have left out some of the owner's own rights.
    return (status.st_mode & 0700) == 0700 || fchmod(descriptor, 0700) == 0;
}

// A folder that no other user can write into: whatever is made inside is the user's.
bool closedToOthers(int descriptor)
{
    struct stat status = {};
    return fstat(descriptor, &status) == 0 && S_ISDIR(status.st_mode)
        && (status.st_uid == geteuid() || status.st_uid == 0) && (status.st_mode & 022) == 0;
}

int openFolderAt(int parent, const char *path)
{
    return openat(parent, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Makes name in parent if need be and opens it, without following a link there.
int makePrivateFolderAt(int parent, const char *name, Creation creation)
{
    if (creation == Creation::CreateIfMissing && mkdirat(parent, name, 0700) != 0
        && errno != EEXIST)
        return -1;
    const int descriptor = openFolderAt(parent, name);
    if (descriptor >= 0 && !ownedPrivateFolder(descriptor)) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool runtimeFolderAt(const char *path, Folder &folder)
{
    const int descriptor = open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    if (!ownedPrivateFolder(descriptor)) {
        close(descriptor);
        return false;
    }
    folder = {descriptor, Start::Path(path)};
    return true;
}

bool runtimeFolder(const RuntimeCandidates &runtime, Folder &folder)
{
    for (int index = 0; index < runtime.count; ++index) {
        if (runtimeFolderAt(runtime.paths[index].c_str(), folder))
            return true;
    }
    return false;
}

// The shared temporary folder is sticky, so a folder made there stays the maker's; but
// another user may have made it first (a folder, a file or a link), so it is checked.
bool temporaryFolder(Folder &folder, Creation creation)
{
    const char *base = std::getenv("TMPDIR");
    if (!base || base[0] != '/')
        base = "/tmp";
    Start::FixedText<64> name("arcolino-");
    name.appendNumber(geteuid());
    const int parent = open(base, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    const int descriptor = makePrivateFolderAt(parent, name.c_str(), creation);
    close(parent);
    if (descriptor < 0)
        return false;
    Start::Path path(base);
    path.append('/').append(name.c_str());
    folder = {descriptor, path};
    return !path.overflowed();
}

const char *homeFolder()
{
    const char *home = std::getenv("HOME");
    if (home && home[0] == '/')
        return home;
    const passwd *user = getpwuid(geteuid());
    return user && user->pw_dir && user->pw_dir[0] == '/' ? user->pw_dir : nullptr;
}

// Named after the host too: a home shared between machines holds a folder for each, and
// one machine's copies never take another's sockets for leftovers.
bool folderInHome(Folder &folder, Creation creation)
{
    const char *home = homeFolder();
    if (!home)
        return false;
    const int homeDescriptor = open(home, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (homeDescriptor < 0)
        return false;
    int cache = -1;
    if (closedToOthers(homeDescriptor)) {
        if (creation == Creation::OpenOnly || mkdirat(homeDescriptor, ".cache", 0700) == 0
            || errno == EEXIST)
            cache = openFolderAt(homeDescriptor, ".cache");
    }
    close(homeDescriptor);
    if (cache < 0)
        return false;
    char host[65] = {};
    gethostname(host, sizeof host - 1);
    Start::FixedText<128> name("arcolino-");
    name.append(host[0] ? host : "localhost");
    const int descriptor
        = closedToOthers(cache) ? makePrivateFolderAt(cache, name.c_str(), creation) : -1;
    close(cache);
    if (descriptor < 0)
        return false;
    Start::Path path(home);
    path.append("/.cache/").append(name.c_str());
    folder = {descriptor, path};
    return !path.overflowed();
}

// The holder of the flock on descriptor's file, from /proc/locks; 0 when unknown.
pid_t lockHolder(int descriptor)
{
    struct stat status = {};
    if (fstat(descriptor, &status) != 0)
        return 0;
    FILE *locks = std::fopen("/proc/locks", "re");
    if (!locks)
        return 0;
    char line[256];
    pid_t holder = 0;
    while (holder == 0 && std::fgets(line, sizeof line, locks)) {
        char kind[16];
        int pid = 0;
        unsigned major = 0;
        unsigned minor = 0;
        unsigned long long inode = 0;
        // "1: FLOCK  ADVISORY  WRITE 1234 08:01:5678 0 EOF"; waiters read "1: -> FLOCK ...".
        if (std::sscanf(line, "%*d: %15s %*s %*s %d %x:%x:%llu", kind, &pid, &major, &minor, &inode)
                == 5
            && std::strcmp(kind, "FLOCK") == 0 && inode == status.st_ino
            && major == ::major(status.st_dev) && minor == ::minor(status.st_dev))
            holder = pid;
    }
    std::fclose(locks);
    return holder;
}

bool isStopped(pid_t process)
{
    Start::FixedText<64> path("/proc/");
    path.appendNumber(unsigned(process)).append("/stat");
    FILE *stat = std::fopen(path.c_str(), "re");
    if (!stat)
        return false;
    char line[512] = {};
    const bool read = std::fgets(line, sizeof line, stat) != nullptr;
    std::fclose(stat);
    // The state follows the command name, which is in parentheses and may hold blanks.
    const char *end = read ? std::strrchr(line, ')') : nullptr;
    return end && end[1] == ' ' && (end[2] == 'T' || end[2] == 't');
}

double secondsSince(const timespec &start)
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
}

enum class Wait { Taken, HolderStuck, Failed };

// Waits for the lock on descriptor: a few seconds at most for a holder that runs, not at
// all for one that is stopped; holder names the one that kept it.
Wait waitForLock(int descriptor, pid_t &holder)
{
    constexpr double bound = 5.0;
    constexpr timespec retryInterval = {0, 10'000'000};
    timespec start = {};
    clock_gettime(CLOCK_MONOTONIC, &start);
    holder = 0;
    for (bool first = true;; first = false) {
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            return Wait::Taken;
        if (errno != EWOULDBLOCK && errno != EINTR)
            return Wait::Failed;
        if (first || holder == 0)
            holder = lockHolder(descriptor);
        if ((holder != 0 && isStopped(holder)) || secondsSince(start) > bound)
            return Wait::HolderStuck;
        nanosleep(&retryInterval, nullptr);
    }
}

} // namespace

RuntimeCandidates runtimeCandidates(const char *resolvedWaylandSocket, const char *runtimeDirectory)
{
    RuntimeCandidates candidates;
    auto add = [&candidates](const char *path, size_t length) {
        Start::Path &candidate = candidates.paths[candidates.count];
        candidate.append(path, length);
        const bool repeated = candidates.count == 1
            && std::strcmp(candidates.paths[0].c_str(), candidate.c_str()) == 0;
        if (repeated || candidate.overflowed())
            candidate.clear();
        else
            ++candidates.count;
    };
    if (resolvedWaylandSocket && resolvedWaylandSocket[0] == '/') {
        const char *slash = std::strrchr(resolvedWaylandSocket, '/');
        // A socket right under the root has the root for its folder, which is nobody's own.
        if (slash != resolvedWaylandSocket)
            add(resolvedWaylandSocket, size_t(slash - resolvedWaylandSocket));
    }
    if (runtimeDirectory && runtimeDirectory[0] == '/')
        add(runtimeDirectory, std::strlen(runtimeDirectory));
    return candidates;
}

bool openPrivateFolder(
    int index, Creation creation, const RuntimeCandidates &runtime, Folder &folder)
{
    switch (index) {
    case 0:
        return runtimeFolder(runtime, folder);
    case 1:
        return temporaryFolder(folder, creation);
    case 2:
        return folderInHome(folder, creation);
    default:
        return false;
    }
}

void closeFolder(Folder &folder)
{
    if (folder.descriptor >= 0)
        close(folder.descriptor);
    folder = {};
}

KeyName keyName(const char *title, const char *displayTag)
{
    Start::FixedText<1024> lower;
    toLowerCase(title, lower);
    KeyName name("arcolino-TApplication-");
    // Percent-encoded, so that any title makes one plain file name.
    KeyName encoded;
    for (size_t at = 0; at < lower.size(); ++at) {
        const auto c = static_cast<unsigned char>(lower.c_str()[at]);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.' || c == '~';
        if (plain) {
            encoded.append(char(c));
        } else {
            constexpr char hex[] = "0123456789ABCDEF";
            encoded.append('%').append(hex[c >> 4]).append(hex[c & 15]);
        }
    }
    // A long title is named by a hash of it, within the file name limit.
    if (encoded.overflowed() || encoded.size() > 160) {
        uint64_t hash = 14695981039346656037ull;
        for (size_t at = 0; at < lower.size(); ++at)
            hash = (hash ^ static_cast<unsigned char>(lower.c_str()[at])) * 1099511628211ull;
        encoded.clear();
        encoded.append("hash-").appendNumber(hash);
    }
    name.append(encoded.c_str());
    if (displayTag && *displayTag)
        name.append('@').append(displayTag);
    return name;
}

bool socketAddress(const Folder &folder, const char *name, SocketAddress &address)
{
    address = {};
    address.address.sun_family = AF_UNIX;
    Start::Path path(folder.path.c_str());
    path.append('/').append(name);
    if (path.overflowed() || path.size() >= sizeof address.address.sun_path) {
        path.clear();
        path.append("/proc/self/fd/")
            .appendNumber(unsigned(folder.descriptor))
            .append('/')
            .append(name);
    }
    if (path.overflowed() || path.size() >= sizeof address.address.sun_path)
        return false;
    std::memcpy(address.address.sun_path, path.c_str(), path.size());
    address.length = socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + 1);
    return true;
}

namespace {

// Opens the lock file name in folder, made if need be, for reading: flock() asks for no
// more. A restrictive umask may have left the owner without the right to read it.
int openLockFile(int folder, const char *name)
{
    const int descriptor = openat(folder, name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat status = {};
    if (descriptor >= 0 && fstat(descriptor, &status) == 0 && (status.st_mode & 0600) != 0600)
        fchmod(descriptor, 0600);
    return descriptor;
}

// Whether the file locked through descriptor is still the one at name: the lock file of a
// stale level may have been removed (under its lock) while this copy waited for it.
bool stillLinkedAt(int folder, const char *name, int descriptor)
{
    struct stat held = {};
    struct stat named = {};
    return fstat(descriptor, &held) == 0 && held.st_nlink > 0
        && fstatat(folder, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && named.st_ino == held.st_ino
        && named.st_dev == held.st_dev;
}

// Whether the suffix of a level's lock file ("123", "123.456", "next": the holders gone
// past on the way to it) names a holder that is gone; an unknown holder counts as gone,
// and so does this copy, which has claimed (or is ending): no copy goes past it again.
// False for a suffix of any other form: the file is no level of this key.
bool namesHolderGone(const char *levels)
{
    bool gone = false;
    for (const char *at = levels;; ++at) {
        unsigned long long process = 0;
        const char *start = at;
        for (; *at >= '0' && *at <= '9' && process <= 0x7FFFFFFFu; ++at)
            process = process * 10 + unsigned(*at - '0');
        if (at == start && std::strncmp(at, "next", 4) == 0) {
            at += 4;
            gone = true;
        } else if (at == start || process == 0 || process > 0x7FFFFFFFu) {
            return false;
        } else if (pid_t(process) == getpid() || (kill(pid_t(process), 0) != 0 && errno == ESRCH)) {
            gone = true;
        }
        if (*at == '\0')
            return gone;
        if (*at != '.')
            return false;
    }
}

} // namespace

bool InstanceLock::take(int folder, const char *key)
{
    release();
    m_passedCount = 0;
    Start::FixedText<320> name(key);
    name.append(".lock");
    // A copy stopped or hung while holding a lock keeps it; each level names the one who
    // holds the lock before it, so every copy that meets the same holder meets at the same
    // next lock. A few levels are enough for a few such holders.
    for (int level = 0; level < maximumLevels;) {
        const int descriptor = openLockFile(folder, name.c_str());
        if (descriptor < 0)
            return false;
        pid_t holder = 0;
        const Wait wait = waitForLock(descriptor, holder);
        if (wait == Wait::Taken && stillLinkedAt(folder, name.c_str(), descriptor)) {
            m_descriptor = descriptor;
            return true;
        }
        const int error = errno;
        close(descriptor);
        if (wait == Wait::Taken)
            continue;
        if (wait == Wait::Failed) {
            errno = error;
            return false;
        }
        name.append('.');
        if (holder != 0) {
            name.appendNumber(unsigned(holder));
            m_passed[m_passedCount++] = holder;
        } else {
            name.append("next");
        }
        ++level;
    }
    errno = EWOULDBLOCK;
    return false;
}

void InstanceLock::removeStaleLevels(int folder, const char *key)
{
    const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listed >= 0 ? fdopendir(listed) : nullptr;
    if (!entries) {
        if (listed >= 0)
            close(listed);
        return;
    }
    Start::FixedText<320> prefix(key);
    prefix.append(".lock.");
    while (const dirent *entry = readdir(entries)) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) != 0
            || !namesHolderGone(entry->d_name + prefix.size()))
            continue;
        // Removed only while locked here: a copy that waits for it sees it gone once it
        // has it, and opens the level afresh.
        const int descriptor
            = openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0)
            continue;
        if (flock(descriptor, LOCK_EX | LOCK_NB) == 0)
            unlinkat(folder, entry->d_name, 0);
        close(descriptor);
    }
    closedir(entries);
}

void InstanceLock::release()
{
    // The lock file stays: removing it would let two copies lock two different files.
    if (m_descriptor >= 0)
        close(m_descriptor);
    m_descriptor = -1;
}

} // namespace Instance
