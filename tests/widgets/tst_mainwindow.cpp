// SPDX-License-Identifier: GPL-2.0-or-later
// The main window as the user finds it and drives it: its layout, its five looks and the
// commands that move it between them, and the keyboard.
#include "windows.h"

#include "errors/errors.h"
#include "placement.h"
#include "platform/dialogs.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using Platform::TComboBox;

namespace {

// None stands for any mix of controls that matches none of the five looks, so comparing it with an
// expected look fails the test.
enum class Look { Stopped, Running, Stalled, Paused, Editing, None };

// The look is worked out afresh from what the window shows and whether its timer runs, not from a
// state kept by the window. QWidget::isVisible() is false while an ancestor is hidden, so this
// gives a real look only while Form1 itself is shown.
Look currentLook()
{
    const bool start = Form1->Button_Start->isVisible();
    const bool pause = Form1->Button_Pause->isVisible();
    const bool paused = Form1->LabelPaused->isVisible();
    // Not the opposite of editable: if one box is read-only and the other is not, both flags are
    // false and the result is None.
    const bool readOnly = Form1->Minutes->isReadOnly() && Form1->Seconds->isReadOnly();
    const bool editable = !Form1->Minutes->isReadOnly() && !Form1->Seconds->isReadOnly();
    const bool ticking = Form1->Timer1->Enabled();
    if (start && !pause && !paused && readOnly && !ticking)
        return Look::Stopped;
    // Running and Stalled show the same controls. The timer is the only thing that tells them
    // apart: Pause is offered in both, but when stalled nothing counts down.
    if (!start && pause && !paused && readOnly)
        return ticking ? Look::Running : Look::Stalled;
    // Paused and Editing differ only in the two boxes. The third outcome catches one locked and
    // one open box, which would otherwise pass for one of them.
    if (start && !pause && paused && !ticking)
        return readOnly ? Look::Paused : (editable ? Look::Editing : Look::None);
    return Look::None;
}

// How two controls sit relative to each other, as the user sees them.
enum class Relation {
    Above, // reads above
    LeftOf, // reads left of
    OnOneLine, // the same top and height
    Within, // within the other's top and bottom
    FlushLeft, // the same left edge
    StartsOver, // the left edge within the other's width
    Spans, // as wide as the other at least, on both sides
    Centred, // centred in the other, to a pixel
    InOnePlace, // the same place and size
};

// geometry() is relative to the parent, so the edges can be compared only between controls with
// the same parent, or between a window and a control placed directly in it.
bool holds(const QWidget *a, Relation relation, const QWidget *b)
{
    const QRect first = a->geometry();
    // A window is measured by its client area.
    const QRect second = b->isWindow() ? b->rect() : b->geometry();
    switch (relation) {
    case Relation::Above:
        return TestSupport::isAbove(a, b);
    case Relation::LeftOf:
        return TestSupport::isLeftOf(a, b);
    case Relation::OnOneLine:
        return first.top() == second.top() && first.height() == second.height();
    case Relation::Within:
        // QRect::bottom() is top + height - 1, the last pixel row inside. Both ends are inclusive,
        // so a control exactly as tall as the other still counts as within it.
        return first.top() >= second.top() && first.bottom() <= second.bottom();
    case Relation::FlushLeft:
        return first.left() == second.left();
    case Relation::StartsOver:
        // right() is the last pixel column inside, so a left edge one pixel beyond it no longer
        // starts over the other control.
        return first.left() >= second.left() && first.left() <= second.right();
    case Relation::Spans:
        return first.left() <= second.left() && first.right() >= second.right();
    case Relation::Centred:
        // Compares the left and right margins. In a client area 416 wide (0 to 415), a control
        // from 8 to 407 has margins of 8 and 8; one from 8 to 408 has 8 and 7, which passes
        // because an odd remainder cannot be split. The contains() check rejects a control that
        // sticks out equally on both sides, whose margins would be equal but negative.
        return qAbs((first.left() - second.left()) - (second.right() - first.right())) <= 1
            && second.contains(first);
    case Relation::InOnePlace:
        return first == second;
    }
    // Every Relation returns inside the switch, so this is reached only by a value outside the
    // enum.
    return false;
}

// Closes the message box that a handler is about to open, once it shows.
void acceptNextMessageBox()
{
    // Must be called before the action that opens the box. A modal box runs its own event loop
    // inside the handler, so the click does not return until the box closes; the zero timer fires
    // in that inner loop and closes it. If no modal widget is up when the timer fires, nothing
    // happens.
    QTimer::singleShot(0, qApp, [] {
        if (QWidget *box = QApplication::activeModalWidget())
            QTest::keyClick(box, Qt::Key_Return);
    });
}

// With everything selected, the first key replaces the old text and the others append. The box
// therefore goes through each prefix: "120" gives "1", "12" and "120".
void typeRunTime(const QString &text)
{
    QLineEdit *edit = Form1->TotalTime1->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

// Input as the window system delivers it: to the window, which hands keys to its focused
// control (or to a dropped-down list) and clicks to the control under the pointer.
void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QTest::keyClick(Form1->windowHandle(), Qt::Key(key), modifiers);
}

void clickAt(const QWidget *control, QPoint where)
{
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, control->mapTo(Form1, where));
}

