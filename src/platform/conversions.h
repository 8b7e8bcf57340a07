// SPDX-License-Identifier: GPL-2.0-or-later
// Text and number conversions of the controls' texts, and the program's 32-bit integer
// arithmetic. Whole numbers are signed 32-bit integers whose sums and products wrap
// around in two's complement.
#pragma once

#include <QString>

#include <cstdint>

namespace Platform {

// Text to integer. Leading spaces (U+0020 only) are skipped; then either an optional
// '+' or '-' and decimal digits within -2147483648..2147483647, or a prefix "$", "x",
// "X", "0x" or "0X" and hexadecimal digits in either case (no sign) whose value fits in
// 32 bits, taken as signed ("$FFFFFFFF" is -1). Nothing may follow, not even a space.
// Only ASCII digits and letters count. Anything else, an empty text or a sign or prefix
// alone throws ConversionError with "'<text>' is not a valid integer value".
std::int32_t StrToInt(const QString &text);

// Integer to text: "-" for a negative number, digits without leading zeros, "0" for 0.
QString IntToStr(std::int32_t value);

// Two's-complement wrap-around, computed without undefined behaviour.
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b);
std::int32_t wrappingMultiply(std::int32_t a, std::int32_t b);

// numerator / denominator as a double, rounded to nearest, ties to even. A zero
// denominator throws DivisionByZeroError, or InvalidFloatOperationError when the
// numerator is zero too; the result is never infinite or NaN.
double divide(std::int32_t numerator, std::int32_t denominator);

// The percentage text of a quotient: P = 100 x quotient, held exactly (not rounded to a
// double), written with 7 significant digits and no decimals. |P| is first rounded to 18
// significant digits (ties to even), then halves away from zero to a whole number, or, once
// that would reach 10,000,000, to 7 significant digits in the exponent form
// "d[<sep>dddddd]E<n>" (1E7, 1.666667E7, -1.234568E8) with the decimal separator of the
// user's locale, or the given one; "0" never "-0". The quotient is finite; "NAN", "INF"
// and "-INF" stand for the others.
QString percentageText(double quotient);
QString percentageText(double quotient, const QString &decimalSeparator);

} // namespace Platform
