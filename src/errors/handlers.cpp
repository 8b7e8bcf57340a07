// SPDX-License-Identifier: GPL-2.0-or-later
#include "errors/handlers.h"

#include "errors/errors.h"
#include "errors/log.h"

namespace Errors {

namespace {

// Used until the application installs the error box, for instance in tests.
void logError(const std::exception &error)
{
    qCWarning(arcolinoLog, "Unhandled error: %s", error.what());
}

ErrorReporter &reporter()
{
    static ErrorReporter current = logError;
    return current;
}

class UnknownError : public Exception
{
public:
    UnknownError() : Exception(QString()) { }
};

} // namespace

ErrorReporter setErrorReporter(ErrorReporter newReporter)
{
    return std::exchange(reporter(), newReporter ? std::move(newReporter) : logError);
}

void runGuarded(const std::function<void()> &handler) noexcept
{
    try {
        handler();
    } catch (const std::exception &error) {
        reporter()(error);
    } catch (...) {
        reporter()(UnknownError());
    }
}

bool runOutermost(const std::function<void()> &body,
    const std::function<void(const std::exception &error)> &report) noexcept
{
    try {
        body();
        return true;
    } catch (const std::exception &error) {
        report(error);
    } catch (...) {
        report(UnknownError());
    }
    return false;
}

} // namespace Errors