void clickOn(const QWidget *control)
{
    clickAt(control, control->rect().center());
}

// Ways of leaving the run-time box, or of dropping its list down, after typing in it.
enum class Leaving {
    Tab,
    ShiftTab,
    Return,
    KeypadEnter,
    Escape,
    AltDown,
    F4,
    ClickOnTheArrow,
    ClickOnMinutes,
    ClickOnPause,
    AnotherWindowActivated,
    PickFromTheList,
};

void leaveRunTimeBox(Leaving way)
{
    TComboBox *box = Form1->TotalTime1;
    switch (way) {
    case Leaving::Tab:
        return press(Qt::Key_Tab);
    case Leaving::ShiftTab:
        return press(Qt::Key_Backtab, Qt::ShiftModifier);
    case Leaving::Return:
        return press(Qt::Key_Return);
    case Leaving::KeypadEnter:
        return press(Qt::Key_Enter, Qt::KeypadModifier);
    case Leaving::Escape:
        return press(Qt::Key_Escape);
    case Leaving::AltDown:
        return press(Qt::Key_Down, Qt::AltModifier);
    case Leaving::F4:
        return press(Qt::Key_F4);
    case Leaving::ClickOnTheArrow: {
        QStyleOptionComboBox option;
        option.initFrom(box);
        option.editable = true;
        const QRect arrow = box->style()->subControlRect(
            QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, box);
        return clickAt(box, arrow.center());
    }
    case Leaving::ClickOnMinutes:
        return clickOn(Form1->Minutes);
    case Leaving::ClickOnPause:
        return clickOn(Form1->Button_Pause);
    case Leaving::AnotherWindowActivated:
        return;
    case Leaving::PickFromTheList: {
        press(Qt::Key_Down, Qt::AltModifier);
        QAbstractItemView *list = box->view();
        const QPoint ten = list->visualRect(list->model()->index(3, 0)).center();
        return QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, ten);
    }
    }
}

// The modal windows of the program, each opened the way the user meets it.
enum class ModalWindow { Completion, ErrorBox, EditingNotice };

void openModally(ModalWindow window)
{
    switch (window) {
    case ModalWindow::Completion:
        QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
        Form1->Minutes->setText(u"0"_s);
        Form1->Seconds->setText(u"0"_s);
        return Errors::runGuarded([] { Form1->Timer1Timer(Form1->Timer1); });
    case ModalWindow::ErrorBox:
        return Errors::runGuarded([] {
            Platform::showErrorBox(Errors::ConversionError(u"'x' is not a valid integer value"_s));
        });
    case ModalWindow::EditingNotice:
        QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
        QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
        return QTest::mouseDClick(Form1->LabelPaused, Qt::LeftButton);
    }
}

bool reportedDisabled(QObject *object)
{
    return QAccessible::queryAccessibleInterface(object)->state().disabled;
}

} // namespace

Q_DECLARE_METATYPE(Look)
Q_DECLARE_METATYPE(Relation)
Q_DECLARE_METATYPE(Leaving)
Q_DECLARE_METATYPE(ModalWindow)

