// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/conversions.h"
#include "support/raisederror.h"

#include <QLocale>
#include <QTest>

#include <cstdint>
#include <limits>

using namespace Qt::StringLiterals;
using namespace Platform;
using TestSupport::raisedBy;
using TestSupport::RaisedError;

namespace {

// Checks the text, integer and percentage conversions at the edges of their ranges. Data functions
// build tables of inputs and expected results, and Qt Test runs the test function of the same name
// once for each row. Where an error can be raised, the call goes through raisedBy, which turns the
// error into a kind and message that can be compared. The percentage tests pass a quotient of
// doubles to percentageText, so many of their expected values depend on how a double holds a
// decimal fraction.
constexpr std::int32_t smallest = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t largest = std::numeric_limits<std::int32_t>::max();

// Joins the pieces instead of filling in a placeholder, so the refused text appears exactly as
// given, even when it is itself "%1" or holds a null character.
QString notAnInteger(const QString &text)
{
    return u"'"_s + text + u"' is not a valid integer value"_s;
}

} // namespace

// A test and its table are tied together by name alone: a slot called x_data feeds the slot called
// x. Renaming one without the other leaves the test without its rows.
class tst_Conversions : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void textToInteger_data();
    void textToInteger();
    void textThatIsNotAnInteger_data();
    void textThatIsNotAnInteger();
    void integerToText_data();
    void integerToText();
    void wrappingArithmetic_data();
    void wrappingArithmetic();
    void divisionByZero_data();
    void divisionByZero();
    void percentageOfSecondsLeft_data();
    void percentageOfSecondsLeft();
    void percentageOfExtremeQuotients_data();
    void percentageOfExtremeQuotients();
    void exponentFormUsesTheDecimalSeparator_data();
    void exponentFormUsesTheDecimalSeparator();
};

void tst_Conversions::textToInteger_data()
{
    QTest::addColumn<QString>("text");
    // The type named here must match both the values streamed into the rows and the type in
    // QFETCH, because Qt Test checks them at run time and not when compiling.
    QTest::addColumn<std::int32_t>("expected");

    QTest::newRow("decimal digits") << u"12"_s << 12;
    QTest::newRow("zero") << u"0"_s << 0;
    QTest::newRow("plus sign") << u"+7"_s << 7;
    QTest::newRow("minus sign") << u"-42"_s << -42;
    QTest::newRow("minus zero is zero") << u"-0"_s << 0;
    QTest::newRow("plus zero is zero") << u"+0"_s << 0;
    QTest::newRow("largest decimal") << u"2147483647"_s << largest;
    // The magnitude 2147483648 is one more than the largest positive value, so a parser cannot
    // read the digits into a signed 32-bit number first and negate afterwards.
    QTest::newRow("smallest decimal") << u"-2147483648"_s << smallest;
    QTest::newRow("leading blanks skipped") << u"   12"_s << 12;
    QTest::newRow("blank before sign") << u" -5"_s << -5;
    QTest::newRow("leading zeros") << u"0000000000012"_s << 12;
    QTest::newRow("leading zeros before smallest") << u"-000000000002147483648"_s << smallest;
    // 1,048,576 zeros and then a 7: the length of the text must not count as overflow, only its
    // value.
    QTest::newRow("megabyte of leading zeros") << QString(1 << 20, u'0') + u'7' << 7;
    QTest::newRow("dollar prefix") << u"$1F"_s << 31;
    QTest::newRow("x prefix, lower-case digits") << u"xff"_s << 255;
    QTest::newRow("X prefix, mixed-case digits") << u"XaB"_s << 171;
    QTest::newRow("0x prefix") << u"0x10"_s << 16;
    QTest::newRow("0X prefix") << u"0X7fffffff"_s << largest;
    QTest::newRow("hex zero") << u"0x0"_s << 0;
    // A prefixed number fills the 32 bits as a pattern, so $FFFFFFFF has all bits set and reads as
    // -1 in two's complement, while the decimal 4294967295 would be out of range.
    QTest::newRow("hex top bit is the sign") << u"$FFFFFFFF"_s << -1;
    QTest::newRow("hex smallest") << u"0x80000000"_s << smallest;
    QTest::newRow("hex leading zeros beyond 8 digits") << u"0x00000000FF"_s << 255;
    QTest::newRow("blank before prefix") << u"  $10"_s << 16;
}

