// SPDX-License-Identifier: GPL-2.0-or-later
// The real windows for widget tests: the main window and the completion window, built as
// the program builds them, with the unit variables at their start values and every error
// that escapes a handler recorded instead of shown.
#pragma once

#include "doneunit.h"
#include "platform/guard.h"
#include "timerunit.h"

#include <QStringList>

#include <exception>

class Windows
{
public:
    Windows()
    {
        PercentLeft.clear();
        RunMinutes = 0;
        m_previousReporter = Platform::setErrorReporter(
            [this](const std::exception &error) { errors << QString::fromUtf8(error.what()); });
        Form1 = new TForm1();
        Finished = new TFinished();
    }

    ~Windows()
    {
        delete Finished;
        Finished = nullptr;
        delete Form1;
        Form1 = nullptr;
        Platform::setErrorReporter(m_previousReporter);
    }

    Windows(const Windows &) = delete;
    Windows &operator=(const Windows &) = delete;

    // One tick of the one-second timer, entered as the event dispatch enters it.
    void tick()
    {
        Platform::runGuarded([] { Form1->Timer1Timer(Form1->Timer1); });
    }

    QStringList errors;

private:
    Platform::ErrorReporter m_previousReporter;
};