class tst_MainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsStoppedWithTheInitialValues();
    void layoutReadsAsTwoColumnsOverTheGaugeAndTheCommands_data();
    void layoutReadsAsTwoColumnsOverTheGaugeAndTheCommands();
    void controlsFitTheWindowWithoutCoveringEachOther();
    void accessibleNames();
    void runTimeBoxIsNamedByItsCaption();
    void screenReaderHearsTheWindowDisabledWhileAModalWindowIsUp_data();
    void screenReaderHearsTheWindowDisabledWhileAModalWindowIsUp();
    void labelsSizeThemselvesToTheirCaptions();
    void commandsMoveBetweenLooks();
    void startWithNoTimeLeftStalls();
    void startWithABadTextChangesNothing();
    void runTimeChangeFiresOncePerEdit();
    void runTimeChangesOnlyOnAPickOrAnEdit_data();
    void runTimeChangesOnlyOnAPickOrAnEdit();
    void runTimePickSetsTheBoxes();
    void emptiedRunTimeReportsAndKeepsRunMinutes();
    void doubleClickOnPausedOpensTheBoxes();
    void arrowKeysOnAButtonMoveThroughVisibleControls();
    void tabLeavesTheFocusOnTheShownCommand_data();
    void tabLeavesTheFocusOnTheShownCommand();
    void enterAndSpaceClickTheFocusedButton();
    void readOnlyBoxesLookLikeEditableOnes();
    void runTimeListShowsItsItemsInRedInTheBoxFont();
};

void tst_MainWindow::startsStoppedWithTheInitialValues()
{
    // Built before anything else, because the checks reach the windows through the globals Form1
    // and Finished. It also collects, in errors, the messages about texts that could not be
    // converted.
    Windows windows;
    QCOMPARE(RunMinutes, 20);
    QVERIFY(PercentLeft.isEmpty());
    QCOMPARE(Form1->windowTitle(), u"Arcolino"_s);
    QCOMPARE(Form1->size(), QSize(416, 244));
    // Equal minimum and maximum sizes are what keep the user from resizing the window; the flag
    // check below covers maximizing.
    QCOMPARE(Form1->minimumSize(), Form1->maximumSize());
    QVERIFY(!(Form1->windowFlags() & Qt::WindowMaximizeButtonHint));
    QCOMPARE(Form1->TotalTime1->text(), u"20"_s);
    QCOMPARE(Form1->Minutes->text(), u"20"_s);
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    // The gauge shows the share of time left, so 20 minutes out of a run time of 20 is 100.
    QCOMPARE(Form1->Gauge1->Progress(), 100);
    QCOMPARE(currentLook(), Look::Stopped);
    QCOMPARE(Form1->Timer1->Interval(), 1000);
    QVERIFY(!Finished->isVisible());
    QStringList items;
    for (int i = 0; i < Form1->TotalTime1->count(); ++i)
        items << Form1->TotalTime1->itemText(i);
    // Joining the items checks their number, order and texts in one comparison, and a failure
    // prints the whole list.
    QCOMPARE(items.join(u' '), u"1 2 5 10 15 20 30 45 60 90 120 180"_s);
    // Twelve items fit under this limit, so the opened list needs no scrolling.
    QCOMPARE(Form1->TotalTime1->maxVisibleItems(), 20);
}

