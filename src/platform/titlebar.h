// SPDX-License-Identifier: GPL-2.0-or-later
// A title bar of the program's own, for where neither the compositor nor the toolkit draws
// a fitting one: natively on a Wayland compositor that offers no server-side decorations
// (no zxdg_decoration_manager_v1), the toolkit would draw its own with a maximise button,
// also on a window of fixed size. Unless the toolkit's decorations are switched off
// (QT_WAYLAND_DISABLE_WINDOWDECORATION), the program's windows carry this bar there
// instead; everywhere else they keep the frame that the window manager or compositor gives.
// The bar shows the window's caption, a minimise box and a close box, no maximise box.
// Dragging it moves the window; the minimise box minimises the window; the close box
// closes it as the compositor's close would.
#pragma once

class QWidget;

namespace Platform {

// Whether the program's windows carry a title bar of their own; decided on first use, once
// the toolkit runs, and kept.
bool ownTitleBars();

// Makes window frameless and puts a title bar across its top, above what it shows; call it
// before the window is first shown. A window laid out by a layout gets the bar's height as
// extra top margin; one whose child widgets have fixed places grows by the bar's height and
// moves each of them down by it, so that they keep their places in the area below the bar.
// A window that has the bar already is left alone. Returns the bar.
QWidget *putOwnTitleBar(QWidget *window);

} // namespace Platform
