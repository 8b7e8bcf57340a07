// SPDX-License-Identifier: GPL-2.0-or-later
// Platform::StrToInt on arbitrary text, read once as UTF-16 code units and once as UTF-8,
// against a slow model of the conversion rules: the value must agree, and every refused
// text must raise ConversionError with the whole text quoted in the message.
#include "fuzzsupport.h"

#include "platform/conversions.h"

#include <QString>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

using namespace Qt::StringLiterals;

namespace {

bool isDecimalDigit(char16_t code)
{
    return code >= u'0' && code <= u'9';
}

int hexadecimalDigit(char16_t code)
{
    const std::u16string_view digits = u"0123456789abcdef";
    const std::u16string_view upperDigits = u"0123456789ABCDEF";
    if (const auto at = digits.find(code); at != std::u16string_view::npos)
        return static_cast<int>(at);
    if (const auto at = upperDigits.find(code); at != std::u16string_view::npos)
        return static_cast<int>(at);
    return -1;
}

std::u16string_view withoutLeadingZeros(std::u16string_view digits)
{
    while (!digits.empty() && digits.front() == u'0')
        digits.remove_prefix(1);
    return digits;
}

// Hexadecimal digits only, at least one, at most 8 that count: 32 bits read as signed.
std::optional<std::int32_t> hexadecimalModel(std::u16string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    for (const char16_t code : digits) {
        if (hexadecimalDigit(code) < 0)
            return std::nullopt;
    }
    const std::u16string_view significant = withoutLeadingZeros(digits);
    if (significant.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char16_t code : significant)
        value = value * 16u + static_cast<std::uint32_t>(hexadecimalDigit(code));
    return static_cast<std::int32_t>(value);
}

// An optional sign and decimal digits, at least one, within the signed 32-bit range.
std::optional<std::int32_t> decimalModel(std::u16string_view text)
{
    bool negative = false;
    if (!text.empty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text.remove_prefix(1);
    }
    if (text.empty())
        return std::nullopt;
    for (const char16_t code : text) {
        if (!isDecimalDigit(code))
            return std::nullopt;
    }
    const std::u16string_view significant = withoutLeadingZeros(text);
    if (significant.size() > 10)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char16_t code : significant)
        value = value * 10 + (code - u'0');
    if (negative)
        value = -value;
    if (value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> integerModel(std::u16string_view text)
{
    while (!text.empty() && text.front() == u' ')
        text.remove_prefix(1);
    for (const std::u16string_view prefix : {u"0x", u"0X", u"$", u"x", u"X"}) {
        if (text.substr(0, prefix.size()) == prefix)
            return hexadecimalModel(text.substr(prefix.size()));
    }
    return decimalModel(text);
}

void checkConversion(const QString &text)
{
    const std::u16string_view units(
        reinterpret_cast<const char16_t *>(text.utf16()), static_cast<std::size_t>(text.size()));
    const std::optional<std::int32_t> expected = integerModel(units);

    std::int32_t value = 0;
    const TestSupport::RaisedError raised
        = TestSupport::raisedBy([&] { value = Platform::StrToInt(text); });
    if (!expected) {
        Fuzz::expect(raised.raised, "a text that is not an integer converted", text);
        Fuzz::expect(raised.kind == u"ConversionError"_s, "wrong error kind", raised.kind);
        Fuzz::expect(raised.message == u"'"_s + text + u"' is not a valid integer value"_s,
            "wrong message", raised.message);
        return;
    }
    Fuzz::expect(!raised.raised, "an integer text was refused", raised.message);
    Fuzz::expect(value == *expected, "wrong value", text + u" gave "_s + QString::number(value));

    // The written form of every value reads back as that value.
    const QString written = Platform::IntToStr(value);
    Fuzz::expect(written == QString::fromStdString(std::to_string(value)),
        "IntToStr wrote an unexpected text", written);
    Fuzz::expect(Platform::StrToInt(written) == value, "IntToStr did not read back", written);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::u16string units(size / 2, u'\0');
    std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
    // Every code unit as it is, lone surrogates and byte order marks included.
    checkConversion(QString(
        reinterpret_cast<const QChar *>(units.data()), static_cast<qsizetype>(units.size())));

    checkConversion(
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)));
    return 0;
}
