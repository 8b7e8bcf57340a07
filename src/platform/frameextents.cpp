#include "frameextents.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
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

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<uint16_t>(strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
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

void requestExtents(
    xcb_connection_t *connection, xcb_window_t root, xcb_window_t window, xcb_atom_t request)
{
    xcb_client_message_event_t message {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = request;
    xcb_send_event(connection, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

bool waitForPropertyChange(xcb_connection_t *connection, xcb_window_t window, xcb_atom_t property)
{
    const auto deadline = steady_clock::now() + answerTimeout;
    pollfd descriptor {xcb_get_file_descriptor(connection), POLLIN, 0};
    while (steady_clock::now() < deadline) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection)) {
            const auto *notify = reinterpret_cast<xcb_property_notify_event_t *>(event);
            const bool answered = (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY
                && notify->window == window && notify->atom == property;
            std::free(event);
            if (answered)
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
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t request = internAtom(c, "_NET_REQUEST_FRAME_EXTENTS");
    const xcb_atom_t extents = internAtom(c, "_NET_FRAME_EXTENTS");
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    requestExtents(c, root, id, request);
    // Without an answer the property may still be there from an earlier request.
    waitForPropertyChange(c, id, extents);
    return readExtents(c, id, extents);
}

} // namespace Platform
