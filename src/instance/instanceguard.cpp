// SPDX-License-Identifier: GPL-2.0-or-later
#include "instance/instanceguard.h"

#include "instance/casefolding.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Instance {

namespace {

// Copies on one Wayland display meet at one endpoint, whichever server their windows use;
// the socket's identity names the display however WAYLAND_DISPLAY spells it.
Start::FixedText<64> displayTag(const Start::DisplayDecision &decision)
{
    Start::FixedText<64> tag;
    struct stat status = {};
    if (decision.waylandSession && stat(decision.waylandSocket.c_str(), &status) == 0)
        tag.append("wayland-").appendNumber(status.st_dev).append('-').appendNumber(status.st_ino);
    return tag;
}

RuntimeCandidates runtimeOf(const Start::DisplayDecision &decision)
{
    char resolved[PATH_MAX] = {};
    const bool socket
        = decision.waylandSession && realpath(decision.waylandSocket.c_str(), resolved);
    return runtimeCandidates(socket ? resolved : nullptr, std::getenv("XDG_RUNTIME_DIR"));
}

// The folder of the claim's number index, opened (and made, if asked) when first needed:
// a copy whose first folder serves it never touches the others. The home folder may lie
// on a share that stalls: while the lock is held, only one opened before counts.
const Folder *folderOf(Claim &claim, int index, Creation creation, bool underLock = false)
{
    Folder &folder = claim.folders[index];
    if (folder.descriptor < 0 && !(underLock && index == homeFolderIndex))
        openPrivateFolder(index, creation, claim.runtime, folder);
    return folder.descriptor >= 0 ? &folder : nullptr;
}

// Before the lock: the folders the search may look into. The home folder is opened only
// where neither of the others can be had.
void openFolders(Claim &claim)
{
    const bool runtime = folderOf(claim, 0, Creation::OpenOnly) != nullptr;
    const bool temporary
        = folderOf(claim, 1, runtime ? Creation::OpenOnly : Creation::CreateIfMissing) != nullptr;
    if (!runtime && !temporary)
        folderOf(claim, homeFolderIndex, Creation::CreateIfMissing);
}

// In every folder: a copy may have found an earlier one full.
void searchEndpoints(Claim &claim)
{
    for (int index = 0; index < maximumFolders && claim.found == Found::Nothing; ++index) {
        const Folder *folder
            = claim.folders[index].descriptor >= 0 ? &claim.folders[index] : nullptr;
        if (!folder)
            continue;
        int connection = -1;
        const Answer answer = connectEndpoint(*folder, claim.key.c_str(), connection);
        if (answer != Answer::Nobody) {
            claim.found = Found::EndpointCopy;
            claim.handOverConnection = connection;
        }
    }
}

void searchX11(Claim &claim, const char *title, const InstanceLock &lock)
{
    ClaimsInProgress inProgress;
    for (int index = 0; index < lock.passedCount(); ++index)
        inProgress.processes[inProgress.count++] = uint32_t(lock.passedHolders()[index]);
    const KeyWindow &key = claim.keyWindow;
    claim.foundWindow
        = findKeyWindow(key.connection, key.root, key.atoms, title, key.window, inProgress);
    if (claim.foundWindow != XCB_NONE)
        claim.found = Found::X11Window;
}

// In the first folder that takes it; a folder without room falls through to the next, so
// that a full folder slows nothing down and switches nothing off.
void listenAtFirstFolder(Claim &claim)
{
    for (int index = 0; index < maximumFolders; ++index) {
        const Folder *folder = folderOf(claim, index, Creation::CreateIfMissing, true);
        if (!folder)
            continue;
        int connection = -1;
        const Listening listening
            = listenAtEndpoint(*folder, claim.key.c_str(), claim.endpoint, connection);
        if (listening == Listening::CopyAnswers) {
            claim.found = Found::EndpointCopy;
            claim.handOverConnection = connection;
        }
        if (listening != Listening::Failed)
            return;
    }
}

void removeStaleLockLevels(Claim &claim)
{
    for (const Folder &folder : claim.folders) {
        if (folder.descriptor >= 0)
            InstanceLock::removeStaleLevels(folder.descriptor, claim.key.c_str());
    }
}

} // namespace

void openApplicationWindow(Claim &claim, const Start::DisplayDecision &decision,
    xcb_connection_t *x11, int screenNumber, const char *initialCaption)
{
    claim.title = Start::FixedText<1024>(initialCaption);
    claim.x11Screen = screenNumber;
    claim.runtime = runtimeOf(decision);
    if (x11)
        claim.hasKeyWindow = createKeyWindow(
            claim.keyWindow, x11, screenNumber, initialCaption, KeyState::Starting);
    if (x11 && !claim.hasKeyWindow)
        xcb_disconnect(x11);
}

