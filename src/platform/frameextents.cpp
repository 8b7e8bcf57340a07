// SPDX-License-Identifier: GPL-2.0-or-later
#include "frameextents.h"

#include "guard/x11.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace Platform {

namespace {

using namespace std::chrono;

// The window manager's answer comes within a few milliseconds; past this it is taken
// as not coming at all.
constexpr milliseconds answerTimeout {200};

struct ConnectionCloser
{
    void operator()(xcb_connection_t *connection) const { xcb_disconnect(connection); }
};
using Connection = std::unique_ptr<xcb_connection_t, ConnectionCloser>;

std::optional<QMargins> readExtents(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    const auto reply = X11::take(connection,
        xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 4),
        xcb_get_property_reply);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The property holds left, right, top, bottom.
    return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
        static_cast<int>(values[1]), static_cast<int>(values[3]));
}

bool waitForPropertyChange(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    const auto deadline = steady_clock::now() + answerTimeout;
    pollfd descriptor {xcb_get_file_descriptor(connection), POLLIN, 0};
    while (steady_clock::now() < deadline) {
        while (const X11::Event event {xcb_poll_for_event(connection)}) {
            const auto *notify = reinterpret_cast<const xcb_property_notify_event_t *>(event.get());
            if (X11::eventType(event.get()) == XCB_PROPERTY_NOTIFY && notify->window == window
                && notify->atom == property)
                return true;
        }
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now());
        if (poll(&descriptor, 1, static_cast<int>(std::max<milliseconds::rep>(left.count(), 1)))
            <= 0)
            return false;
    }
    return false;
}

} // namespace

std::optional<QMargins> frameExtentsBeforeShowing(QWidget *window)
{
    if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return std::nullopt;
    const auto id = static_cast<xcb_window_t>(window->winId());
    // A connection of our own, so that the answer can be awaited without taking events
    // from the toolkit's connection.
    Connection connection(xcb_connect(nullptr, nullptr));
    if (xcb_connection_has_error(connection.get()))
        return std::nullopt;
    xcb_connection_t *c = connection.get();
    const xcb_window_t root = X11::rootOf(c, id);
    const char *const names[] = {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS"};
    xcb_atom_t atoms[2] = {};
    X11::internAtoms(c, names, atoms, 2);
    const xcb_atom_t request = atoms[0];
    const xcb_atom_t extents = atoms[1];
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    X11::sendToWindowManager(c, root, id, request, {});
    // Without an answer the property may still be there from an earlier request.
    waitForPropertyChange(c, id, extents);
    return readExtents(c, id, extents);
}

} // namespace Platform
