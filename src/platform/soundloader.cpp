// SPDX-License-Identifier: GPL-2.0-or-later
#include "soundloader.h"

#include "soundmodule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace Platform::Sound {

namespace {

const QString moduleName = u"arcolino-sound.so"_s;

QString &moduleFolderForTests()
{
    static QString folder;
    return folder;
}

// The folder of the executable or shared object that this function was linked into.
QString loadingBinaryFolder()
{
    Dl_info info {};
    if (::dladdr(reinterpret_cast<void *>(&loadingBinaryFolder), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalPath();
}

QStringList candidates()
{
    QStringList paths;
    if (!moduleFolderForTests().isEmpty())
        paths << QDir(moduleFolderForTests()).filePath(moduleName);
    const QString folder = loadingBinaryFolder();
    if (!folder.isEmpty()) {
        paths << QDir(folder).filePath(moduleName);
        paths << QDir::cleanPath(QDir(folder).filePath(
            QString::fromUtf8(ARCOLINO_MODULE_RELATIVE_PATH) + u'/' + moduleName));
    }
    return paths;
}

ModuleLoading open()
{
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
        if (Module *module = entry ? entry(interfaceVersion) : nullptr)
            return {module, QString()};
        failure = u"%1 is not a sound module of this program"_s.arg(path);
    }
    return {nullptr, failure};
}

} // namespace

ModuleLoading loadModule()
{
    static const ModuleLoading loading = open();
    return loading;
}

void setModuleFolder(const QString &folder)
{
    moduleFolderForTests() = folder;
}

} // namespace Platform::Sound
