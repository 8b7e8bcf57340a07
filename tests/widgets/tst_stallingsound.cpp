// SPDX-License-Identifier: GPL-2.0-or-later
// Completions with ./tada.wav on a share that stops answering (a FUSE file system of the
// test's own): an opening that gets no answer fails after the two-second bound with an error
// box that names the file, and a read that stalls mid-sound holds up neither the next
// completion nor the window. Once the share answers again, the chime plays as before.
#include "windows.h"

#include "support/soundfixtures.h"
#include "support/stallingshare.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

// The opening's bound, and what the rest of a completion may add on a busy machine.
constexpr qint64 openingBound = 2000;
constexpr qint64 completionAllowance = 500;
// How long the sound output may wait for the server when a completion stops the sound.
constexpr qint64 stoppingBound = 500;

} // namespace

class tst_StallingSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void openingThatDoesNotAnswerFailsWithinTwoSeconds();
    void readStalledMidSoundHoldsUpNothing();

private:
    QTemporaryDir m_folder;
    QString m_chime;
    std::unique_ptr<SoundServer> m_server;
    std::unique_ptr<StallingShare> m_share;
    QString m_previousFolder;
};

void tst_StallingSound::initTestCase()
{
    const QString reason = StallingShare::unavailableReason();
    if (!reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY(m_folder.isValid());
    // A chime of a few seconds: what a stall at 64 KiB cuts is long enough to still play.
    m_chime = m_folder.filePath(u"long.wav"_s);
    QFile chime(m_chime);
    const QByteArray tone3s = waveFile(tone(3));
    QVERIFY(chime.open(QIODevice::WriteOnly) && chime.write(tone3s) == tone3s.size());
    chime.close();

    // With a server the sound output takes frames, so a read mid-sound really stalls.
    if (!QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()) {
        const QString serverFolder = m_folder.filePath(u"server"_s);
        QVERIFY(QDir().mkdir(serverFolder));
        QVERIFY(QFile::setPermissions(
            serverFolder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        m_server = std::make_unique<SoundServer>(serverFolder);
        QVERIFY2(m_server->start(), "the private sound server did not start");
        qputenv("PULSE_SERVER", m_server->address());
    } else {
        qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    }
    m_previousFolder = QDir::currentPath();
}

void tst_StallingSound::init()
{
    m_share = std::make_unique<StallingShare>(m_chime);
    QVERIFY2(m_share->isMounted(), "stallfs.py did not mount");
    QVERIFY(QDir::setCurrent(m_share->folder()));
}

void tst_StallingSound::cleanup()
{
    QDir::setCurrent(m_previousFolder);
    // Answers every read still waiting, so that the reading threads end; then unmounts.
    m_share.reset();
}

void tst_StallingSound::cleanupTestCase()
{
    m_server.reset();
}

void tst_StallingSound::openingThatDoesNotAnswerFailsWithinTwoSeconds()
{
    Windows windows;
    QVERIFY(m_share->stallFrom(0));
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(!windows.completeRun());
    const qint64 took = elapsed.elapsed();
    qInfo("a completion whose chime does not answer took %lld ms", took);
    QCOMPARE_LT(took, openingBound + completionAllowance);

    QCOMPARE(windows.errors.size(), 1);
    QCOMPARE(windows.errorKinds.first(), u"EMCIDeviceError"_s);
    const QString message = windows.errors.first();
    QVERIFY2(message.contains(u"./tada.wav"_s) && message.contains(u"did not answer"_s),
        qPrintable(message));
    QCOMPARE(
        Platform::MediaError(Form1->MediaPlayer1->LastError()), Platform::MediaError::NotAnswering);
    // The stalled look: the run stopped where the sound failed.
    QVERIFY(Form1->Button_Pause->isVisible());
    QVERIFY(!Form1->Timer1->Enabled());
    QVERIFY(m_share->waitingReads() > 0);

    // The share answers again: the read given up on finishes, and the next chime plays.
    QVERIFY(m_share->answer());
    QTRY_COMPARE(m_share->waitingReads(), 0);
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    windows.errors.clear();
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QCOMPARE(Form1->MediaPlayer1->LastError(), 0);
}

void tst_StallingSound::readStalledMidSoundHoldsUpNothing()
{
    Windows windows;
    // Past the header and the start that the opening reads ahead, well before the end.
    QVERIFY(m_share->stallFrom(64 * 1024));
    if (m_server)
        QVERIFY(m_server->record().waitUntilRecording());
    const qsizetype played = m_server ? m_server->capture().frames() : 0;
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    // The chime's read-ahead now waits on the share, while what it has read plays.
    QTRY_VERIFY(m_share->waitingReads() > 0);
    if (m_server)
        QVERIFY2(m_server->capture().waitForSoundAfter(played), "the chime's start was not heard");

    // The next completion closes the stalled sound and opens the file afresh, whose start
    // still answers; a Close that waited on the read would hold its window up.
    QVERIFY(windows.completeRun());
    QCOMPARE_LE(windows.shownAfter, stoppingBound + completionAllowance);
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(Form1->MediaPlayer1->isOpen());
    QVERIFY(Form1->Button_Start->isVisible());
    // The window still takes input while the reads wait.
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QVERIFY(Form1->Button_Pause->isVisible());
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    QVERIFY(m_share->waitingReads() > 0);
}

QTEST_MAIN(tst_StallingSound)
#include "tst_stallingsound.moc"
