// SPDX-License-Identifier: GPL-2.0-or-later
// Completions of real runs with a bad ./tada.wav in the current folder: each one either
// stops with an error box that says what is wrong and leaves the stalled look, or, for a
// file that is odd but playable, completes; and the next completion with a good chime
// works. A huge file is streamed, never read whole.
#include "windows.h"

#include "support/currentfolder.h"
#include "support/processfigures.h"
#include "support/soundfixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTimer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

enum class Fixture {
    Missing,
    Empty,
    TruncatedHeader,
    Text,
    Folder,
    Fifo,
    Unreadable,
    SymlinkLoop,
    HugeDeclaredSize,
    SparseFourGigabytes,
    FortyChannels,
};

constexpr qint64 fourGigabytes = qint64(4) << 30;
// A 4 GiB file read whole would show many times over.
constexpr qint64 residentGrowthBound = qint64(64) << 20;

QByteArray silentWave(quint16 channels, int frames)
{
    const auto bytes = static_cast<quint32>(frames * channels * 2);
    return waveHeader(channels, 44100, bytes) + QByteArray(static_cast<qsizetype>(bytes), '\0');
}

bool write(const QString &path, const QByteArray &contents)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

// Puts the fixture at ./tada.wav; the current folder is a fresh one.
bool makeFixture(Fixture fixture, const QByteArray &chime)
{
    const QString name = u"tada.wav"_s;
    const QByteArray path = QFile::encodeName(QDir::current().absoluteFilePath(name));
    switch (fixture) {
    case Fixture::Missing:
        return true;
    case Fixture::Empty:
        return write(name, {});
    case Fixture::TruncatedHeader:
        return write(name, chime.left(20));
    case Fixture::Text:
        return write(name, "Time's up!\nTake a break.\n");
    case Fixture::Folder:
        return QDir::current().mkdir(name);
    case Fixture::Fifo:
        return ::mkfifo(path.constData(), 0600) == 0;
    case Fixture::Unreadable:
        return write(name, chime) && QFile::setPermissions(name, QFile::WriteOwner);
    case Fixture::SymlinkLoop:
        return QFile::link(u"loop.wav"_s, name) && QFile::link(name, u"loop.wav"_s);
    case Fixture::HugeDeclaredSize:
        return write(name, waveHeader(1, 44100, 0xfffffff0u) + QByteArray(4410 * 2, '\0'));
    case Fixture::SparseFourGigabytes:
        return writeSparseFile(name, waveHeader(2, 44100, 0xffffffffu - 36), fourGigabytes);
    case Fixture::FortyChannels:
        return write(name, silentWave(40, 100));
    }
    return false;
}

// Replaces whatever ./tada.wav is with the good chime.
bool putGoodChime(const QByteArray &chime)
{
    QDir::current().rmdir(u"tada.wav"_s);
    QFile::remove(u"tada.wav"_s);
    return write(u"tada.wav"_s, chime);
}

// Ends a run: the display reads 0 and 0, and the next tick finds no time left. Returns
// whether the completion window was shown modally; it is dismissed with OK.
bool completeRun(Windows &windows)
{
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    Form1->Minutes->setText(u"0"_s);
    Form1->Seconds->setText(u"0"_s);
    bool shown = false;
    QTimer dismiss;
    dismiss.setSingleShot(true);
    dismiss.setInterval(0);
    QObject::connect(&dismiss, &QTimer::timeout, qApp, [&shown] {
        shown = Finished->isVisible() && QApplication::activeModalWidget() == Finished;
        QTest::keyClick(Finished->BitBtn1, Qt::Key_Return);
    });
    dismiss.start();
    windows.tick();
    return shown;
}

} // namespace

class tst_BadSound : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void badChimeFailsOrPlaysThenAGoodOneWorks_data();
    void badChimeFailsOrPlaysThenAGoodOneWorks();

private:
    QByteArray m_chime;
};

void tst_BadSound::initTestCase()
{
    QFile chime(u"tada.wav"_s);
    QVERIFY2(chime.open(QIODevice::ReadOnly), "the test runs in the run folder, beside tada.wav");
    m_chime = chime.readAll();
    QVERIFY(m_chime.size() > 44);
    // Play failures are silent, so no sound server is needed; none is asked for.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
}

