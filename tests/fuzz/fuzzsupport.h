// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the fuzz targets: a check that stops the fuzzer with a readable
// report when the code under test and its model disagree, and a capture of the error
// an operation raises, taken through the program's own guard.
#pragma once

#include "platform/errors.h"
#include "platform/guard.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <functional>

namespace Fuzz {

// What an operation raised: nothing (raised is false), or the kind's name and message.
struct Raised
{
    bool raised = false;
    QString typeName;
    QString message;
};

inline Raised raisedBy(const std::function<void()> &operation)
{
    Raised result;
    const Platform::ErrorReporter previous
        = Platform::setErrorReporter([&result](const std::exception &error) {
              result.raised = true;
              const auto *known = dynamic_cast<const Platform::Exception *>(&error);
              result.typeName = QString::fromLatin1(known ? known->typeName() : "std::exception");
              result.message = known ? known->message() : QString::fromUtf8(error.what());
          });
    Platform::runGuarded(operation);
    Platform::setErrorReporter(previous);
    return result;
}

// Aborts, so that libFuzzer keeps the input, when condition is false.
inline void expect(bool condition, const char *what, const QString &detail = QString())
{
    if (condition)
        return;
    std::fprintf(stderr, "Fuzz check failed: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace Fuzz
