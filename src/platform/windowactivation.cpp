#include "windowactivation.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

// _NET_ACTIVE_WINDOW's source indication of a pager: window managers such as openbox take
// it as the user's own request and give the focus even while another program holds it.
constexpr uint32_t pagerSource = 2;

xcb_atom_t internAtom(xcb_connection_t *connection, const char *name)
{
    const auto cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_NONE);
    std::free(reply);
    return atom;
}

xcb_window_t rootOf(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_query_tree_reply_t *reply
        = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    const xcb_window_t root = reply ? reply->root : xcb_window_t(XCB_NONE);
    std::free(reply);
    return root;
}

void requestActivationFromWindowManager(QWindow *window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_window_t root = rootOf(connection, id);
    if (root == XCB_NONE)
        return;
    xcb_client_message_event_t message = {};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = internAtom(connection, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = pagerSource;
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, root,
        XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
        reinterpret_cast<const char *>(&message));
    xcb_flush(connection);
}

} // namespace

void bringToFront(QWidget *window)
{
    if (!window)
        return;
    const bool x11 = QGuiApplication::platformName() == u"xcb"_s;
    // On X11 the window manager's activation restores a minimised window in its place;
    // mapping it again from here would let the window manager place it anew. Leaving the
    // other states alone brings a maximised window back maximised.
    if (window->isMinimized() && !x11)
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->raise();
    window->activateWindow();
    QWindow *handle = window->windowHandle();
    if (!handle || !window->isVisible())
        return;
    if (x11)
        requestActivationFromWindowManager(handle);
    else
        handle->requestActivate();
}

} // namespace Platform
