// SPDX-License-Identifier: GPL-2.0-or-later
// Bringing a window to the user: restored if minimised, raised to the front and given
// the keyboard focus, also when the window manager or compositor would hold back an
// activation that a program asks for while the user works in another program.
// On X11 the window manager is asked as a pager would ask, with the time of the user's
// request when there is one. Under Wayland the compositor is asked through
// xdg_activation_v1: with the token that a later copy handed over, or else with one this
// program asks for itself, once the window is on the screen.
#pragma once

#include <QByteArray>

#include <cstdint>

class QWidget;

namespace Platform {

// What a later copy passed on for the next activation: the launcher's (or its own)
// Wayland activation token and the X server time of the user's request, each empty or 0
// when it had none. Replaces what an earlier copy offered; taken by the next
// bringToFront().
void offerActivation(const QByteArray &waylandToken, uint32_t x11UserTime);
// The token the next activation will use, if any.
QByteArray offeredActivationToken();

void bringToFront(QWidget *window);

} // namespace Platform
