// SPDX-License-Identifier: GPL-2.0-or-later
#include "activationmodule.h"

#include "guard/modules.h"

#include <dlfcn.h>

namespace Activation {

namespace {

// Opens the activation module at most once and looks up its four entries by name, all or nothing.
// A complete table is kept with its library open, as the pointers lead into it.
Module loaded;
bool tried = false;

template<typename Entry>
Entry entry(void *handle, const char *name)
{
    return reinterpret_cast<Entry>(dlsym(handle, name));
}

} // namespace

const Module *module()
{
    // After a failed first attempt activateOn is still null, so later calls return null without
    // another dlopen.
    if (tried)
        return loaded.activateOn ? &loaded : nullptr;
    tried = true;
    void *handle
        = dlopen(Guard::modulePath(ARCOLINO_ACTIVATION_MODULE).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    loaded.requestToken
        = entry<arcolino_activation_request_token_t>(handle, "arcolino_activation_request_token");
    loaded.requestTokenOn = entry<arcolino_activation_request_token_on_t>(
        handle, "arcolino_activation_request_token_on");
    loaded.activateOn
        = entry<arcolino_activation_activate_on_t>(handle, "arcolino_activation_activate_on");
    loaded.offersGlobal
        = entry<arcolino_activation_offers_global_t>(handle, "arcolino_activation_offers_global");
    if (!loaded.requestToken || !loaded.requestTokenOn || !loaded.activateOn
        || !loaded.offersGlobal) {
        // Cleared so that a partly filled table cannot pass the activateOn test on the next call.
        loaded = {};
        dlclose(handle);
        return nullptr;
    }
    return &loaded;
}

} // namespace Activation
