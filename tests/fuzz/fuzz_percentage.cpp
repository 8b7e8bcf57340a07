// SPDX-License-Identifier: GPL-2.0-or-later
// Platform::percentageText(), of Platform::divide(L, W) for two arbitrary 32-bit integers
// and of an arbitrary double, against a slow model in exact rational arithmetic: the
// double is read from its bits as m x 2^e, 100 x m x 2^e is written out in decimal by
// long division, and the rounding rules are applied to that digit string.
#include "fuzzsupport.h"

#include "platform/conversions.h"

#include <QLocale>
#include <QString>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

// ---- A natural number of any size: 32-bit limbs, least significant first ----

class Natural
{
public:
    explicit Natural(std::uint64_t value = 0)
    {
        for (; value != 0; value >>= 32)
            m_limbs.push_back(static_cast<std::uint32_t>(value));
    }

    bool isZero() const { return m_limbs.empty(); }

    std::size_t bitLength() const
    {
        if (m_limbs.empty())
            return 0;
        return 32 * (m_limbs.size() - 1) + static_cast<std::size_t>(std::bit_width(m_limbs.back()));
    }

    bool bit(std::size_t index) const
    {
        const std::size_t limb = index / 32;
        return limb < m_limbs.size() && ((m_limbs[limb] >> (index % 32)) & 1u) != 0;
    }

    void setBit(std::size_t index)
    {
        if (m_limbs.size() <= index / 32)
            m_limbs.resize(index / 32 + 1, 0);
        m_limbs[index / 32] |= std::uint32_t {1} << (index % 32);
    }

    // this x factor + addend
    void multiplyAdd(std::uint32_t factor, std::uint32_t addend)
    {
        std::uint64_t carry = addend;
        for (std::uint32_t &limb : m_limbs) {
            const std::uint64_t value = std::uint64_t {limb} * factor + carry;
            limb = static_cast<std::uint32_t>(value);
            carry = value >> 32;
        }
        if (carry != 0)
            m_limbs.push_back(static_cast<std::uint32_t>(carry));
        trim();
    }

    // Divides by divisor and returns the remainder.
    std::uint32_t divideBy(std::uint32_t divisor)
    {
        std::uint64_t remainder = 0;
        for (auto limb = m_limbs.rbegin(); limb != m_limbs.rend(); ++limb) {
            const std::uint64_t value = (remainder << 32) | *limb;
            *limb = static_cast<std::uint32_t>(value / divisor);
            remainder = value % divisor;
        }
        trim();
        return static_cast<std::uint32_t>(remainder);
    }

    bool atLeast(const Natural &other) const
    {
        if (m_limbs.size() != other.m_limbs.size())
            return m_limbs.size() > other.m_limbs.size();
        for (std::size_t index = m_limbs.size(); index-- > 0;) {
            if (m_limbs[index] != other.m_limbs[index])
                return m_limbs[index] > other.m_limbs[index];
        }
        return true;
    }

    // this - other, for other not above this
    void subtract(const Natural &other)
    {
        std::int64_t borrow = 0;
        for (std::size_t index = 0; index < m_limbs.size(); ++index) {
            std::int64_t value = std::int64_t {m_limbs[index]} - borrow
                - (index < other.m_limbs.size() ? std::int64_t {other.m_limbs[index]} : 0);
            borrow = value < 0 ? 1 : 0;
            if (value < 0)
                value += std::int64_t {1} << 32;
            m_limbs[index] = static_cast<std::uint32_t>(value);
        }
        trim();
    }

    std::string decimal() const
    {
        Natural rest = *this;
        std::string digits;
        while (!rest.isZero())
            digits.insert(digits.begin(), static_cast<char>('0' + rest.divideBy(10)));
        return digits;
    }

private:
    void trim()
    {
        while (!m_limbs.empty() && m_limbs.back() == 0)
            m_limbs.pop_back();
    }

    std::vector<std::uint32_t> m_limbs;
};

// ---- The exact decimal expansion of 100 x |value| ----

// Significant digits (the first not 0) and E, the count of digits before the point.
struct Expansion
{
    std::string digits;
    int pointPosition = 0;
};

