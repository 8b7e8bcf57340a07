// SPDX-License-Identifier: GPL-2.0-or-later
// The completion window: its layout and pictures, how showing it modally ends, and when
// it refuses to.
#include "windows.h"

#include "placement.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <functional>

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

// Runs handler from the application's event loop, as the program runs its handlers, and
// returns once that loop has ended. It ends when handler returns, or when the program is
// asked to end (QCoreApplication::exit(), as Application->Terminate() asks), which ends
// every loop running, a modal one under handler included. Should handler be caught in a
// loop that nothing ends, the same ending comes after a few seconds and this returns false,
// so that the test fails instead of hanging.
bool runFromTheEventLoop(const std::function<void()> &handler)
{
    bool rescued = false;
    QTimer start;
    start.setSingleShot(true);
    QObject::connect(&start, &QTimer::timeout, &start, [&] {
        handler();
        QCoreApplication::exit(0);
    });
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, &rescue, [&] {
        rescued = true;
        QCoreApplication::exit(1);
    });
    start.start(0);
    rescue.start(5000);
    QCoreApplication::exec();
    return !rescued;
}

// What a refused request must leave as it was.
QString stateOf(const QWidget *form)
{
    const QRect place = form->geometry();
    return u"%1, %2, %3, %4 the modal window, at %5,%6"_s
        .arg(form->isVisible() ? u"shown"_s : u"hidden"_s,
            form->isEnabled() ? u"enabled"_s : u"disabled"_s,
            form->windowModality() == Qt::NonModal ? u"not modal"_s : u"modal"_s,
            QApplication::activeModalWidget() == form ? u"is"_s : u"is not"_s)
        .arg(place.x())
        .arg(place.y());
}

enum class Before { ShownModally, Shown, Disabled };

} // namespace

Q_DECLARE_METATYPE(Before)

class tst_DoneWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout();
    void controlsFitTheWindowWithoutCoveringEachOther();
    void okButtonShowsAGreenTick();
    void showModalResults_data();
    void showModalResults();
    void escapeLeavesItOpen();
    void okOnlyOnPlainEnter_data();
    void okOnlyOnPlainEnter();
    void screenReaderHearsAnAlertWithItsText();
    void mainWindowTakesNoInputMeanwhile();
    void programEndingCancelsIt();
    void refusesToShowModallyWhenVisibleOrDisabled_data();
    void refusesToShowModallyWhenVisibleOrDisabled();
    void keepsItsPlaceBetweenShowings();
};

void tst_DoneWindow::layout()
{
    Windows windows;
    QCOMPARE(Finished->windowTitle(), u"All Done!"_s);
    QCOMPARE(Finished->size(), QSize(416, 244));
    QCOMPARE(Finished->minimumSize(), Finished->maximumSize());
    QCOMPARE(Finished->Label1->text(), u"Time's up!"_s);
    QCOMPARE(Finished->BitBtn1->text(), u"OK"_s);
    // Top to bottom: the caption, the program icon and OK, the icon and OK centred.
    QVERIFY(TestSupport::isAbove(Finished->Label1, Finished->Image1));
    QVERIFY(TestSupport::isAbove(Finished->Image1, Finished->BitBtn1));
    const auto offCentre = [](const QWidget *control) {
        return qAbs(control->geometry().center().x() - Finished->rect().center().x());
    };
    QCOMPARE_LE(offCentre(Finished->Image1), 1);
    QCOMPARE_LE(offCentre(Finished->BitBtn1), 1);
    QCOMPARE(Finished->Image1->size(), QSize(32, 32));
    QCOMPARE(Finished->Image1->pixmap().size(), QSize(32, 32));
    QVERIFY(!Finished->BitBtn1->icon().isNull());
    QCOMPARE(Finished->BitBtn1->iconSize(), QSize(18, 18));
}

void tst_DoneWindow::controlsFitTheWindowWithoutCoveringEachOther()
{
    Windows windows;
    const QStringList clipped = TestSupport::clippedControls(Finished, {});
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(u'\n')));
}

void tst_DoneWindow::okButtonShowsAGreenTick()
{
    Windows windows;
    const QImage glyph
        = Finished->BitBtn1->icon().pixmap(18, 18).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(glyph.size(), QSize(18, 18));
    QCOMPARE(qAlpha(glyph.pixel(0, 0)), 0);

    // Bright green above, green in the body, a dark blue shadow below: nothing else.
    QSet<QRgb> colours;
    for (int y = 0; y < glyph.height(); ++y) {
        for (int x = 0; x < glyph.width(); ++x) {
            if (qAlpha(glyph.pixel(x, y)) != 0)
                colours.insert(glyph.pixel(x, y) & 0xffffff);
        }
    }
    QCOMPARE(colours, (QSet<QRgb> {0x00ff00, 0x008000, 0x000080}));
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

void tst_DoneWindow::okOnlyOnPlainEnter_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("pressesOk");
    const struct
    {
        const char *name;
        int key;
        Qt::KeyboardModifiers keypad;
    } enters[]
        = {{"Enter", Qt::Key_Return, {}}, {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier}};
    for (const auto &enter : enters) {
        QTest::addRow("%s alone presses OK", enter.name) << enter.key << enter.keypad << true;
        QTest::addRow("%s with Shift does nothing", enter.name)
            << enter.key << (enter.keypad | Qt::ShiftModifier) << false;
        QTest::addRow("%s with Ctrl does nothing", enter.name)
            << enter.key << (enter.keypad | Qt::ControlModifier) << false;
        QTest::addRow("%s with Alt does nothing", enter.name)
            << enter.key << (enter.keypad | Qt::AltModifier) << false;
        QTest::addRow("%s with the logo key does nothing", enter.name)
            << enter.key << (enter.keypad | Qt::MetaModifier) << false;
    }
    QTest::newRow("Space presses OK") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
}

