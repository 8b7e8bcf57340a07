// SPDX-License-Identifier: GPL-2.0-or-later
#include "start/modules.h"

#include "generated/buildidentity.h"
#include "start/modulefile.h"

#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

namespace Start {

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

// What the defect says of the file, after its path; the defects whose text has more in it
// are completed by describe().
const char *defectText(ModuleDefect defect)
{
    switch (defect) {
    case ModuleDefect::None:
        return "";
    case ModuleDefect::NotAFile:
        return " is not a regular file";
    case ModuleDefect::NotElf:
        return " is not a module: it has no ELF header";
    case ModuleDefect::OtherMachine:
        return " is a module for another kind of machine";
    case ModuleDefect::NotSharedObject:
        return " is not a shared object";
    case ModuleDefect::BadHeader:
        return " is damaged: its ELF header is malformed";
    case ModuleDefect::CutShort:
        return " is cut short: its headers name parts beyond its ";
    case ModuleDefect::NoIdentity:
        return " carries no build identity: it is not of this build of the program";
    case ModuleDefect::OtherBuild:
        return " is of another build of the program (";
    case ModuleDefect::Unreadable:
        return " cannot be read: ";
    }
    return "";
}

void describe(const ModuleCheck &check, int readError, ModuleFailure &failure)
{
    failure.append(defectText(check.defect));
    if (check.defect == ModuleDefect::CutShort)
        failure.appendNumber(check.size).append(" bytes");
    else if (check.defect == ModuleDefect::OtherBuild)
        failure.append(check.identity.c_str())
            .append(") than this one (")
            .append(buildIdentity())
            .append(')');
    else if (check.defect == ModuleDefect::Unreadable)
        appendError(failure, readError);
}

// Whether the file at path may be mapped: else failure says why. Opened without waiting,
// as a pipe would have it wait for a writer.
bool mayBeMapped(const Path &path, ModuleFailure &failure)
{
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0) {
        failure.append(path.c_str()).append(" cannot be opened: ");
        appendError(failure, errno);
        return false;
    }
    const ModuleCheck check = checkModuleFile(descriptor, buildIdentity());
    const int readError = errno;
    close(descriptor);
    if (check.defect == ModuleDefect::None)
        return true;
    failure.append(path.c_str());
    describe(check, readError, failure);
    return false;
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
        m_failure.append(fileName).append(folder[0] != '/'
                ? " is looked for in a folder that is not an absolute path"
                : " is looked for in a folder whose path is too long");
        return;
    }
    if (!mayBeMapped(m_path, m_failure))
        return;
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

} // namespace Start
