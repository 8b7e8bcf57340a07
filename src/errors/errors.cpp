// SPDX-License-Identifier: GPL-2.0-or-later
#include "errors/errors.h"

using namespace Qt::StringLiterals;

namespace Errors {

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
    , m_address(__builtin_return_address(0))
{ }

QString divisionByZeroMessage()
{
    return u"Floating point division by zero"_s;
}

QString invalidFloatOperationMessage()
{
    return u"Invalid floating point operation"_s;
}

QString visibleWindowModalMessage()
{
    return u"Cannot make a visible window modal"_s;
}

QString notEnoughTimersMessage()
{
    return u"Not enough timers available"_s;
}

QString unknownErrorCodeMessage()
{
    return u"Unknown error code"_s;
}

QString notAnIntegerMessage(const QString &text)
{
    // Built by concatenation, not QString::arg(), so that a "%1" typed by the user
    // stays as typed.
    return u"'"_s + text + u"' is not a valid integer value"_s;
}

} // namespace Errors
