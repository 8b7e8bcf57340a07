// SPDX-License-Identifier: GPL-2.0-or-later
// Where this user's copies meet: folders that only the user can own, the per-user lock
// that makes a copy's search and claim one step, and socket addresses in those folders.
// The folders, in the order every copy tries them:
//  1. the desktop's runtime folder: on a Wayland session the folder that holds the
//     compositor's socket (as the socket's path resolves), else $XDG_RUNTIME_DIR; either
//     only when it is the user's own and private (mode 0700);
//  2. arcolino-<uid> in $TMPDIR or /tmp, made by the user and checked as opened;
//  3. .cache/arcolino-<host> in the user's home, which no other user can write to, for
//     when another user has taken the name in /tmp first.
// Each is opened and checked through its descriptor, never through a link; the
// descriptor stays open, so that a socket address that would not fit into sockaddr_un
// reaches the folder through /proc/self/fd instead. The home folder may lie on a share
// that stops answering: it is opened only where the others cannot be had, and never while
// the lock is held.
#pragma once

#include "start/fixedtext.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

namespace Instance {

struct Folder
{
    int descriptor = -1;
    Start::Path path;
};

constexpr int maximumFolders = 3;
constexpr int homeFolderIndex = 2;

enum class Creation { OpenOnly, CreateIfMissing };

// The paths that may be the desktop's runtime folder, in the order tried: the folder of the
// Wayland socket the session's copies resolve to (empty when there is none), which is
// the same for every copy of that session whatever their environments say, then
// XDG_RUNTIME_DIR. Only absolute paths count, each once.
struct RuntimeCandidates
{
    Start::Path paths[2];
    int count = 0;
};
RuntimeCandidates runtimeCandidates(
    const char *resolvedWaylandSocket, const char *runtimeDirectory);

// Opens the user's private folder number index (0 to 2, in the order above), made first
// when asked; false when it cannot be had.
bool openPrivateFolder(
    int index, Creation creation, const RuntimeCandidates &runtime, Folder &folder);
void closeFolder(Folder &folder);

using KeyName = Start::FixedText<256>;

// The file name that stands for the key titled title (the same for titles that differ
// only in case), with displayTag (may be empty) naming the display it belongs to.
KeyName keyName(const char *title, const char *displayTag);

struct SocketAddress
{
    sockaddr_un address = {};
    socklen_t length = 0;
};

// The address of name in folder: its path when that fits, else the path through the
// folder's open descriptor. False when neither fits.
bool socketAddress(const Folder &folder, const char *name, SocketAddress &address);

// The per-user lock of one key, in a folder. A copy holds it only for its search and
// claim, milliseconds even when many start at once. A holder that keeps it longer is
// stopped (seen at once) or hung (after a few seconds); the copies that meet it then move
// on, together, to a lock named after that holder ("<key>.lock.<pid>"), so that they still
// take turns among themselves rather than all running at once. The lock file is opened
// for reading only, so that a copy whose umask leaves the owner no right to write can
// still take it.
class InstanceLock
{
public:
    static constexpr int maximumLevels = 4;

    InstanceLock() = default;
    ~InstanceLock() { release(); }
    InstanceLock(const InstanceLock &) = delete;
    InstanceLock &operator=(const InstanceLock &) = delete;

    // Takes the lock of key in folder; false, with errno set, when no lock file can be
    // made there (a full folder, say) or no lock could be had.
    bool take(int folder, const char *key);
    void release();
    bool isHeld() const { return m_descriptor >= 0; }

    // The holders gone past on the way to the lock taken, still between their own search
    // and claim.
    const pid_t *passedHolders() const { return m_passed; }
    int passedCount() const { return m_passedCount; }

    // Removes the lock files of the levels that nobody holds and that name a holder that
    // is gone: no copy will ever move on to them again.
    static void removeStaleLevels(int folder, const char *key);

private:
    int m_descriptor = -1;
    pid_t m_passed[maximumLevels] = {};
    int m_passedCount = 0;
};

} // namespace Instance
