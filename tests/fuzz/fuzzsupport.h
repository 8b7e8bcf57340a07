// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers shared by the fuzz targets: a check that stops the fuzzer with a readable
// report when the code under test and its model disagree, and the tests' capture of the
// error an operation raises (support/raisederror.h).
#pragma once

#include "support/raisederror.h"

#include <QString>

#include <cstdio>
#include <cstdlib>

namespace Fuzz {

// Aborts, so that libFuzzer keeps the input, when condition is false.
inline void expect(bool condition, const char *what, const QString &detail = QString())
{
    if (condition)
        return;
    std::fprintf(stderr, "Fuzz check failed: %s\n%s\n", what, qPrintable(detail));
    std::abort();
}

} // namespace Fuzz