void tst_Conversions::textToInteger()
{
    QFETCH(QString, text);
    QFETCH(std::int32_t, expected);

    std::int32_t value = 0;
    const RaisedError failure = raisedBy([&] { value = StrToInt(text); });

    // Compared first because value stays 0 when StrToInt raises: a row that expects 0, such as
    // "-0", would otherwise pass on a failure. A mismatch here also prints the message that was
    // raised.
    QCOMPARE(failure.message, QString());
    QCOMPARE(value, expected);
}

void tst_Conversions::textThatIsNotAnInteger_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("blanks only") << u"   "_s;
    QTest::newRow("minus alone") << u"-"_s;
    QTest::newRow("plus alone") << u"+"_s;
    QTest::newRow("dollar alone") << u"$"_s;
    QTest::newRow("x alone") << u"x"_s;
    QTest::newRow("0x alone") << u"0x"_s;
    QTest::newRow("0X alone after blanks") << u"  0X"_s;
    QTest::newRow("trailing blank") << u"1 "_s;
    QTest::newRow("blank inside") << u"1 2"_s;
    QTest::newRow("blank after sign") << u"- 5"_s;
    QTest::newRow("two signs") << u"+-5"_s;
    // A sign and a hexadecimal prefix exclude each other, in whichever order they come; a negative
    // number is written through its top bit instead.
    QTest::newRow("sign before dollar") << u"-$10"_s;
    QTest::newRow("sign before 0x") << u"+0x10"_s;
    QTest::newRow("sign after prefix") << u"0x-1"_s;
    QTest::newRow("one above largest") << u"2147483648"_s;
    QTest::newRow("one below smallest") << u"-2147483649"_s;
    // This is beyond 64 bits as well, so widening the running total to 64 bits is not enough to
    // detect the overflow.
    QTest::newRow("far above the range") << u"99999999999999999999"_s;
    // With this many digits a running total that wraps could land back inside the range, so
    // overflow has to be noticed while the digits are read.
    QTest::newRow("megabyte of digits") << QString(1 << 20, u'9');
    QTest::newRow("hex beyond 32 bits") << u"0x100000000"_s;
    // Leading zeros are free, but nine significant digits remain, which need 33 bits.
    QTest::newRow("hex beyond 32 bits after zeros") << u"$0001FFFFFFFF"_s;
    QTest::newRow("hex digits without prefix") << u"1F"_s;
    QTest::newRow("hex letter beyond f") << u"$1G"_s;
    QTest::newRow("digit before prefix") << u"00x1"_s;
    QTest::newRow("tab is not a blank") << u"\t5"_s;
    // The escape takes exactly four hexadecimal digits, so the final 5 is a character of its own.
    QTest::newRow("no-break space is not a blank") << u"\u00A05"_s;
    QTest::newRow("trailing newline") << u"5\n"_s;
    QTest::newRow("null character") << u"5"_s + QChar(u'\0');
    // Unicode classes these characters as digits, so a parser that relied on QChar::isDigit would
    // accept them; only ASCII digits count.
    QTest::newRow("Arabic-Indic digits") << u"\u0661\u0662"_s;
    QTest::newRow("full-width digits") << u"\uFF11\uFF12"_s;
    QTest::newRow("full-width hex letter") << u"$\uFF21"_s;
    QTest::newRow("decimal point") << u"1.5"_s;
    QTest::newRow("exponent form") << u"1E7"_s;
    QTest::newRow("percent placeholder kept as typed") << u"%1"_s;
}

void tst_Conversions::textThatIsNotAnInteger()
{
    QFETCH(QString, text);

    const RaisedError failure = raisedBy([&] { StrToInt(text); });

    QCOMPARE(failure.kind, u"ConversionError"_s);
    QCOMPARE(failure.message, notAnInteger(text));
}

