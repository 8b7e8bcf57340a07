// SPDX-License-Identifier: GPL-2.0-or-later
// The one loader of the program's modules (arcolino-program.so, arcolino-activation.so,
// arcolino-sound.so), for the front and the program alike, without the C++ runtime.
// A module comes only from the program's own folder, absolute and fixed when the program
// is built: the build tree's, when the executable that runs (/proc/self/exe, resolved) is
// the build tree's own, else the installation's, LIBDIR/arcolino. Never through argv[0],
// a relative path, the current folder or the environment: a link to the program, another
// name given to it or a copy of it placed elsewhere finds no module beside itself.
// A module is checked before it is mapped (start/modulefile.h): a damaged file or one of
// another build is refused with a reason, instead of crashing the loader or being run.
#pragma once

#include "start/fixedtext.h"

namespace Start {

using ModuleFailure = FixedText<1024>;

// The identity of this build, "VERSION FLAVOUR HASH", which every module carries too.
const char *buildIdentity();

// The folder the running executable lies in, resolved; empty when it cannot be read.
Path executableFolder();

// buildFolder when executableFolder is that folder, else installFolder. buildFolder is
// null for an installed program, which never looks into a build tree.
const char *chooseModuleFolder(
    const char *executableFolder, const char *buildFolder, const char *installFolder);

// The folder this process opens its modules from: the front decides it and hands it to
// the program module, and tests name theirs, before the first module is opened. Until
// then, the installation's.
void setModuleFolder(const char *folder);
const char *moduleFolder();

enum class Binding { Lazy, Now };

// A module opened from moduleFolder(), or why it could not be. Modules are never closed:
// objects they made may live until the process ends.
class Module
{
public:
    Module(const char *fileName, Binding binding);

    bool isOpen() const { return m_handle != nullptr; }
    // The entry named, or null, with failure() saying why, when the module is not open
    // or has none by that name.
    template<typename Function>
    Function entry(const char *name)
    {
        return reinterpret_cast<Function>(symbol(name));
    }
    // One sentence without its full stop, naming the file.
    const char *failure() const { return m_failure.c_str(); }

private:
    void *symbol(const char *name);

    void *m_handle = nullptr;
    Path m_path;
    ModuleFailure m_failure;
};

} // namespace Start
