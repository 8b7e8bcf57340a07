// SPDX-License-Identifier: GPL-2.0-or-later
// The application window on X11: a real top-level window of class "TApplication", never
// mapped, on an X connection of its own that lives as long as the program. Its title is
// the single-instance key. A later copy finds it among the display's top-level windows
// (those of any program: the root's children, the client windows inside a window
// manager's frames, and _NET_CLIENT_LIST), by the class part of WM_CLASS and the title,
// both compared without regard to case, and sends it a client message to come forward.
#pragma once

#include "start/x11.h"

namespace Instance {

struct KeyAtoms
{
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t netWmPid = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t netClientList = XCB_NONE;
    xcb_atom_t netActiveWindow = XCB_NONE;
    // The message by which a later copy asks this one to come forward.
    xcb_atom_t activate = XCB_NONE;
    // The state of a copy's application window, a CARDINAL holding a KeyState.
    xcb_atom_t instanceState = XCB_NONE;
};

KeyAtoms internKeyAtoms(xcb_connection_t *connection);

// Every copy's caption may read like the key from the start (a program named after its
// title), and a copy that hands over takes the title too before it ends. Only the window
// of a running copy, or a window of any other program, carries the key.
enum class KeyState : uint32_t {
    Starting = 0,
    Running = 1,
    HandingOver = 2,
};

struct KeyWindow
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_window_t window = XCB_NONE;
    KeyAtoms atoms;
    // Hand-overs that arrived while waiting for the title's notice, not yet passed on.
    int pendingActivations = 0;
    uint32_t pendingUserTime = 0;
};

// Makes the window on connection (which it then owns), captioned initialCaption, in state.
bool createKeyWindow(KeyWindow &key, xcb_connection_t *connection, int screenNumber,
    const char *initialCaption, KeyState state);
void destroyKeyWindow(KeyWindow &key);

void setKeyState(KeyWindow &key, KeyState state);
// Sets WM_NAME and _NET_WM_NAME to caption (UTF-8) and returns once the server has
// applied them, with the server's time of the change.
xcb_timestamp_t setKeyCaption(KeyWindow &key, const char *caption);

// Copies that the searching copy knows to be between their search and their claim: the
// holders of the lock that it went past (stopped, or hung). A window of theirs still marked
// Starting is a claim in progress, not a copy to pass over.
struct ClaimsInProgress
{
    static constexpr size_t capacity = 4;
    uint32_t processes[capacity] = {};
    size_t count = 0;

    bool contains(uint32_t process) const;
};

// The first top-level window on root that carries the key titled title, other than
// excluded, and not the window of a copy that is starting (unless its claim is in
// progress) or handing over; or XCB_NONE.
xcb_window_t findKeyWindow(xcb_connection_t *connection, xcb_window_t root, const KeyAtoms &atoms,
    const char *title, xcb_window_t excluded, const ClaimsInProgress &inProgress = {});

// Asks the copy that owns found to come forward (from names the asking window, may be
// XCB_NONE) and, for another program's window, the window manager to activate it.
void sendHandOver(xcb_connection_t *connection, xcb_window_t root, const KeyAtoms &atoms,
    xcb_window_t found, xcb_window_t from, xcb_timestamp_t time);

// Whether event asks key's window to come forward; time is the user time it carries.
bool isHandOver(const KeyWindow &key, const xcb_generic_event_t *event, uint32_t &time);

} // namespace Instance