void tst_Conversions::integerToText_data()
{
    QTest::addColumn<std::int32_t>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("zero") << 0 << u"0"_s;
    QTest::newRow("positive without plus") << 59 << u"59"_s;
    QTest::newRow("negative") << -5 << u"-5"_s;
    QTest::newRow("largest") << largest << u"2147483647"_s;
    QTest::newRow("smallest") << smallest << u"-2147483648"_s;
}

void tst_Conversions::integerToText()
{
    QFETCH(std::int32_t, value);
    QFETCH(QString, expected);

    QCOMPARE(IntToStr(value), expected);
}

void tst_Conversions::wrappingArithmetic_data()
{
    QTest::addColumn<std::int32_t>("a");
    QTest::addColumn<std::int32_t>("b");
    QTest::addColumn<std::int32_t>("sum");
    QTest::addColumn<std::int32_t>("product");

    QTest::newRow("in range") << -3 << 60 << 57 << -180;
    // 1073741824 is 2^30, and 2^30 * 60 = 15 * 2^32, whose low 32 bits are all zero.
    QTest::newRow("1,073,741,824 minutes are zero seconds") << 1073741824 << 60 << 1073741884 << 0;
    QTest::newRow("past largest wraps to smallest") << largest << 1 << smallest << largest;
    // Multiplying by -1 gives 2147483648, which does not fit and wraps back to the smallest value.
    QTest::newRow("below smallest wraps to largest") << smallest << -1 << largest << smallest;
    // 46341 * 46341 = 2147488281; less 2^32 (4294967296) that is -2147479015.
    QTest::newRow("square past largest") << 46341 << 46341 << 92682 << -2147479015;
    QTest::newRow("smallest doubled") << smallest << smallest << 0 << 0;
}

void tst_Conversions::wrappingArithmetic()
{
    QFETCH(std::int32_t, a);
    QFETCH(std::int32_t, b);
    QFETCH(std::int32_t, sum);
    QFETCH(std::int32_t, product);

    // Overflow of plain signed integers is undefined in C++, so these functions must give the
    // wrapped result by other means than an ordinary int addition or multiplication.
    QCOMPARE(wrappingAdd(a, b), sum);
    QCOMPARE(wrappingMultiply(a, b), product);
}

void tst_Conversions::divisionByZero_data()
{
    QTest::addColumn<std::int32_t>("numerator");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("message");

    // The numerator decides the error: anything but zero divided by zero is a division by zero,
    // whereas zero by zero has no defined value and is reported as an invalid operation.
    const QString byZero = u"Floating point division by zero"_s;
    QTest::newRow("positive by zero") << 300 << u"DivisionByZeroError"_s << byZero;
    QTest::newRow("negative by zero") << smallest << u"DivisionByZeroError"_s << byZero;
    QTest::newRow("zero by zero") << 0 << u"InvalidFloatOperationError"_s
                                  << u"Invalid floating point operation"_s;
}

void tst_Conversions::divisionByZero()
{
    QFETCH(std::int32_t, numerator);
    QFETCH(QString, kind);
    QFETCH(QString, message);

    const RaisedError failure = raisedBy([&] { divide(numerator, 0); });

    QCOMPARE(failure.kind, kind);
    QCOMPARE(failure.message, message);
}

