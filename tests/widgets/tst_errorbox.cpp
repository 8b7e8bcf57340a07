// SPDX-License-Identifier: GPL-2.0-or-later
// The error box: what it shows, that a minute of errors raised while it is open neither
// piles up boxes nor grows the process, and that the countdown goes on under it. And the
// error outside event handling: a start-up step that fails ends the program through the
// "Application Error" box with exit code 1.
#include "windows.h"

#include "errors/errors.h"
#include "instance/instanceguard.h"
#include "platform/application.h"
#include "platform/dialogs.h"
#include "start/displaydecision.h"
#include "start/programstart.h"
#include "support/steadyfigures.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace TestSupport;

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
    Errors::runGuarded([&] { throw Errors::ConversionError(message); });
}

// A window that cannot be built, as when the system has run out of timers.
class UnbuildableForm : public Platform::TForm
{
public:
    UnbuildableForm() : TForm(u"Unbuildable"_s, QSize(100, 100))
    {
        throw Errors::OutOfResourcesError(Errors::notEnoughTimersMessage());
    }
};

enum class FailingStep { MainWindow, SecondWindow };

} // namespace

Q_DECLARE_METATYPE(FailingStep)

class tst_ErrorBox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsThePlainMessageWithStopIconAndOneButton();
    void aMinuteOfErrorsWhileOpenShowsOneBoxAndStaysFlat();
    void ticksCountDownUnderATicksErrorBox();
    void startUpErrorEndsWithTheApplicationErrorAndCode1_data();
    void startUpErrorEndsWithTheApplicationErrorAndCode1();
};

void tst_ErrorBox::showsThePlainMessageWithStopIconAndOneButton()
{
    const Errors::ErrorReporter previous = Errors::setErrorReporter(Platform::showErrorBox);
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
    Errors::setErrorReporter(previous);
}

void tst_ErrorBox::aMinuteOfErrorsWhileOpenShowsOneBoxAndStaysFlat()
{
    constexpr int errorTicks = 60;
    Windows windows;
    const Errors::ErrorReporter recording = Errors::setErrorReporter(Platform::showErrorBox);
    const auto restoreReporter = qScopeGuard([&recording] { Errors::setErrorReporter(recording); });
    QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
    // Start gets the sound output ready in the background, once: not what is measured here.
    QTRY_VERIFY(Form1->MediaPlayer1->isPrepared());
    // A zero run time is a lasting cause: it fails at every tick.
    Form1->TotalTime1->lineEdit()->selectAll();
    QTest::keyClicks(Form1->TotalTime1->lineEdit(), u"0"_s);
    QCOMPARE(RunMinutes, 0);

    SteadyFigures before;
    SteadyFigures during;
    int ticks = 0;
    qsizetype mostBoxes = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        mostBoxes = std::max(mostBoxes, visibleBoxes().size());
        if (ticks == 0)
            before = measureSteadyFigures();
        if (ticks < errorTicks) {
            windows.tick();
            ++ticks;
            return;
        }
        during = measureSteadyFigures();
        ticker.stop();
        QTest::keyClick(visibleBoxes().value(0), Qt::Key_Return);
    });
    ticker.start();
    windows.tick(); // opens the box; the ticker runs inside its modal loop
    QCOMPARE(ticks, errorTicks);
    QCOMPARE(mostBoxes, 1);
    printSteadyFigures("with the error box up, after its first tick", before);
    printSteadyFigures("with the error box up, after a minute of failing ticks", during);
    QVERIFY(stayedSteady(before, during));
    QVERIFY(visibleBoxes().isEmpty());

    // Once closed, the next failing tick shows a box again.
    bool shownAgain = false;
    QTimer::singleShot(0, qApp, [&] {
        shownAgain = visibleBoxes().size() == 1;
        QTest::keyClick(visibleBoxes().value(0), Qt::Key_Return);
    });
    windows.tick();
    QVERIFY(shownAgain);
    QVERIFY(!QApplication::activeModalWidget());

    // The main window takes input again.
    Form1->TotalTime1->lineEdit()->selectAll();
    QTest::keyClicks(Form1->TotalTime1->lineEdit(), u"1"_s);
    QCOMPARE(Form1->Minutes->text(), u"1"_s);
    windows.tick();
    QCOMPARE(Form1->Minutes->text(), u"0"_s);
    QCOMPARE(Form1->Seconds->text(), u"59"_s);
    QVERIFY(!QApplication::activeModalWidget());
}

