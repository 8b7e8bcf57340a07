// SPDX-License-Identifier: GPL-2.0-or-later
// The title bar of the program's own: off Wayland the windows keep the frame they are given;
// where the bar is put on, a form grows by it and keeps its controls' places below it, a
// message box makes room for it, and its boxes minimise and close the window as the
// compositor would.
#include "windows.h"

#include "platform/titlebar.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

// A box of the bar, found by its accessible name as a screen reader finds it.
QAbstractButton *box(QWidget *bar, const QString &name)
{
    const auto buttons = bar->findChildren<QAbstractButton *>();
    for (QAbstractButton *button : buttons) {
        if (button->accessibleName() == name)
            return button;
    }
    return nullptr;
}

// What a screen reader finds in the bar, by accessible name.
QStringList offeredBy(QWidget *bar)
{
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bar);
    QStringList names;
    for (int index = 0; index < accessible->childCount(); ++index)
        names << accessible->child(index)->text(QAccessible::Name);
    return names;
}

// The places of window's controls, all but the bar.
QList<QRect> placesIn(QWidget *window, const QWidget *bar = nullptr)
{
    QList<QRect> places;
    const auto children = window->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (const QWidget *child : children) {
        if (child != bar && !child->isWindow())
            places << child->geometry();
    }
    return places;
}

// A form of the real windows, hidden so that the bar is put on before it is shown.
Platform::TForm *hiddenForm(const QString &which)
{
    Platform::TForm *form = which == u"main window"_s ? static_cast<Platform::TForm *>(Form1)
                                                      : static_cast<Platform::TForm *>(Finished);
    form->hide();
    return form;
}

} // namespace

class tst_TitleBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void windowsKeepTheirFrameOffWayland();
    void formMakesRoomForIt_data();
    void formMakesRoomForIt();
    void offersCaptionMinimiseAndClose();
    void captionFollowsTheTitle();
    void closeBoxClosesAsTheCompositorWould();
    void minimiseBoxMinimises();
    void messageBoxMakesRoomForIt();
};

void tst_TitleBar::windowsKeepTheirFrameOffWayland()
{
    QVERIFY(!Platform::ownTitleBars());
    Windows windows;
    QVERIFY(Form1->isVisible());
    QCOMPARE(Form1->size(), QSize(416, 244));
    QVERIFY(!(Form1->windowFlags() & Qt::FramelessWindowHint));
    QVERIFY(!box(Form1, u"Minimise"_s) && !box(Form1, u"Close"_s));
}

void tst_TitleBar::formMakesRoomForIt_data()
{
    QTest::addColumn<QString>("which");
    QTest::newRow("main window") << u"main window"_s;
    QTest::newRow("completion window") << u"completion window"_s;
}

void tst_TitleBar::formMakesRoomForIt()
{
    QFETCH(QString, which);
    Windows windows;
    Platform::TForm *form = hiddenForm(which);
    const QList<QRect> before = placesIn(form);
    QWidget *bar = Platform::putOwnTitleBar(form);
    form->show();
    const int height = bar->height();
    QVERIFY(height > 0);
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(bar->geometry(), QRect(0, 0, 416, height));
    QCOMPARE(form->size(), QSize(416, 244 + height));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QList<QRect> moved;
    for (const QRect &place : before)
        moved << place.translated(0, height);
    QCOMPARE(placesIn(form, bar), moved);
    // Put on once: asking again changes nothing.
    QCOMPARE(Platform::putOwnTitleBar(form), bar);
    QCOMPARE(form->size(), QSize(416, 244 + height));
    QCOMPARE(placesIn(form, bar), moved);
}

void tst_TitleBar::offersCaptionMinimiseAndClose()
{
    Windows windows;
    Platform::TForm *form = hiddenForm(u"main window"_s);
    QWidget *bar = Platform::putOwnTitleBar(form);
    form->show();
    QCOMPARE(offeredBy(bar), QStringList({u"Arcolino"_s, u"Minimise"_s, u"Close"_s}));
    // The boxes take no keyboard focus: Tab and Shift+Tab stay on Start.
    QApplication::setActiveWindow(Form1);
    Form1->Button_Start->setFocus();
    for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
        QTest::keyClick(Form1->Button_Start, key);
        QCOMPARE(QApplication::focusWidget(), Form1->Button_Start);
    }
}

void tst_TitleBar::captionFollowsTheTitle()
{
    Windows windows;
    Platform::TForm *form = hiddenForm(u"completion window"_s);
    QWidget *bar = Platform::putOwnTitleBar(form);
    form->show();
    auto *caption = bar->findChild<QLabel *>();
    QCOMPARE(caption->text(), u"All Done!"_s);
    const QString longTitle = QString(200, u'W');
    form->setWindowTitle(longTitle);
    // Cut short to fit the room between the edge and the boxes, read whole.
    QVERIFY(caption->text().endsWith(u'…'));
    QVERIFY(caption->fontMetrics().horizontalAdvance(caption->text()) <= caption->width());
    QVERIFY(!caption->geometry().intersects(box(bar, u"Minimise"_s)->geometry()));
    QCOMPARE(offeredBy(bar).first(), longTitle);
}

void tst_TitleBar::closeBoxClosesAsTheCompositorWould()
{
    Windows windows;
    // The main window: its close handling ends the program, and does not hide it.
    int closeRequests = 0;
    Form1->setCloseRequestHandler([&] { ++closeRequests; });
    Platform::TForm *main = hiddenForm(u"main window"_s);
    QWidget *mainBar = Platform::putOwnTitleBar(main);
    main->show();
    QTest::mouseClick(box(mainBar, u"Close"_s), Qt::LeftButton);
    QCOMPARE(closeRequests, 1);
    QVERIFY(main->isVisible());
    // "All Done!": closed with the modal result 2.
    QWidget *doneBar = Platform::putOwnTitleBar(Finished);
    QTimer::singleShot(
        0, qApp, [doneBar] { QTest::mouseClick(box(doneBar, u"Close"_s), Qt::LeftButton); });
    QCOMPARE(Finished->ShowModal(), 2);
    QVERIFY(!Finished->isVisible());
}

void tst_TitleBar::minimiseBoxMinimises()
{
    Windows windows;
    Platform::TForm *form = hiddenForm(u"main window"_s);
    QWidget *bar = Platform::putOwnTitleBar(form);
    form->show();
    QTest::mouseClick(box(bar, u"Minimise"_s), Qt::LeftButton);
    QVERIFY(form->isMinimized());
}

void tst_TitleBar::messageBoxMakesRoomForIt()
{
    QMessageBox messageBox(QMessageBox::Critical, u"Arcolino"_s,
        u"'x' is not a valid integer value."_s, QMessageBox::Ok);
    messageBox.setEscapeButton(QMessageBox::Ok);
    QWidget *bar = Platform::putOwnTitleBar(&messageBox);
    QList<QRect> contents;
    QTimer::singleShot(0, qApp, [&] {
        QCOMPARE(bar->geometry(), QRect(0, 0, messageBox.width(), bar->height()));
        const auto children = messageBox.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (const QWidget *child : children) {
            if (child != bar && child->isVisible())
                contents << child->geometry();
        }
        QTest::mouseClick(box(bar, u"Close"_s), Qt::LeftButton);
    });
    messageBox.exec();
    QVERIFY(!messageBox.isVisible());
    QVERIFY(!contents.isEmpty());
    for (const QRect &place : std::as_const(contents))
        QVERIFY2(place.top() >= bar->height(), qPrintable(u"%1 under the bar"_s.arg(place.top())));
}

QTEST_MAIN(tst_TitleBar)
#include "tst_titlebar.moc"
