// SPDX-License-Identifier: GPL-2.0-or-later
#include "x11messages.h"

#include <cstdlib>
#include <cstring>
#include <memory>

namespace Platform::X11 {

// Each call waits for the server's answer, one round trip per atom, whereas internAtoms() sends
// all its requests before reading a reply.
xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

void sendToWindowManager(xcb_connection_t *connection, xcb_window_t root, xcb_window_t window,
    xcb_atom_t type, const std::array<uint32_t, 5> &data)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = type;
    // The array type fixes the count at five, which is just what data32 holds.
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(connection, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    // No reply is awaited here, so without the flush the message could stay in xcb's output
    // buffer.
    xcb_flush(connection);
}

} // namespace Platform::X11
