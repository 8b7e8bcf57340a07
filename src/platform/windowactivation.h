// SPDX-License-Identifier: GPL-2.0-or-later
// Bringing a window to the user: restored if minimised, raised to the front and given
// the keyboard focus, also when the window manager would hold back an activation that
// a program asks for while the user works in another program.
#pragma once

class QWidget;

namespace Platform {

void bringToFront(QWidget *window);

} // namespace Platform
