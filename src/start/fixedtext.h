// SPDX-License-Identifier: GPL-2.0-or-later
// Text for the start path, which runs without the C++ runtime: a string of fixed capacity
// on the stack that refuses (and remembers) what does not fit.
#pragma once

#include <cstddef>
#include <cstring>

namespace Start {

template<size_t Capacity>
class FixedText
{
public:
    FixedText() = default;
    explicit FixedText(const char *text) { append(text); }

    // Appends length bytes of text; what does not fit is left out and marks the text
    // as overflowed.
    FixedText &append(const char *text, size_t length)
    {
        if (length > Capacity - 1 - m_size) {
            m_overflowed = true;
            length = Capacity - 1 - m_size;
        }
        std::memcpy(m_data + m_size, text, length);
        m_size += length;
        m_data[m_size] = '\0';
        return *this;
    }
    FixedText &append(const char *text) { return append(text, std::strlen(text)); }
    FixedText &append(char character) { return append(&character, 1); }
    FixedText &appendNumber(unsigned long long number)
    {
        char digits[24];
        size_t count = 0;
        do {
            digits[sizeof digits - 1 - count++] = char('0' + number % 10);
            number /= 10;
        } while (number != 0);
        return append(digits + sizeof digits - count, count);
    }
    void clear()
    {
        m_size = 0;
        m_data[0] = '\0';
        m_overflowed = false;
    }

    const char *c_str() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    bool overflowed() const { return m_overflowed; }

private:
    char m_data[Capacity] = {};
    size_t m_size = 0;
    bool m_overflowed = false;
};

using Path = FixedText<4096>;

} // namespace Start
