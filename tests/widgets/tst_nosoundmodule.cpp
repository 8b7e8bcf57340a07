// SPDX-License-Identifier: GPL-2.0-or-later
// A program whose sound module cannot be found, as after a broken installation: starting a
// run works, and its completion stops with the sound device error, whose box says that the
// sound output cannot be loaded, and leaves the stalled look, as any sound that cannot be
// opened does. A process looks for the module once, so this is a test program of its own.
#include "windows.h"

#include "platform/audioerrors.h"
#include "platform/soundloader.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

class tst_NoSoundModule : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void completionReportsTheMissingModule();

private:
    QTemporaryDir m_emptyFolder;
};

void tst_NoSoundModule::initTestCase()
{
    QVERIFY(m_emptyFolder.isValid());
    // In place of the build tree's module folder; the test program's own folder has none.
    Platform::Sound::setModuleFolder(m_emptyFolder.path());
}

void tst_NoSoundModule::completionReportsTheMissingModule()
{
    Windows windows;
    QVERIFY(!windows.completeRun());
    QCOMPARE(windows.errors.size(), 1);
    QCOMPARE(windows.errorKinds.first(), u"EMCIDeviceError"_s);
    const QString message = windows.errors.first();
    QVERIFY2(message.contains(u"sound output cannot be loaded"_s)
            && message.contains(u"arcolino-sound.so"_s),
        qPrintable(message));
    QCOMPARE(Platform::MediaError(Form1->MediaPlayer1->LastError()),
        Platform::MediaError::NoSoundOutput);
    QVERIFY(!Finished->isVisible());
    QVERIFY(Form1->Button_Pause->isVisible());
    QVERIFY(!Form1->Timer1->Enabled());
    QCOMPARE(Form1->Gauge1->Progress(), 0);
}

QTEST_MAIN(tst_NoSoundModule)
#include "tst_nosoundmodule.moc"
