// SPDX-License-Identifier: GPL-2.0-or-later
#include "frameextents.h"

#include "x11messages.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

namespace Platform {

namespace {

using namespace std::chrono;

// The window manager's answer comes within a few milliseconds; past this it is taken
// as not coming at all.
constexpr milliseconds answerTimeout {200};
// How often the property is read again while the answer is awaited. The toolkit's event
// thread takes every event from its connection, so the answer's PropertyNotify cannot be
// waited for there; a read is one short round trip to the X server.
constexpr milliseconds readInterval {1};

xcb_connection_t *toolkitConnection()
{
    const auto *x11
        = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::optional<QMargins> readExtents(
    xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    const auto cookie = xcb_get_property(connection, 0, window, property, XCB_ATOM_CARDINAL, 0, 4);
    std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
        xcb_get_property_reply(connection, cookie, nullptr), &std::free);
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto *values = static_cast<const uint32_t *>(xcb_get_property_value(reply.get()));
    // The property holds left, right, top, bottom.
    return QMargins(static_cast<int>(values[0]), static_cast<int>(values[2]),
        static_cast<int>(values[1]), static_cast<int>(values[3]));
}

} // namespace

FrameExtentsQuestion::FrameExtentsQuestion(QWidget *window)
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t request = X11::internAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = X11::internAtom(connection, "_NET_FRAME_EXTENTS");
    if (request == XCB_ATOM_NONE || extents == XCB_ATOM_NONE)
        return;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    X11::sendToWindowManager(connection, root, id, request);
    m_window = id;
    m_extentsAtom = extents;
}

std::optional<QMargins> FrameExtentsQuestion::answer() const
{
    xcb_connection_t *connection = toolkitConnection();
    if (!connection || !m_window)
        return std::nullopt;
    // A window that has not been shown carries the property only once the window manager
    // has answered.
    const auto deadline = steady_clock::now() + answerTimeout;
    while (true) {
        if (auto extents = readExtents(connection, m_window, m_extentsAtom))
            return extents;
        if (steady_clock::now() >= deadline)
            return std::nullopt;
        std::this_thread::sleep_for(readInterval);
    }
}

std::optional<QMargins> frameExtentsBeforeShowing(QWidget *window)
{
    return FrameExtentsQuestion(window).answer();
}

} // namespace Platform
