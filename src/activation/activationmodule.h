// SPDX-License-Identifier: GPL-2.0-or-later
// Opens arcolino-activation.so on first use, so that libwayland-client is loaded only by a
// program that asks a Wayland compositor for activation. The module is opened by the one
// module loader (start/modules.h); one that cannot be opened leaves the caller without
// activation, as a compositor without the protocol does.
// Qt-free and without the C++ runtime, for the start path too; not thread-safe: call it
// from one thread.
#pragma once

#include "activation/activation.h"

namespace Activation {

struct Module
{
    arcolino_activation_request_token_t requestToken = nullptr;
    arcolino_activation_request_token_on_t requestTokenOn = nullptr;
    arcolino_activation_request_focus_token_on_t requestFocusTokenOn = nullptr;
    arcolino_activation_activate_on_t activateOn = nullptr;
    arcolino_activation_mark_modal_on_t markModalOn = nullptr;
    arcolino_activation_offers_global_t offersGlobal = nullptr;
};

// The module's entries, or null when it cannot be opened; the answer is kept.
const Module *module();

} // namespace Activation