bool lockClaim(Claim &claim, InstanceLock &lock)
{
    // Every copy must meet at the same lock: only a folder that cannot be had, or where no
    // lock file can be made at all (no free inodes, say), passes the lock on to the next.
    for (int index = 0; index < maximumFolders; ++index) {
        const Folder *folder = folderOf(claim, index, Creation::CreateIfMissing);
        if (!folder)
            continue;
        if (lock.take(folder->descriptor, claim.key.c_str()))
            return true;
        if (errno != ENOSPC && errno != EDQUOT && errno != EROFS && errno != EACCES)
            return false;
    }
    return false;
}

bool claimTitle(Claim &claim, const Start::DisplayDecision &decision, const char *title)
{
    claim.key = keyName(title, displayTag(decision).c_str());
    claim.usesEndpoint = decision.kind != Start::DisplayKind::X11 || decision.waylandSession;
    openFolders(claim);
    // Without a lock (no folder can be had) the copy carries on: only copies started at
    // the same moment may then both run.
    InstanceLock lock;
    lockClaim(claim, lock);
    if (claim.usesEndpoint)
        searchEndpoints(claim);
    if (claim.found == Found::Nothing && claim.hasKeyWindow)
        searchX11(claim, title, lock);
    if (claim.found == Found::Nothing && claim.usesEndpoint)
        listenAtFirstFolder(claim);
    if (claim.hasKeyWindow) {
        setKeyState(claim.keyWindow,
            claim.found == Found::Nothing ? KeyState::Running : KeyState::HandingOver);
        claim.claimTime = setKeyCaption(claim.keyWindow, title);
    }
    claim.title = Start::FixedText<1024>(title);
    if (claim.found == Found::Nothing)
        removeStaleLockLevels(claim);
    if (claim.usesEndpoint && claim.found == Found::Nothing && claim.endpoint.descriptor < 0)
        std::fprintf(stderr,
            "arcolino: no private folder can be had for the single-instance lock and endpoint "
            "(XDG_RUNTIME_DIR, the temporary folder, the home folder): this copy cannot keep "
            "to one copy.\n");
    return claim.found != Found::Nothing;
}

void handOver(Claim &claim, const HandOverRequest &request)
{
    if (claim.found == Found::EndpointCopy && claim.handOverConnection >= 0) {
        const auto message = handOverMessage(request);
        // A copy that has gone meanwhile, or does not read, changes nothing for this one.
        send(claim.handOverConnection, message.c_str(), message.size(), MSG_NOSIGNAL);
        close(claim.handOverConnection);
        claim.handOverConnection = -1;
    } else if (claim.found == Found::X11Window && claim.hasKeyWindow) {
        const uint32_t time = request.userTime ? request.userTime : claim.claimTime;
        sendHandOver(claim.keyWindow.connection, claim.keyWindow.root, claim.keyWindow.atoms,
            claim.foundWindow, claim.keyWindow.window, time);
    }
}

bool recreateKeyWindow(Claim &claim, xcb_connection_t *connection, int screenNumber)
{
    InstanceLock lock;
    lockClaim(claim, lock);
    if (claim.hasKeyWindow)
        destroyKeyWindow(claim.keyWindow);
    claim.hasKeyWindow = createKeyWindow(
        claim.keyWindow, connection, screenNumber, claim.title.c_str(), KeyState::Running);
    if (!claim.hasKeyWindow) {
        xcb_disconnect(connection);
        return false;
    }
    setKeyCaption(claim.keyWindow, claim.title.c_str());
    return true;
}

void releaseClaim(Claim &claim)
{
    if (claim.endpoint.descriptor >= 0) {
        InstanceLock lock;
        lockClaim(claim, lock);
        closeEndpoint(claim.endpoint);
    }
    if (claim.found == Found::Nothing)
        removeStaleLockLevels(claim);
    if (claim.hasKeyWindow)
        destroyKeyWindow(claim.keyWindow);
    claim.hasKeyWindow = false;
    if (claim.handOverConnection >= 0)
        close(claim.handOverConnection);
    claim.handOverConnection = -1;
    for (Folder &folder : claim.folders)
        closeFolder(folder);
}

Start::FixedText<1024> captionFromExecutable(const char *executablePath)
{
    const char *name = std::strrchr(executablePath, '/');
    name = name ? name + 1 : executablePath;
    const char *stop = std::strchr(name, '.');
    const size_t length = stop ? size_t(stop - name) : std::strlen(name);
    Start::FixedText<1024> caption;
    if (length == 0)
        return caption;
    // The first character whole, however many bytes it takes in UTF-8.
    size_t first = 1;
    while (first < length && (static_cast<unsigned char>(name[first]) & 0xC0) == 0x80)
        ++first;
    caption.append(name, first);
    Start::FixedText<1024> rest;
    rest.append(name + first, length - first);
    Start::FixedText<1024> lower;
    toLowerCase(rest.c_str(), lower);
    return caption.append(lower.c_str());
}

} // namespace Instance