// numerator / denominator in decimal: binary long division for the whole part, then one
// decimal digit at a time until nothing remains (a power-of-two denominator always ends)
// or the digits that can matter are known.
Expansion longDivision(const Natural &numerator, const Natural &denominator)
{
    Natural quotient;
    Natural remainder;
    for (std::size_t index = numerator.bitLength(); index-- > 0;) {
        remainder.multiplyAdd(2, numerator.bit(index) ? 1 : 0);
        if (remainder.atLeast(denominator)) {
            remainder.subtract(denominator);
            quotient.setBit(index);
        }
    }
    Expansion expansion {quotient.decimal(), 0};
    expansion.pointPosition = static_cast<int>(expansion.digits.size());
    // Past the 19th significant digit only whether anything is left matters (rule 2 asks
    // whether the rest is above a half), so a 1 stands for all further digits.
    std::size_t significantDigits = expansion.digits.size();
    while (!remainder.isZero()) {
        if (significantDigits > 19) {
            expansion.digits += '1';
            break;
        }
        remainder.multiplyAdd(10, 0);
        char digit = '0';
        while (remainder.atLeast(denominator)) {
            remainder.subtract(denominator);
            ++digit;
        }
        expansion.digits += digit;
        if (significantDigits > 0 || digit != '0')
            ++significantDigits;
    }
    while (!expansion.digits.empty() && expansion.digits.front() == '0') {
        expansion.digits.erase(expansion.digits.begin());
        --expansion.pointPosition;
    }
    return expansion;
}

// A finite, non-zero double from its IEEE 754 bits: |value| = m x 2^e.
Expansion hundredfold(std::uint64_t bits)
{
    const std::uint64_t fractionField = bits & ((std::uint64_t {1} << 52) - 1);
    const int exponentField = static_cast<int>((bits >> 52) & 0x7FF);
    const std::uint64_t significand
        = exponentField == 0 ? fractionField : fractionField | (std::uint64_t {1} << 52);
    const int exponent = (exponentField == 0 ? 1 : exponentField) - 1075;

    // 100 x m x 2^e as a fraction: m x 2^e x 100 / 1, or m x 100 / 2^-e.
    Natural numerator;
    Natural denominator;
    const std::size_t shift = static_cast<std::size_t>(std::abs(exponent));
    const Natural hundredfoldSignificand(significand * 100);
    if (exponent > 0) {
        for (std::size_t index = 0; index < hundredfoldSignificand.bitLength(); ++index) {
            if (hundredfoldSignificand.bit(index))
                numerator.setBit(index + shift);
        }
        denominator.setBit(0);
    } else {
        numerator = hundredfoldSignificand;
        denominator.setBit(shift);
    }
    return longDivision(numerator, denominator);
}

// ---- The formatting rules ----

std::uint64_t powerOfTen(int exponent)
{
    std::uint64_t power = 1;
    for (int step = 0; step < exponent; ++step)
        power *= 10;
    return power;
}

QString modelText(std::uint64_t bits, const QString &separator)
{
    const bool negative = (bits >> 63) != 0;
    const std::uint64_t magnitudeBits = bits & ~(std::uint64_t {1} << 63);
    if (magnitudeBits == 0)
        return u"0"_s; // rule 1
    Expansion p = hundredfold(magnitudeBits);

    // Rule 2: 18 significant digits, ties to even. P18 = held x 10^(E - 18).
    std::string first = p.digits.substr(0, 18);
    first.append(18 - first.size(), '0');
    const std::string rest = p.digits.size() > 18 ? p.digits.substr(18) : std::string();
    std::uint64_t held = std::stoull(first);
    const bool beyondHalf = rest.size() > 1 && rest.find_first_not_of('0', 1) != std::string::npos;
    const bool up
        = !rest.empty() && (rest[0] > '5' || (rest[0] == '5' && (beyondHalf || held % 2 == 1)));
    int e = p.pointPosition;
    if (up && ++held == powerOfTen(18)) {
        held = powerOfTen(17);
        ++e;
    }

    // Rule 3: half up to k = min(E, 7) significant digits.
    const int k = std::min(e, 7);
    if (k < 0)
        return u"0"_s;
    const std::uint64_t dropped = powerOfTen(18 - k);
    std::uint64_t shown = held / dropped;
    if (held % dropped >= dropped / 2)
        ++shown;
    if (shown == powerOfTen(k))
        ++e; // the carry past the first digit
    if (shown == 0)
        return u"0"_s; // rule 4

    const QString sign = negative ? u"-"_s : QString();
    if (e <= 7) // rule 5: shown is the whole number
        return sign + QString::number(shown);

    // Rule 6: the 7 digits without trailing zeros, then E - 1.
    std::string digits = std::to_string(shown).substr(0, 7);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    QString text = sign + QString::fromStdString(digits.substr(0, 1));
    if (digits.size() > 1)
        text += separator + QString::fromStdString(digits.substr(1));
    return text + u'E' + QString::number(e - 1);
}

