// SPDX-License-Identifier: GPL-2.0-or-later
// The media player against real files and a private sound server: what Open refuses and
// why, and, heard through the server's null sink, that Play sounds at once, Close silences,
// a second Open and Play start over, and a missing or vanished server is survived.
#include "platform/errors.h"
#include "platform/guard.h"
#include "platform/mediaplayer.h"
#include "support/soundfixtures.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestSupport;
using Platform::MediaError;

namespace {

// Drives Platform::TMediaPlayer through setFileName, Open, Play and Close, and judges it by what
// it raises, its LastError and the sound that reaches a private server. initTestCase starts two
// servers and points PULSE_SERVER at one. Listening tests note how many frames are recorded before
// Play and look for sound only after that mark, so earlier tests cannot satisfy them. Without the
// needed programs m_server stays null: listening is skipped, but the tests of Open still run.
// PULSE_SERVER belongs to the whole process, so a test that changes it affects those after it.
struct Raised
{
    QString kind;
    QString message;
};

// What operation raised, read through the handler guard like the error box reads it.
std::optional<Raised> raisedBy(const std::function<void()> &operation)
{
    std::optional<Raised> raised;
    // The reporter holds a reference to the local raised, so the previous one must be put back
    // before this function returns.
    const Platform::ErrorReporter previous
        = Platform::setErrorReporter([&raised](const std::exception &error) {
              // An exception of a foreign type still counts as raised, but with the kind "unknown"
              // and no message, so the comparison of kinds fails visibly.
              const auto *known = dynamic_cast<const Platform::Exception *>(&error);
              raised = Raised {QString::fromLatin1(known ? known->typeName() : "unknown"),
                  known ? known->message() : QString()};
          });
    Platform::runGuarded(operation);
    Platform::setErrorReporter(previous);
    return raised;
}

} // namespace

class tst_MediaPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void openRefusesWhatCannotBePlayed_data();
    void openRefusesWhatCannotBePlayed();
    void openAccepts_data();
    void openAccepts();

    void playWithoutServerNeitherRaisesNorWaits();
    void playSoundsAndCloseSilences();
    void secondOpenAndPlayStartOver_data();
    void secondOpenAndPlayStartOver();
    void serverLostMidSoundIsSurvived();

private:
    QString fixture(const QString &name, const QByteArray &contents);
    std::unique_ptr<SoundServer> startServer(const QString &name);

    // Declared before the servers so that it is destroyed after them: their folders lie inside it.
    QTemporaryDir m_folder;
    // Kept from test to test: a null sink takes up to two seconds to answer a new
    // recording. The doomed one is there to be killed while it plays.
    std::unique_ptr<SoundServer> m_server;
    std::unique_ptr<SoundServer> m_doomedServer;
    // Filled only when the programs are missing; tests that find m_server null show it as their
    // reason to skip.
    QString m_skipReason;
};

void tst_MediaPlayer::initTestCase()
{
    QVERIFY(m_folder.isValid());
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
        || QStandardPaths::findExecutable(u"parecord"_s).isEmpty()) {
        m_skipReason = u"pulseaudio and parecord (packages pulseaudio, pulseaudio-utils) are "
                       u"needed to hear what is played"_s;
        // Returning without a failure keeps the tests that need no server running.
        return;
    }
    m_server = startServer(u"server"_s);
    m_doomedServer = startServer(u"doomed-server"_s);
    QVERIFY(m_server && m_doomedServer);
    // Both recordings were started above, so waiting for the first also uses up the second one's
    // start time.
    QVERIFY2(
        m_server->capture().waitUntilRecording() && m_doomedServer->capture().waitUntilRecording(),
        "parecord does not record the null sink");
    qputenv("PULSE_SERVER", m_server->address());
}

void tst_MediaPlayer::cleanupTestCase()
{
    // Stops the servers while their folders still exist. Where none were started, resetting the
    // null pointers does nothing.
    m_server.reset();
    m_doomedServer.reset();
}

