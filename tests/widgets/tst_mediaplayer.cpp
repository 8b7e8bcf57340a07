// SPDX-License-Identifier: GPL-2.0-or-later
// The media player on its own against a private sound server, heard through its null sink:
// Play sounds at once, Close silences, and a second Open and Play start over. What Open
// accepts and refuses is checked in tst_badsound, a missing or lost server in
// tst_soundserver.
#include "platform/mediaplayer.h"
#include "support/soundfixtures.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace TestSupport;

class tst_MediaPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void playSoundsAndCloseSilences();
    void secondOpenAndPlayStartOver_data();
    void secondOpenAndPlayStartOver();

private:
    QString fixture(const QString &name, const QByteArray &contents);
    std::unique_ptr<SoundServer> startServer(const QString &name);

    QTemporaryDir m_folder;
    // Kept from test to test: a null sink takes up to two seconds to answer a new
    // recording.
    std::unique_ptr<SoundServer> m_server;
};

void tst_MediaPlayer::initTestCase()
{
    QVERIFY(m_folder.isValid());
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
        || QStandardPaths::findExecutable(u"parecord"_s).isEmpty())
        QSKIP("pulseaudio and parecord (packages pulseaudio, pulseaudio-utils) are needed to "
              "hear what is played");
    m_server = startServer(u"server"_s);
    QVERIFY(m_server);
    QVERIFY2(m_server->capture().waitUntilRecording(), "parecord does not record the null sink");
    qputenv("PULSE_SERVER", m_server->address());
}

void tst_MediaPlayer::cleanupTestCase()
{
    m_server.reset();
}

std::unique_ptr<SoundServer> tst_MediaPlayer::startServer(const QString &name)
{
    const QString folder = m_folder.filePath(name);
    if (!QDir().mkdir(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return nullptr;
    auto server = std::make_unique<SoundServer>(folder);
    if (!server->start())
        return nullptr;
    server->record();
    return server;
}

QString tst_MediaPlayer::fixture(const QString &name, const QByteArray &contents)
{
    const QString path = m_folder.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

void tst_MediaPlayer::playSoundsAndCloseSilences()
{
    Platform::TMediaPlayer player;
    player.setFileName(fixture(u"long.wav"_s, waveFile(tone(3))));
    player.Open();

    const qsizetype played = m_server->capture().frames();
    player.Play();
    QVERIFY2(m_server->capture().waitForSoundAfter(played), "Play sent nothing to the server");

    player.Close();
    QVERIFY(!player.isOpen());
    QCOMPARE(player.LastError(), 0);
    // What the server had already mixed before the stop may still come through at first.
    const qsizetype closed = m_server->capture().frames();
    QVERIFY(m_server->capture().waitForFrames(closed + sampleRate / 2));
    QCOMPARE_LT(m_server->capture().peak(closed + sampleRate / 4, closed + sampleRate / 2), silent);
}

void tst_MediaPlayer::secondOpenAndPlayStartOver_data()
{
    QTest::addColumn<QString>("fileName");

    // The burst is the sound's start: hearing it again means the sound started over.
    QTest::newRow("after the sound has ended") << fixture(u"burst.wav"_s, waveFile(tone(0.2)));
    QTest::newRow("while the sound still plays")
        << fixture(u"burst-then-quiet.wav"_s, waveFile(tone(0.2) + silence(3)));
}

void tst_MediaPlayer::secondOpenAndPlayStartOver()
{
    QFETCH(QString, fileName);
    Platform::TMediaPlayer player;
    player.setFileName(fileName);
    player.Open();
    const qsizetype played = m_server->capture().frames();
    player.Play();
    QVERIFY(m_server->capture().waitForSoundAfter(played));
    QVERIFY(m_server->capture().waitForSilenceAfter(played, sampleRate / 4));
    QVERIFY(player.isOpen());
    QCOMPARE(player.LastError(), 0);

    player.Close();
    player.Open();
    const qsizetype replayed = m_server->capture().frames();
    player.Play();
    QVERIFY2(m_server->capture().waitForSoundAfter(replayed), "the second Play did not start over");
    QCOMPARE(player.LastError(), 0);
}

QTEST_GUILESS_MAIN(tst_MediaPlayer)
#include "tst_mediaplayer.moc"
