// SPDX-License-Identifier: GPL-2.0-or-later
#include "activation/launchfeedback.h"

#include "activation/launchertoken.h"
#include "activation/startupnotification.h"
#include "start/token.h"

#include <cstdlib>

namespace Activation {

Instance::HandOverRequest prepareHandOver(
    const Start::DisplayDecision &decision, const Instance::Claim &claim)
{
    Instance::HandOverRequest request;
    // Only a copy that answers at the endpoint can use a token: another program's X11
    // window is brought forward by the window manager.
    if (decision.waylandSession && claim.found == Instance::Found::EndpointCopy) {
        char token[ARCOLINO_TOKEN_LIMIT + 1];
        if (handOverToken(token) > 0)
            request.token.append(token);
    }
    if (claim.hasKeyWindow) {
        const Instance::KeyWindow &key = claim.keyWindow;
        const char *startupId = std::getenv("DESKTOP_STARTUP_ID");
        request.userTime = StartupNotification::timestampOf(startupId);
        // This copy maps no window, so it ends the launch feedback itself, before it ends.
        if (startupId && *startupId) {
            StartupNotification::endSequence(key.connection, key.root, key.window, startupId);
            X11::synchronise(key.connection);
        }
    }
    return request;
}

} // namespace Activation
