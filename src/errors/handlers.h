// SPDX-License-Identifier: GPL-2.0-or-later
// The one entry point for event handlers. Every click, change, double click, show and
// timer tick reaches its handler through runGuarded(): an error that escapes the handler
// ends it there and is handed to the error reporter (the error box), so that no exception
// ever crosses Qt's event dispatch.
#pragma once

#include <QObject>

#include <exception>
#include <functional>

namespace Errors {

using ErrorReporter = std::function<void(const std::exception &error)>;

// Installs the function that reports escaped errors; returns the previous one.
ErrorReporter setErrorReporter(ErrorReporter reporter);

void runGuarded(const std::function<void()> &handler) noexcept;

// The program's outermost frame, for errors outside event handling: runs body and hands
// an escaping error to report. Returns whether body ran to its end.
bool runOutermost(const std::function<void()> &body,
    const std::function<void(const std::exception &error)> &report) noexcept;

// Connects signal of source to handler of receiver, entered through runGuarded() with
// source as the sender. Arguments of the signal are dropped: handlers read what they
// need from the controls.
template<typename Source, typename Signal, typename Receiver>
QMetaObject::Connection bindEvent(
    Source *source, Signal signal, Receiver *receiver, void (Receiver::*handler)(QObject *))
{
    return QObject::connect(source, signal, receiver,
        [source, receiver, handler] { runGuarded([&] { (receiver->*handler)(source); }); });
}

} // namespace Errors
