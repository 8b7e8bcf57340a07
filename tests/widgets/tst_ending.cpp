// SPDX-License-Identifier: GPL-2.0-or-later
// The program's end as the event loop meets it: a run's tick already posted when the
// program is asked to end is dropped, so a completing one neither plays the chime nor
// flashes "All Done!" on the way out.
#include "doneunit.h"
#include "instance/instanceguard.h"
#include "platform/application.h"
#include "start/displaydecision.h"
#include "start/programstart.h"
#include "timerunit.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

class tst_Ending : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void tickPostedBeforeTheEndIsDropped();
};

void tst_Ending::initTestCase()
{
    QVERIFY2(QFile::exists(u"tada.wav"_s), "the test runs in the run folder, beside tada.wav");
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
}

// The program's start-up steps as the program runs them, from the point where the toolkit
// has started (here the test's own). The end is asked for by an event posted just before the
// completing tick, from a descriptor watched ahead of the timer's, so that both wait in the
// queue when the end comes: as any request to end that reaches the loop as a posted event.
void tst_Ending::tickPostedBeforeTheEndIsDropped()
{
    static Start::DisplayDecision decision;
    static Instance::Claim claim;
    claim.title = Start::FixedText<1024>("Arcolino");
    const ArcolinoProgramStart start = {
        sizeof(ArcolinoProgramStart), "/usr/bin/arcolino", &decision, &claim, -1, nullptr, nullptr};
    int endRequest[2];
    QVERIFY(::pipe2(endRequest, O_CLOEXEC | O_NONBLOCK) == 0);
    bool ended = false;
    int ticksBefore = 0;
    int ticksAfter = 0;
    bool gaveUp = false;

    const int exitCode = Platform::TApplication::execute(start, [&] {
        using Platform::Application;
        Application->CreateForm(Form1);
        Application->CreateForm(Finished);
        QSocketNotifier endNotifier(endRequest[0], QSocketNotifier::Read);
        QObject::connect(&endNotifier, &QSocketNotifier::activated, qApp, [&] {
            char byte;
            while (::read(endRequest[0], &byte, 1) > 0) { }
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    ended = true;
                    Application->Terminate();
                },
                Qt::QueuedConnection);
        });
        QObject::connect(Form1->Timer1, &Platform::TTimer::timeout, qApp,
            [&] { ++(ended ? ticksAfter : ticksBefore); });
        // The next tick ends the run.
        Form1->Minutes->setText(u"0"_s);
        Form1->Seconds->setText(u"0"_s);
        Form1->Timer1->setInterval(1);
        QTimer::singleShot(0, qApp, [&] {
            Form1->Timer1->setEnabled(true);
            QVERIFY(::write(endRequest[1], "x", 1) == 1);
            // Both descriptors are ready by the time the loop next looks.
            QThread::msleep(20);
        });
        // Should the loop never end, the test fails instead of hanging.
        QTimer::singleShot(10000, qApp, [&] {
            gaveUp = true;
            Application->Terminate();
        });
        Application->Run();
    });
    ::close(endRequest[0]);
    ::close(endRequest[1]);

    QCOMPARE(exitCode, 0);
    QVERIFY(!gaveUp);
    QVERIFY2(ticksBefore == 0, "the tick came before the end: the order this test sets up failed");
    QCOMPARE(ticksAfter, 0);
    QCOMPARE(Form1, nullptr);
}

QTEST_MAIN(tst_Ending)
#include "tst_ending.moc"
