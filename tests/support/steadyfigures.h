// SPDX-License-Identifier: GPL-2.0-or-later
// What long use must keep steady in the test's own process: open descriptors, threads,
// top-level windows and resident memory with its peak, measured at two moments and compared
// with small allowances for what the toolkit and the libraries still set up lazily.
#pragma once

#include "processfigures.h"

#include <QApplication>
#include <QtGlobal>

namespace TestSupport {

struct SteadyFigures
{
    qsizetype descriptors = 0;
    qsizetype threadCount = 0;
    qsizetype windows = 0;
    qint64 resident = 0;
    qint64 peak = 0;
};

inline SteadyFigures measureSteadyFigures()
{
    return {openDescriptors(), threads(), QApplication::topLevelWidgets().size(),
        statusFigure("VmRSS"), statusFigure("VmHWM")};
}

// The address sanitizer holds freed memory back in its quarantine, so resident memory
// grows there without a leak; its leak checker covers that build instead.
constexpr bool residentMemoryIsMeaningful()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

inline bool stayedSteady(const SteadyFigures &before, const SteadyFigures &after)
{
    constexpr qsizetype descriptorAllowance = 2;
    constexpr qsizetype threadAllowance = 1;
    constexpr qint64 memoryAllowance = qint64(8) << 20;
    return after.descriptors <= before.descriptors + descriptorAllowance
        && after.threadCount <= before.threadCount + threadAllowance
        && after.windows <= before.windows
        && (!residentMemoryIsMeaningful()
            || (after.resident <= before.resident + memoryAllowance
                && after.peak <= before.peak + memoryAllowance));
}

inline void printSteadyFigures(const char *when, const SteadyFigures &figures)
{
    qInfo("%s: %lld descriptors, %lld threads, %lld top-level widgets, resident %lld KiB, "
          "peak %lld KiB",
        when, static_cast<long long>(figures.descriptors),
        static_cast<long long>(figures.threadCount), static_cast<long long>(figures.windows),
        figures.resident / 1024, figures.peak / 1024);
}

} // namespace TestSupport
