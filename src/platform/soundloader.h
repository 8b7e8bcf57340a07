// SPDX-License-Identifier: GPL-2.0-or-later
// Finds and opens the sound module, arcolino-sound.so, once per process: beside the binary
// that holds this code first, then through the relative path from the executable's folder
// to the installed modules' folder. The installed program never takes a folder from the
// environment; tests that link the core library directly name the build tree's folder.
#pragma once

#include <QString>

namespace Platform::Sound {

class Module;

struct ModuleLoading
{
    Module *module = nullptr;
    // Why there is no module, for the error box.
    QString failure;
};

// Opens the module on the first call; later calls return the same result. May wait on the
// file system and the dynamic loader: call it off the user-interface thread. The module is
// never closed, as objects it made may live until the process ends.
ModuleLoading loadModule();

// Looked in before the usual places; for tests only, before the first loadModule().
void setModuleFolder(const QString &folder);

} // namespace Platform::Sound
