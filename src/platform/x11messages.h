// SPDX-License-Identifier: GPL-2.0-or-later
// Small X11 requests that the platform layer sends on an xcb connection: naming atoms and
// asking the window manager for something about a window.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>

namespace Platform::X11 {

// The atom of name, interned if need be; XCB_ATOM_NONE when the server does not answer.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name);

// Sends the window manager a 32-bit client message of type about window, as the window
// manager conventions ask: to the root window, for those who redirect its substructure.
void sendToWindowManager(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
    xcb_atom_t type, const std::array<uint32_t, 5> &data = {});

} // namespace Platform::X11
