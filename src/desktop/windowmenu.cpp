// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/windowmenu.h"

#include "desktop/display.h"

#include <QGuiApplication>
#include <QPoint>
#include <QWidget>
#include <QWindow>
#include <qpa/qplatformnativeinterface.h>

#include <dlfcn.h>

#include <cstdint>

namespace Desktop {

namespace {

// xdg_toplevel's requests, as numbered in the xdg-shell protocol: destroy, set_parent,
// set_title, set_app_id, show_window_menu.
constexpr std::uint32_t showWindowMenuRequest = 4;

// The few calls of libwayland-client needed to send one request on the toolkit's own
// objects. The library is taken from the toolkit's Wayland plugin, which has loaded it; the
// program does not link it, so that a program on X11 never loads it.
struct WaylandClient
{
    using Marshal = void *(*)(void *proxy, std::uint32_t opcode, const void *interface,
        std::uint32_t version, std::uint32_t flags, ...);
    Marshal marshal = nullptr;
    std::uint32_t (*version)(void *proxy) = nullptr;
    int (*flush)(void *display) = nullptr;
};

const WaylandClient *waylandClient()
{
    static const WaylandClient client = [] {
        WaylandClient found;
        void *library = dlopen("libwayland-client.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (!library)
            return found;
        found.marshal
            = reinterpret_cast<WaylandClient::Marshal>(dlsym(library, "wl_proxy_marshal_flags"));
        found.version
            = reinterpret_cast<std::uint32_t (*)(void *)>(dlsym(library, "wl_proxy_get_version"));
        found.flush = reinterpret_cast<int (*)(void *)>(dlsym(library, "wl_display_flush"));
        return found;
    }();
    return client.marshal && client.version && client.flush ? &client : nullptr;
}

} // namespace

// The serial is the toolkit's last one from the seat: the press being handled, unless the
// release came within the moment before the press reached the window, as Qt's own title bars
// take it too. The compositor shows the menu only for the serial of the press itself.
bool showWindowMenu(QWidget *window, const QPoint &place)
{
    QWindow *handle = window->windowHandle();
    QPlatformNativeInterface *native = QGuiApplication::platformNativeInterface();
    if (!handle || !native || !onWayland())
        return false;
    void *toplevel = native->nativeResourceForWindow("xdg_toplevel", handle);
    void *display = native->nativeResourceForIntegration("wl_display");
    const WaylandClient *client = waylandClient();
    if (!toplevel || !display || !client)
        return false;
    void *seat = native->nativeResourceForIntegration("wl_seat");
    const auto serial = static_cast<std::uint32_t>(
        reinterpret_cast<quintptr>(native->nativeResourceForIntegration("serial")));
    if (!seat)
        return false;
    client->marshal(toplevel, showWindowMenuRequest, nullptr, client->version(toplevel), 0, seat,
        serial, std::int32_t(place.x()), std::int32_t(place.y()));
    client->flush(display);
    return true;
}

} // namespace Desktop
