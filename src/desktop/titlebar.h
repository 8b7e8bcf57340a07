// SPDX-License-Identifier: GPL-2.0-or-later
// A title bar of the program's own, for where neither the compositor nor the toolkit draws
// a fitting one: natively on a Wayland compositor that offers no server-side decorations
// (no zxdg_decoration_manager_v1, as GNOME and weston), the toolkit would draw its own with
// a maximise button, also on a window of fixed size. Unless the toolkit's decorations are
// switched off (QT_WAYLAND_DISABLE_WINDOWDECORATION), the program's windows carry this bar
// there instead; everywhere else they keep the frame that the window manager or compositor
// gives.
// The bar looks as the desktop's own windows' (titlebartheme.h): the program icon, the
// caption in bold, a minimise box where the window may be minimised and a round close box,
// placed by the desktop's button layout, over rounded top corners, with a thin outline
// round the whole window. The client area keeps its size: bar and outline lie outside it.
// Dragging the bar moves the window; on a window's bar, not a message box's, a right click or
// a click on the icon opens the compositor's window menu; the boxes minimise the window and
// close it as the compositor's close would. The boxes take no keyboard focus.
#pragma once

class QWidget;

namespace Desktop {

// Whether the program's windows carry a title bar of their own; decided on first use, once
// the toolkit runs, and kept.
bool ownTitleBars();
// Decides it instead, for the rest of the run: for tests on a platform without a compositor.
void setOwnTitleBars(bool own);

// A window has the icon, the minimise box and the window menu; a message box has none of them,
// only the close box, since minimising a modal box would hide it and leave the windows it
// blocks blocked.
enum class TitleBarKind { Window, MessageBox };

// Makes window frameless, with see-through corners, and puts a title bar across its top,
// above what it shows, with the outline round both; call it before the window is first
// shown. A window laid out by a layout gets the bar and the outline as extra margins; one
// whose child widgets have fixed places grows by them and moves each child by the bar and
// the outline, so that the children keep their places in the area below the bar. A window
// that has the bar already is left alone. Returns the bar.
QWidget *putOwnTitleBar(QWidget *window, TitleBarKind kind = TitleBarKind::Window);

} // namespace Desktop