// The rows name controls by text instead of pointing to them, because the table is filled before
// the test has built its windows. The names are looked up in the test itself.
void tst_MainWindow::layoutReadsAsTwoColumnsOverTheGaugeAndTheCommands_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<Relation>("relation");
    QTest::addColumn<QString>("second");

    // The left column: "Run Time", the run-time box and "In Minutes", flush left.
    QTest::newRow("Run Time over the run-time box")
        << u"Label3"_s << Relation::Above << u"TotalTime1"_s;
    QTest::newRow("the run-time box over In Minutes")
        << u"TotalTime1"_s << Relation::Above << u"Label5"_s;
    QTest::newRow("Run Time flush left with the box")
        << u"Label3"_s << Relation::FlushLeft << u"TotalTime1"_s;
    QTest::newRow("In Minutes flush left with the box")
        << u"Label5"_s << Relation::FlushLeft << u"TotalTime1"_s;
    // The right column: "Countdown", the small captions and the two boxes side by side.
    QTest::newRow("Countdown over the caption Minutes")
        << u"Label4"_s << Relation::Above << u"Label1"_s;
    QTest::newRow("Countdown over the caption Seconds")
        << u"Label4"_s << Relation::Above << u"Label2"_s;
    QTest::newRow("the caption Minutes over its box")
        << u"Label1"_s << Relation::Above << u"Minutes"_s;
    QTest::newRow("the caption Seconds over its box")
        << u"Label2"_s << Relation::Above << u"Seconds"_s;
    QTest::newRow("the caption Minutes starts over its box")
        << u"Label1"_s << Relation::StartsOver << u"Minutes"_s;
    QTest::newRow("the caption Seconds starts over its box")
        << u"Label2"_s << Relation::StartsOver << u"Seconds"_s;
    QTest::newRow("Minutes left of Seconds") << u"Minutes"_s << Relation::LeftOf << u"Seconds"_s;
    QTest::newRow("Minutes and Seconds on one line")
        << u"Minutes"_s << Relation::OnOneLine << u"Seconds"_s;
    QTest::newRow("the left column left of the right one")
        << u"Label5"_s << Relation::LeftOf << u"Label4"_s;
    QTest::newRow("the run-time box left of the boxes")
        << u"TotalTime1"_s << Relation::LeftOf << u"Minutes"_s;
    // Under both columns the gauge, nearly as wide as the window.
    QTest::newRow("the left column over the gauge")
        << u"Label5"_s << Relation::Above << u"Gauge1"_s;
    QTest::newRow("the right column over the gauge")
        << u"Minutes"_s << Relation::Above << u"Gauge1"_s;
    // Spans compares with one control at a time, so two rows are needed: this one ties the gauge
    // to the left column, the next one to the caption at the right.
    QTest::newRow("the gauge under the left column")
        << u"Gauge1"_s << Relation::Spans << u"Label5"_s;
    QTest::newRow("the gauge under the right column")
        << u"Gauge1"_s << Relation::Spans << u"Label2"_s;
    QTest::newRow("the gauge centred in the window")
        << u"Gauge1"_s << Relation::Centred << u"Form1"_s;
    // At the bottom, from left to right: Start or Pause, "Paused" and Exit.
    QTest::newRow("the gauge over Start") << u"Gauge1"_s << Relation::Above << u"Button_Start"_s;
    QTest::newRow("the gauge over Paused") << u"Gauge1"_s << Relation::Above << u"LabelPaused"_s;
    QTest::newRow("the gauge over Exit") << u"Gauge1"_s << Relation::Above << u"Button_Exit"_s;
    // A hidden widget keeps its geometry, so this can be checked although the two buttons are not
    // shown together.
    QTest::newRow("Start and Pause in one place")
        << u"Button_Start"_s << Relation::InOnePlace << u"Button_Pause"_s;
    QTest::newRow("Start left of Paused")
        << u"Button_Start"_s << Relation::LeftOf << u"LabelPaused"_s;
    QTest::newRow("Paused left of Exit")
        << u"LabelPaused"_s << Relation::LeftOf << u"Button_Exit"_s;
    QTest::newRow("Start and Exit on one line")
        << u"Button_Start"_s << Relation::OnOneLine << u"Button_Exit"_s;
    // Within instead of OnOneLine, because the label is as tall as its caption, not as tall as the
    // buttons.
    QTest::newRow("Paused within the buttons' line")
        << u"LabelPaused"_s << Relation::Within << u"Button_Start"_s;
}

// Runs once per row, each time with new windows. QFETCH finds a column by name and type, so both
// must match the addColumn calls.
void tst_MainWindow::layoutReadsAsTwoColumnsOverTheGaugeAndTheCommands()
{
    QFETCH(QString, first);
    QFETCH(Relation, relation);
    QFETCH(QString, second);
    Windows windows;
    // Has to follow the construction of the windows, since the pointers are read here. A control
    // named in a new row must also be entered in this table.
    const QHash<QString, QWidget *> controls = {{u"Form1"_s, Form1}, {u"Minutes"_s, Form1->Minutes},
        {u"Seconds"_s, Form1->Seconds}, {u"Button_Start"_s, Form1->Button_Start},
        {u"Button_Pause"_s, Form1->Button_Pause}, {u"Button_Exit"_s, Form1->Button_Exit},
        {u"Gauge1"_s, Form1->Gauge1}, {u"TotalTime1"_s, Form1->TotalTime1},
        {u"Label1"_s, Form1->Label1}, {u"Label2"_s, Form1->Label2}, {u"Label3"_s, Form1->Label3},
        {u"Label4"_s, Form1->Label4}, {u"Label5"_s, Form1->Label5},
        {u"LabelPaused"_s, Form1->LabelPaused}};
    const QWidget *a = controls.value(first);
    const QWidget *b = controls.value(second);
    // value() returns null for a name that is not in the table, so a misspelled row fails here
    // instead of crashing in holds().
    QVERIFY(a && b);
    QVERIFY2(holds(a, relation, b),
        qPrintable(TestSupport::describe(a) + u" and "_s + TestSupport::describe(b)));
}

