// SPDX-License-Identifier: GPL-2.0-or-later
// The countdown step, tick by tick, on the real main window: what one tick does to the
// boxes, PercentLeft and the gauge, how it fails, and the end of a run.
#include "windows.h"

#include "support/currentfolder.h"

#include <QTest>

using namespace Qt::StringLiterals;

// Drives the countdown one step at a time through windows.tick() and checks what a step leaves in
// the Minutes and Seconds boxes, PercentLeft, the gauge and the error list. RunMinutes,
// PercentLeft and the boxes outlive a step and feed the next one, so a test builds its Windows
// first and then writes the state it wants. One table covers single steps; the other tests carry
// state across ticks or into completion, which puts the run time back into Minutes before it needs
// the sound. Tests that want the sound missing move to a temporary folder.
class tst_Countdown : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void oneStep_data();
    void oneStep();
    void oneMinuteRunTickByTick();
    void twentyMinuteRunShowsNinetyNineAtTheSeventhTick();
    void failingStepsLeaveTheTimerRunning();
    void exponentFormFailsThenRecovers();
    void negativeMinutesEndWhenSecondsMeetThem();
    void completionWithoutSoundStallsWithTheRunTimeShown();
    void completionIgnoresABadRunTimeOnlyUntilItIsRead();
};

// The expected share comes from the time read before the step counts down: (minutes x 60 +
// seconds) / (run minutes x 60) x 100, rounded. So 0:59 of one minute gives 59 / 60, or 98, while
// the boxes already show 0:58.
void tst_Countdown::oneStep_data()
{
    QTest::addColumn<int>("runMinutes");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("minutesAfter");
    QTest::addColumn<QString>("secondsAfter");
    QTest::addColumn<QString>("percentAfter");
    QTest::addColumn<int>("gaugeAfter");
    QTest::addColumn<QString>("error");

    // The gauge starts each row at 77, so that an untouched gauge shows.
    QTest::newRow("a minute turns into 59 seconds")
        << 1 << u"1"_s << u"0"_s << u"0"_s << u"59"_s << u"100"_s << 100 << QString();
    QTest::newRow("seconds count down")
        << 1 << u"0"_s << u"59"_s << u"0"_s << u"58"_s << u"98"_s << 98 << QString();
    // One second of 60 is 1.67%, so PercentLeft is 2, yet the gauge goes to 0 because both boxes
    // now read exactly "0".
    QTest::newRow("last second empties the gauge by the text test")
        << 1 << u"0"_s << u"1"_s << u"0"_s << u"0"_s << u"2"_s << 0 << QString();
    QTest::newRow("leading zero is dropped")
        << 20 << u"05"_s << u"0"_s << u"4"_s << u"59"_s << u"25"_s << 25 << QString();
    // Same time as the row above, but "00" is not the text "0", so the gauge follows the share and
    // shows 2. Minutes stays "00" because a step that takes just a second does not rewrite it.
    QTest::newRow("double zero minutes keep the gauge")
        << 1 << u"00"_s << u"1"_s << u"00"_s << u"0"_s << u"2"_s << 2 << QString();
    QTest::newRow("seconds above 59 count one by one")
        << 20 << u"5"_s << u"75"_s << u"5"_s << u"74"_s << u"31"_s << 31 << QString();
    // 1800 of 1200 seconds: the text is not capped at 100, the gauge is.
    QTest::newRow("more than the run time shows a full gauge")
        << 20 << u"30"_s << u"0"_s << u"29"_s << u"59"_s << u"150"_s << 100 << QString();
    QTest::newRow("negative seconds freeze the display")
        << 20 << u"10"_s << u"-5"_s << u"10"_s << u"-5"_s << u"50"_s << 50 << QString();
    // -60 of 1200 seconds is -5%. A share that is not above zero leaves the gauge at its 77, as
    // the next two rows show too.
    QTest::newRow("negative minutes leave the gauge alone")
        << 20 << u"-1"_s << u"0"_s << u"-1"_s << u"0"_s << u"-5"_s << 77 << QString();
    QTest::newRow("a share just below zero is 0, not -0")
        << 20 << u"0"_s << u"-1"_s << u"0"_s << u"-1"_s << u"0"_s << 77 << QString();
    // -6 of 1200 seconds is exactly -0.5%, which is expected to round away from zero.
    QTest::newRow("six seconds short is -1")
        << 20 << u"0"_s << u"-6"_s << u"0"_s << u"-6"_s << u"-1"_s << 77 << QString();
    QTest::newRow("negative run time gives a full share")
        << -5 << u"-5"_s << u"0"_s << u"-5"_s << u"0"_s << u"100"_s << 100 << QString();
    // The expected "old" shows that a failed conversion stops the step before PercentLeft or the
    // boxes are written.
    QTest::newRow("minutes not a number")
        << 20 << u"abc"_s << u"0"_s << u"abc"_s << u"0"_s << u"old"_s << 77
        << u"'abc' is not a valid integer value"_s;
    QTest::newRow("seconds empty") << 20 << u"3"_s << u""_s << u"3"_s << u""_s << u"old"_s << 77
                                   << u"'' is not a valid integer value"_s;
    // 300 / 0 and, in the next row, 0 / 0 raise different errors, so both messages are pinned.
    QTest::newRow("zero run time with time left")
        << 0 << u"5"_s << u"0"_s << u"5"_s << u"0"_s << u"old"_s << 77
        << u"Floating point division by zero"_s;
    QTest::newRow("zero run time without time left")
        << 0 << u"0"_s << u"0"_s << u"0"_s << u"0"_s << u"old"_s << 77
        << u"Invalid floating point operation"_s;
    // 1073741824 x 60 is 15 x 2^32, which is 0 in 32 bits, so the division fails as it does for a
    // run time of 0.
    QTest::newRow("run time wrapping to zero seconds")
        << 1073741824 << u"1"_s << u"0"_s << u"1"_s << u"0"_s << u"old"_s << 77
        << u"Floating point division by zero"_s;
    QTest::newRow("hexadecimal text converts")
        << 20 << u"$A"_s << u"0"_s << u"9"_s << u"59"_s << u"50"_s << 50 << QString();
}

