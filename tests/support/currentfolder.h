// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh temporary folder that is the current one for the object's lifetime, for tests of
// what the program finds, or misses, in its current folder. The previous current folder comes
// back before the temporary one is removed.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>

namespace TestSupport {

class TemporaryCurrentFolder
{
public:
    TemporaryCurrentFolder() : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(m_folder.path());
    }
    ~TemporaryCurrentFolder() { QDir::setCurrent(m_previous); }
    TemporaryCurrentFolder(const TemporaryCurrentFolder &) = delete;
    TemporaryCurrentFolder &operator=(const TemporaryCurrentFolder &) = delete;

    bool isValid() const { return m_folder.isValid(); }

private:
    QTemporaryDir m_folder;
    QString m_previous;
};

} // namespace TestSupport
