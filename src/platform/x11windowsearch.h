// SPDX-License-Identifier: GPL-2.0-or-later
// The X11 side of the single-instance key: the atoms it uses, and the search for a
// top-level window of any program by the class part of WM_CLASS and its title, both
// compared without regard to case. Top-level are the root's children and, under a
// reparenting window manager, the client windows (those carrying WM_STATE) inside its
// frames, as well as every window in the manager's _NET_CLIENT_LIST. Windows of this
// program's copies that are starting or handing over are passed over (X11InstanceState).
#pragma once

#include <QString>

#include <xcb/xcb.h>

namespace Platform {

struct X11Atoms
{
    xcb_atom_t utf8String = XCB_NONE;
    xcb_atom_t netWmName = XCB_NONE;
    xcb_atom_t netWmPid = XCB_NONE;
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t netClientList = XCB_NONE;
    xcb_atom_t netActiveWindow = XCB_NONE;
    // The message by which a later copy asks this one to come forward.
    xcb_atom_t activate = XCB_NONE;
    // The state of a copy's application window, a CARDINAL holding an X11InstanceState.
    xcb_atom_t instanceState = XCB_NONE;
};

// Every copy's caption may read like the key from the start (a program named after its
// title), and a copy that hands over takes the title too before it ends. Only the window
// of a running copy, or a window of any other program, carries the key.
enum class X11InstanceState : uint32_t {
    Starting = 0,
    Running = 1,
    HandingOver = 2,
};

X11Atoms internAtoms(xcb_connection_t *connection);

struct X11WindowKey
{
    QString className;
    QString title;
};

// The first top-level window below root that carries key, other than excluded, or
// XCB_NONE. Windows that vanish during the search are passed over.
xcb_window_t findTopLevelWindow(xcb_connection_t *connection, xcb_window_t root,
    const X11Atoms &atoms, const X11WindowKey &key, xcb_window_t excluded);

} // namespace Platform
