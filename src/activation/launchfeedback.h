// SPDX-License-Identifier: GPL-2.0-or-later
// What a copy that hands over does for its launcher, and passes on so that the first copy
// may take the focus: on a Wayland session the activation token (the launcher's, or one
// asked of the compositor, launchertoken.h); on X11 the end of the launcher's startup
// sequence (startupnotification.h) and the time of the user's request it carries.
// Qt-free and without the C++ runtime, for the start path.
#pragma once

#include "instance/instanceguard.h"
#include "start/displaydecision.h"

namespace Activation {

// Ends the launcher's startup sequence where the copy has X11, and returns the token and
// user time for claim's hand-over.
Instance::HandOverRequest prepareHandOver(
    const Start::DisplayDecision &decision, const Instance::Claim &claim);

} // namespace Activation
