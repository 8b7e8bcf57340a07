// SPDX-License-Identifier: GPL-2.0-or-later
// The main window as the user finds it and drives it: its layout, its five looks and the
// commands that move it between them, and the keyboard.
#include "windows.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

enum class Look { Stopped, Running, Stalled, Paused, Editing, None };

Look currentLook()
{
    const bool start = Form1->Button_Start->isVisible();
    const bool pause = Form1->Button_Pause->isVisible();
    const bool paused = Form1->LabelPaused->isVisible();
    const bool readOnly = Form1->Minutes->isReadOnly() && Form1->Seconds->isReadOnly();
    const bool editable = !Form1->Minutes->isReadOnly() && !Form1->Seconds->isReadOnly();
    const bool ticking = Form1->Timer1->Enabled();
    if (start && !pause && !paused && readOnly && !ticking)
        return Look::Stopped;
    if (!start && pause && !paused && readOnly)
        return ticking ? Look::Running : Look::Stalled;
    if (start && !pause && paused && !ticking)
        return readOnly ? Look::Paused : (editable ? Look::Editing : Look::None);
    return Look::None;
}

// Closes the message box that a handler is about to open, once it shows.
void acceptNextMessageBox()
{
    QTimer::singleShot(0, qApp, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Return);
    });
}

void typeRunTime(const QString &text)
{
    QLineEdit *edit = Form1->TotalTime1->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

} // namespace

Q_DECLARE_METATYPE(Look)

class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsStoppedWithTheInitialValues();
    void controlsSitWhereTheLayoutPutsThem_data();
    void controlsSitWhereTheLayoutPutsThem();
    void accessibleNames();
    void labelsSizeThemselvesToTheirCaptions();
    void commandsMoveBetweenLooks();
    void startWithNoTimeLeftStalls();
    void startWithABadTextChangesNothing();
    void runTimeChangeFiresOncePerEdit();
    void runTimePickSetsTheBoxes();
    void emptiedRunTimeReportsAndKeepsRunMinutes();
    void doubleClickOnPausedOpensTheBoxes();
    void arrowKeysOnAButtonMoveThroughVisibleControls();
    void tabLeavesTheFocusOnStart();
    void enterAndSpaceClickTheFocusedButton();
    void readOnlyBoxesLookLikeEditableOnes();
    void runTimeListShowsItsItemsInRedInTheBoxFont();
};

void tst_MainWindow::startsStoppedWithTheInitialValues()
{
    Windows windows;
    QCOMPARE(RunMinutes, 20);
    QVERIFY(PercentLeft.isEmpty());
    QCOMPARE(Form1->windowTitle(), u"Arcolino"_s);
    QCOMPARE(Form1->size(), QSize(416, 244));
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(Form1->TotalTime1->text(), u"20"_s);
    QCOMPARE(Form1->Minutes->text(), u"20"_s);
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    QCOMPARE(Form1->Gauge1->Progress(), 100);
    QCOMPARE(currentLook(), Look::Stopped);
    QCOMPARE(Form1->Timer1->Interval(), 1000);
    QVERIFY(!Finished->isVisible());
    QStringList items;
    for (int i = 0; i < Form1->TotalTime1->count(); ++i)
        items << Form1->TotalTime1->itemText(i);
    QCOMPARE(items.join(u' '), u"1 2 5 10 15 20 30 45 60 90 120 180"_s);
    QCOMPARE(Form1->TotalTime1->maxVisibleItems(), 20);
}

void tst_MainWindow::controlsSitWhereTheLayoutPutsThem_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("Minutes") << u"Minutes"_s << QRect(256, 59, 80, 32);
    QTest::newRow("Seconds") << u"Seconds"_s << QRect(335, 59, 41, 32);
    QTest::newRow("Start") << u"Button_Start"_s << QRect(32, 184, 90, 40);
    QTest::newRow("Pause") << u"Button_Pause"_s << QRect(32, 184, 90, 40);
    QTest::newRow("Exit") << u"Button_Exit"_s << QRect(296, 184, 90, 40);
    QTest::newRow("gauge") << u"Gauge1"_s << QRect(8, 128, 401, 36);
    QTest::newRow("run time") << u"TotalTime1"_s << QRect(24, 50, 105, 37);
}

void tst_MainWindow::controlsSitWhereTheLayoutPutsThem()
{
    QFETCH(QString, control);
    QFETCH(QRect, geometry);
    Windows windows;
    const QHash<QString, QWidget *> controls = {{u"Minutes"_s, Form1->Minutes},
        {u"Seconds"_s, Form1->Seconds}, {u"Button_Start"_s, Form1->Button_Start},
        {u"Button_Pause"_s, Form1->Button_Pause}, {u"Button_Exit"_s, Form1->Button_Exit},
        {u"Gauge1"_s, Form1->Gauge1}, {u"TotalTime1"_s, Form1->TotalTime1}};
    QCOMPARE(controls.value(control)->geometry(), geometry);
}