std::unique_ptr<SoundServer> tst_MediaPlayer::startServer(const QString &name)
{
    const QString folder = m_folder.filePath(name);
    // mkdir fails on an existing folder, so each name works once. The folder is open to its owner
    // only. Any failure comes back as null, which initTestCase turns into a failed test.
    if (!QDir().mkdir(folder)
        || !QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return nullptr;
    auto server = std::make_unique<SoundServer>(folder);
    if (!server->start())
        return nullptr;
    // Not awaited here: both servers' recordings come up side by side.
    server->record();
    return server;
}

QString tst_MediaPlayer::fixture(const QString &name, const QByteArray &contents)
{
    const QString path = m_folder.filePath(name);
    QFile file(path);
    // A helper that returns a path cannot fail the test through QVERIFY, so it ends the run
    // instead. Opening for writing empties an existing file, which lets several tests reuse a name
    // such as long.wav.
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size())
        qFatal("cannot write the fixture %s", qPrintable(path));
    return path;
}

void tst_MediaPlayer::openRefusesWhatCannotBePlayed_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<MediaError>("error");

    const QByteArray chime = waveFile(tone(0.2));
    QTest::newRow("a missing file is not found")
        << m_folder.filePath(u"missing.wav"_s) << MediaError::FileNotFound;
    QTest::newRow("a missing folder on the way is not found")
        << m_folder.filePath(u"missing/tada.wav"_s) << MediaError::FileNotFound;
    QTest::newRow("an empty file is refused before decoding")
        << fixture(u"empty.wav"_s, {}) << MediaError::EmptyFile;
    // A plain WAVE header takes 44 bytes, so the first 20 end in the middle of it.
    QTest::newRow("a truncated header is not decoded")
        << fixture(u"truncated.wav"_s, chime.left(20)) << MediaError::UnrecognisedSound;
    QTest::newRow("a text file is not decoded")
        << fixture(u"notes.wav"_s, "Time's up!\n") << MediaError::UnrecognisedSound;
    // Ten frames of 40 samples each, all zero. The file is well formed, so the refusal must come
    // from the channel count and not from decoding.
    QTest::newRow("more channels than the output takes") << fixture(u"channels.wav"_s,
        waveFile(QList<qint16>(40 * 10, 0), 40)) << MediaError::UnsupportedChannelCount;
    QTest::newRow("a sample rate the output does not take") << fixture(
        u"rate.wav"_s, waveFile(tone(0.01), 1, 1000000)) << MediaError::UnsupportedSampleRate;

    QDir(m_folder.path()).mkdir(u"folder.wav"_s);
    QTest::newRow("a folder is not a regular file")
        << m_folder.filePath(u"folder.wav"_s) << MediaError::NotARegularFile;

    const QString fifo = m_folder.filePath(u"fifo.wav"_s);
    // Opening a FIFO for reading normally blocks until someone opens it for writing. Nobody does
    // here, so an Open that did not guard against this would hang the test.
    if (::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 && errno != EEXIST)
        qFatal("cannot make a FIFO");
    QTest::newRow("a FIFO without writer is refused without blocking")
        << fifo << MediaError::NotARegularFile;
    QTest::newRow("a device is not a regular file")
        << u"/dev/zero"_s << MediaError::NotARegularFile;

    const QString locked = fixture(u"locked.wav"_s, chime);
    // The owner keeps only the write permission, so opening the file for reading is denied, except
    // to root, for whom the test skips this row.
    QFile::setPermissions(locked, QFile::WriteOwner);
    QTest::newRow("a file without read permission is denied") << locked << MediaError::AccessDenied;

    const QString loop = m_folder.filePath(u"loop.wav"_s);
    // The first link points to a name that does not exist yet, which is allowed; the second closes
    // the circle, so following either never reaches a file.
    QFile::link(m_folder.filePath(u"loop2.wav"_s), loop);
    QFile::link(loop, m_folder.filePath(u"loop2.wav"_s));
    QTest::newRow("a symbolic link loop cannot be opened") << loop << MediaError::CannotOpenFile;
}

