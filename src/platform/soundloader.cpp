// SPDX-License-Identifier: GPL-2.0-or-later
#include "soundloader.h"

#include "guard/modules.h"
#include "soundmodule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace Platform::Sound {

namespace {

// Turns an ordered list of candidate paths into one loading result kept for the process: the first
// library whose entry accepts interfaceVersion wins. A folder set beforehand only adds a path
// ahead of the usual one.
const QString moduleName = u"arcolino-sound.so"_s;

QString &moduleFolderForTests()
{
    static QString folder;
    return folder;
}

QStringList candidates()
{
    QStringList paths;
    if (!moduleFolderForTests().isEmpty())
        paths << QDir(moduleFolderForTests()).filePath(moduleName);
    // Found as every module is.
    paths << QFile::decodeName(
        Guard::modulePath(QFile::encodeName(moduleName).constData()).c_str());
    return paths;
}

ModuleLoading open()
{
    // Stays only when no candidate exists; otherwise the last existing one that failed supplies
    // the text.
    QString failure = u"arcolino-sound.so was not found"_s;
    for (const QString &path : candidates()) {
        if (!QFileInfo::exists(path))
            continue;
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            failure = QString::fromLocal8Bit(::dlerror());
            continue;
        }
        const auto entry = reinterpret_cast<Entry>(::dlsym(handle, entryName));
        // A missing entry and a refused version both give null here, so the search goes on.
        if (Module *module = entry ? entry(interfaceVersion) : nullptr)
            return {module, QString()};
        failure = u"%1 is not a sound module of this program"_s.arg(path);
    }
    return {nullptr, failure};
}

} // namespace

ModuleLoading loadModule()
{
    // Concurrent first callers wait for one open(); a failure is kept too, so nothing is retried.
    static const ModuleLoading loading = open();
    return loading;
}

void setModuleFolder(const QString &folder)
{
    moduleFolderForTests() = folder;
}

} // namespace Platform::Sound
