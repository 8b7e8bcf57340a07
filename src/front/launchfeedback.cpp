// SPDX-License-Identifier: GPL-2.0-or-later
#include "launchfeedback.h"

#include <cstdlib>
#include <cstring>

namespace Front {

namespace {

const char *nonEmpty(const char *name)
{
    const char *value = std::getenv(name);
    return value && *value ? value : nullptr;
}

} // namespace

uint32_t userTimeOfStartupId(const char *startupId)
{
    const char *marker = startupId ? std::strstr(startupId, "_TIME") : nullptr;
    if (!marker)
        return 0;
    uint64_t time = 0;
    const char *digit = marker + 5;
    for (; *digit >= '0' && *digit <= '9' && time <= 0xFFFFFFFFu; ++digit)
        time = time * 10 + uint64_t(*digit - '0');
    return digit != marker + 5 && *digit == '\0' && time <= 0xFFFFFFFFu ? uint32_t(time) : 0;
}

Guard::HandOverRequest handOverRequest(const Guard::PlatformDecision &decision)
{
    Guard::HandOverRequest request;
    const char *startupId = nonEmpty("DESKTOP_STARTUP_ID");
    if (decision.waylandSession) {
        const char *token = nonEmpty("XDG_ACTIVATION_TOKEN");
        if (!token)
            token = startupId;
        if (token)
            request.token.append(token);
        // Without a launcher's token the compositor is asked for one here, as a Wayland
        // client with the program's app id (the activation module, when it is installed).
    }
    if (decision.kind == Guard::DisplayKind::X11 && startupId) {
        request.userTime = userTimeOfStartupId(startupId);
        // The launcher's startup sequence is ended here, with the "remove" message for
        // startupId (the startup-notification helper, when it is installed).
    }
    return request;
}

} // namespace Front
