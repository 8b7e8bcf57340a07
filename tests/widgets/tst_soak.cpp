// SPDX-License-Identifier: GPL-2.0-or-later
// Long use in one process: a thousand completions in a row through the real sound path
// into a private null sink, and a minute of an error that repeats at every tick while
// the real error box is up. Descriptors, threads, sound streams, windows and memory stay
// flat once warmed up; the figures are printed so that they can be compared.
#include "windows.h"

#include "platform/dialogs.h"
#include "support/processfigures.h"
#include "support/soundfixtures.h"

#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace TestSupport;

namespace {

constexpr int completions = 1000;
constexpr int warmUp = 20;
constexpr int errorTicks = 60;
// Small allowances for what the toolkit and libpulse may still set up lazily.
constexpr qsizetype descriptorAllowance = 2;
constexpr qsizetype threadAllowance = 1;
constexpr qint64 memoryAllowance = qint64(8) << 20;

// The address sanitizer holds freed memory back in its quarantine, so resident memory
// grows there without a leak; its leak checker covers that build instead.
constexpr bool memoryIsMeaningful()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

struct Figures
{
    qsizetype descriptors = 0;
    qsizetype threadCount = 0;
    qint64 resident = 0;
    qint64 peak = 0;
    qsizetype streams = 0;
    qsizetype windows = 0;
};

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

void printFigures(const char *when, const Figures &figures)
{
    qInfo("%s: %lld descriptors, %lld threads, %lld sound streams, %lld top-level widgets, "
          "resident %lld KiB, peak %lld KiB",
        when, static_cast<long long>(figures.descriptors),
        static_cast<long long>(figures.threadCount), static_cast<long long>(figures.streams),
        static_cast<long long>(figures.windows), figures.resident / 1024, figures.peak / 1024);
}

Figures measure(const SoundServer *server)
{
    return {openDescriptors(), threads(), statusFigure("VmRSS"), statusFigure("VmHWM"),
        server ? playbackStreams(*server) : 0, QApplication::topLevelWidgets().size()};
}

bool flat(const Figures &before, const Figures &after)
{
    return after.descriptors <= before.descriptors + descriptorAllowance
        && after.threadCount <= before.threadCount + threadAllowance
        && after.windows <= before.windows
        && (!memoryIsMeaningful()
            || (after.resident <= before.resident + memoryAllowance
                && after.peak <= before.peak + memoryAllowance));
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void aThousandCompletionsInARowStayFlat();
    void aMinuteOfRepeatedErrorsShowsOneBox();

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
    Figures warmedUp;
    for (int completion = 1; completion <= completions; ++completion) {
        const bool shown = windows.completeRun();
        QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
        QVERIFY2(shown, qPrintable(u"completion %1 showed no window"_s.arg(completion)));
        QVERIFY(Form1->MediaPlayer1->isOpen());
        if (completion == warmUp) {
            warmedUp = measure(m_server.get());
            printFigures("after the warm-up", warmedUp);
        }
    }
    const Figures last = measure(m_server.get());
    printFigures("after 1000 completions", last);
    QVERIFY(flat(warmedUp, last));
    // The last chime may still be playing; nothing of the earlier ones is left.
    QVERIFY(last.streams >= 0 && last.streams <= 1);
    QCOMPARE(Form1->MediaPlayer1->LastError(), 0);
}

void tst_Soak::aMinuteOfRepeatedErrorsShowsOneBox()
{
    Windows windows;
    const Platform::ErrorReporter recording = Platform::setErrorReporter(Platform::showErrorBox);
    const auto restoreReporter
        = qScopeGuard([&recording] { Platform::setErrorReporter(recording); });
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    // Start gets the sound output ready in the background, once: not what is measured here.
    QTRY_VERIFY(Form1->MediaPlayer1->isPrepared());
    // A zero run time fails at every tick.
    Form1->TotalTime1->lineEdit()->selectAll();
    QTest::keyClicks(Form1->TotalTime1->lineEdit(), u"0"_s);
    QCOMPARE(RunMinutes, 0);

    Figures before;
    Figures during;
    int ticks = 0;
    int mostBoxes = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        int shown = 0;
        for (const QWidget *widget : QApplication::topLevelWidgets())
            shown += qobject_cast<const QMessageBox *>(widget) && widget->isVisible();
        mostBoxes = std::max(mostBoxes, shown);
        if (ticks == 0)
            before = measure(nullptr);
        if (ticks < errorTicks) {
            windows.tick();
            ++ticks;
            return;
        }
        during = measure(nullptr);
        ticker.stop();
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    });
    ticker.start();
    windows.tick(); // opens the box; the ticker runs inside its modal loop
    QCOMPARE(ticks, errorTicks);
    QCOMPARE(mostBoxes, 1);
    printFigures("with the error box up, after its first tick", before);
    printFigures("with the error box up, after a minute of failing ticks", during);
    QVERIFY(flat(before, during));
    QVERIFY(!QApplication::activeModalWidget());

    // The main window takes input again.
    Form1->TotalTime1->lineEdit()->selectAll();
    QTest::keyClicks(Form1->TotalTime1->lineEdit(), u"1"_s);
    QCOMPARE(Form1->Minutes->text(), u"1"_s);
    windows.tick();
    QCOMPARE(Form1->Minutes->text(), u"0"_s);
    QCOMPARE(Form1->Seconds->text(), u"59"_s);
    QVERIFY(!QApplication::activeModalWidget());
}

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
