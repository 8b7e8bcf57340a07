// SPDX-License-Identifier: GPL-2.0-or-later
// A share that stops answering, for tests: stallfs.py (FUSE, through python3-fuse) mounted
// on a folder of the test's own shows a given file as tada.wav, and every read of it past a
// chosen offset waits until the test lets it answer. Reads never wait once the share is
// gone: it answers everything, then is unmounted, also when the test fails half-way.
#pragma once

#include "soundfixtures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

namespace TestSupport {

class StallingShare
{
public:
    // Empty when a share can be mounted here, otherwise why not.
    static QString unavailableReason()
    {
        if (::access("/dev/fuse", R_OK | W_OK) != 0)
            return u"/dev/fuse is missing or not usable by this user"_s;
        if (QStandardPaths::findExecutable(u"fusermount3"_s).isEmpty())
            return u"fusermount3 (package fuse3) is not installed"_s;
        QProcess probe;
        probe.start(u"/usr/bin/python3"_s, {u"-c"_s, u"import fuse"_s});
        if (!probe.waitForFinished(serverTimeout) || probe.exitCode() != 0)
            return u"the Python module fuse (package python3-fuse) is not installed"_s;
        return QString();
    }

    explicit StallingShare(const QString &source)
    {
        m_server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        tieToTest(m_server);
        m_server.start(u"/usr/bin/python3"_s,
            {QStringLiteral(ARCOLINO_TEST_SUPPORT_DIR "/stallfs.py"), m_folder.path(), u"-f"_s,
                u"-o"_s, u"direct_io,source=%1"_s.arg(source)});
        m_mounted = m_server.waitForStarted()
            && QTest::qWaitFor([this] { return QFile::exists(soundPath()); }, serverTimeout);
    }

    ~StallingShare()
    {
        answer();
        QProcess::execute(u"fusermount3"_s, {u"-u"_s, u"-z"_s, m_folder.path()});
        if (!m_server.waitForFinished(serverTimeout))
            m_server.kill();
        m_server.waitForFinished();
    }

    StallingShare(const StallingShare &) = delete;
    StallingShare &operator=(const StallingShare &) = delete;

    bool isMounted() const { return m_mounted; }
    QString folder() const { return m_folder.path(); }
    QString soundPath() const { return m_folder.filePath(u"tada.wav"_s); }

    // Reads that reach past offset wait from now on.
    bool stallFrom(qint64 offset) { return control(QByteArray::number(offset)); }
    bool answer() { return !m_mounted || control("-1"); }

    // How many reads wait now.
    int waitingReads() const
    {
        QFile file(m_folder.filePath(u"stall"_s));
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        const QList<QByteArray> fields = file.readAll().simplified().split(' ');
        return fields.size() == 2 ? fields[1].toInt() : -1;
    }

private:
    bool control(const QByteArray &value)
    {
        QFile file(m_folder.filePath(u"stall"_s));
        return file.open(QIODevice::WriteOnly) && file.write(value + '\n') == value.size() + 1;
    }

    QTemporaryDir m_folder;
    QProcess m_server;
    bool m_mounted = false;
};

} // namespace TestSupport
