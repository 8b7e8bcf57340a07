// SPDX-License-Identifier: GPL-2.0-or-later
// The one writer of the "Application Error" text, for an error outside event handling:
// "Exception %s in module %s at %p.\n%s%s", the error's kind, the executable's file name,
// where it was raised (as many hexadecimal digits as an address has), its message, and a
// full stop unless the message ends in one. The box shows the message on a line of its
// own; on the standard error, where there is no window to show it in, the text is one
// line. Without the C++ runtime, so that the front writes it as the program does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Start {

struct ApplicationError
{
    const char *kind;
    // The executable's file name, without its folder (moduleNameOf()).
    const char *module;
    const void *address;
    const char *message;
    size_t messageLength;
};

enum class ErrorLayout { Box, Line };

// The file name of the executable at path.
inline const char *moduleNameOf(const char *executablePath)
{
    const char *slash = std::strrchr(executablePath, '/');
    return slash ? slash + 1 : executablePath;
}

// Writes the text in pieces, each by write(const char *text, size_t length).
template<typename Write>
void writeApplicationError(const ApplicationError &error, ErrorLayout layout, Write &&write)
{
    const auto piece = [&write](const char *text) { write(text, std::strlen(text)); };
    char digits[sizeof(uintptr_t) * 2];
    auto address = reinterpret_cast<uintptr_t>(error.address);
    for (size_t at = sizeof digits; at > 0; --at, address >>= 4)
        digits[at - 1] = "0123456789ABCDEF"[address & 0xF];
    piece("Exception ");
    piece(error.kind);
    piece(" in module ");
    piece(error.module);
    piece(" at ");
    write(digits, sizeof digits);
    piece(layout == ErrorLayout::Box ? ".\n" : ". ");
    write(error.message, error.messageLength);
    const bool endsInFullStop
        = error.messageLength > 0 && error.message[error.messageLength - 1] == '.';
    if (!endsInFullStop)
        piece(".");
}

// Writes the text on one line to the standard error, in one write.
void reportApplicationError(const ApplicationError &error);

} // namespace Start
