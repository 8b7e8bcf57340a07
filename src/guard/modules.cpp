// SPDX-License-Identifier: GPL-2.0-or-later
#include "modules.h"

#include <dlfcn.h>
#include <unistd.h>

namespace Guard {

namespace {

// Works out a module's path by cutting the folder from the path of a binary and joining the file
// name on, trying this code's own binary first and the executable second.
Path folderOf(const Path &path)
{
    const char *slash = std::strrchr(path.c_str(), '/');
    Path folder;
    if (slash)
        folder.append(path.c_str(), size_t(slash - path.c_str()));
    return folder;
}

Path executableFolder()
{
    char executable[4096] = {};
    // readlink() adds no terminator, so its returned length bounds the text; on failure it is -1
    // and the folder stays empty.
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable - 1);
    Path path;
    if (length > 0)
        path.append(executable, size_t(length));
    return folderOf(path);
}

// The folder of the executable or module that holds this code.
Path folderOfThisBinary()
{
    Dl_info info = {};
    if (dladdr(reinterpret_cast<const void *>(&folderOfThisBinary), &info) && info.dli_fname
        && std::strchr(info.dli_fname, '/'))
        return folderOf(Path(info.dli_fname));
    return executableFolder();
}

} // namespace

Path modulePath(const char *fileName)
{
    Path besides(folderOfThisBinary().c_str());
    besides.append('/').append(fileName);
    // Only this first path is tested; the second is returned as built, even if nothing is there.
    if (access(besides.c_str(), R_OK) == 0)
        return besides;
    Path installed(executableFolder().c_str());
    installed.append('/').append(ARCOLINO_MODULE_DIR_FROM_BINARY).append('/').append(fileName);
    return installed;
}

} // namespace Guard
