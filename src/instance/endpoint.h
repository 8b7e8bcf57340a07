// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance key where there is no X11 window list to search, or where copies of
// one desktop use different display servers: a stream socket in the user's private folder,
// named after the key. Looking for a copy connects to it (a peer of another user does not
// count); claiming asks once more whether a copy answers there (one that claimed while
// this copy was held up) and, if none does, removes what is left and listens there. A
// hand-over is one line, "activate", with the launcher's activation token and user time
// when known.
#pragma once

#include "instance/instancefolder.h"
#include "start/token.h"

#include <cstdint>

namespace Instance {

enum class Answer {
    Nobody, // nothing there, or only what a copy that ended left behind
    Copy, // a copy of this user answers; the connection is kept for the hand-over
    Busy, // a copy of this user is there, too busy to accept now
};

// Connects to the endpoint of key in folder; on Copy, connection holds the socket.
Answer connectEndpoint(const Folder &folder, const char *key, int &connection);

struct Endpoint
{
    int descriptor = -1; // the listening socket, non-blocking
    int folder = -1; // the folder it lies in (not owned)
    KeyName name;
    // The file made, so that it is removed only while it is still this copy's.
    dev_t device = 0;
    ino_t inode = 0;
};

enum class Listening {
    Started,
    CopyAnswers, // a copy answers at the path already: connection holds the socket (or -1)
    Failed, // errno says why (ENOSPC for a folder without free inodes, say)
};

// Listens at the key's path in folder, in place of whatever is left there, unless a copy
// answers there.
Listening listenAtEndpoint(
    const Folder &folder, const char *key, Endpoint &endpoint, int &connection);
// Closes the socket and removes its file if it is still the one this copy made. Call
// under the lock: a later copy may have replaced it after finding this one unresponsive.
void closeEndpoint(Endpoint &endpoint);
// Removes the endpoint's file, if it is still the one this copy made, and nothing else:
// safe in a signal handler.
void removeEndpointFile(const Endpoint &endpoint);

// What a later copy asks of the first.
struct HandOverRequest
{
    // The launcher's (or compositor's) activation token, empty if none.
    Start::FixedText<ARCOLINO_TOKEN_LIMIT + 1> token;
    // The launcher's user time for X11 (from DESKTOP_STARTUP_ID's "_TIME<n>"), 0 if none.
    uint32_t userTime = 0;
};

constexpr size_t messageLimit = 4096;

// The line "activate[ token=<token>][ time=<n>]\n" for request.
Start::FixedText<messageLimit> handOverMessage(const HandOverRequest &request);
// Reads the line of a hand-over; false for anything else. A token that breaks the token
// rule (start/token.h) is left out: this is where another copy's token enters.
bool parseHandOverMessage(const char *line, size_t length, HandOverRequest &request);

// Whether the peer of a connected socket is a process of this user.
bool peerIsThisUser(int descriptor);

} // namespace Instance