void tst_BadSound::badChimeFailsOrPlaysThenAGoodOneWorks_data()
{
    QTest::addColumn<Fixture>("fixture");
    // What the error box says, in part; empty when the run completes.
    QTest::addColumn<QString>("says");

    QTest::newRow("a missing chime is not found") << Fixture::Missing << u"was not found"_s;
    QTest::newRow("an empty chime is empty") << Fixture::Empty << u"is empty"_s;
    QTest::newRow("a truncated header cannot be played")
        << Fixture::TruncatedHeader << u"cannot be played"_s;
    QTest::newRow("a text file cannot be played") << Fixture::Text << u"cannot be played"_s;
    QTest::newRow("a folder is not a sound") << Fixture::Folder << u"is a folder"_s;
    QTest::newRow("a FIFO is refused without blocking") << Fixture::Fifo << u"not a regular file"_s;
    QTest::newRow("an unreadable chime is denied") << Fixture::Unreadable << u"denied"_s;
    QTest::newRow("a symbolic link loop cannot be opened")
        << Fixture::SymlinkLoop << u"could not be opened"_s;
    QTest::newRow("forty channels are more than the output takes")
        << Fixture::FortyChannels << u"40 channels"_s;
    QTest::newRow("a header that overstates the data plays what is there")
        << Fixture::HugeDeclaredSize << QString();
    QTest::newRow("a sparse 4 GiB chime is streamed, not read whole")
        << Fixture::SparseFourGigabytes << QString();
}

void tst_BadSound::badChimeFailsOrPlaysThenAGoodOneWorks()
{
    QFETCH(Fixture, fixture);
    QFETCH(QString, says);
    if (fixture == Fixture::Unreadable && ::geteuid() == 0)
        QSKIP("permissions do not stop root from reading");

    const TemporaryCurrentFolder folder;
    QVERIFY(folder.isValid());
    QVERIFY(makeFixture(fixture, m_chime));

    Windows windows;
    const qint64 residentBefore = statusFigure("VmRSS");
    const qint64 peakBefore = statusFigure("VmHWM");
    const qsizetype descriptorsBefore = openDescriptors();
    const bool completed = completeRun(windows);

    if (says.isEmpty()) {
        QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
        QVERIFY(completed);
        QVERIFY(Form1->Button_Start->isVisible());
    } else {
        QCOMPARE(windows.errors.size(), 1);
        const QString message = windows.errors.first();
        QVERIFY2(message.contains(u"tada.wav"_s) && message.contains(says), qPrintable(message));
        QVERIFY(!completed);
        QVERIFY(!Finished->isVisible());
        QVERIFY(!Form1->Timer1->Enabled());
        QVERIFY(Form1->Button_Pause->isVisible());
        QVERIFY(!Form1->Button_Start->isVisible());
        QCOMPARE(Form1->Minutes->text(), u"20"_s);
        QCOMPARE(Form1->Gauge1->Progress(), 0);
        // Whatever was opened to look at the file is closed again.
        QCOMPARE(openDescriptors(), descriptorsBefore);
        QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    }
    if (fixture == Fixture::SparseFourGigabytes) {
        const qint64 residentGrowth = statusFigure("VmRSS") - residentBefore;
        const qint64 peakGrowth = statusFigure("VmHWM") - peakBefore;
        qInfo("completion with a sparse 4 GiB chime: resident memory grew by %lld KiB, its "
              "peak by %lld KiB",
            residentGrowth / 1024, peakGrowth / 1024);
        QVERIFY(residentGrowth < residentGrowthBound);
        QVERIFY(peakGrowth < residentGrowthBound);
    }

    windows.errors.clear();
    QVERIFY(putGoodChime(m_chime));
    QVERIFY(completeRun(windows));
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(!Finished->isVisible());
    QVERIFY(Form1->Button_Start->isVisible());
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    QCOMPARE(Form1->Minutes->text(), u"20"_s);
}

QTEST_MAIN(tst_BadSound)
#include "tst_badsound.moc"
