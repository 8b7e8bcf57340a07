// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 launch feedback of freedesktop.org's startup notification: a launcher starts a
// program with DESKTOP_STARTUP_ID and shows a busy cursor or task-bar entry until a
// "remove: ID=<id>" message for that id arrives on the root window. A program that maps a
// window ends its sequence that way (Qt's xcb platform does it at the first top-level
// window); a copy that hands over to another maps none, so it ends the sequence itself.
// Launchers end the id with "_TIME<n>", the X server time of the user's action, which the
// copy that comes forward passes to the window manager as the time of its activation.
// Qt-free and without the C++ runtime, for the start path.
#pragma once

#include "start/token.h"

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

namespace StartupNotification {

// Longest id used; a longer one, or one with control characters, is left alone
// (start/token.h).
constexpr size_t idLimit = ARCOLINO_TOKEN_LIMIT;
// Room for the remove message of any usable id, its NUL included.
constexpr size_t messageLimit = sizeof "remove: ID=" + 2 * idLimit;

// The X server time at the end of id ("..._TIME<decimal digits>"), or 0 when id has none
// or it does not fit in 32 bits.
uint32_t timestampOf(const char *id);

// Writes "remove: ID=<id>" into message, with blanks, quotes and backslashes of the id
// escaped by a backslash as the message format asks. False when id is not usable.
bool removeMessage(const char *id, char (&message)[messageLimit]);

// Sends message, with its NUL, to the root window in 20-byte pieces: the first of type
// _NET_STARTUP_INFO_BEGIN, the others _NET_STARTUP_INFO, each naming sender, a window of
// the connection. Flushes the connection.
void sendMessage(
    xcb_connection_t *connection, xcb_window_t root, xcb_window_t sender, const char *message);

// Ends the launcher's sequence for id, when id is usable.
void endSequence(
    xcb_connection_t *connection, xcb_window_t root, xcb_window_t sender, const char *id);

} // namespace StartupNotification