void tst_MediaPlayer::openRefusesWhatCannotBePlayed()
{
    QFETCH(QString, fileName);
    QFETCH(MediaError, error);
    if (error == MediaError::AccessDenied && ::geteuid() == 0)
        QSKIP("permissions do not stop root from reading");

    Platform::TMediaPlayer player;
    player.setFileName(fileName);
    // The error has to arrive as an exception, and the checks below want the same failure in
    // LastError and the file's name in the message.
    const std::optional<Raised> raised = raisedBy([&] { player.Open(); });

    QVERIFY(raised);
    QCOMPARE(raised->kind, u"EMCIDeviceError"_s);
    QVERIFY(!raised->message.isEmpty());
    QVERIFY2(raised->message.contains(fileName), qPrintable(raised->message));
    QCOMPARE(MediaError(player.LastError()), error);
    QVERIFY(!player.isOpen());

    // The same player goes on to a good file: a refusal must not leave it unusable, and a
    // successful Open must set LastError back to 0.
    player.setFileName(fixture(u"good.wav"_s, waveFile(tone(0.1))));
    player.Open();
    QVERIFY(player.isOpen());
    QCOMPARE(player.LastError(), 0);
}

void tst_MediaPlayer::openAccepts_data()
{
    QTest::addColumn<QString>("fileName");

    QTest::newRow("the chime in the current folder") << u"tada.wav"_s;
    QTest::newRow("a backslash as folder separator") << u".\\tada.wav"_s;
    // No samples at all is still a valid sound: Open accepts it, unlike the file of zero bytes
    // refused above.
    QTest::newRow("a sound without frames") << fixture(u"nothing.wav"_s, waveFile({}));
    QTest::newRow("stereo") << fixture(u"stereo.wav"_s, waveFile(tone(0.1), 2));
}

void tst_MediaPlayer::openAccepts()
{
    QFETCH(QString, fileName);
    // Qt does not treat a backslash as a separator here, so the check swaps it while the player
    // gets the name unchanged.
    QVERIFY2(QFile::exists(QString(fileName).replace(u'\\', u'/')),
        "the test runs in the run folder, where the build puts tada.wav");

    Platform::TMediaPlayer player;
    player.setFileName(fileName);
    player.Open();
    QVERIFY(player.isOpen());
    QCOMPARE(player.LastError(), 0);
    player.Close();
    QVERIFY(!player.isOpen());
}

void tst_MediaPlayer::playWithoutServerNeitherRaisesNorWaits()
{
    // Kept so that later tests find their server again. It is empty when initTestCase started
    // none, and then the variable is removed below, not set to an empty value.
    const QByteArray server = qgetenv("PULSE_SERVER");
    // A socket path inside the test's folder where nothing listens.
    qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(m_folder.filePath(u"no-server"_s)));
    Platform::TMediaPlayer player;
    player.setFileName(fixture(u"long.wav"_s, waveFile(tone(3))));
    player.Open();

    // Play reports nothing by exception. The missing server shows up only in LastError, possibly
    // later, so the next line polls for it.
    QVERIFY(!raisedBy([&] { player.Play(); }));
    QTRY_COMPARE(MediaError(player.LastError()), MediaError::NoSoundServer);
    QVERIFY(player.isOpen());
    player.Close();
    QVERIFY(!player.isOpen());
    if (server.isEmpty())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", server);

    // The part above needs no server and runs everywhere; only the listening part is skipped.
    if (!m_server)
        QSKIP(qPrintable(m_skipReason));
    // The same player object is used again, so this also shows that the earlier failure does not
    // stick.
    player.Open();
    const qsizetype played = m_server->capture().frames();
    player.Play();
    QVERIFY2(m_server->capture().waitForSoundAfter(played), "no sound once the server is there");
    QCOMPARE(player.LastError(), 0);
}

