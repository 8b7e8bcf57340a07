// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/soundloader.h"

#include "platform/soundmodule.h"
#include "start/modules.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace Platform::Sound {

namespace {

ModuleLoading open()
{
    Start::Module opened("arcolino-sound.so", Start::Binding::Now);
    const auto entry = opened.entry<Entry>(entryName);
    if (!entry)
        return {nullptr, QString::fromLocal8Bit(opened.failure())};
    if (Module *module = entry(interfaceVersion))
        return {module, QString()};
    return {nullptr,
        u"arcolino-sound.so in %1 is not a sound module of this program"_s.arg(
            QFile::decodeName(Start::moduleFolder()))};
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
    Start::setModuleFolder(QFile::encodeName(folder).constData());
}

} // namespace Platform::Sound