// Seconds left L and run seconds W as a countdown step has them, through the same
// division.
void tst_Conversions::percentageOfSecondsLeft_data()
{
    QTest::addColumn<std::int32_t>("secondsLeft");
    QTest::addColumn<std::int32_t>("runSeconds");
    QTest::addColumn<QString>("expected");

    // Exact halves follow the double the quotient is held in.
    QTest::newRow("7.5 held below the half rounds down") << 9 << 120 << u"7"_s;
    // 3 / 120 is 0.025, which a double holds slightly too high, so 2.5 percent rounds to 3. In the
    // row above, 0.075 is held slightly too low and gives 7.
    QTest::newRow("2.5 held above the half rounds up") << 3 << 120 << u"3"_s;
    QTest::newRow("12.5 held exactly rounds up") << 15 << 120 << u"13"_s;
    QTest::newRow("4.5 held below the half rounds down") << 54 << 1200 << u"4"_s;
    QTest::newRow("99.5 held below the half rounds down") << 1194 << 1200 << u"99"_s;
    // 600003 / 600 is 1000.005, held about 4.5e-15 too low. At 18 significant digits it reads
    // 1000.00500000000000 again, so the percentage is 100000.5 and rounds up to 100001.
    QTest::newRow("18 digits lift a value held below the half") << 600003 << 600 << u"100001"_s;

    // A one-minute run, tick by tick.
    QTest::newRow("one minute: full") << 60 << 60 << u"100"_s;
    QTest::newRow("one minute: 59 left") << 59 << 60 << u"98"_s;
    QTest::newRow("one minute: 58 left") << 58 << 60 << u"97"_s;
    QTest::newRow("one minute: 57 left") << 57 << 60 << u"95"_s;
    QTest::newRow("one minute: 3 left") << 3 << 60 << u"5"_s;
    QTest::newRow("one minute: 2 left") << 2 << 60 << u"3"_s;
    QTest::newRow("one minute: 1 left") << 1 << 60 << u"2"_s;
    QTest::newRow("one minute: none left") << 0 << 60 << u"0"_s;
    QTest::newRow("twenty minutes: 1195 left still 100") << 1195 << 1200 << u"100"_s;

    // Times edited by hand.
    QTest::newRow("more than the run time") << 1800 << 1200 << u"150"_s;
    // For example 10 minutes and -5 seconds: 595 / 1200 is 49.58 percent.
    QTest::newRow("negative seconds") << 595 << 1200 << u"50"_s;
    QTest::newRow("negative minutes") << -60 << 1200 << u"-5"_s;
    QTest::newRow("negative rounding to zero is 0 not -0") << -1 << 1200 << u"0"_s;
    QTest::newRow("negative half held above rounds away from zero") << -6 << 1200 << u"-1"_s;
    QTest::newRow("negative run time and time left") << -300 << -300 << u"100"_s;
    QTest::newRow("negative run time only") << 1800 << -1200 << u"-150"_s;

    // Around 10,000,000, where the exponent form begins.
    QTest::newRow("99999 minutes 59 seconds of one") << 5999999 << 60 << u"9999998"_s;
    QTest::newRow("9,999,999.4 stays whole") << 299999982 << 3000 << u"9999999"_s;
    QTest::newRow("9,999,999.5 held below the half stays whole") << 59999997 << 600 << u"9999999"_s;
    // Rounding to a whole number comes before the choice of form: 9,999,999.6 becomes 10,000,000,
    // which has eight digits and so takes the exponent form.
    QTest::newRow("9,999,999.6 carries into the exponent form") << 149999994 << 1500 << u"1E7"_s;
    QTest::newRow("100,000 minutes of one") << 6000000 << 60 << u"1E7"_s;
    QTest::newRow("negative exponent form") << -6000000 << 60 << u"-1E7"_s;
    QTest::newRow("exponent form with decimals") << 10000000 << 60 << u"1.666667E7"_s;
    QTest::newRow("exponent form drops trailing zeros") << 7200000 << 60 << u"1.2E7"_s;
    // The percentage is -123456789; seven significant digits leave 1.234568, the last one rounded
    // up from 7.
    QTest::newRow("exponent form rounds the 7th digit") << -740740734 << 600 << u"-1.234568E8"_s;
    // 19,999,999.6 rounds to 2.000000 at seven digits, and then the zeros and the separator are
    // dropped.
    QTest::newRow("exponent form carries to one digit") << 299999994 << 1500 << u"2E7"_s;

    // The ends of the 32-bit range.
    QTest::newRow("smallest by one") << smallest << 1 << u"-2.147484E11"_s;
    // The quotient 2147483648 does not fit in 32 bits, so the division has to be done in double.
    QTest::newRow("smallest by minus one") << smallest << -1 << u"2.147484E11"_s;
    QTest::newRow("largest by minus one") << largest << -1 << u"-2.147484E11"_s;
    QTest::newRow("one by largest") << 1 << largest << u"0"_s;
    QTest::newRow("one by smallest is 0 not -0") << 1 << smallest << u"0"_s;

    // Below one percent: no digit before the point.
    QTest::newRow("half a percent held above the half") << 1 << 200 << u"1"_s;
    QTest::newRow("minus half a percent held above the half") << -1 << 200 << u"-1"_s;
    QTest::newRow("a quarter percent") << 1 << 400 << u"0"_s;
}