void tst_MainWindow::controlsFitTheWindowWithoutCoveringEachOther()
{
    Windows windows;
    // Where the layout itself overlaps controls: Start and Pause share one place and are
    // never shown together, the two boxes share a column of pixels, and the large caption
    // "Countdown" reaches down to the small captions under it.
    const QStringList clipped = TestSupport::clippedControls(Form1,
        {{Form1->Button_Start, Form1->Button_Pause}, {Form1->Minutes, Form1->Seconds},
            {Form1->Label4, Form1->Label1}, {Form1->Label4, Form1->Label2}});
    // Each entry describes one complaint. Joining them makes a failure list all of them, not just
    // the first.
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
}

void tst_MainWindow::accessibleNames()
{
    Windows windows;
    const auto nameOf = [](QObject *object) {
        // This is the name a screen reader gets. The interface belongs to Qt's accessibility
        // cache, so it must not be deleted here.
        return QAccessible::queryAccessibleInterface(object)->text(QAccessible::Name);
    };
    QCOMPARE(nameOf(Form1->Minutes), u"Minutes"_s);
    QCOMPARE(nameOf(Form1->Seconds), u"Seconds"_s);
    // In an editable combo box the keyboard focus is in the inner line edit, so that is the object
    // that has to carry the name.
    QCOMPARE(nameOf(Form1->TotalTime1->lineEdit()), u"Run Time"_s);
    QCOMPARE(nameOf(Form1->Gauge1), u"Time left"_s);
    QCOMPARE(nameOf(Form1->Button_Start), u"Start"_s);
    QCOMPARE(nameOf(Form1->Button_Exit), u"Exit"_s);
    QCOMPARE(nameOf(Form1->LabelPaused), u"Paused"_s);
    QCOMPARE(nameOf(Form1->Label5), u"In Minutes"_s);
}

void tst_MainWindow::runTimeBoxIsNamedByItsCaption()
{
    Windows windows;
    QAccessibleInterface *box = QAccessible::queryAccessibleInterface(Form1->TotalTime1);
    QAccessibleInterface *caption = QAccessible::queryAccessibleInterface(Form1->Label3);
    const auto labels = box->relations(QAccessible::Label);
    QCOMPARE(labels.size(), 1);
    QCOMPARE(labels.first().first->object(), Form1->Label3);
    const auto labelled = caption->relations(QAccessible::Labelled);
    QCOMPARE(labelled.size(), 1);
    QCOMPARE(labelled.first().first->object(), Form1->TotalTime1);
    // The run time itself is the box's value, as typed.
    QCOMPARE(box->text(QAccessible::Value), u"20"_s);
    typeRunTime(u"45"_s);
    QCOMPARE(box->text(QAccessible::Value), u"45"_s);
    QCOMPARE(Form1->Label3->text(), u"Run Time"_s);
}

void tst_MainWindow::screenReaderHearsTheWindowDisabledWhileAModalWindowIsUp_data()
{
    QTest::addColumn<ModalWindow>("window");
    QTest::newRow("while All Done! is up") << ModalWindow::Completion;
    QTest::newRow("while the error box is up") << ModalWindow::ErrorBox;
    QTest::newRow("while the editing notice is up") << ModalWindow::EditingNotice;
}

void tst_MainWindow::screenReaderHearsTheWindowDisabledWhileAModalWindowIsUp()
{
    QFETCH(ModalWindow, window);
    Windows windows;
    QVERIFY(!reportedDisabled(Form1));
    bool disabledMeanwhile = false;
    bool controlsKeptTheirLook = false;
    QTimer::singleShot(0, qApp, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        QVERIFY(modal);
        disabledMeanwhile = reportedDisabled(Form1) && !reportedDisabled(modal);
        controlsKeptTheirLook = Form1->isEnabled() && Form1->Minutes->isEnabled();
        QTest::keyClick(modal->focusWidget(), Qt::Key_Return);
    });
    openModally(window);
    QVERIFY(disabledMeanwhile);
    QVERIFY(controlsKeptTheirLook);
    QVERIFY(!reportedDisabled(Form1));
}

