// SPDX-License-Identifier: GPL-2.0-or-later
// When the sound stack comes: building the windows loads nothing of it (neither the sound
// module nor libsndfile or libpulse); the first Start loads it in the background, well
// before the run's completion, which then plays as usual.
#include "windows.h"

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The sound libraries mapped into this process, as the dynamic loader shows them.
QStringList soundLibrariesLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    if (!maps.open(QIODevice::ReadOnly))
        return {u"(cannot read /proc/self/maps)"_s};
    QStringList found;
    const QString all = QString::fromUtf8(maps.readAll());
    for (const QString &name : {u"arcolino-sound.so"_s, u"libsndfile"_s, u"libpulse"_s})
        if (all.contains(name))
            found << name;
    return found;
}

} // namespace

class tst_SoundStack : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void windowsLoadNothingOfTheSoundStack();
    void firstStartLoadsTheSoundStackBeforeTheCompletion();
};

void tst_SoundStack::initTestCase()
{
    QVERIFY2(QFile::exists(u"tada.wav"_s), "the test runs in the run folder, beside tada.wav");
    // Playing fails silently, so no sound server is needed; none is asked for.
    qputenv("PULSE_SERVER", "unix:/nonexistent/pulse/native");
}

void tst_SoundStack::windowsLoadNothingOfTheSoundStack()
{
    Windows windows;
    QTest::qWait(100);
    QCOMPARE(soundLibrariesLoaded(), QStringList());
    QVERIFY(!Form1->MediaPlayer1->isPrepared());
}

void tst_SoundStack::firstStartLoadsTheSoundStackBeforeTheCompletion()
{
    Windows windows;
    QCOMPARE(soundLibrariesLoaded(), QStringList());
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QTRY_VERIFY(Form1->MediaPlayer1->isPrepared());
    QCOMPARE(soundLibrariesLoaded(),
        QStringList({u"arcolino-sound.so"_s, u"libsndfile"_s, u"libpulse"_s}));
    QVERIFY(Form1->Timer1->Enabled());
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);

    QVERIFY(windows.completeRun());
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(Form1->MediaPlayer1->isOpen());
}

QTEST_MAIN(tst_SoundStack)
#include "tst_soundstack.moc"
