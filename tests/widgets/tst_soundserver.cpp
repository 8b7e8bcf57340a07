// SPDX-License-Identifier: GPL-2.0-or-later
// Completions of real runs while the desktop's sound server is missing, killed in the middle
// of the chime or hung: no error box and no crash, since playing fails silently, the device
// stays open, a missing or hung server holds up no completion window beyond the sound
// output's own bound, and once the server is back the next completion is heard again
// through its null sink. A huge chime is streamed, never read whole. The one place for the
// server's faults.
#include "windows.h"

#include "platform/audioerrors.h"
#include "support/currentfolder.h"
#include "support/processfigures.h"
#include "support/soundfixtures.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// How soon a completion window shows, from its tick, while the server is missing or hung:
// the sound output waits for the server half a second at most at each step (its bound for
// the server's answer when it stops a sound; connecting has a shorter one), and the rest is
// a second for a busy machine.
constexpr qint64 completionBound = 500 + 1000;

} // namespace

class tst_SoundServer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void missingServerNeitherWaitsNorRaisesUntilItComes();
    void serverKilledMidSoundIsSurvived();
    void hungServerDoesNotHoldUpACompletion();
    void hugeChimeIsStreamedAndStoppedByTheNext();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<SoundServer> m_server;
};

void tst_SoundServer::initTestCase()
{
    QVERIFY(m_folder.isValid());
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
        || QStandardPaths::findExecutable(u"parecord"_s).isEmpty())
        QSKIP("pulseaudio and parecord (packages pulseaudio, pulseaudio-utils) are needed to "
              "hear what is played");
    QVERIFY2(QFile::exists(u"tada.wav"_s), "the test runs in the run folder, beside tada.wav");
}

void tst_SoundServer::init()
{
    const QString folder = m_folder.filePath(QString::fromLatin1(QTest::currentTestFunction()));
    QVERIFY(QDir().mkdir(folder));
    QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_server = std::make_unique<SoundServer>(folder);
    // Read by the sound output when it connects, so set before the windows exist.
    qputenv("PULSE_SERVER", m_server->address());
}

void tst_SoundServer::cleanup()
{
    m_server.reset();
}

void tst_SoundServer::missingServerNeitherWaitsNorRaisesUntilItComes()
{
    Windows windows;
    // The sound stack is loaded once, at the first Start: not what is timed here.
    Form1->MediaPlayer1->prepare();
    QTRY_VERIFY(Form1->MediaPlayer1->isPrepared());
    QVERIFY(windows.completeRun());
    QCOMPARE_LE(windows.shownAfter, completionBound);
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    // Found by the sound output's thread, a moment after Play has returned.
    QTRY_COMPARE(Platform::MediaError(Form1->MediaPlayer1->LastError()),
        Platform::MediaError::NoSoundServer);
    QVERIFY(Form1->MediaPlayer1->isOpen());

    QVERIFY(m_server->startAndRecord());
    const qsizetype from = m_server->capture().frames();
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime was not heard");
}

void tst_SoundServer::serverKilledMidSoundIsSurvived()
{
    QVERIFY(m_server->startAndRecord());
    Windows windows;
    qsizetype from = m_server->capture().frames();
    QVERIFY(windows.completeRun());
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime was not heard");

    // The chime lasts well over a second: it is still playing.
    m_server->kill();
    QTRY_COMPARE(Platform::MediaError(Form1->MediaPlayer1->LastError()),
        Platform::MediaError::SoundServerLost);
    QVERIFY(Form1->MediaPlayer1->isOpen());
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QTRY_VERIFY(Form1->MediaPlayer1->LastError() != 0);

    QVERIFY(m_server->startAndRecord());
    from = m_server->capture().frames();
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime was not heard again");
    QVERIFY(Form1->Button_Start->isVisible());
}

void tst_SoundServer::hungServerDoesNotHoldUpACompletion()
{
    QVERIFY(m_server->startAndRecord());
    Windows windows;
    QVERIFY(windows.completeRun());

    // The first completion stops the chime still playing, which the hung server never
    // confirms; the second finds the connection still being made.
    m_server->freeze();
    QVERIFY(windows.completeRun());
    QCOMPARE_LE(windows.shownAfter, completionBound);
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(windows.completeRun());
    QCOMPARE_LE(windows.shownAfter, completionBound);
    QVERIFY(Form1->Button_Start->isVisible());

    m_server->thaw();
    // What was asked for while it hung may play now; the next chime comes after it.
    QVERIFY(m_server->capture().waitForQuiet());
    const qsizetype from = m_server->capture().frames();
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime was not heard after");
}

void tst_SoundServer::hugeChimeIsStreamedAndStoppedByTheNext()
{
    QFile goodChime(u"tada.wav"_s);
    QVERIFY(goodChime.open(QIODevice::ReadOnly));
    const QByteArray chime = goodChime.readAll();
    const TemporaryCurrentFolder folder;
    QVERIFY(folder.isValid());
    // A valid stereo header declaring almost 4 GiB of samples, then nothing but a hole.
    QVERIFY(writeSparseFile(
        u"tada.wav"_s, waveHeader(2, sampleRate, 0xffffffffu - 36), qint64(4) << 30));

    QVERIFY(m_server->startAndRecord());
    Windows windows;
    const qint64 residentBefore = statusFigure("VmRSS");
    const qint64 peakBefore = statusFigure("VmHWM");
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    // Some six hours of silence start to play; a second of it is streamed here.
    QTest::qWait(1000);
    QCOMPARE(Form1->MediaPlayer1->LastError(), 0);
    const qint64 growth = statusFigure("VmRSS") - residentBefore;
    const qint64 peakGrowth = statusFigure("VmHWM") - peakBefore;
    qInfo("a second of a sparse 4 GiB chime grew resident memory by %lld KiB, its peak by "
          "%lld KiB",
        growth / 1024, peakGrowth / 1024);
    // Read whole, it would show many times over.
    QVERIFY(growth < (qint64(64) << 20));
    QVERIFY(peakGrowth < (qint64(64) << 20));

    // Cut short under the player's feet: it reads to the new end and stops there.
    QVERIFY(QFile::resize(u"tada.wav"_s, 44));
    QTest::qWait(300);
    QFile::remove(u"tada.wav"_s);
    QFile replacement(u"tada.wav"_s);
    QVERIFY(replacement.open(QIODevice::WriteOnly) && replacement.write(chime) == chime.size());
    replacement.close();
    const qsizetype from = m_server->capture().frames();
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY2(m_server->capture().waitForSoundAfter(from), "the chime after it was not heard");
}

QTEST_MAIN(tst_SoundServer)
#include "tst_soundserver.moc"
