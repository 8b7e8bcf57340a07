// SPDX-License-Identifier: GPL-2.0-or-later
#include "instance/casefolding.h"

#include <clocale>
#include <cstdint>
#include <cwctype>
#include <locale.h>

namespace Instance {

namespace {

constexpr uint32_t invalid = 0xFFFFFFFF;

// Decodes one character at text[at], advancing at; invalid for a malformed sequence.
uint32_t decode(const char *text, size_t length, size_t &at, Encoding encoding)
{
    const auto first = static_cast<unsigned char>(text[at++]);
    if (encoding == Encoding::Latin1 || first < 0x80)
        return first;
    int following = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : -1;
    if (following < 0 || first > 0xF4 || at + size_t(following) > length)
        return invalid;
    uint32_t code = first & (0x3F >> following);
    for (; following > 0; --following) {
        const auto next = static_cast<unsigned char>(text[at++]);
        if ((next & 0xC0) != 0x80)
            return invalid;
        code = (code << 6) | (next & 0x3F);
    }
    return code;
}

void encode(uint32_t code, Start::FixedText<1024> &out)
{
    char bytes[4];
    size_t count = 0;
    if (code < 0x80) {
        bytes[count++] = char(code);
    } else if (code < 0x800) {
        bytes[count++] = char(0xC0 | (code >> 6));
        bytes[count++] = char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        bytes[count++] = char(0xE0 | (code >> 12));
        bytes[count++] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[count++] = char(0x80 | (code & 0x3F));
    } else {
        bytes[count++] = char(0xF0 | (code >> 18));
        bytes[count++] = char(0x80 | ((code >> 12) & 0x3F));
        bytes[count++] = char(0x80 | ((code >> 6) & 0x3F));
        bytes[count++] = char(0x80 | (code & 0x3F));
    }
    out.append(bytes, count);
}

// The process runs in the "C" locale, which knows no letters beyond ASCII; the C.UTF-8
// locale's tables give Unicode's simple case mapping. It is loaded only for text beyond
// ASCII, which the program's own key never has. (Not a function-local static: its guard
// would need the C++ runtime. The guard's code runs on one thread at a time.)
locale_t unicodeLocale = locale_t(nullptr);
bool unicodeLocaleTried = false;

uint32_t lower(uint32_t code)
{
    if (code < 0x80)
        return code >= 'A' && code <= 'Z' ? code + ('a' - 'A') : code;
    if (!unicodeLocaleTried) {
        unicodeLocaleTried = true;
        unicodeLocale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    }
    if (!unicodeLocale)
        return code;
    return uint32_t(towlower_l(wint_t(code), unicodeLocale));
}

} // namespace

bool equalIgnoringCase(const char *a, size_t aLength, Encoding aEncoding, const char *b,
    size_t bLength, Encoding bEncoding)
{
    size_t atA = 0;
    size_t atB = 0;
    while (atA < aLength && atB < bLength) {
        const size_t startA = atA;
        const size_t startB = atB;
        const uint32_t codeA = decode(a, aLength, atA, aEncoding);
        const uint32_t codeB = decode(b, bLength, atB, bEncoding);
        if (codeA == invalid || codeB == invalid) {
            if (codeA != codeB || atA - startA != atB - startB
                || std::memcmp(a + startA, b + startB, atA - startA) != 0)
                return false;
            continue;
        }
        if (codeA != codeB && lower(codeA) != lower(codeB))
            return false;
    }
    return atA == aLength && atB == bLength;
}

bool toLowerCase(const char *text, Start::FixedText<1024> &out)
{
    out.clear();
    const size_t length = std::strlen(text);
    for (size_t at = 0; at < length;) {
        const size_t start = at;
        const uint32_t code = decode(text, length, at, Encoding::Utf8);
        if (code == invalid)
            out.append(text + start, at - start);
        else
            encode(lower(code), out);
    }
    return !out.overflowed();
}

} // namespace Instance