void tst_MainWindow::accessibleNames()
{
    Windows windows;
    const auto nameOf = [](QObject *object) {
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    QCOMPARE(nameOf(Form1->Minutes), u"Minutes"_s);
    QCOMPARE(nameOf(Form1->Seconds), u"Seconds"_s);
    QCOMPARE(nameOf(Form1->TotalTime1->lineEdit()), u"Run Time"_s);
    QCOMPARE(nameOf(Form1->Gauge1), u"Time left"_s);
    QCOMPARE(nameOf(Form1->Button_Start), u"Start"_s);
    QCOMPARE(nameOf(Form1->Button_Exit), u"Exit"_s);
    QCOMPARE(nameOf(Form1->LabelPaused), u"Paused"_s);
    QCOMPARE(nameOf(Form1->Label5), u"In Minutes"_s);
}

void tst_MainWindow::labelsSizeThemselvesToTheirCaptions()
{
    Windows windows;
    const QList<QLabel *> labels = {Form1->Label1, Form1->Label2, Form1->Label3, Form1->Label4,
        Form1->Label5, Form1->LabelPaused, Finished->Label1};
    for (QLabel *label : labels)
        QCOMPARE(label->size(), label->sizeHint());
    // The large captions come out larger than the small ones in their own fonts.
    QVERIFY(Form1->Label3->height() > Form1->Label1->height());
    QCOMPARE(Form1->LabelPaused->pos(), QPoint(162, 192));
}

void tst_MainWindow::commandsMoveBetweenLooks()
{
    Windows windows;
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Running);
    QVERIFY(Form1->Button_Pause->hasFocus() || QApplication::focusWidget() == nullptr);
    QCOMPARE(Form1->focusWidget(), Form1->Button_Pause);

    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Paused);
    QCOMPARE(Form1->focusWidget(), Form1->Button_Start);

    acceptNextMessageBox();
    QTest::mouseDClick(Form1->LabelPaused, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Editing);

    Form1->Minutes->setText(u"3"_s);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Running);
    QCOMPARE(Form1->Minutes->text(), u"3"_s);
    QVERIFY(windows.errors.isEmpty());
}

void tst_MainWindow::startWithNoTimeLeftStalls()
{
    Windows windows;
    Form1->Minutes->setText(u"-1"_s);
    Form1->Seconds->setText(u"1"_s);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Stalled);
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Paused);
    // Only the sum counts: -1 minutes and 5 seconds runs.
    Form1->Seconds->setText(u"5"_s);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Running);
}

void tst_MainWindow::startWithABadTextChangesNothing()
{
    Windows windows;
    acceptNextMessageBox();
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    acceptNextMessageBox();
    QTest::mouseDClick(Form1->LabelPaused, Qt::LeftButton);
    Form1->Minutes->setText(u"<b>x</b>"_s);
    Form1->Seconds->setText(u"zz"_s);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    // Minutes is converted first, so its text is the one reported.
    QCOMPARE(windows.errors, QStringList {u"'<b>x</b>' is not a valid integer value"_s});
    QCOMPARE(currentLook(), Look::Editing);
}

void tst_MainWindow::runTimeChangeFiresOncePerEdit()
{
    Windows windows;
    QSignalSpy changes(Form1->TotalTime1, &Platform::TComboBox::changed);
    QStringList minutesSeen;
    connect(Form1->TotalTime1, &Platform::TComboBox::changed, Form1,
        [&] { minutesSeen << Form1->Minutes->text(); });
    typeRunTime(u"120"_s);
    QCOMPARE(minutesSeen, (QStringList {u"1"_s, u"12"_s, u"120"_s}));
    QCOMPARE(RunMinutes, 120);
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    // Enter in the box picks nothing and changes nothing.
    QTest::keyClick(Form1->TotalTime1->lineEdit(), Qt::Key_Return);
    QCOMPARE(changes.count(), 3);
}

void tst_MainWindow::runTimePickSetsTheBoxes()
{
    Windows windows;
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    Form1->TotalTime1->setCurrentIndex(7);
    // A pick made by the program is not the user's, so only the activation counts.
    QCOMPARE(Form1->Minutes->text(), u"20"_s);
    Q_EMIT Form1->TotalTime1->activated(7);
    QCOMPARE(Form1->Minutes->text(), u"45"_s);
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    QCOMPARE(RunMinutes, 45);
    QCOMPARE(currentLook(), Look::Running);
    QCOMPARE(Form1->Gauge1->Progress(), 100);
}

