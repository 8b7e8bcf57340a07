// SPDX-License-Identifier: GPL-2.0-or-later
#include "activation/launchertoken.h"

#include "activation/activationmodule.h"

#include <cstdlib>
#include <cstring>

namespace Activation {

size_t handOverToken(char (&token)[ARCOLINO_TOKEN_LIMIT + 1])
{
    token[0] = '\0';
    static const char *const variables[] = {"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"};
    for (const char *variable : variables) {
        const char *launcher = std::getenv(variable);
        const size_t length = arcolino_token_length(launcher);
        if (arcolino_token_usable(launcher, length)) {
            std::memcpy(token, launcher, length + 1);
            return length;
        }
    }
    const char *session = std::getenv("WAYLAND_DISPLAY");
    const Module *loaded = session && *session ? module() : nullptr;
    return loaded ? loaded->requestToken(applicationId, tokenPatience, token, sizeof token) : 0;
}

} // namespace Activation
