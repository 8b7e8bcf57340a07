// SPDX-License-Identifier: GPL-2.0-or-later
#include "conversions.h"

#include "errors.h"

#include <QLocale>
#include <QStringView>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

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

// A non-negative integer of any size in 32-bit limbs, least significant first: just
// enough arithmetic to write 100 times a double exactly in decimal.
class BigUnsigned
{
public:
    explicit BigUnsigned(std::uint64_t value);
    void multiplyBy(std::uint32_t factor);
    // The decimal digits without leading zeros; empty for zero.
    std::string decimalDigits() const;

private:
    std::vector<std::uint32_t> m_limbs;
};

BigUnsigned::BigUnsigned(std::uint64_t value)
{
    for (; value != 0; value >>= 32)
        m_limbs.push_back(static_cast<std::uint32_t>(value));
}

void BigUnsigned::multiplyBy(std::uint32_t factor)
{
    std::uint64_t carry = 0;
    for (std::uint32_t &limb : m_limbs) {
        const std::uint64_t product = std::uint64_t {limb} * factor + carry;
        limb = static_cast<std::uint32_t>(product);
        carry = product >> 32;
    }
    if (carry != 0)
        m_limbs.push_back(static_cast<std::uint32_t>(carry));
}

std::string BigUnsigned::decimalDigits() const
{
    // Repeated division by 10^9 gives the digits nine at a time, least significant first.
    constexpr std::uint64_t chunkBase = 1000000000u;
    constexpr std::size_t chunkDigits = 9;
    std::vector<std::uint32_t> rest = m_limbs;
    std::vector<std::uint32_t> chunks;
    while (!rest.empty()) {
        std::uint64_t remainder = 0;
        for (auto limb = rest.rbegin(); limb != rest.rend(); ++limb) {
            const std::uint64_t current = (remainder << 32) | *limb;
            *limb = static_cast<std::uint32_t>(current / chunkBase);
            remainder = current % chunkBase;
        }
        chunks.push_back(static_cast<std::uint32_t>(remainder));
        while (!rest.empty() && rest.back() == 0)
            rest.pop_back();
    }
    std::string digits;
    for (auto chunk = chunks.rbegin(); chunk != chunks.rend(); ++chunk) {
        const std::string part = std::to_string(*chunk);
        if (!digits.empty())
            digits.append(chunkDigits - part.size(), '0');
        digits += part;
    }
    return digits;
}

// A non-negative decimal number 0.d1 d2 d3 ... x 10^pointPosition, with d1 not 0 and no
// trailing zeros; no digits at all is zero. pointPosition is the count of digits before
// the decimal point: 0 for 0.1 <= value < 1, negative below 0.1.
struct Decimal
{
    std::string digits;
    int pointPosition = 0;
};

void dropTrailingZeros(std::string &digits)
{
    while (!digits.empty() && digits.back() == '0')
        digits.pop_back();
}

// The number digits / 10^fractionDigits.
Decimal makeDecimal(std::string digits, int fractionDigits)
{
    const int pointPosition = static_cast<int>(digits.size()) - fractionDigits;
    dropTrailingZeros(digits);
    return {std::move(digits), pointPosition};
}

// 100 x magnitude, exactly. A finite double is significand x 2^exponent with a 53-bit
// integer significand, so 100 x magnitude is 100 x significand x 2^exponent: an integer
// when the exponent is not negative, and otherwise 100 x significand x 5^-exponent divided
// by 10^-exponent. Either way only integers are multiplied and nothing is rounded, which
// matters: rounded to a double, a value held just below a half could become the half.
Decimal exactHundredfold(double magnitude)
{
    constexpr int significandBits = std::numeric_limits<double>::digits;
    int exponent = 0;
    const double fraction = std::frexp(magnitude, &exponent); // in [0.5, 1)
    BigUnsigned number(static_cast<std::uint64_t>(std::ldexp(fraction, significandBits)));
    exponent -= significandBits;
    number.multiplyBy(100);
    while (exponent > 0) {
        const int shift = std::min(exponent, 31);
        number.multiplyBy(std::uint32_t {1} << shift);
        exponent -= shift;
    }
    int fractionDigits = 0;
    for (; exponent < 0; ++exponent, ++fractionDigits)
        number.multiplyBy(5);
    return makeDecimal(number.decimalDigits(), fractionDigits);
}

enum class Halves { ToEven, Up };

// Whether dropping the digits from index kept on rounds the kept digits up.
bool roundsUp(const Decimal &number, std::size_t kept, Halves halves)
{
    const char next = number.digits[kept];
    if (halves == Halves::Up || next != '5')
        return next >= '5';
    // With no trailing zeros, any digit after the 5 puts the rest above the half.
    if (number.digits.size() > kept + 1)
        return true;
    return kept > 0 && (number.digits[kept - 1] - '0') % 2 == 1;
}

// Adds one unit of the last digit; trailing 9s turn into zeros and drop off. A carry past
// the first digit (99.5 to 100) adds a digit before the decimal point.
void incrementLastDigit(Decimal &number)
{
    while (!number.digits.empty() && number.digits.back() == '9')
        number.digits.pop_back();
    if (number.digits.empty()) {
        number.digits.push_back('1');
        ++number.pointPosition;
    } else {
        ++number.digits.back();
    }
}

// number rounded to count significant digits (count >= 0; 0 leaves 0 or 1 unit of the
// place before the first digit).
Decimal rounded(Decimal number, int count, Halves halves)
{
    const auto kept = static_cast<std::size_t>(count);
    if (number.digits.size() <= kept)
        return number;
    const bool up = roundsUp(number, kept, halves);
    number.digits.resize(kept);
    if (up)
        incrementLastDigit(number);
    else
        dropTrailingZeros(number.digits);
    return number;
}

constexpr int shownDigits = 7;
constexpr int heldDigits = 18;

// A whole number of at most shownDigits digits.
QString wholeNumberText(const Decimal &number)
{
    const auto zeros = number.pointPosition - static_cast<int>(number.digits.size());
    return QString::fromStdString(number.digits) + QString(zeros, u'0');
}

// "d[<separator>dddddd]E<n>", the digits after the first up to the last one that is not 0.
QString exponentText(const Decimal &number, const QString &decimalSeparator)
{
    QString text = QString::fromStdString(number.digits.substr(0, 1));
    if (number.digits.size() > 1)
        text += decimalSeparator + QString::fromStdString(number.digits.substr(1));
    return text + u'E' + QString::number(number.pointPosition - 1);
}

} // namespace

std::int32_t StrToInt(const QString &text)
{
    const std::optional<std::int32_t> value = integerValue(text);
    if (!value)
        throw ConversionError(notAnIntegerMessage(text));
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
            throw InvalidFloatOperationError(invalidFloatOperationMessage());
        throw DivisionByZeroError(divisionByZeroMessage());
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

    const Decimal held = rounded(exactHundredfold(std::fabs(quotient)), heldDigits, Halves::ToEven);
    // Seven significant digits and no decimals: below 10,000,000 that is the whole number.
    const int wholeDigits = std::min(held.pointPosition, shownDigits);
    if (wholeDigits < 0)
        return u"0"_s;
    const Decimal shown = rounded(held, wholeDigits, Halves::Up);
    if (shown.digits.empty())
        return u"0"_s; // never "-0"

    const QString sign = std::signbit(quotient) ? u"-"_s : QString();
    if (shown.pointPosition <= shownDigits)
        return sign + wholeNumberText(shown);
    return sign + exponentText(shown, decimalSeparator);
}

} // namespace Platform
