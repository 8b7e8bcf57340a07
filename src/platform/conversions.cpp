// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/conversions.h"

#include "errors/errors.h"

#include <QLocale>
#include <QStringView>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>

using namespace Qt::StringLiterals;

namespace Platform {

namespace {

// ---- Text to integer ----

constexpr std::uint64_t largestPositive = 2147483647u;
constexpr std::uint64_t largestNegativeMagnitude = 2147483648u;
constexpr std::uint64_t largestHexadecimal = 0xFFFFFFFFu;

// Only ASCII counts: QChar::isDigit() would also take Arabic-Indic or full-width digits.
int decimalDigitValue(QChar character)
{
    const char16_t code = character.unicode();
    return code >= u'0' && code <= u'9' ? code - u'0' : -1;
}

int hexadecimalDigitValue(QChar character)
{
    const char16_t code = character.unicode();
    if (code >= u'a' && code <= u'f')
        return code - u'a' + 10;
    if (code >= u'A' && code <= u'F')
        return code - u'A' + 10;
    return decimalDigitValue(character);
}

// The value of a run of digits, or nothing when the run is empty, holds another character
// or passes limit. It stops at the first digit that passes the limit, so a text of any
// length costs at most one pass and the sum never overflows.
std::optional<std::uint64_t> digitsValue(
    QStringView digits, std::uint64_t base, int (*digitValue)(QChar), std::uint64_t limit)
{
    if (digits.isEmpty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (const QChar character : digits) {
        const int digit = digitValue(character);
        if (digit < 0)
            return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
        if (value > limit)
            return std::nullopt;
    }
    return value;
}

std::optional<std::int32_t> hexadecimalValue(QStringView digits)
{
    const auto value = digitsValue(digits, 16, hexadecimalDigitValue, largestHexadecimal);
    if (!value)
        return std::nullopt;
    // The 32 bits are a two's-complement number: "$FFFFFFFF" is -1.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*value));
}

std::optional<std::int32_t> decimalValue(QStringView signAndDigits)
{
    const bool negative = signAndDigits.startsWith(u'-');
    if (negative || signAndDigits.startsWith(u'+'))
        signAndDigits = signAndDigits.sliced(1);
    const std::uint64_t limit = negative ? largestNegativeMagnitude : largestPositive;
    const auto magnitude = digitsValue(signAndDigits, 10, decimalDigitValue, limit);
    if (!magnitude)
        return std::nullopt;
    const auto value = static_cast<std::int64_t>(*magnitude);
    return static_cast<std::int32_t>(negative ? -value : value);
}

// Compared character by character: a case-insensitive comparison would follow Unicode's
// case folding rather than ASCII.
qsizetype hexadecimalPrefixLength(QStringView text)
{
    if (text.startsWith(u"0x") || text.startsWith(u"0X"))
        return 2;
    if (text.startsWith(u'$') || text.startsWith(u'x') || text.startsWith(u'X'))
        return 1;
    return 0;
}

std::optional<std::int32_t> integerValue(QStringView text)
{
    while (text.startsWith(u' '))
        text = text.sliced(1);
    if (const qsizetype prefixLength = hexadecimalPrefixLength(text))
        return hexadecimalValue(text.sliced(prefixLength));
    return decimalValue(text);
}

// ---- The percentage text ----

constexpr int shownDigits = 7;
constexpr int heldDigits = 18;

// 100 x a magnitude, rounded to heldDigits significant digits: those digits, and the count
// of digits before the decimal point (0 for 0.1 <= value < 1, negative below 0.1).
struct HeldPercentage
{
    std::array<char, heldDigits> digits;
    int wholeDigits;
};

// Multiplying by 100 = 10^2 moves the decimal point of the exact value two places and leaves
// its digits alone, and rounding to significant digits looks at the digits alone; so the
// hundredfold rounded has the digits of the magnitude rounded, a carry into the next power
// of ten included. std::to_chars rounds the double's exact binary value correctly (to nearest,
// ties to even) and in scientific form writes "d.<17 digits>e<x>": 18 significant digits at
// any magnitude. That value has one digit before its point at 10^x; 100 times it, x + 3.
// Rounding 100 x magnitude to a double first could turn a value held just below a half into
// the half itself. How a tie is broken never shows: the text reads only the first eight
// digits, and ties to even differs from halves up only when the 18th digit is even, where
// adding one to it carries nowhere.
HeldPercentage heldPercentage(double magnitude)
{
    constexpr int fractionDigits = heldDigits - 1;
    std::array<char, 32> text {}; // "d.ddddddddddddddddde-308" at the longest
    const std::to_chars_result written = std::to_chars(text.data(), text.data() + text.size(),
        magnitude, std::chars_format::scientific, fractionDigits);
    HeldPercentage held {};
    held.digits[0] = text[0];
    std::copy_n(text.begin() + 2, fractionDigits, held.digits.begin() + 1);
    const char *exponentStart = text.data() + 2 + fractionDigits + 1; // after the 'e'
    if (*exponentStart == '+')
        ++exponentStart; // std::from_chars takes a '-' but no '+'
    int exponent = 0;
    std::from_chars(exponentStart, written.ptr, exponent);
    held.wholeDigits = exponent + 3;
    return held;
}

// "d[<separator>dddddd]E<n>" of a whole number of seven digits (or 10,000,000 after a carry,
// whose first seven are the same): the digits after the first up to the last one that is
// not 0, and n = wholeDigits - 1.
QString exponentText(std::int32_t shown, int wholeDigits, const QString &decimalSeparator)
{
    QString digits = QString::number(shown).left(shownDigits);
    while (digits.endsWith(u'0'))
        digits.chop(1);
    QString text = digits.left(1);
    if (digits.size() > 1)
        text += decimalSeparator + digits.sliced(1);
    return text + u'E' + QString::number(wholeDigits - 1);
}

} // namespace

std::int32_t StrToInt(const QString &text)
{
    const std::optional<std::int32_t> value = integerValue(text);
    if (!value)
        throw Errors::ConversionError(Errors::notAnIntegerMessage(text));
    return *value;
}

QString IntToStr(std::int32_t value)
{
    return QString::number(value);
}

std::int32_t wrappingAdd(std::int32_t a, std::int32_t b)
{
    // Unsigned arithmetic wraps by definition, and the conversion back to a signed
    // type is modular since C++20.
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
            throw Errors::InvalidFloatOperationError(Errors::invalidFloatOperationMessage());
        throw Errors::DivisionByZeroError(Errors::divisionByZeroMessage());
    }
    // Both conversions are exact, so the one rounding is the division's own.
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

QString percentageText(double quotient)
{
    return percentageText(quotient, QLocale::system().decimalPoint());
}

QString percentageText(double quotient, const QString &decimalSeparator)
{
    if (std::isnan(quotient))
        return u"NAN"_s;
    if (std::isinf(quotient))
        return quotient > 0 ? u"INF"_s : u"-INF"_s;
    if (quotient == 0.0)
        return u"0"_s;

    const HeldPercentage held = heldPercentage(std::fabs(quotient));
    // Seven significant digits and no decimals: below 10,000,000 that is the whole number.
    int wholeDigits = held.wholeDigits;
    const int kept = std::min(wholeDigits, shownDigits);
    if (kept < 0)
        return u"0"_s;
    // Halves up: the digit after the kept ones decides.
    std::int32_t shown = 0;
    std::int32_t unit = 1; // 10^kept
    for (int index = 0; index < kept; ++index) {
        shown = shown * 10 + (held.digits[static_cast<std::size_t>(index)] - '0');
        unit *= 10;
    }
    if (held.digits[static_cast<std::size_t>(kept)] >= '5')
        ++shown;
    if (shown == 0)
        return u"0"_s; // never "-0"
    if (shown == unit)
        ++wholeDigits; // the carry past the first digit: 99.5 becomes 100

    const QString sign = std::signbit(quotient) ? u"-"_s : QString();
    if (wholeDigits <= shownDigits)
        return sign + QString::number(shown);
    return sign + exponentText(shown, wholeDigits, decimalSeparator);
}

} // namespace Platform
