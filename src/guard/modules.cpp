// SPDX-License-Identifier: GPL-2.0-or-later
#include "modules.h"

#include "buildidentity.h"
#include "modulefile.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace Guard {

namespace {

Path chosenFolder;

void appendError(ModuleFailure &failure, int error)
{
    char buffer[256];
    failure.append(strerror_r(error, buffer, sizeof buffer));
}

size_t lengthWithoutTrailingSlashes(const char *path)
{
    size_t length = std::strlen(path);
    while (length > 1 && path[length - 1] == '/')
        --length;
    return length;
}

bool sameFolder(const char *first, const char *second)
{
    const size_t length = lengthWithoutTrailingSlashes(first);
    return length == lengthWithoutTrailingSlashes(second)
        && std::memcmp(first, second, length) == 0;
}

void describe(const ModuleCheck &check, int readError, ModuleFailure &failure)
{
    switch (check.defect) {
    case ModuleDefect::None:
        break;
    case ModuleDefect::NotAFile:
        failure.append(" is not a regular file");
        break;
    case ModuleDefect::NotElf:
        failure.append(" is not a module: it has no ELF header");
        break;
    case ModuleDefect::OtherMachine:
        failure.append(" is a module for another kind of machine");
        break;
    case ModuleDefect::NotSharedObject:
        failure.append(" is not a shared object");
        break;
    case ModuleDefect::BadHeader:
        failure.append(" is damaged: its ELF header is malformed");
        break;
    case ModuleDefect::CutShort:
        failure.append(" is cut short: its headers name parts beyond its ")
            .appendNumber(check.size)
            .append(" bytes");
        break;
    case ModuleDefect::NoIdentity:
        failure.append(" carries no build identity: it is not of this build of the program");
        break;
    case ModuleDefect::OtherBuild:
        failure.append(" is of another build of the program (")
            .append(check.identity.c_str())
            .append(") than this one (")
            .append(buildIdentity())
            .append(')');
        break;
    case ModuleDefect::Unreadable:
        failure.append(" cannot be read: ");
        appendError(failure, readError);
        break;
    }
}

} // namespace

const char *buildIdentity()
{
    return ARCOLINO_BUILD_IDENTITY;
}

Path executableFolder()
{
    char executable[4096];
    const ssize_t length = readlink("/proc/self/exe", executable, sizeof executable);
    Path folder;
    if (length <= 0 || size_t(length) == sizeof executable || executable[0] != '/')
        return folder;
    const auto *slash = static_cast<const char *>(::memrchr(executable, '/', size_t(length)));
    folder.append(executable, slash == executable ? 1 : size_t(slash - executable));
    return folder;
}

const char *chooseModuleFolder(
    const char *executableFolder, const char *buildFolder, const char *installFolder)
{
    const bool inBuildTree = buildFolder && *buildFolder && executableFolder
        && sameFolder(executableFolder, buildFolder);
    return inBuildTree ? buildFolder : installFolder;
}

void setModuleFolder(const char *folder)
{
    chosenFolder.clear();
    if (folder)
        chosenFolder.append(folder);
}

const char *moduleFolder()
{
    return chosenFolder.empty() ? ARCOLINO_INSTALL_MODULE_DIR : chosenFolder.c_str();
}

Module::Module(const char *fileName, Binding binding)
{
    const char *folder = moduleFolder();
    m_path.append(folder).append('/').append(fileName);
    if (folder[0] != '/' || m_path.overflowed()) {
        m_failure.append(fileName).append(
            " is looked for in a folder that is not an absolute path");
        return;
    }
    const int descriptor = open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        m_failure.append(m_path.c_str()).append(" cannot be opened: ");
        appendError(m_failure, errno);
        return;
    }
    const ModuleCheck check = checkModuleFile(descriptor, buildIdentity());
    const int readError = errno;
    close(descriptor);
    if (check.defect != ModuleDefect::None) {
        m_failure.append(m_path.c_str());
        describe(check, readError, m_failure);
        return;
    }
    m_handle
        = dlopen(m_path.c_str(), (binding == Binding::Lazy ? RTLD_LAZY : RTLD_NOW) | RTLD_LOCAL);
    if (!m_handle) {
        const char *why = dlerror();
        m_failure.append(why ? why : "the dynamic loader cannot map it");
    }
}

void *Module::symbol(const char *name)
{
    if (!m_handle)
        return nullptr;
    void *found = dlsym(m_handle, name);
    if (!found) {
        m_failure.clear();
        m_failure.append(m_path.c_str()).append(" has no entry ").append(name);
    }
    return found;
}

} // namespace Guard
