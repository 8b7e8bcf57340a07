#include "conversions.h"

#include "errors.h"

namespace Platform {

std::int32_t StrToInt(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok)
        throw ConversionError(notAnIntegerMessage(text));
    return value;
}

QString IntToStr(std::int32_t value)
{
    return QString::number(value);
}

std::int32_t wrappingAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t wrappingMultiply(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

double divide(std::int32_t numerator, std::int32_t denominator)
{
    if (denominator == 0) {
        if (numerator == 0)
            throw InvalidFloatOperationError(invalidFloatOperationMessage());
        throw DivisionByZeroError(divisionByZeroMessage());
    }
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

QString percentageText(double quotient)
{
    return QString::number(qRound64(quotient * 100.0)); // placeholder
}

} // namespace Platform
