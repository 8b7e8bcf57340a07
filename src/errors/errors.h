// SPDX-License-Identifier: GPL-2.0-or-later
// The program's errors: each kind carries the message that the error box shows.
// Errors travel as exceptions from the failing operation up to the event handler's
// boundary (see handlers.h), where they are reported; nothing else catches them.
#pragma once

#include <QString>

#include <exception>

namespace Errors {

class Exception : public std::exception
{
public:
    explicit Exception(QString message);

    const QString &message() const noexcept { return m_message; }
    // The kind's name, as the "Application Error" box reports it.
    virtual const char *typeName() const noexcept { return "Exception"; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    // Where the error was raised, for the "Application Error" box.
    const void *address() const noexcept { return m_address; }

private:
    QString m_message;
    QByteArray m_utf8;
    const void *m_address;
};

#define ARCOLINO_ERROR_KIND(Name)                                                                  \
    class Name : public Exception                                                                  \
    {                                                                                              \
    public:                                                                                        \
        using Exception::Exception;                                                                \
        const char *typeName() const noexcept override { return #Name; }                           \
    }

// A text that is not an integer: "'%s' is not a valid integer value".
ARCOLINO_ERROR_KIND(ConversionError);
// A non-zero number divided by zero.
ARCOLINO_ERROR_KIND(DivisionByZeroError);
// Zero divided by zero.
ARCOLINO_ERROR_KIND(InvalidFloatOperationError);
// A sound device that cannot be opened; the message describes why.
ARCOLINO_ERROR_KIND(EMCIDeviceError);
// An operation that the state of a window does not allow, such as showing a visible
// window modally.
ARCOLINO_ERROR_KIND(InvalidOperationError);
// The system has run out of a resource, such as timers.
ARCOLINO_ERROR_KIND(OutOfResourcesError);

#undef ARCOLINO_ERROR_KIND

// The messages of the kinds whose text never varies.
QString divisionByZeroMessage();
QString invalidFloatOperationMessage();
QString visibleWindowModalMessage();
QString notEnoughTimersMessage();
QString unknownErrorCodeMessage();
// "'%s' is not a valid integer value", with the whole text in place of %s.
QString notAnIntegerMessage(const QString &text);

} // namespace Errors
