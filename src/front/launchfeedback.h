// SPDX-License-Identifier: GPL-2.0-or-later
// What a copy that hands over passes on from its launcher, so that the first copy may take
// the focus: the activation token on Wayland, the user time on X11. The one place where
// the launcher's startup notification and the compositor's activation protocol come in.
#pragma once

#include "guard/displayplatform.h"
#include "guard/endpoint.h"

namespace Front {

// The token and user time for the hand-over. On a Wayland session: XDG_ACTIVATION_TOKEN,
// else DESKTOP_STARTUP_ID. On X11: the user time from DESKTOP_STARTUP_ID's "_TIME<n>".
Guard::HandOverRequest handOverRequest(const Guard::PlatformDecision &decision);

// The user time in a startup id "..._TIME<n>", or 0.
uint32_t userTimeOfStartupId(const char *startupId);

} // namespace Front
