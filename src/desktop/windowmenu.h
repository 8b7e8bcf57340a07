// SPDX-License-Identifier: GPL-2.0-or-later
// The compositor's window menu for a window that draws its own title bar, as GNOME opens it
// on a right click on the title bar of its own windows: asked for natively on Wayland
// through xdg_toplevel.show_window_menu, with the seat and serial of the pointer press that
// asks for it. A compositor may ignore the request (one without a window menu does).
#pragma once

class QPoint;
class QWidget;

namespace Desktop {

// Asks for window's menu at place, in the window's own coordinates; call it only while
// handling a press that came from the seat (a spontaneous one), since without a seat the
// toolkit has none to give. Returns whether the request was sent: not where the toolkit runs on
// another platform or gives no xdg_toplevel for the window.
bool showWindowMenu(QWidget *window, const QPoint &place);

} // namespace Desktop
