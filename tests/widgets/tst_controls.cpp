// SPDX-License-Identifier: GPL-2.0-or-later
// The controls where they differ from plain Qt: access keys, the run-time box, the
// timer's enabled flag and deadlines, and the layout fonts.
#include "errors/errors.h"
#include "platform/controls.h"
#include "platform/forms.h"

#include <QApplication>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Platform::TButton;
using std::chrono::milliseconds;

class tst_Controls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accessKeyClicksAtOnceWithoutMovingTheFocus();
    void accessLetterAloneWorksOnlyOnAButton();
    void comboBoxKeepsTheTextAsTyped();
    void timerFlagSetToItsValueKeepsThePeriod();
    void lateTicksAddNoDrift();
    void disablingCancelsATickAlreadyDue();
    void timerWithNoDescriptorLeftFailsAndRecovers();
    void layoutFontsComeFromPackagedFaces_data();
    void layoutFontsComeFromPackagedFaces();
};

namespace {

struct FormWithButtons
{
    FormWithButtons() : form(u"Test"_s, QSize(200, 100))
    {
        start = new TButton(u"Start"_s, &form);
        exit = new TButton(u"E&xit"_s, &form);
        edit = new Platform::TEdit(u""_s, &form);
        form.setTabOrderList({start, exit, edit});
        form.show();
        QApplication::setActiveWindow(&form);
        start->setFocus();
    }

    Platform::TForm form;
    TButton *start;
    TButton *exit;
    Platform::TEdit *edit;
};

// A clock for a timer that only moves when the test moves it.
struct TestClock
{
    milliseconds now {0};

    Platform::TTimer::Clock reading()
    {
        return [this] { return std::chrono::steady_clock::time_point(now); };
    }
};

} // namespace

void tst_Controls::accessKeyClicksAtOnceWithoutMovingTheFocus()
{
    FormWithButtons window;
    QVERIFY(QTest::qWaitForWindowActive(&window.form));
    QSignalSpy clicks(window.exit, &QAbstractButton::clicked);
    window.edit->setFocus();
    QTest::keyClick(window.edit, Qt::Key_X, Qt::AltModifier);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(QApplication::focusWidget(), window.edit);
    QCOMPARE(window.exit->accessKey(), QChar(u'x'));
}

void tst_Controls::accessLetterAloneWorksOnlyOnAButton()
{
    FormWithButtons window;
    QSignalSpy clicks(window.exit, &QAbstractButton::clicked);
    QTest::keyClick(window.start, Qt::Key_X, Qt::ShiftModifier);
    QCOMPARE(clicks.count(), 1);
    window.edit->setFocus();
    QTest::keyClicks(window.edit, u"x"_s);
    QCOMPARE(clicks.count(), 1);
    QCOMPARE(window.edit->text(), u"x"_s);
}

void tst_Controls::comboBoxKeepsTheTextAsTyped()
{
    Platform::TForm form(u"Test"_s, QSize(200, 100));
    auto *box = new Platform::TComboBox({u"4"_s, u"45"_s}, u"4"_s, &form);
    form.show();
    QSignalSpy changes(box, &Platform::TComboBox::changed);
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), u"4"_s);
    // Nothing completes "4" to "45", and Enter adds no item.
    QCOMPARE(box->text(), u"4"_s);
    QTest::keyClicks(box->lineEdit(), u"67"_s);
    QTest::keyClick(box->lineEdit(), Qt::Key_Return);
    QCOMPARE(box->text(), u"467"_s);
    QCOMPARE(box->count(), 2);
    QCOMPARE(changes.count(), 3);
}

void tst_Controls::timerFlagSetToItsValueKeepsThePeriod()
{
    QObject owner;
    TestClock clock;
    Platform::TTimer timer(&owner, clock.reading());
    timer.setEnabled(true);
    QCOMPARE(timer.remainingTime(), 1000);
    clock.now = 150ms;
    timer.setEnabled(true);
    QCOMPARE(timer.remainingTime(), 850);
    // Disabling and enabling starts a fresh period.
    timer.setEnabled(false);
    QCOMPARE(timer.remainingTime(), -1);
    timer.setEnabled(true);
    QCOMPARE(timer.remainingTime(), 1000);
}

