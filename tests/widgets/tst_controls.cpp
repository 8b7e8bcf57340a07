// SPDX-License-Identifier: GPL-2.0-or-later
// The controls where they differ from plain Qt: access keys, the run-time box, the
// timer's enabled flag and the layout fonts.
#include "platform/controls.h"
#include "platform/forms.h"

#include <QApplication>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;
using Platform::TButton;

class tst_Controls : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void accessKeyClicksAtOnceWithoutMovingTheFocus();
    void accessLetterAloneWorksOnlyOnAButton();
    void comboBoxKeepsTheTextAsTyped();
    void timerFlagSetToItsValueKeepsThePeriod();
    void disablingCancelsATickAlreadyDue();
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
    Platform::TTimer timer(&owner);
    timer.setEnabled(true);
    QTest::qWait(150);
    const auto before = timer.remainingTime();
    timer.setEnabled(true);
    QCOMPARE_LE(timer.remainingTime(), before);
    QVERIFY(timer.remainingTime() < 900);
    // Disabling and enabling starts a fresh period.
    timer.setEnabled(false);
    QCOMPARE(timer.remainingTime(), -1);
    timer.setEnabled(true);
    QVERIFY(timer.remainingTime() > before);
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
