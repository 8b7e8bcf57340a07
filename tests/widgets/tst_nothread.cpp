// SPDX-License-Identifier: GPL-2.0-or-later
// Runs where the system gives no new thread (a tasks limit, low memory): this program's own
// pthread_create, which every library of the process and the sound module call, fails with
// EAGAIN once the test has used up the threads it allows. Start still runs to its end and
// the preparation is tried again later; a completion that finds no thread stops with the
// sound device error and the stalled look, and the next completion with threads works.
#include "windows.h"

#include "platform/audioerrors.h"
#include "platform/detachedthread.h"

#include <QTest>

#include <atomic>
#include <cerrno>

#include <dlfcn.h>
#include <pthread.h>

using namespace Qt::StringLiterals;
using Platform::MediaError;

namespace {

// How many more threads may be made; -1 for no limit.
std::atomic<int> threadsLeft {-1};

void allowThreads(int count)
{
    threadsLeft = count;
}

using ThreadCreation = int (*)(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

} // namespace

extern "C" int pthread_create(pthread_t *thread, const pthread_attr_t *attributes,
    void *(*start)(void *), void *argument) noexcept
{
    static const auto next = reinterpret_cast<ThreadCreation>(dlsym(RTLD_NEXT, "pthread_create"));
    int left = threadsLeft.load();
    while (left >= 0) {
        if (left == 0)
            return EAGAIN;
        if (threadsLeft.compare_exchange_weak(left, left - 1))
            break;
    }
    return next(thread, attributes, start, argument);
}

namespace {

// Where the threads run out for the first completion.
enum class Shortage {
    // Start and the completion find none, so the sound output is never got ready.
    FromTheStart,
    // The preparation's own thread is made, and nothing after it.
    AfterThePreparationsThread,
    // The sound output is ready; the completion finds none to read the chime on.
    OnceTheSoundOutputIsReady,
};

enum class Retry { AtTheNextStart, AtTheCompletion };

} // namespace

Q_DECLARE_METATYPE(Shortage)
Q_DECLARE_METATYPE(Retry)

class tst_NoThread : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void startWithoutAThreadRunsToItsEndAndIsTriedAgain_data();
    void startWithoutAThreadRunsToItsEndAndIsTriedAgain();
    void completionWithoutAThreadStopsWithTheErrorThenTheNextWorks_data();
    void completionWithoutAThreadStopsWithTheErrorThenTheNextWorks();
};

void tst_NoThread::initTestCase()
{
    QVERIFY2(QFile::exists(u"tada.wav"_s), "the test runs in the run folder, beside tada.wav");
    // Playing fails silently, so no sound server is needed; none is asked for.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
    // The interposer is the one that the libraries call.
    allowThreads(0);
    pthread_t thread;
    const int refused = pthread_create(
        &thread, nullptr, [](void *) -> void * { return nullptr; }, nullptr);
    allowThreads(-1);
    QCOMPARE(refused, EAGAIN);
}

void tst_NoThread::cleanup()
{
    allowThreads(-1);
}

void tst_NoThread::startWithoutAThreadRunsToItsEndAndIsTriedAgain_data()
{
    QTest::addColumn<Retry>("retry");

    QTest::newRow("the next Start gets the sound output ready") << Retry::AtTheNextStart;
    QTest::newRow("the completion gets the sound output ready") << Retry::AtTheCompletion;
}

void tst_NoThread::startWithoutAThreadRunsToItsEndAndIsTriedAgain()
{
    QFETCH(Retry, retry);
    Windows windows;
    allowThreads(0);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    // The running look, with nothing reported: Start ran to its end.
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(Form1->Timer1->Enabled());
    QVERIFY(Form1->Button_Pause->isVisible());
    QCOMPARE(Form1->focusWidget(), Form1->Button_Pause);
    QVERIFY(!Form1->Button_Start->isVisible());
    QVERIFY(Form1->Minutes->isReadOnly() && Form1->Seconds->isReadOnly());
    QVERIFY(!Form1->MediaPlayer1->isPrepared());

    allowThreads(-1);
    if (retry == Retry::AtTheNextStart) {
        QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
        QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
        QTRY_VERIFY(Form1->MediaPlayer1->isPrepared());
    }
    Form1->Minutes->setText(u"0"_s);
    Form1->Seconds->setText(u"0"_s);
    QVERIFY(windows.tickThroughCompletion());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(Form1->MediaPlayer1->isOpen());
    QVERIFY(Form1->Button_Start->isVisible());
}

void tst_NoThread::completionWithoutAThreadStopsWithTheErrorThenTheNextWorks_data()
{
    QTest::addColumn<Shortage>("shortage");
    // What the error box says, in part.
    QTest::addColumn<QString>("says");

    QTest::newRow("no thread for the sound output")
        << Shortage::FromTheStart << u"The sound output cannot be loaded: no thread"_s;
    QTest::newRow("no thread after the sound output's own")
        << Shortage::AfterThePreparationsThread
        << u"The sound file \"./tada.wav\" cannot be read: no thread"_s;
    QTest::newRow("no thread to read the chime on")
        << Shortage::OnceTheSoundOutputIsReady
        << u"The sound file \"./tada.wav\" cannot be read: no thread"_s;
}

void tst_NoThread::completionWithoutAThreadStopsWithTheErrorThenTheNextWorks()
{
    QFETCH(Shortage, shortage);
    QFETCH(QString, says);
    Windows windows;
    allowThreads(shortage == Shortage::FromTheStart            ? 0
            : shortage == Shortage::AfterThePreparationsThread ? 1
                                                               : -1);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    if (shortage != Shortage::FromTheStart)
        QTRY_VERIFY(Form1->MediaPlayer1->isPrepared());
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    allowThreads(0);

    QVERIFY(!windows.completeRun());
    QCOMPARE(windows.errors.size(), 1);
    QCOMPARE(windows.errorKinds.first(), u"EMCIDeviceError"_s);
    const QString message = windows.errors.first();
    // The system's words for EAGAIN close it, such as "Resource temporarily unavailable".
    const QString reason = QString::fromStdString(Platform::threadFailureReason(EAGAIN));
    QVERIFY2(message.startsWith(says) && message.endsWith(u"("_s + reason + u")"_s),
        qPrintable(message));
    QCOMPARE(MediaError(Form1->MediaPlayer1->LastError()), MediaError::NoThread);
    // The stalled look, as for any sound that cannot be opened.
    QVERIFY(!Form1->Timer1->Enabled());
    QVERIFY(Form1->Button_Pause->isVisible());
    QVERIFY(!Finished->isVisible());
    QVERIFY(!Form1->MediaPlayer1->isOpen());

    allowThreads(-1);
    windows.errors.clear();
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(Form1->MediaPlayer1->isOpen());
}

QTEST_MAIN(tst_NoThread)
#include "tst_nothread.moc"