void tst_Countdown::oneStep()
{
    QFETCH(int, runMinutes);
    QFETCH(QString, minutes);
    QFETCH(QString, seconds);
    Windows windows;
    // Set directly, not through the run-time box, so that rows can use values such as -5 or
    // 1073741824.
    RunMinutes = runMinutes;
    PercentLeft = u"old"_s;
    Form1->Minutes->setText(minutes);
    Form1->Seconds->setText(seconds);
    Form1->Gauge1->setProgress(77);

    windows.tick();

    QTEST(Form1->Minutes->text(), "minutesAfter");
    QTEST(Form1->Seconds->text(), "secondsAfter");
    QTEST(PercentLeft, "percentAfter");
    QTEST(Form1->Gauge1->Progress(), "gaugeAfter");
    QFETCH(QString, error);
    QCOMPARE(windows.errors, error.isEmpty() ? QStringList() : QStringList {error});
}

void tst_Countdown::oneMinuteRunTickByTick()
{
    Windows windows;
    // Selecting the old text first makes the typed "1" replace it instead of adding to it.
    Form1->TotalTime1->lineEdit()->selectAll();
    QTest::keyClicks(Form1->TotalTime1->lineEdit(), u"1"_s);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QVERIFY(Form1->Timer1->Enabled());

    struct Expected
    {
        int tick;
        const char *minutes, *seconds, *percent;
        int gauge;
    };
    // Percentages lag the boxes by one second: tick 4 reads 0:57, so it expects 95 beside a
    // displayed 56.
    const Expected table[] = {
        {1, "0", "59", "100", 100},
        {2, "0", "58", "98", 98},
        {3, "0", "57", "97", 97},
        {4, "0", "56", "95", 95},
        {58, "0", "2", "5", 5},
        {59, "0", "1", "3", 3},
        {60, "0", "0", "2", 0},
    };
    int tick = 0;
    for (const Expected &row : table) {
        // Ticks between the listed rows, such as 5 to 57, run without being compared.
        while (tick < row.tick) {
            windows.tick();
            ++tick;
        }
        QCOMPARE(Form1->Minutes->text(), QString::fromLatin1(row.minutes));
        QCOMPARE(Form1->Seconds->text(), QString::fromLatin1(row.seconds));
        QCOMPARE(PercentLeft, QString::fromLatin1(row.percent));
        QCOMPARE(Form1->Gauge1->Progress(), row.gauge);
    }
    // Showing 0:00 does not end the run: tick 60 read 0:01. The next tick reads 0:00 and
    // completes.
    QVERIFY(Form1->Button_Pause->isVisible());

    const bool completionShown = windows.tickThroughCompletion();
    QVERIFY2(windows.errors.isEmpty(), qPrintable(windows.errors.join(u'\n')));
    QVERIFY(completionShown);
    QVERIFY(!Finished->isVisible());
    QCOMPARE(PercentLeft, u"0"_s);
    QCOMPARE(Form1->Minutes->text(), u"1"_s);
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    QCOMPARE(Form1->Gauge1->Progress(), 0);
    QVERIFY(!Form1->Timer1->Enabled());
    QVERIFY(Form1->Button_Start->isVisible());
    QVERIFY(!Form1->Button_Pause->isVisible());
    QVERIFY(!Form1->LabelPaused->isVisible());
    QCOMPARE(Form1->focusWidget(), Form1->Button_Start);
    QCOMPARE(RunMinutes, 1);
}

// Nothing is set up here, so new Windows must start at 20:00 with a run time of 20, whatever an
// earlier test left in RunMinutes.
void tst_Countdown::twentyMinuteRunShowsNinetyNineAtTheSeventhTick()
{
    Windows windows;
    for (int tick = 1; tick <= 6; ++tick) {
        windows.tick();
        QCOMPARE(PercentLeft, u"100"_s);
    }
    // This tick reads 19:54, and 1194 of 1200 seconds is 99.5%. The expected text is 99, not 100;
    // the sixth tick read 19:55, 99.58%, and still gave 100.
    windows.tick();
    QCOMPARE(PercentLeft, u"99"_s);
    QCOMPARE(Form1->Gauge1->Progress(), 99);
    QCOMPARE(Form1->Minutes->text(), u"19"_s);
    QCOMPARE(Form1->Seconds->text(), u"53"_s);
}