void tst_Controls::lateTicksAddNoDrift()
{
    // A short period, so that the real wake-ups, armed for what the test's clock says is
    // left, take little time.
    constexpr milliseconds period {10};
    constexpr int ticks = 200;
    // Each wake-up comes late by a different part of the period, at most 9 ms.
    const auto lateness = [](int tick) { return milliseconds(tick * 7 % 10); };
    QObject owner;
    TestClock clock;
    Platform::TTimer timer(&owner, clock.reading());
    timer.setInterval(int(period.count()));
    int ticked = 0;
    QStringList offTheGrid; // the ticks after which the next one was not due on the grid
    QObject::connect(&timer, &Platform::TTimer::timeout, &owner, [&] {
        ++ticked;
        // Woken at ticked x period + lateness: the next tick is still due at the next
        // whole period since enabling.
        const auto onTheGrid = (period - lateness(ticked)).count();
        if (timer.remainingTime() != onTheGrid)
            offTheGrid << u"after tick %1 the next is due in %2 ms, not %3 ms"_s.arg(ticked)
                              .arg(timer.remainingTime())
                              .arg(onTheGrid);
        clock.now = (ticked + 1) * period + lateness(ticked + 1);
    });
    timer.setEnabled(true);
    clock.now = period + lateness(1);
    QTRY_VERIFY_WITH_TIMEOUT(ticked >= ticks || !offTheGrid.isEmpty(), 20000);
    timer.setEnabled(false);
    QVERIFY2(offTheGrid.isEmpty(), qPrintable(offTheGrid.join(u'\n')));
    QCOMPARE_GE(ticked, ticks);
}

void tst_Controls::disablingCancelsATickAlreadyDue()
{
    QObject owner;
    Platform::TTimer first(&owner);
    Platform::TTimer second(&owner);
    first.setInterval(10);
    second.setInterval(10);
    int secondTicks = 0;
    bool restarted = false;
    QObject::connect(&second, &Platform::TTimer::timeout, &owner, [&] { ++secondTicks; });
    QObject::connect(&first, &Platform::TTimer::timeout, &owner, [&] {
        // The second timer fell due together with the first: its tick waits behind this
        // one. Disabled and enabled again, it starts a fresh, long period instead.
        first.setEnabled(false);
        second.setEnabled(false);
        second.setInterval(60000);
        second.setEnabled(true);
        restarted = true;
    });
    first.setEnabled(true);
    second.setEnabled(true);
    QThread::msleep(30);
    QTRY_VERIFY(restarted);
    QTest::qWait(50);
    QCOMPARE(secondTicks, 0);
}

void tst_Controls::timerWithNoDescriptorLeftFailsAndRecovers()
{
#if defined(__SANITIZE_ADDRESS__)
    QSKIP("the sanitizers' runtime needs descriptors of its own to check a thrown error");
#endif
    QObject owner;
    Platform::TTimer timer(&owner);
    timer.setInterval(10);
    int ticks = 0;
    QObject::connect(&timer, &Platform::TTimer::timeout, &owner, [&] { ++ticks; });

    rlimit saved = {};
    QVERIFY(getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const rlimit limited = {256, saved.rlim_max};
    QVERIFY(setrlimit(RLIMIT_NOFILE, &limited) == 0);
    std::vector<int> fillers;
    for (int descriptor; (descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(descriptor);
    bool raised = false;
    try {
        timer.setEnabled(true);
    } catch (const Errors::OutOfResourcesError &error) {
        raised = error.message() == Errors::notEnoughTimersMessage();
    }
    for (const int descriptor : fillers)
        close(descriptor);
    QVERIFY(setrlimit(RLIMIT_NOFILE, &saved) == 0);

    QVERIFY(raised);
    QVERIFY(timer.Enabled());
    QCOMPARE(timer.remainingTime(), -1);
    QTest::qWait(50);
    QCOMPARE(ticks, 0);
    // With descriptors free again, a fresh period ticks.
    timer.setEnabled(false);
    timer.setEnabled(true);
    QTRY_VERIFY(ticks > 0);
}

void tst_Controls::layoutFontsComeFromPackagedFaces_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<QString>("family");
    QTest::addColumn<bool>("bold");
    QTest::newRow("sans serif") << u"MS Sans Serif"_s << u"Liberation Sans"_s << false;
    QTest::newRow("display face") << u"Impact"_s << u"Liberation Sans Narrow"_s << true;
}

void tst_Controls::layoutFontsComeFromPackagedFaces()
{
    QFETCH(QString, face);
    const QFont font = Platform::layoutFont(face, 24);
    const QFontInfo info(font);
    QTEST(info.family(), "family");
    QTEST(info.bold(), "bold");
    QCOMPARE(info.pixelSize(), 24);
}

QTEST_MAIN(tst_Controls)
#include "tst_controls.moc"
