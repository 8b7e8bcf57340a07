// SPDX-License-Identifier: GPL-2.0-or-later
#include "activationmodule.h"

#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <unistd.h>

namespace Activation {

namespace {

Module loaded;
bool tried = false;

// The folder of the running executable, with its closing slash, into folder.
bool executableFolder(char (&folder)[PATH_MAX])
{
    const ssize_t length = readlink("/proc/self/exe", folder, sizeof folder - 1);
    if (length <= 0)
        return false;
    folder[length] = '\0';
    char *slash = std::strrchr(folder, '/');
    if (!slash)
        return false;
    slash[1] = '\0';
    return true;
}

void *openIn(const char *folder, const char *relative)
{
    char path[PATH_MAX];
    const size_t needed = std::strlen(folder) + std::strlen(relative) + sizeof "/"
        + sizeof ARCOLINO_ACTIVATION_MODULE;
    if (needed > sizeof path)
        return nullptr;
    std::strcpy(path, folder);
    if (*relative) {
        std::strcat(path, relative);
        std::strcat(path, "/");
    }
    std::strcat(path, ARCOLINO_ACTIVATION_MODULE);
    return dlopen(path, RTLD_NOW | RTLD_LOCAL);
}

template<typename Entry>
Entry entry(void *handle, const char *name)
{
    return reinterpret_cast<Entry>(dlsym(handle, name));
}

} // namespace

const Module *module()
{
    if (tried)
        return loaded.activateOn ? &loaded : nullptr;
    tried = true;
    char folder[PATH_MAX];
    if (!executableFolder(folder))
        return nullptr;
    void *handle = openIn(folder, "");
    if (!handle)
        handle = openIn(folder, ARCOLINO_MODULE_RELATIVE_DIR);
    if (!handle)
        return nullptr;
    loaded.requestToken
        = entry<arcolino_activation_request_token_t>(handle, "arcolino_activation_request_token");
    loaded.requestTokenOn = entry<arcolino_activation_request_token_on_t>(
        handle, "arcolino_activation_request_token_on");
    loaded.activateOn
        = entry<arcolino_activation_activate_on_t>(handle, "arcolino_activation_activate_on");
    if (!loaded.requestToken || !loaded.requestTokenOn || !loaded.activateOn) {
        loaded = {};
        dlclose(handle);
        return nullptr;
    }
    return &loaded;
}

} // namespace Activation
