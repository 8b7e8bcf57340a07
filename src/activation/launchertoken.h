// SPDX-License-Identifier: GPL-2.0-or-later
// The Wayland activation token that a copy handing over passes to the copy it finds: the
// launcher's, from XDG_ACTIVATION_TOKEN or, where a launcher sets only that,
// DESKTOP_STARTUP_ID; or, started without one (from a terminal) on a Wayland session, one
// it asks the compositor for itself, as a client with the program's app id.
// Qt-free and without the C++ runtime, for the start path.
#pragma once

#include "activation/activation.h"

#include <cstddef>

namespace Activation {

// The program's app id, the desktop entry's name, as the toolkit gives it to compositors.
constexpr char applicationId[] = "io.github.arcolino.Arcolino";
// How long a copy handing over waits for the compositor's token.
constexpr int tokenPatience = 1000;

// Writes the token, NUL-terminated, into token and returns its length; 0 when there is
// none (no launcher token, no compositor, or a compositor without xdg_activation_v1).
size_t handOverToken(char (&token)[ARCOLINO_TOKEN_LIMIT + 1]);

} // namespace Activation
