// SPDX-License-Identifier: GPL-2.0-or-later
// The program's message boxes: the error box that shows every error escaping an event
// handler, the "Application Error" box for errors outside event handling, and the plain
// message box with one OK button. Their texts are plain text, never markup. Each is
// centred, frame included, on the monitor that shows the active window.
#pragma once

#include <QString>

#include <exception>

namespace Platform {

// The message, with a full stop appended when it is not empty and its last character's
// code is greater than that of ".".
QString errorBoxText(const QString &message);

// The error's message as the boxes show it.
QString messageOf(const std::exception &error);

// Modal over the whole program, captioned with the application title, the stop icon and
// one OK button. One box at a time: the program goes on meanwhile (the timer ticks, each
// tick runs its step), and an error raised while a box is open is not shown in another;
// a lasting cause shows again at its first failure after the box is closed.
void showErrorBox(const std::exception &error);

// "Exception %s in module %s at %p.\n%s%s": the error's kind, the executable's file
// name, where it was raised, its message and a full stop unless it ends in one.
QString applicationErrorText(const std::exception &error, const QString &module);
void showApplicationError(const std::exception &error, const QString &module);

// A message box captioned with the application title, no icon, one OK button that is
// both the default and the cancel button.
void ShowMessage(const QString &text);

// The caption of the error box and the message box.
void setDialogCaption(const QString &caption);

} // namespace Platform
