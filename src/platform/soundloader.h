// SPDX-License-Identifier: GPL-2.0-or-later
// Opens the sound module, arcolino-sound.so, once per process, through the one module
// loader (start/modules.h): from the folder the front handed to the program, which tests
// that link the core library directly name themselves. A module that cannot be opened,
// is damaged or is of another build leaves the reason, for the error box.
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

// The folder to open the module from, absolute; for tests only, before the first
// loadModule().
void setModuleFolder(const QString &folder);

} // namespace Platform::Sound
