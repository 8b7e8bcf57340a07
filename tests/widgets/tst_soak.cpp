// SPDX-License-Identifier: GPL-2.0-or-later
// Long use in one process: a thousand completions in a row through the real sound path
// into a private null sink. Descriptors, threads, sound streams, windows and memory stay
// flat once warmed up; the figures are printed so that they can be compared.
#include "windows.h"

#include "support/soundfixtures.h"
#include "support/steadyfigures.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

constexpr int completions = 1000;
constexpr int warmUp = 20;

// The playback streams the server holds, as pactl lists them.
qsizetype playbackStreams(const SoundServer &server)
{
    QProcess pactl;
    pactl.start(u"pactl"_s,
        {u"--server=%1"_s.arg(QString::fromUtf8(server.address())), u"list"_s, u"short"_s,
            u"sink-inputs"_s});
    if (!pactl.waitForFinished(serverTimeout) || pactl.exitCode() != 0)
        return -1;
    return pactl.readAllStandardOutput().count('\n');
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aThousandCompletionsInARowStayFlat();

private:
    QTemporaryDir m_folder;
    std::unique_ptr<SoundServer> m_server;
};

void tst_Soak::initTestCase()
{
    QVERIFY(m_folder.isValid());
    if (QStandardPaths::findExecutable(u"pulseaudio"_s).isEmpty()
        || QStandardPaths::findExecutable(u"pactl"_s).isEmpty())
        QSKIP("pulseaudio and pactl (packages pulseaudio, pulseaudio-utils) are needed for "
              "the sound path");
    QVERIFY(QFile::setPermissions(
        m_folder.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_server = std::make_unique<SoundServer>(m_folder.path());
    QVERIFY2(m_server->start(), "the private sound server did not start");
    qputenv("PULSE_SERVER", m_server->address());
    QVERIFY2(QFile::exists(u"tada.wav"_s), "the test runs in the run folder, beside tada.wav");
}

void tst_Soak::aThousandCompletionsInARowStayFlat()
{
    Windows windows;
    SteadyFigures warmedUp;
    qsizetype warmedUpStreams = 0;
    for (int completion = 1; completion <= completions; ++completion) {
        const bool shown = windows.completeRun();
        QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
        QVERIFY2(shown, qPrintable(u"completion %1 showed no window"_s.arg(completion)));
        QVERIFY(Form1->MediaPlayer1->isOpen());
        if (completion == warmUp) {
            warmedUp = measureSteadyFigures();
            warmedUpStreams = playbackStreams(*m_server);
            printSteadyFigures("after the warm-up", warmedUp);
            qInfo("after the warm-up: %lld sound streams", static_cast<long long>(warmedUpStreams));
        }
    }
    const SteadyFigures last = measureSteadyFigures();
    const qsizetype lastStreams = playbackStreams(*m_server);
    printSteadyFigures("after 1000 completions", last);
    qInfo("after 1000 completions: %lld sound streams", static_cast<long long>(lastStreams));
    QVERIFY(stayedSteady(warmedUp, last));
    // The last chime may still be playing; nothing of the earlier ones is left.
    QVERIFY(lastStreams >= 0 && lastStreams <= 1);
    QCOMPARE(Form1->MediaPlayer1->LastError(), 0);
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
