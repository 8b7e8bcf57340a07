// SPDX-License-Identifier: GPL-2.0-or-later
#include "windowactivation.h"

#include "x11messages.h"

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
    X11::sendToWindowManager(connection, root, id,
        X11::internAtom(connection, "_NET_ACTIVE_WINDOW"), {pagerSource, XCB_CURRENT_TIME});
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
