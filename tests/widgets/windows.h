// SPDX-License-Identifier: GPL-2.0-or-later
// The real windows for widget tests: the main window and the completion window, built as
// the program builds them, with the unit variables at their start values and every error
// that escapes a handler recorded instead of shown; and the ticks that drive them, a whole
// run to its completion among them, timed from the tick to the completion window.
#pragma once

#include "doneunit.h"
#include "errors/handlers.h"
#include "support/raisederror.h"
#include "timerunit.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include <exception>

class Windows
{
public:
    Windows()
    {
        PercentLeft.clear();
        RunMinutes = 0;
        m_previousReporter = Errors::setErrorReporter([this](const std::exception &error) {
            const TestSupport::RaisedError raised = TestSupport::describeError(error);
            errors << raised.message;
            errorKinds << raised.kind;
        });
        Form1 = new TForm1();
        Finished = new TFinished();
    }

    ~Windows()
    {
        delete Finished;
        Finished = nullptr;
        delete Form1;
        Form1 = nullptr;
        Errors::setErrorReporter(m_previousReporter);
    }

    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;

    // One tick of the one-second timer, entered as the event dispatch enters it.
    void tick()
    {
        Errors::runGuarded([] { Form1->Timer1Timer(Form1->Timer1); });
    }

    // A tick that ends the run: OK is pressed on the completion window as soon as it is
    // shown modally. Returns whether it was shown so; shownAfter says how soon.
    bool tickThroughCompletion()
    {
        bool shown = false;
        shownAfter = -1;
        QElapsedTimer sinceTheTick;
        // Owned here, so that a completion that never shows leaves nothing to fire later.
        QTimer dismiss;
        dismiss.setSingleShot(true);
        QObject::connect(&dismiss, &QTimer::timeout, &dismiss, [this, &shown, &sinceTheTick] {
            shown = Finished->isVisible() && QApplication::activeModalWidget() == Finished;
            if (shown)
                shownAfter = sinceTheTick.elapsed();
            QTest::keyClick(Finished->BitBtn1, Qt::Key_Return);
        });
        dismiss.start(0);
        sinceTheTick.start();
        tick();
        return shown;
    }

    // Ends a run: Start, the display set to 0 and 0, and the tick that finds no time left.
    // Returns whether the completion window was shown modally; it is dismissed with OK.
    bool completeRun()
    {
        QTest::mouseClick(Form1->Button_Start, Qt::LeftButton);
        Form1->Minutes->setText(QStringLiteral("0"));
        Form1->Seconds->setText(QStringLiteral("0"));
        return tickThroughCompletion();
    }

    QStringList errors;
    // The kind of each error, such as "EMCIDeviceError".
    QStringList errorKinds;
    // Milliseconds from the last completing tick to its completion window shown modally;
    // -1 when it was not shown.
    qint64 shownAfter = -1;

private:
    Errors::ErrorReporter m_previousReporter;
};
