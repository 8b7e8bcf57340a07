// SPDX-License-Identifier: GPL-2.0-or-later
#include "activation/activationmodule.h"

#include "start/modules.h"

namespace Activation {

namespace {

// Opens the activation module at most once and looks up its four entries by name, all or nothing.
// A complete table is kept with its library open, as the pointers lead into it.
Module loaded;
bool tried = false;

bool load()
{
    Start::Module opened(ARCOLINO_ACTIVATION_MODULE, Start::Binding::Now);
    loaded.requestToken
        = opened.entry<arcolino_activation_request_token_t>("arcolino_activation_request_token");
    loaded.requestTokenOn = opened.entry<arcolino_activation_request_token_on_t>(
        "arcolino_activation_request_token_on");
    loaded.requestFocusTokenOn = opened.entry<arcolino_activation_request_focus_token_on_t>(
        "arcolino_activation_request_focus_token_on");
    loaded.activateOn
        = opened.entry<arcolino_activation_activate_on_t>("arcolino_activation_activate_on");
    loaded.markModalOn
        = opened.entry<arcolino_activation_mark_modal_on_t>("arcolino_activation_mark_modal_on");
    loaded.offersGlobal
        = opened.entry<arcolino_activation_offers_global_t>("arcolino_activation_offers_global");
    return loaded.requestToken && loaded.requestTokenOn && loaded.requestFocusTokenOn
        && loaded.activateOn && loaded.markModalOn && loaded.offersGlobal;
}

} // namespace

const Module *module()
{
    if (!tried) {
        tried = true;
        if (!load())
            loaded = {};
    }
    return loaded.activateOn ? &loaded : nullptr;
}

} // namespace Activation