void tst_MainWindow::emptiedRunTimeReportsAndKeepsRunMinutes()
{
    Windows windows;
    QLineEdit *edit = Form1->TotalTime1->lineEdit();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(windows.errors, QStringList {u"'' is not a valid integer value"_s});
    QCOMPARE(Form1->Minutes->text(), QString());
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    QCOMPARE(RunMinutes, 20);
}

void tst_MainWindow::doubleClickOnPausedOpensTheBoxes()
{
    Windows windows;
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    QString caption;
    QString text;
    QTimer::singleShot(0, qApp, [&] {
        QWidget *box = QApplication::activeModalWidget();
        QVERIFY(box);
        caption = box->windowTitle();
        const auto labels = box->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            if (label->text().startsWith(u"Minutes"_s))
                text = label->text();
        }
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QTest::mouseDClick(Form1->LabelPaused, Qt::LeftButton);
    QCOMPARE(caption, u"Arcolino"_s);
    QCOMPARE(text,
        u"Minutes and Seconds are temporarily editable.  (Until you press [Start])\r\n"
        u"Make sure to only use numbers 0...9 when making changes"_s);
    QCOMPARE(currentLook(), Look::Editing);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_MainWindow::arrowKeysOnAButtonMoveThroughVisibleControls()
{
    Windows windows;
    QApplication::setActiveWindow(Form1);
    Form1->Button_Start->setFocus();
    QTest::keyClick(Form1->Button_Start, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), Form1->Minutes);
    QCOMPARE(Form1->Minutes->selectedText(), u"20"_s);
    Form1->Button_Start->setFocus();
    QTest::keyClick(Form1->Button_Start, Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), Form1->Seconds);
    // Inside a box the arrow keys stay with the box.
    QTest::keyClick(Form1->Seconds, Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), Form1->Seconds);
    Form1->Button_Exit->setFocus();
    QTest::keyClick(Form1->Button_Exit, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), Form1->TotalTime1);
}

void tst_MainWindow::tabLeavesTheFocusOnStart()
{
    Windows windows;
    QApplication::setActiveWindow(Form1);
    Form1->Button_Start->setFocus();
    QTest::keyClick(Form1->Button_Start, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), Form1->Button_Start);
    QTest::keyClick(Form1->Button_Start, Qt::Key_Backtab);
    QCOMPARE(QApplication::focusWidget(), Form1->Button_Start);
}

void tst_MainWindow::enterAndSpaceClickTheFocusedButton()
{
    Windows windows;
    QApplication::setActiveWindow(Form1);
    Form1->Button_Start->setFocus();
    QTest::keyClick(Form1->Button_Start, Qt::Key_Return);
    QCOMPARE(currentLook(), Look::Running);
    QTest::keyClick(Form1->Button_Pause, Qt::Key_Space);
    QCOMPARE(currentLook(), Look::Paused);
    QTest::keyClick(Form1->Button_Start, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(currentLook(), Look::Running);
}

void tst_MainWindow::readOnlyBoxesLookLikeEditableOnes()
{
    Windows windows;
    const QImage readOnly = Form1->Minutes->grab().toImage();
    Form1->Minutes->setReadOnly(false);
    const QImage editable = Form1->Minutes->grab().toImage();
    QCOMPARE(readOnly, editable);
}

void tst_MainWindow::runTimeListShowsItsItemsInRedInTheBoxFont()
{
    Windows windows;
    QComboBox *box = Form1->TotalTime1;
    box->showPopup();
    QAbstractItemView *list = box->view();
    QVERIFY(list->isVisible());
    // The first item, "1", is not the highlighted one: its pixels are red ink on white.
    const QRect item = list->visualRect(list->model()->index(0, 0));
    const QImage image = list->viewport()->grab(item).toImage();
    QRect ink;
    bool fullRed = false;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor colour = image.pixelColor(x, y);
            if (colour == Qt::white)
                continue;
            QVERIFY2(colour.red() == 255 && colour.green() == colour.blue(),
                qPrintable(u"(%1, %2) is %3"_s.arg(x).arg(y).arg(colour.name())));
            fullRed = fullRed || colour == QColor(255, 0, 0);
            ink |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(fullRed);
    // As tall as the digit in the box's own 24-pixel face.
    const int digitHeight = QFontMetrics(box->font()).tightBoundingRect(u"1"_s).height();
    QCOMPARE_GE(ink.height(), digitHeight - 1);
    QCOMPARE_LE(ink.height(), digitHeight + 1);
    box->hidePopup();
}

QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
