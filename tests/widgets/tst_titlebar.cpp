// SPDX-License-Identifier: GPL-2.0-or-later
// The title bar of the program's own: off Wayland the windows keep the frame they are given;
// where the bar is put on, a form grows by the bar and its outline and keeps its client area
// as it was, pixel for pixel; the windows have the icon and the minimise box, the message
// boxes only the close box; the parts go where the desktop's button layout says, the caption
// in the font its description names; and the boxes minimise and close the window as the
// compositor would.
#include "windows.h"

#include "desktop/titlebar.h"
#include "desktop/titlebartheme.h"
#include "platform/dialogs.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include <stdexcept>

using namespace Qt::StringLiterals;
using Desktop::TitleBarPart;

namespace {

using Parts = std::vector<TitleBarPart>;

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

// Whether the bar shows the program icon: its red hour dots are the only pure red there.
bool showsTheIcon(QWidget *bar)
{
    const QImage picture = bar->grab().toImage();
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) == qRgb(255, 0, 0))
                return true;
        }
    }
    return false;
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

// The form as drawn on the screen, once its first painting is done.
QImage drawn(QWidget *form)
{
    form->show();
    QApplication::processEvents();
    return form->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// What a modal box or window offers in its bar, read while it is up, which then is closed:
// the accessible names, and whether the icon shows.
struct Offered
{
    QStringList names;
    bool icon = false;
};

Offered offeredWhileModal(const std::function<void()> &show)
{
    Offered offered;
    QTimer::singleShot(0, qApp, [&offered] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        QWidget *bar = Desktop::putOwnTitleBar(modal);
        offered = {offeredBy(bar), showsTheIcon(bar)};
        modal->close();
    });
    show();
    return offered;
}

} // namespace

class tst_TitleBar : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();
    void windowsKeepTheirFrameOffWayland();
    void formMakesRoomForIt_data();
    void formMakesRoomForIt();
    void partsFollowTheKindOfWindow_data();
    void partsFollowTheKindOfWindow();
    void boxesTakeNoFocus();
    void captionFollowsTheTitle();
    void closeBoxClosesAsTheCompositorWould();
    void minimiseBoxMinimises();
    void messageBoxMakesRoomForIt();
    void partsGoWhereTheLayoutSays_data();
    void partsGoWhereTheLayoutSays();
    void captionFontFromItsDescription_data();
    void captionFontFromItsDescription();
};

// GNOME's defaults, whatever this machine's settings are.
void tst_TitleBar::initTestCase()
{
    qputenv("GSETTINGS_BACKEND", "memory");
}

void tst_TitleBar::cleanup()
{
    Desktop::setOwnTitleBars(false);
}