void tst_MediaPlayer::playSoundsAndCloseSilences()
{
    if (!m_server)
        QSKIP(qPrintable(m_skipReason));
    Platform::TMediaPlayer player;
    player.setFileName(fixture(u"long.wav"_s, waveFile(tone(3))));
    player.Open();

    // Taken before Play, so that only sound recorded from here on counts.
    const qsizetype played = m_server->capture().frames();
    player.Play();
    QVERIFY2(m_server->capture().waitForSoundAfter(played), "Play sent nothing to the server");

    player.Close();
    QVERIFY(!player.isOpen());
    QCOMPARE(player.LastError(), 0);
    // What the server had already mixed before the stop may still come through at first.
    const qsizetype closed = m_server->capture().frames();
    // Waits until half a second more is recorded and measures only its second quarter, leaving the
    // first for sound already mixed. The tone lasts three seconds, so it would still be heard
    // there if Close had not stopped it.
    QVERIFY(m_server->capture().waitForFrames(closed + sampleRate / 2));
    QCOMPARE_LT(m_server->capture().peak(closed + sampleRate / 4, closed + sampleRate / 2), silent);
}

void tst_MediaPlayer::secondOpenAndPlayStartOver_data()
{
    QTest::addColumn<QString>("fileName");

    // The burst is the sound's start: hearing it again means the sound started over.
    QTest::newRow("after the sound has ended") << fixture(u"burst.wav"_s, waveFile(tone(0.2)));
    // The quiet three seconds keep the sound playing after the burst, so the wait for silence ends
    // while it is still running and the second Open interrupts it.
    QTest::newRow("while the sound still plays")
        << fixture(u"burst-then-quiet.wav"_s, waveFile(tone(0.2) + silence(3)));
}

void tst_MediaPlayer::secondOpenAndPlayStartOver()
{
    QFETCH(QString, fileName);
    if (!m_server)
        QSKIP(qPrintable(m_skipReason));
    Platform::TMediaPlayer player;
    player.setFileName(fileName);
    player.Open();
    const qsizetype played = m_server->capture().frames();
    player.Play();
    QVERIFY(m_server->capture().waitForSoundAfter(played));
    // A quarter of a second of silence separates the two bursts, so sound found later can only
    // come from the second Play.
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

void tst_MediaPlayer::serverLostMidSoundIsSurvived()
{
    if (!m_server)
        QSKIP(qPrintable(m_skipReason));
    Platform::TMediaPlayer player;
    player.setFileName(fixture(u"long.wav"_s, waveFile(tone(3))));
    // Changed before Open and Play so that this sound goes to the server about to be stopped.
    qputenv("PULSE_SERVER", m_doomedServer->address());
    player.Open();
    player.Play();
    // Counting from frame 0 is enough, because no other test plays to this server.
    QVERIFY(m_doomedServer->capture().waitForSoundAfter(0));
    // It stays stopped for the rest of the run, so another test that needed it would have to start
    // its own.
    m_doomedServer->stop();
    // The loss is noticed some time after the server goes, so LastError is polled; the player
    // itself stays open.
    QTRY_COMPARE(MediaError(player.LastError()), MediaError::SoundServerLost);
    QVERIFY(player.isOpen());

    qputenv("PULSE_SERVER", m_server->address());
    // Closing and opening again is what brings the player to the working server named just above.
    player.Close();
    player.Open();
    const qsizetype played = m_server->capture().frames();
    player.Play();
    QVERIFY2(m_server->capture().waitForSoundAfter(played), "no sound from a server found again");
    QCOMPARE(player.LastError(), 0);
}

QTEST_GUILESS_MAIN(tst_MediaPlayer)
#include "tst_mediaplayer.moc"
