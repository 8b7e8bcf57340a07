// SPDX-License-Identifier: GPL-2.0-or-later
// The display the program's windows are on, as the front decided it before the toolkit
// started (start/displaydecision.h), for the code here that works one way on X11 and
// another on Wayland: nothing asks the toolkit again which platform it runs on, so that the
// windows and the single-instance guard can never disagree. Until a decision is given, as
// for windows that tests make on the offscreen platform, there is no display server.
#pragma once

#include "start/displaydecision.h"

namespace Desktop {

// Set once, before the toolkit starts.
void setDisplayKind(Start::DisplayKind kind);

bool onX11();
bool onWayland();

// How long a request to the compositor may wait for its answer: it answers at once, and
// the bound only keeps a stalled compositor from freezing the program.
constexpr int compositorPatience = 1000;

} // namespace Desktop