// ---- The checks ----

void checkText(double quotient)
{
    const auto bits = std::bit_cast<std::uint64_t>(quotient);
    const QString dump = u"bits 0x"_s + QString::number(bits, 16);
    if (std::isnan(quotient)) {
        Fuzz::expect(Platform::percentageText(quotient) == u"NAN"_s, "NaN", dump);
        return;
    }
    if (std::isinf(quotient)) {
        Fuzz::expect(Platform::percentageText(quotient) == (quotient > 0 ? u"INF"_s : u"-INF"_s),
            "infinity", dump);
        return;
    }
    const QString expected = modelText(bits, u"."_s);
    const QString actual = Platform::percentageText(quotient, u"."_s);
    Fuzz::expect(actual == expected, "percentage text differs",
        dump + u": got "_s + actual + u", expected "_s + expected);

    // Only the exponent form has a separator: there, the locale's one takes its place.
    if (expected.contains(u'.')) {
        const QString withLocale
            = QString(expected).replace(u"."_s, QLocale::system().decimalPoint());
        Fuzz::expect(Platform::percentageText(quotient) == withLocale,
            "percentage text with the locale's separator differs", dump);
    }
}

void checkDivision(std::int32_t secondsLeft, std::int32_t runSeconds)
{
    double quotient = 0;
    const TestSupport::RaisedError raised
        = TestSupport::raisedBy([&] { quotient = Platform::divide(secondsLeft, runSeconds); });
    const QString operands = QString::number(secondsLeft) + u" / "_s + QString::number(runSeconds);
    if (runSeconds == 0) {
        const bool zeroByZero = secondsLeft == 0;
        Fuzz::expect(raised.raised, "a division by zero returned", operands);
        Fuzz::expect(raised.kind
                == (zeroByZero ? u"InvalidFloatOperationError"_s : u"DivisionByZeroError"_s),
            "wrong error kind", raised.kind);
        Fuzz::expect(raised.message
                == (zeroByZero ? u"Invalid floating point operation"_s
                               : u"Floating point division by zero"_s),
            "wrong message", raised.message);
        return;
    }
    Fuzz::expect(!raised.raised, "a division raised", operands + u": "_s + raised.message);
    Fuzz::expect(std::isfinite(quotient), "a quotient is not finite", operands);
    checkText(quotient);
}

template<typename Value>
Value takeValue(const std::uint8_t *&data, std::size_t &size)
{
    unsigned char bytes[sizeof(Value)] = {};
    const std::size_t taken = std::min(size, sizeof(Value));
    std::memcpy(bytes, data, taken);
    data += taken;
    size -= taken;
    return std::bit_cast<Value>(bytes);
}

} // namespace

// A quotient a few steps of one unit in the last place away from the one whose percentage
// is a half, (whole + 0.5) x 10^scale: where the roundings of the text decide.
double nearHalf(std::int32_t whole, std::int8_t scale, std::int8_t steps)
{
    double quotient = (whole + 0.5) * std::pow(10.0, scale % 24) / 100;
    const double direction = steps < 0 ? -INFINITY : INFINITY;
    for (int step = 0; step < std::abs(steps % 8); ++step)
        quotient = std::nextafter(quotient, direction);
    return quotient;
}

// Input: L and W as 4 bytes each, the 8 bytes of a double, then a whole number (4 bytes),
// a scale and a step count (1 byte each) for a quotient near a half; missing bytes are 0.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto secondsLeft = takeValue<std::int32_t>(data, size);
    const auto runSeconds = takeValue<std::int32_t>(data, size);
    const auto quotient = takeValue<double>(data, size);
    const auto whole = takeValue<std::int32_t>(data, size);
    const auto scale = takeValue<std::int8_t>(data, size);
    const auto steps = takeValue<std::int8_t>(data, size);
    checkDivision(secondsLeft, runSeconds);
    checkText(quotient);
    checkText(nearHalf(whole, scale, steps));
    return 0;
}