void tst_MainWindow::labelsSizeThemselvesToTheirCaptions()
{
    Windows windows;
    const QList<QLabel *> labels = {Form1->Label1, Form1->Label2, Form1->Label3, Form1->Label4,
        Form1->Label5, Form1->LabelPaused, Finished->Label1};
    // A label smaller than its size hint would cut its caption, and a larger one could cover its
    // neighbours.
    for (QLabel *label : labels)
        QCOMPARE(label->size(), label->sizeHint());
    // The large captions come out larger than the small ones in their own fonts.
    QVERIFY(Form1->Label3->height() > Form1->Label1->height());
}

// One walk through the looks: Stopped, Running, Paused, Editing and back to Running. Each step
// starts from the look the previous one left, so the order of the clicks matters.
void tst_MainWindow::commandsMoveBetweenLooks()
{
    Windows windows;
    // Active, so that the keyboard focus is the window's own.
    QApplication::setActiveWindow(Form1);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Running);
    // The clicked button disappears, so the focus has to pass to the one that takes its place;
    // otherwise the keyboard user would lose their position.
    QCOMPARE(QApplication::focusWidget(), Form1->Button_Pause);

    QTest::mouseClick(Form1->Button_Pause, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Paused);
    QCOMPARE(QApplication::focusWidget(), Form1->Button_Start);

    acceptNextMessageBox();
    QTest::mouseDClick(Form1->LabelPaused, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Editing);

    Form1->Minutes->setText(u"3"_s);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Running);
    // The run goes on from the 3 that was entered, not from the run time of 20.
    QCOMPARE(Form1->Minutes->text(), u"3"_s);
    QVERIFY(windows.errors.isEmpty());
}

void tst_MainWindow::startWithNoTimeLeftStalls()
{
    Windows windows;
    // The two numbers are added as they stand, without turning minutes into seconds: -1 + 1 = 0
    // stalls, while -1 + 5 = 4 runs. setText() works although the boxes are read-only here, since
    // that setting blocks only the user's own editing.
    Form1->Minutes->setText(u"-1"_s);
    Form1->Seconds->setText(u"1"_s);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QCOMPARE(currentLook(), Look::Stalled);
    // Pause leads out of Stalled just as it leads out of Running, so a stalled countdown can be
    // given new numbers and started again.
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
    // The tags check that the text comes back in the message character for character. Both boxes
    // are bad, so the list below also shows that the first failure ends the attempt: it holds one
    // message, not two.
    Form1->Minutes->setText(u"<b>x</b>"_s);
    Form1->Seconds->setText(u"zz"_s);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    // Minutes is converted first, so its text is the one reported.
    QCOMPARE(windows.errors, QStringList {u"'<b>x</b>' is not a valid integer value"_s});
    // Still Editing: the timer is off and the boxes stay open, so the user can correct the text.
    QCOMPARE(currentLook(), Look::Editing);
}

void tst_MainWindow::runTimeChangeFiresOncePerEdit()
{
    Windows windows;
    QSignalSpy changes(Form1->TotalTime1, &Platform::TComboBox::changed);
    QStringList minutesSeen;
    // Slots run in the order they were connected, so this one sees Minutes after the window's own
    // handler has updated it. That is why the first entry is already "1" and not the earlier "20".
    connect(Form1->TotalTime1, &Platform::TComboBox::changed, Form1,
        [&] { minutesSeen << Form1->Minutes->text(); });
    typeRunTime(u"120"_s);
    QCOMPARE(minutesSeen, (QStringList {u"1"_s, u"12"_s, u"120"_s}));
    QCOMPARE(RunMinutes, 120);
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    // Enter in the box picks nothing and changes nothing.
    QTest::keyClick(Form1->TotalTime1->lineEdit(), Qt::Key_Return);
    // The three changes are those from typing "1", "2" and "0".
    QCOMPARE(changes.count(), 3);
}