void tst_ErrorBox::ticksCountDownUnderATicksErrorBox()
{
    Windows windows;
    const Errors::ErrorReporter previous = Errors::setErrorReporter(Platform::showErrorBox);
    RunMinutes = 1;
    Form1->Minutes->setText(u"100000"_s);
    // A short period, so that a few ticks take a fraction of a second.
    Form1->Timer1->setInterval(20);
    QString boxText;
    QList<QStringList> underTheBox; // seconds and percentage after each tick
    qsizetype mostBoxes = 0;
    bool closed = false;
    // Runs after each tick's step, inside the box's modal loop while the box is up.
    QObject::connect(Form1->Timer1, &Platform::TTimer::timeout, qApp, [&] {
        const QList<QMessageBox *> boxes = visibleBoxes();
        mostBoxes = std::max(mostBoxes, boxes.size());
        if (boxes.isEmpty() || closed)
            return;
        boxText = boxes.first()->text();
        underTheBox << QStringList {Form1->Seconds->text(), PercentLeft};
        if (underTheBox.size() == 4) {
            closed = true;
            QTest::keyClick(boxes.first(), Qt::Key_Return);
        }
    });
    // Should the ticks stop under the box, this closes it, so that the test fails and
    // does not hang.
    QTimer::singleShot(5000, qApp, [] {
        for (QMessageBox *box : visibleBoxes())
            box->done(QMessageBox::Ok);
    });
    Form1->Timer1->setEnabled(true);
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    Form1->Timer1->setEnabled(false);
    // The first tick showed 99999 and 59, then failed on the percentage; the box stayed
    // up while the next four ticks counted on.
    QCOMPARE(boxText, u"'1E7' is not a valid integer value."_s);
    const QList<QStringList> expected = {{u"58"_s, u"9999998"_s}, {u"57"_s, u"9999997"_s},
        {u"56"_s, u"9999995"_s}, {u"55"_s, u"9999993"_s}};
    QCOMPARE(underTheBox, expected);
    QCOMPARE(Form1->Minutes->text(), u"99999"_s);
    QCOMPARE(mostBoxes, 1);
    QTRY_VERIFY(visibleBoxes().isEmpty());
    Errors::setErrorReporter(previous);
}

void tst_ErrorBox::startUpErrorEndsWithTheApplicationErrorAndCode1_data()
{
    QTest::addColumn<FailingStep>("failing");

    QTest::newRow("the main window cannot be built") << FailingStep::MainWindow;
    QTest::newRow("the completion window cannot be built") << FailingStep::SecondWindow;
}

// The program module's start-up steps as the program runs them, from the point where the
// toolkit has started (here the test's own). The claim is static: the application object
// releases it when the process exits.
void tst_ErrorBox::startUpErrorEndsWithTheApplicationErrorAndCode1()
{
    QFETCH(FailingStep, failing);
    static Start::DisplayDecision decision;
    static Instance::Claim claim;
    claim.title = Start::FixedText<1024>("Arcolino");
    const ArcolinoProgramStart start = {
        sizeof(ArcolinoProgramStart), "/usr/bin/arcolino", &decision, &claim, -1, nullptr, nullptr};
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QTimer::singleShot(0, qApp, [&] {
        QMessageBox *box = visibleBoxes().value(0);
        QVERIFY(box);
        caption = box->windowTitle();
        text = box->text();
        icon = box->icon();
        QTest::keyClick(box, Qt::Key_Return);
    });
    UnbuildableForm *unbuildable = nullptr;
    const int exitCode = Platform::TApplication::execute(start, [&] {
        if (failing == FailingStep::SecondWindow)
            Platform::Application->CreateForm(Form1);
        Platform::Application->CreateForm(unbuildable);
    });
    QCOMPARE(exitCode, 1);
    QCOMPARE(caption, u"Application Error"_s);
    static const QRegularExpression pattern(
        u"^Exception OutOfResourcesError in module arcolino at [0-9A-F]{16}\\.\n"
        u"Not enough timers available\\.$"_s);
    QVERIFY2(pattern.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(icon, QMessageBox::Critical);
    // The window built before is gone with the program.
    QCOMPARE(Form1, nullptr);
    QVERIFY(visibleBoxes().isEmpty());
    QCOMPARE(Platform::Application, nullptr);
}

QTEST_MAIN(tst_ErrorBox)
#include "tst_errorbox.moc"
