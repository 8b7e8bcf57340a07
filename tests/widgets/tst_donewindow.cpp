// SPDX-License-Identifier: GPL-2.0-or-later
// The completion window: its layout and how showing it modally ends.
#include "windows.h"

#include "platform/errors.h"

#include <QApplication>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// Runs action on the completion window once its modal loop runs.
void whileShown(std::function<void()> action)
{
    QTimer::singleShot(0, qApp, [action = std::move(action)] {
        QVERIFY(Finished->isVisible());
        action();
    });
}

} // namespace

class tst_DoneWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void showModalResults_data();
    void showModalResults();
    void escapeLeavesItOpen();
    void mainWindowTakesNoInputMeanwhile();
    void refusesToShowModallyWhileVisible();
    void keepsItsPlaceBetweenShowings();
};

void tst_DoneWindow::layout()
{
    Windows windows;
    QCOMPARE(Finished->windowTitle(), u"All Done!"_s);
    QCOMPARE(Finished->size(), QSize(416, 244));
    QCOMPARE(Finished->minimumSize(), Finished->maximumSize());
    QCOMPARE(Finished->Label1->text(), u"Time's up!"_s);
    QCOMPARE(Finished->Label1->pos(), QPoint(8, 2));
    // The caption fits the window and stays clear of the icon below it.
    const QRect caption = Finished->Label1->geometry();
    QVERIFY2(QRect(0, 0, 416, 123).contains(caption),
        qPrintable(u"%1 x %2"_s.arg(caption.width()).arg(caption.height())));
    QCOMPARE(Finished->Image1->geometry(), QRect(192, 123, 32, 32));
    QCOMPARE(Finished->Image1->pixmap().size(), QSize(32, 32));
    QCOMPARE(Finished->BitBtn1->geometry(), QRect(165, 176, 87, 41));
    QCOMPARE(Finished->BitBtn1->text(), u"OK"_s);
    QVERIFY(!Finished->BitBtn1->icon().isNull());
    QCOMPARE(Finished->BitBtn1->iconSize(), QSize(18, 18));
}

void tst_DoneWindow::showModalResults_data()
{
    QTest::addColumn<int>("way");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter presses OK") << 0 << 1;
    QTest::newRow("Space presses OK") << 1 << 1;
    QTest::newRow("a click presses OK") << 2 << 1;
    QTest::newRow("closing the window cancels") << 3 << 2;
}

void tst_DoneWindow::showModalResults()
{
    QFETCH(int, way);
    Windows windows;
    whileShown([way] {
        QTest::qWait(0);
        QCOMPARE(QApplication::activeModalWidget(), Finished);
        QCOMPARE(Finished->focusWidget(), Finished->BitBtn1);
        switch (way) {
        case 0:
            QTest::keyClick(Finished->BitBtn1, Qt::Key_Return);
            break;
        case 1:
            QTest::keyClick(Finished->BitBtn1, Qt::Key_Space);
            break;
        case 2:
            QTest::mouseClick(Finished->BitBtn1, Qt::LeftButton);
            break;
        default:
            Finished->close();
            break;
        }
    });
    QTEST(Finished->ShowModal(), "result");
    QVERIFY(!Finished->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_DoneWindow::escapeLeavesItOpen()
{
    Windows windows;
    bool stillShown = false;
    whileShown([&] {
        QTest::keyClick(Finished->BitBtn1, Qt::Key_Escape);
        stillShown = Finished->isVisible();
        Finished->close();
    });
    QCOMPARE(Finished->ShowModal(), 2);
    QVERIFY(stillShown);
}

void tst_DoneWindow::mainWindowTakesNoInputMeanwhile()
{
    Windows windows;
    whileShown([] {
        // Sent to the window as the window system would, so that modality applies.
        const QPoint start = Form1->Button_Start->geometry().center();
        QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, start);
        QTest::keyClick(Form1->windowHandle(), Qt::Key_Space);
        Finished->close();
    });
    Finished->ShowModal();
    QVERIFY(Form1->Button_Start->isVisible());
    QVERIFY(!Form1->Timer1->Enabled());
}

void tst_DoneWindow::refusesToShowModallyWhileVisible()
{
    Windows windows;
    QString message;
    whileShown([&] {
        Platform::runGuarded([] { Finished->ShowModal(); });
        Finished->close();
    });
    Finished->ShowModal();
    QCOMPARE(windows.errors, QStringList {u"Cannot make a visible window modal"_s});
}

void tst_DoneWindow::keepsItsPlaceBetweenShowings()
{
    Windows windows;
    QRect firstPlace;
    whileShown([&] {
        firstPlace = Finished->geometry();
        Finished->move(Finished->pos() + QPoint(40, 30));
        Finished->close();
    });
    Finished->ShowModal();
    QRect secondPlace;
    whileShown([&] {
        secondPlace = Finished->geometry();
        Finished->close();
    });
    Finished->ShowModal();
    QCOMPARE(secondPlace, firstPlace.translated(40, 30));
}

QTEST_MAIN(tst_DoneWindow)
#include "tst_donewindow.moc"
