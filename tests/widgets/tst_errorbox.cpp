// SPDX-License-Identifier: GPL-2.0-or-later
// The error box: what it shows, and that errors raised while it is open do not pile up.
#include "windows.h"

#include "platform/dialogs.h"
#include "platform/errors.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

QList<QMessageBox *> visibleBoxes()
{
    QList<QMessageBox *> boxes;
    const auto windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        if (auto *box = qobject_cast<QMessageBox *>(window); box && box->isVisible())
            boxes << box;
    }
    return boxes;
}

void raise(const QString &message)
{
    Platform::runGuarded([&] { throw Platform::ConversionError(message); });
}

} // namespace

class tst_ErrorBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsThePlainMessageWithStopIconAndOneButton();
    void errorsWhileOpenAreNotStacked();
};

void tst_ErrorBox::showsThePlainMessageWithStopIconAndOneButton()
{
    const Platform::ErrorReporter previous = Platform::setErrorReporter(Platform::showErrorBox);
    QMessageBox *seen = nullptr;
    QString caption, text;
    Qt::TextFormat format = Qt::AutoText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    qsizetype buttons = 0;
    QTimer::singleShot(0, qApp, [&] {
        seen = visibleBoxes().value(0);
        QVERIFY(seen);
        caption = seen->windowTitle();
        text = seen->text();
        format = seen->textFormat();
        icon = seen->icon();
        buttons = seen->buttons().size();
        QCOMPARE(QApplication::activeModalWidget(), seen);
        QTest::keyClick(seen, Qt::Key_Return);
    });
    raise(u"<img src=x> is <b>bold</b>"_s);
    QVERIFY(seen);
    QCOMPARE(caption, u"Arcolino"_s);
    QCOMPARE(text, u"<img src=x> is <b>bold</b>."_s);
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(buttons, 1);
    QVERIFY(visibleBoxes().isEmpty());
    Platform::setErrorReporter(previous);
}

void tst_ErrorBox::errorsWhileOpenAreNotStacked()
{
    Windows windows;
    const Platform::ErrorReporter previous = Platform::setErrorReporter(Platform::showErrorBox);
    RunMinutes = 0;
    Form1->Timer1->setEnabled(true);
    qsizetype mostBoxes = 0;
    // A lasting cause fails at every tick while the first box is open.
    QTimer::singleShot(0, qApp, [&] {
        for (int tick = 0; tick < 5; ++tick) {
            windows.tick();
            mostBoxes = std::max(mostBoxes, visibleBoxes().size());
        }
        QTest::keyClick(visibleBoxes().value(0), Qt::Key_Return);
    });
    windows.tick();
    QCOMPARE(mostBoxes, 1);
    QVERIFY(visibleBoxes().isEmpty());
    // Once closed, the next failing tick shows a box again.
    bool shownAgain = false;
    QTimer::singleShot(0, qApp, [&] {
        shownAgain = visibleBoxes().size() == 1;
        QTest::keyClick(visibleBoxes().value(0), Qt::Key_Return);
    });
    windows.tick();
    QVERIFY(shownAgain);
    Platform::setErrorReporter(previous);
}

QTEST_MAIN(tst_ErrorBox)
#include "tst_errorbox.moc"
