// SPDX-License-Identifier: GPL-2.0-or-later
// Figures of the test's own process as /proc shows them: memory from its status, open
// descriptors and threads by counting entries, so that a test can tell what keeps growing.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace TestSupport {

// A figure of /proc/self/status in bytes, such as "VmRSS" (resident memory) or "VmHWM" (its
// peak so far); -1 when it cannot be read.
inline qint64 statusFigure(const char *name)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(name) + ':';
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').first().toLongLong() * 1024;
    return -1;
}

inline qsizetype entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size();
}

inline qsizetype openDescriptors()
{
    return entriesOf(QStringLiteral("/proc/self/fd"));
}

inline qsizetype threads()
{
    return entriesOf(QStringLiteral("/proc/self/task"));
}

} // namespace TestSupport
