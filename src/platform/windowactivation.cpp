// SPDX-License-Identifier: GPL-2.0-or-later
#include "windowactivation.h"

#include "guard/x11.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

void requestActivationFromWindowManager(QWindow *window)
{
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = xcb_window_t(window->winId());
    const xcb_window_t root = X11::rootOf(connection, id);
    if (root == XCB_NONE)
        return;
    X11::sendToWindowManager(connection, root, id,
        X11::internAtom(connection, "_NET_ACTIVE_WINDOW"),
        {X11::pagerSource, XCB_CURRENT_TIME, XCB_NONE, 0, 0});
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