void tst_MainWindow::runTimeChangesOnlyOnAPickOrAnEdit_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<Leaving>("way");
    QTest::addColumn<int>("changes");
    QTest::addColumn<QString>("minutes");
    QTest::addColumn<QString>("seconds");

    // Typed over "20", then one step counted down: the boxes show the typed time less a
    // second. Leaving the box or dropping its list down changes nothing of that.
    const struct
    {
        const char *name;
        Leaving way;
    } ways[] = {
        {"Tab only moves the focus", Leaving::Tab},
        {"Shift+Tab only moves the focus", Leaving::ShiftTab},
        {"Return off a button does nothing", Leaving::Return},
        {"keypad Enter off a button does nothing", Leaving::KeypadEnter},
        {"Escape off a button does nothing", Leaving::Escape},
        {"Alt+Down only drops the list down", Leaving::AltDown},
        {"F4 only drops the list down", Leaving::F4},
        {"a click on the arrow only drops the list down", Leaving::ClickOnTheArrow},
        {"a click on Minutes only moves the focus", Leaving::ClickOnMinutes},
        {"a click on Pause only pauses", Leaving::ClickOnPause},
        {"another window taking the focus changes nothing", Leaving::AnotherWindowActivated},
    };
    for (const auto &way : ways) {
        QTest::addRow("%s, after an item's text", way.name)
            << u"45"_s << way.way << 0 << u"44"_s << u"59"_s;
        QTest::addRow("%s, after a text that is no item", way.name)
            << u"7"_s << way.way << 0 << u"6"_s << u"59"_s;
    }
    QTest::newRow("a pick from the list changes once, after an item's text")
        << u"45"_s << Leaving::PickFromTheList << 1 << u"10"_s << u"0"_s;
    QTest::newRow("a pick from the list changes once, after a text that is no item")
        << u"7"_s << Leaving::PickFromTheList << 1 << u"10"_s << u"0"_s;
}

void tst_MainWindow::runTimeChangesOnlyOnAPickOrAnEdit()
{
    QFETCH(QString, typed);
    QFETCH(Leaving, way);
    Windows windows;
    QWidget otherWindow;
    QApplication::setActiveWindow(Form1);
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    // Shown as running, ticking only when the test ticks.
    Form1->Timer1->setEnabled(false);
    clickOn(Form1->TotalTime1->lineEdit());
    QCOMPARE(QApplication::focusWidget(), Form1->TotalTime1);
    QSignalSpy changes(Form1->TotalTime1, &TComboBox::changed);
    press(Qt::Key_A, Qt::ControlModifier);
    for (const QChar digit : typed)
        press(Qt::Key_0 + digit.digitValue());
    QCOMPARE(changes.count(), typed.size());
    windows.tick();
    changes.clear();

    if (way == Leaving::AnotherWindowActivated) {
        otherWindow.show();
        QApplication::setActiveWindow(&otherWindow);
    }
    leaveRunTimeBox(way);
    const bool dropped = Form1->TotalTime1->view()->isVisible();
    if (dropped)
        press(Qt::Key_Escape);

    QTEST(int(changes.count()), "changes");
    QTEST(Form1->Minutes->text(), "minutes");
    QTEST(Form1->Seconds->text(), "seconds");
    QVERIFY(!Form1->TotalTime1->view()->isVisible());
    QVERIFY(windows.errors.isEmpty());
}

void tst_MainWindow::runTimePickSetsTheBoxes()
{
    Windows windows;
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    // Indexes count from zero, so 7 is the eighth item of 1 2 5 10 15 20 30 45, the "45" expected
    // below.
    Form1->TotalTime1->setCurrentIndex(7);
    // A pick made by the program is not the user's, so only the activation counts.
    QCOMPARE(Form1->Minutes->text(), u"20"_s);
    // Emitted by hand because setCurrentIndex() does not send activated(), which QComboBox keeps
    // for a choice made by the user.
    Q_EMIT Form1->TotalTime1->activated(7);
    QCOMPARE(Form1->Minutes->text(), u"45"_s);
    QCOMPARE(Form1->Seconds->text(), u"0"_s);
    QCOMPARE(RunMinutes, 45);
    // A pick during a run does not stop it. The countdown goes on from the new time, and the gauge
    // is full again because 45 of 45 minutes are left.
    QCOMPARE(currentLook(), Look::Running);
    QCOMPARE(Form1->Gauge1->Progress(), 100);
}