void tst_TitleBar::windowsKeepTheirFrameOffWayland()
{
    QVERIFY(!Desktop::ownTitleBars());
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

// Bar and outline lie outside the client area, which keeps its size and every pixel.
void tst_TitleBar::formMakesRoomForIt()
{
    QFETCH(QString, which);
    Windows windows;
    Platform::TForm *form = hiddenForm(which);
    const QList<QRect> before = placesIn(form);
    const QImage clientArea = drawn(form);
    form->hide();
    QWidget *bar = Desktop::putOwnTitleBar(form);
    const QImage framed = drawn(form);
    const int outline = Desktop::TitleBarTheme::outline;
    const int height = bar->height();
    QVERIFY(height > 0);
    QVERIFY(form->windowFlags() & Qt::FramelessWindowHint);
    QCOMPARE(bar->geometry(), QRect(outline, outline, 416, height));
    const QRect client(outline, outline + height, 416, 244);
    QCOMPARE(form->size(), client.size() + QSize(2 * outline, height + 2 * outline));
    QCOMPARE(form->minimumSize(), form->maximumSize());
    QCOMPARE(framed.copy(client), clientArea);
    QList<QRect> moved;
    for (const QRect &place : before)
        moved << place.translated(client.topLeft());
    QCOMPARE(placesIn(form, bar), moved);
    // Put on once: asking again changes nothing.
    QCOMPARE(Desktop::putOwnTitleBar(form), bar);
    QCOMPARE(form->size(), framed.size());
    QCOMPARE(placesIn(form, bar), moved);
}

void tst_TitleBar::partsFollowTheKindOfWindow_data()
{
    QTest::addColumn<std::function<Offered()>>("offered");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("icon");
    const QStringList window = {u"Arcolino"_s, u"Minimise"_s, u"Close"_s};
    QTest::newRow("the main window has the icon and both boxes") << std::function<Offered()>([] {
        QWidget *bar = Desktop::putOwnTitleBar(Form1);
        return Offered {offeredBy(bar), showsTheIcon(bar)};
    }) << window << true;
    QTest::newRow("All Done! has the icon and both boxes")
        << std::function<Offered()>([] { return offeredWhileModal([] { Finished->ShowModal(); }); })
        << QStringList({u"All Done!"_s, u"Minimise"_s, u"Close"_s}) << true;
    QTest::newRow("the error box has the close box alone") << std::function<Offered()>([] {
        return offeredWhileModal([] { Platform::showErrorBox(std::runtime_error("broken")); });
    }) << QStringList({u"Arcolino"_s, u"Close"_s}) << false;
    QTest::newRow("the message box has the close box alone") << std::function<Offered()>([] {
        return offeredWhileModal([] { Platform::ShowMessage(u"Paused"_s); });
    }) << QStringList({u"Arcolino"_s, u"Close"_s}) << false;
}

// Minimising a modal box would hide it and leave the windows it blocks blocked: a message box
// has no minimise box, and no icon, as message boxes have none.
void tst_TitleBar::partsFollowTheKindOfWindow()
{
    QFETCH(std::function<Offered()>, offered);
    QFETCH(QStringList, names);
    QFETCH(bool, icon);
    Desktop::setOwnTitleBars(true);
    Windows windows;
    const Offered found = offered();
    QCOMPARE(found.names, names);
    QCOMPARE(found.icon, icon);
}

void tst_TitleBar::boxesTakeNoFocus()
{
    Windows windows;
    Platform::TForm *form = hiddenForm(u"main window"_s);
    Desktop::putOwnTitleBar(form);
    form->show();
    // Tab and Shift+Tab stay on Start.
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
    QWidget *bar = Desktop::putOwnTitleBar(form);
    form->show();
    auto *caption = bar->findChild<QLabel *>();
    QCOMPARE(caption->text(), u"All Done!"_s);
    QCOMPARE(caption->font().weight(), QFont::Bold);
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
    QWidget *mainBar = Desktop::putOwnTitleBar(main);
    main->show();
    QTest::mouseClick(box(mainBar, u"Close"_s), Qt::LeftButton);
    QCOMPARE(closeRequests, 1);
    QVERIFY(main->isVisible());
    // "All Done!": closed with the modal result 2.
    QWidget *doneBar = Desktop::putOwnTitleBar(Finished);
    QTimer::singleShot(
        0, qApp, [doneBar] { QTest::mouseClick(box(doneBar, u"Close"_s), Qt::LeftButton); });
    QCOMPARE(Finished->ShowModal(), 2);
    QVERIFY(!Finished->isVisible());
}

void tst_TitleBar::minimiseBoxMinimises()
{
    Windows windows;
    Platform::TForm *form = hiddenForm(u"main window"_s);
    QWidget *bar = Desktop::putOwnTitleBar(form);
    form->show();
    QTest::mouseClick(box(bar, u"Minimise"_s), Qt::LeftButton);
    QVERIFY(form->isMinimized());
}

void tst_TitleBar::messageBoxMakesRoomForIt()
{
    QMessageBox messageBox(QMessageBox::Critical, u"Arcolino"_s,
        u"'x' is not a valid integer value."_s, QMessageBox::Ok);
    messageBox.setEscapeButton(QMessageBox::Ok);
    QWidget *bar = Desktop::putOwnTitleBar(&messageBox, Desktop::TitleBarKind::MessageBox);
    QRect barPlace;
    QSize boxSize;
    QList<QRect> contents;
    QTimer::singleShot(0, qApp, [&] {
        barPlace = bar->geometry();
        boxSize = messageBox.size();
        const auto children = messageBox.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        for (const QWidget *child : children) {
            if (child != bar && child->isVisible())
                contents << child->geometry();
        }
        QTest::mouseClick(box(bar, u"Close"_s), Qt::LeftButton);
    });
    messageBox.exec();
    QVERIFY(!messageBox.isVisible());
    const int outline = Desktop::TitleBarTheme::outline;
    QCOMPARE(barPlace, QRect(outline, outline, boxSize.width() - 2 * outline, bar->height()));
    QVERIFY(!contents.isEmpty());
    const QRect below(outline, outline + bar->height(), boxSize.width() - 2 * outline,
        boxSize.height() - 2 * outline - bar->height());
    for (const QRect &place : std::as_const(contents))
        QVERIFY2(below.contains(place),
            qPrintable(
                u"%1, %2 outside the area below the bar"_s.arg(place.left()).arg(place.top())));
}

void tst_TitleBar::partsGoWhereTheLayoutSays_data()
{
    QTest::addColumn<QString>("layout");
    QTest::addColumn<Parts>("parts");
    QTest::addColumn<Parts>("left");
    QTest::addColumn<Parts>("right");
    const Parts window = {TitleBarPart::Icon, TitleBarPart::Minimise, TitleBarPart::Close};
    const Parts messageBox = {TitleBarPart::Close};
    const auto icon = TitleBarPart::Icon;
    const auto minimise = TitleBarPart::Minimise;
    const auto close = TitleBarPart::Close;
    QTest::newRow("GNOME's default: icon left, the minimise box beside the close box")
        << u"appmenu:close"_s << window << Parts {icon} << Parts {minimise, close};
    QTest::newRow("a message box has the close box alone")
        << u"appmenu:minimize,close"_s << messageBox << Parts {} << Parts {close};
    QTest::newRow("the boxes named keep their order, maximise passed over")
        << u"icon:close,maximize,minimize"_s << window << Parts {icon} << Parts {close, minimise};
    QTest::newRow("boxes on the left: the icon goes right, the minimise box inside")
        << u"close:"_s << window << Parts {close, minimise} << Parts {icon};
    QTest::newRow("no colon: all on the left")
        << u"menu,minimize,close"_s << window << Parts {icon, minimise, close} << Parts {};
    QTest::newRow("repeats and unknown names passed over")
        << u"spacer,close,close:bogus,menu,icon"_s << window << Parts {close, minimise}
        << Parts {icon};
    QTest::newRow("an empty layout: where GNOME's windows have them")
        << QString() << window << Parts {icon} << Parts {minimise, close};
}

void tst_TitleBar::partsGoWhereTheLayoutSays()
{
    QFETCH(QString, layout);
    QFETCH(Parts, parts);
    QFETCH(Parts, left);
    QFETCH(Parts, right);
    const Desktop::TitleBarLayout placed = Desktop::placeParts(layout, parts);
    QVERIFY(placed.left == left);
    QVERIFY(placed.right == right);
}

void tst_TitleBar::captionFontFromItsDescription_data()
{
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("families");
    QTest::addColumn<int>("weight");
    QTest::addColumn<double>("points");
    QTest::addColumn<int>("pixels");
    QTest::addColumn<int>("stretch");
    QTest::addColumn<bool>("italic");
    const int regular = QFont::Normal;
    const int unstretched = QFont::AnyStretch;
    QTest::newRow("family, weight and size: GNOME's default")
        << u"Cantarell Bold 11"_s << QStringList {u"Cantarell"_s} << int(QFont::Bold) << 11.0 << -1
        << unstretched << false;
    QTest::newRow("a family of two words, stretch and weight")
        << u"DejaVu Sans Condensed Semi-Bold 9.5"_s << QStringList {u"DejaVu Sans"_s} << 600 << 9.5
        << -1 << int(QFont::Condensed) << false;
    QTest::newRow("a size in pixels")
        << u"Liberation Sans Italic 15px"_s << QStringList {u"Liberation Sans"_s} << regular << -1.0
        << 15 << unstretched << true;
    QTest::newRow("a list of families")
        << u"Noto Sans, Cantarell Heavy 10"_s << QStringList {u"Noto Sans"_s, u"Cantarell"_s} << 900
        << 10.0 << -1 << unstretched << false;
    QTest::newRow("words in any case") << u"sans BOLD 12"_s << QStringList {u"sans"_s}
                                       << int(QFont::Bold) << 12.0 << -1 << unstretched << false;
    QTest::newRow("no size: the fallback's") << u"Cantarell Light"_s << QStringList {u"Cantarell"_s}
                                             << 300 << 8.0 << -1 << unstretched << false;
    QTest::newRow("no family: the fallback's")
        << u"Bold 14"_s << QStringList {u"Fallback"_s} << int(QFont::Bold) << 14.0 << -1
        << unstretched << false;
    QTest::newRow("a size of 0 is none")
        << u"Sans 0"_s << QStringList {u"Sans 0"_s} << regular << 8.0 << -1 << unstretched << false;
    QTest::newRow("empty: the fallback")
        << QString() << QStringList {u"Fallback"_s} << regular << 8.0 << -1 << unstretched << false;
}

void tst_TitleBar::captionFontFromItsDescription()
{
    QFETCH(QString, description);
    QFETCH(QStringList, families);
    QFETCH(int, weight);
    QFETCH(double, points);
    QFETCH(int, pixels);
    QFETCH(int, stretch);
    QFETCH(bool, italic);
    QFont fallback(u"Fallback"_s);
    fallback.setPointSizeF(8);
    fallback.setWeight(QFont::Normal);
    const QFont font = Desktop::fontFromDescription(description, fallback);
    QCOMPARE(font.families().isEmpty() ? QStringList {font.family()} : font.families(), families);
    QCOMPARE(int(font.weight()), weight);
    QCOMPARE(font.pointSizeF(), points);
    QCOMPARE(font.pixelSize(), pixels);
    QCOMPARE(font.stretch(), stretch);
    QCOMPARE(font.italic(), italic);
}

QTEST_MAIN(tst_TitleBar)
#include "tst_titlebar.moc"