void tst_DoneWindow::okOnlyOnPlainEnter()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    Windows windows;
    whileShown([=] {
        QTest::qWait(0);
        // Delivered to the window, as the window system delivers keys.
        QTest::keyClick(Finished->windowHandle(), Qt::Key(key), modifiers);
        // A key that pressed nothing leaves the window to be closed, with result 2.
        QTimer::singleShot(0, Finished, [] { Finished->close(); });
    });
    const int result = Finished->ShowModal();
    QTEST(result == Platform::mrOk, "pressesOk");
    QVERIFY(!Finished->isVisible());
}

void tst_DoneWindow::screenReaderHearsAnAlertWithItsText()
{
    Windows windows;
    QAccessibleInterface *window = QAccessible::queryAccessibleInterface(Finished);
    QVERIFY(window);
    // A screen reader reads an alert's texts as it comes up, however short.
    QCOMPARE(window->role(), QAccessible::AlertMessage);
    QCOMPARE(window->text(QAccessible::Name), u"All Done!"_s);
    QStringList heard;
    for (int i = 0; i < window->childCount(); ++i) {
        const QAccessibleInterface *child = window->child(i);
        heard << u"%1 %2"_s.arg(int(child->role())).arg(child->text(QAccessible::Name));
    }
    QCOMPARE(heard,
        (QStringList {u"%1 Time's up!"_s.arg(int(QAccessible::StaticText)),
            u"%1 Arcolino"_s.arg(int(QAccessible::Graphic)),
            u"%1 OK"_s.arg(int(QAccessible::Button))}));
    // Read as the window's own text, because it labels no control; and the window says
    // nothing that it does not show.
    const QAccessibleInterface *text = QAccessible::queryAccessibleInterface(Finished->Label1);
    QVERIFY(text->relations().isEmpty());
    QVERIFY(window->text(QAccessible::Description).isEmpty());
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

void tst_DoneWindow::programEndingCancelsIt()
{
    Windows windows;
    int result = -1;
    QVERIFY(runFromTheEventLoop([&] {
        whileShown([] { QCoreApplication::exit(0); });
        result = Finished->ShowModal();
    }));
    QCOMPARE(result, 2);
    QVERIFY(!Finished->isVisible());
    QVERIFY(!QApplication::activeModalWidget());
    // The main window takes input again: a click on Start, sent as the window system
    // sends it, starts the countdown.
    const QPoint start = Form1->Button_Start->geometry().center();
    QTest::mouseClick(Form1->windowHandle(), Qt::LeftButton, {}, start);
    QVERIFY(Form1->Timer1->Enabled());
}

void tst_DoneWindow::refusesToShowModallyWhenVisibleOrDisabled_data()
{
    QTest::addColumn<Before>("before");
    QTest::newRow("shown modally already") << Before::ShownModally;
    QTest::newRow("shown") << Before::Shown;
    QTest::newRow("hidden but disabled") << Before::Disabled;
}

void tst_DoneWindow::refusesToShowModallyWhenVisibleOrDisabled()
{
    QFETCH(Before, before);
    Windows windows;
    QString stateBefore, stateAfter;
    bool enteredALoop = false;
    const auto request = [&] {
        stateBefore = stateOf(Finished);
        // Fires only inside a modal loop that the refused request should never enter,
        // and ends it.
        QTimer probe;
        probe.setSingleShot(true);
        QObject::connect(&probe, &QTimer::timeout, &probe, [&] {
            enteredALoop = true;
            QCoreApplication::exit(1);
        });
        probe.start(0);
        Errors::runGuarded([] { Finished->ShowModal(); });
        stateAfter = stateOf(Finished);
    };
    int result = -1;
    QVERIFY(runFromTheEventLoop([&] {
        switch (before) {
        case Before::ShownModally:
            whileShown([&] {
                request();
                Finished->close();
            });
            result = Finished->ShowModal();
            break;
        case Before::Shown:
            Finished->show();
            request();
            Finished->hide();
            break;
        case Before::Disabled:
            Finished->setEnabled(false);
            request();
            break;
        }
    }));
    QCOMPARE(windows.errors, QStringList {u"Cannot make a visible window modal"_s});
    QVERIFY(!enteredALoop);
    QCOMPARE(stateAfter, stateBefore);
    // A refused request leaves the showing it came in alone.
    if (before == Before::ShownModally)
        QCOMPARE(result, 2);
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