void tst_MainWindow::emptiedRunTimeReportsAndKeepsRunMinutes()
{
    Windows windows;
    QLineEdit *edit = Form1->TotalTime1->lineEdit();
    edit->selectAll();
    // Deleting the selection is a single edit, so exactly one message is expected.
    QTest::keyClick(edit, Qt::Key_Delete);
    QCOMPARE(windows.errors, QStringList {u"'' is not a valid integer value"_s});
    // The boxes follow the edit even though the conversion fails: Minutes takes over the empty
    // text and Seconds goes to 0. Only RunMinutes keeps its last good value.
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
    // Captures by reference are fine here because the double click below does not return until the
    // box is closed, so the locals outlive the call. The texts are copied out inside the timer,
    // while the box still exists.
    QTimer::singleShot(0, qApp, [&] {
        QWidget *box = QApplication::activeModalWidget();
        // A failing QVERIFY returns only from this lambda. The test is marked as failed but
        // carries on with the double click.
        QVERIFY(box);
        caption = box->windowTitle();
        const auto labels = box->findChildren<QLabel *>();
        for (QLabel *label : labels) {
            // A message box can hold other labels too, such as the one for its icon, so the
            // message is picked out by how it begins.
            if (label->text().startsWith(u"Minutes"_s))
                text = label->text();
        }
        // Escape here, where other tests press Return: either way of closing the box leads to
        // Editing.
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
    // Arriving by arrow key selects the whole number, so typing replaces it at once.
    QCOMPARE(Form1->Minutes->selectedText(), u"20"_s);
    // The arrow keys move the focus only from a button, so it is put back on Start before the
    // other direction is tried.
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

void tst_MainWindow::tabLeavesTheFocusOnTheShownCommand_data()
{
    QTest::addColumn<bool>("counting");

    QTest::newRow("on Start, where the window opens with the focus") << false;
    QTest::newRow("on Pause while the time counts down") << true;
}

// Start or Pause, whichever is shown, is the only stop of Tab and Shift+Tab.
void tst_MainWindow::tabLeavesTheFocusOnTheShownCommand()
{
    QFETCH(bool, counting);
    Windows windows;
    QApplication::setActiveWindow(Form1);
    QCOMPARE(QApplication::focusWidget(), Form1->Button_Start);
    if (counting)
        QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    QWidget *command = counting ? Form1->Button_Pause : Form1->Button_Start;
    QCOMPARE(QApplication::focusWidget(), command);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), command);
    // As X11 delivers Shift+Tab: the back tab, with Shift held.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), command);
    press(Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), command);
}

void tst_MainWindow::enterAndSpaceClickTheFocusedButton()
{
    Windows windows;
    QApplication::setActiveWindow(Form1);
    Form1->Button_Start->setFocus();
    QTest::keyClick(Form1->Button_Start, Qt::Key_Return);
    QCOMPARE(currentLook(), Look::Running);
    // Sent to Pause, because the start has hidden the other button and moved the focus here.
    QTest::keyClick(Form1->Button_Pause, Qt::Key_Space);
    QCOMPARE(currentLook(), Look::Paused);
    // The Enter key of the number pad has its own key code and modifier, so it is tried separately
    // from Return.
    QTest::keyClick(Form1->Button_Start, Qt::Key_Enter, Qt::KeypadModifier);
    QCOMPARE(currentLook(), Look::Running);
}

void tst_MainWindow::readOnlyBoxesLookLikeEditableOnes()
{
    Windows windows;
    // grab() renders the widget itself, so the images can be compared pixel by pixel. Nothing but
    // the read-only setting changes between the two, so any difference comes from it.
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
            // Smoothed edges mix red with white, which leaves red at 255 and keeps green and blue
            // equal: halfway is about (255, 128, 128). A grey such as (128, 128, 128) fails on
            // red, and a coloured fringe fails because green and blue differ.
            QVERIFY2(colour.red() == 255 && colour.green() == colour.blue(),
                qPrintable(u"(%1, %2) is %3"_s.arg(x).arg(y).arg(colour.name())));
            // Without at least one pixel of pure red, an item drawn entirely in pale pink would
            // pass the check above.
            fullRed = fullRed || colour == QColor(255, 0, 0);
            // Grows the smallest rectangle that holds all the ink. Uniting with the empty starting
            // rectangle gives just the first pixel.
            ink |= QRect(x, y, 1, 1);
        }
    }
    QVERIFY(fullRed);
    // As tall as the digit in the box's own 24-pixel face.
    const int digitHeight = QFontMetrics(box->font()).tightBoundingRect(u"1"_s).height();
    // One pixel of tolerance either way, because smoothing and rounding can shift an edge: a digit
    // measured at 17 may come out 16 to 18 tall.
    QCOMPARE_GE(ink.height(), digitHeight - 1);
    QCOMPARE_LE(ink.height(), digitHeight + 1);
    box->hidePopup();
}

// Supplies main() with a QApplication, which widgets need. The moc include after it is required
// because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(tst_MainWindow)
#include "tst_mainwindow.moc"