void tst_Conversions::percentageOfSecondsLeft()
{
    QFETCH(std::int32_t, secondsLeft);
    QFETCH(std::int32_t, runSeconds);
    QFETCH(QString, expected);

    // The separator is given explicitly so that the results do not depend on the locale of the
    // machine.
    QCOMPARE(percentageText(divide(secondsLeft, runSeconds), u"."_s), expected);
}

// Quotients that no 32-bit division gives, for the edges of the double's range.
void tst_Conversions::percentageOfExtremeQuotients_data()
{
    QTest::addColumn<double>("quotient");
    QTest::addColumn<QString>("expected");

    QTest::newRow("negative zero") << -0.0 << u"0"_s;
    QTest::newRow("smallest subnormal") << std::numeric_limits<double>::denorm_min() << u"0"_s;
    QTest::newRow("negative smallest normal") << -std::numeric_limits<double>::min() << u"0"_s;
    QTest::newRow("just below half a percent") << 0.004999999999999999 << u"0"_s;
    // 2^60 is 1152921504606846976; a hundred times that is 1.152921504606846976E20, rounded to
    // seven digits.
    QTest::newRow("two to the 60th") << 0x1p60 << u"1.152922E20"_s;
    // A hundred times the largest double is infinite in double arithmetic, so the step to percent
    // has to be taken on the decimal digits or in a wider type.
    QTest::newRow("largest double") << std::numeric_limits<double>::max() << u"1.797693E310"_s;
    QTest::newRow("negative largest double")
        << std::numeric_limits<double>::lowest() << u"-1.797693E310"_s;
}

void tst_Conversions::percentageOfExtremeQuotients()
{
    QFETCH(double, quotient);
    QFETCH(QString, expected);

    QCOMPARE(percentageText(quotient, u"."_s), expected);
}

void tst_Conversions::exponentFormUsesTheDecimalSeparator_data()
{
    QTest::addColumn<std::int32_t>("secondsLeft");
    QTest::addColumn<std::int32_t>("runSeconds");
    QTest::addColumn<QString>("separator"); // null: the one of the user's locale
    QTest::addColumn<QString>("expected");

    const QString comma = u","_s;
    QTest::newRow("separator before the decimals") << 10000000 << 60 << comma << u"1,666667E7"_s;
    QTest::newRow("negative") << -740740734 << 600 << comma << u"-1,234568E8"_s;
    QTest::newRow("no separator without decimals") << 6000000 << 60 << comma << u"1E7"_s;
    QTest::newRow("whole numbers have none") << 5999999 << 60 << comma << u"9999998"_s;
    // The expected text is built from the system locale, so the row holds whichever separator the
    // machine uses.
    QTest::newRow("the system's separator by default")
        << 10000000 << 60 << QString() << u"1"_s + QLocale::system().decimalPoint() + u"666667E7"_s;
}

void tst_Conversions::exponentFormUsesTheDecimalSeparator()
{
    QFETCH(std::int32_t, secondsLeft);
    QFETCH(std::int32_t, runSeconds);
    QFETCH(QString, separator);
    QFETCH(QString, expected);

    const double quotient = divide(secondsLeft, runSeconds);
    // Tests for null, not for empty: a null separator selects the call without one, which
    // exercises the default.
    QCOMPARE(separator.isNull() ? percentageText(quotient) : percentageText(quotient, separator),
        expected);
}

// Runs without a GUI application, so the test needs no display.
QTEST_GUILESS_MAIN(tst_Conversions)

#include "tst_conversions.moc"