// A run time of 0 makes the share 0 / 0, so the step fails before it can treat 0:00 as the end of
// the run. Completion would have switched the timer off; here each tick reports the error again.
void tst_Countdown::failingStepsLeaveTheTimerRunning()
{
    Windows windows;
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    Form1->TotalTime1->lineEdit()->selectAll();
    QTest::keyClicks(Form1->TotalTime1->lineEdit(), u"0"_s);
    QCOMPARE(Form1->Minutes->text(), u"0"_s);
    windows.tick();
    windows.tick();
    QCOMPARE(windows.errors, QStringList(2, u"Invalid floating point operation"_s));
    QVERIFY(Form1->Timer1->Enabled());
}

// 100000 minutes of a one-minute run is 10000000%, which is written as "1E7" and cannot be read
// back as an integer for the gauge. The boxes and PercentLeft have changed by then, so the next
// tick reads 99999:59, gets 9999998 and raises no further error.
void tst_Countdown::exponentFormFailsThenRecovers()
{
    Windows windows;
    RunMinutes = 1;
    Form1->Minutes->setText(u"100000"_s);
    windows.tick();
    QCOMPARE(windows.errors, QStringList {u"'1E7' is not a valid integer value"_s});
    QCOMPARE(PercentLeft, u"1E7"_s);
    QCOMPARE(Form1->Minutes->text(), u"99999"_s);
    QCOMPARE(Form1->Seconds->text(), u"59"_s);
    QCOMPARE(Form1->Gauge1->Progress(), 100);
    windows.tick();
    QCOMPARE(PercentLeft, u"9999998"_s);
    QCOMPARE(windows.errors.size(), 1);
}

// The end test is met when minutes and seconds add up to zero, not just at 0:00. Seconds still
// drops to 2 in the ending tick, and stays there because the sound error stops completion after
// Minutes is reset.
void tst_Countdown::negativeMinutesEndWhenSecondsMeetThem()
{
    Windows windows;
    const TestSupport::TemporaryCurrentFolder folderWithoutSound;
    Form1->Minutes->setText(u"-3"_s);
    Form1->Seconds->setText(u"5"_s);
    windows.tick();
    windows.tick();
    QCOMPARE(Form1->Seconds->text(), u"3"_s);
    QVERIFY(windows.errors.isEmpty());
    windows.tick(); // reads -3 and 3: the run ends, and the missing sound stops it
    QCOMPARE(Form1->Seconds->text(), u"2"_s);
    QCOMPARE(windows.errors.size(), 1);
    QCOMPARE(Form1->Minutes->text(), u"20"_s);
}

void tst_Countdown::completionWithoutSoundStallsWithTheRunTimeShown()
{
    Windows windows;
    const TestSupport::TemporaryCurrentFolder folderWithoutSound;
    // Starting first puts the Pause button on show and the timer on, so the checks below can tell
    // what the stalled completion changed: the timer is off, but the buttons have not switched
    // back.
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    Form1->Minutes->setText(u"0"_s);
    Form1->Seconds->setText(u"0"_s);
    windows.tick();
    QCOMPARE(windows.errors.size(), 1);
    QVERIFY(!windows.errors.first().isEmpty());
    QVERIFY(!Finished->isVisible());
    QVERIFY(!Form1->Timer1->Enabled());
    QVERIFY(Form1->Button_Pause->isVisible());
    QVERIFY(!Form1->Button_Start->isVisible());
    QCOMPARE(Form1->Minutes->text(), u"20"_s);
    QCOMPARE(Form1->Gauge1->Progress(), 0);
    // Pause, then Start, begins a new full run.
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QVERIFY(Form1->Timer1->Enabled());
    windows.tick();
    QCOMPARE(Form1->Minutes->text(), u"19"_s);
    QCOMPARE(Form1->Seconds->text(), u"59"_s);
}

// The share uses RunMinutes, still 1, so the bad text does no harm until completion. That copies
// "soon" into Minutes before converting it, so the box shows the bad text while RunMinutes keeps
// its old value.
void tst_Countdown::completionIgnoresABadRunTimeOnlyUntilItIsRead()
{
    Windows windows;
    RunMinutes = 1;
    Form1->TotalTime1->lineEdit()->setText(u"soon"_s);
    Form1->Minutes->setText(u"0"_s);
    Form1->Seconds->setText(u"0"_s);
    windows.tick();
    QCOMPARE(windows.errors, QStringList {u"'soon' is not a valid integer value"_s});
    QCOMPARE(Form1->Minutes->text(), u"soon"_s);
    QCOMPARE(RunMinutes, 1);
    QVERIFY(!Finished->isVisible());
}

QTEST_MAIN(tst_Countdown)
#include "tst_countdown.moc"
