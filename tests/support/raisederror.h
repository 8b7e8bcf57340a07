// SPDX-License-Identifier: GPL-2.0-or-later
// What an operation raised, as the error box would be handed it: the error's kind and
// message, taken through the program's own guard (runGuarded and the error reporter), so
// that a test checks what the handlers' boundary sees. It needs the core library and
// QtCore only, not Qt Test, so that the fuzz targets share it.
#pragma once

#include "errors/errors.h"
#include "errors/handlers.h"

#include <QString>

#include <exception>
#include <functional>

namespace TestSupport {

struct RaisedError
{
    // Whether anything was raised at all; kind and message are empty when not.
    bool raised = false;
    // The program's name for the kind, such as "ConversionError"; "unknown" for an error
    // that is not one of the program's own.
    QString kind;
    QString message;
};

inline RaisedError describeError(const std::exception &error)
{
    const auto *known = dynamic_cast<const Errors::Exception *>(&error);
    return {true, QString::fromLatin1(known ? known->typeName() : "unknown"),
        known ? known->message() : QString::fromUtf8(error.what())};
}

inline RaisedError raisedBy(const std::function<void()> &operation)
{
    RaisedError result;
    const Errors::ErrorReporter previous = Errors::setErrorReporter(
        [&result](const std::exception &error) { result = describeError(error); });
    Errors::runGuarded(operation);
    Errors::setErrorReporter(previous);
    return result;
}

} // namespace TestSupport
