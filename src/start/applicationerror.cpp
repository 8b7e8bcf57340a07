// SPDX-License-Identifier: GPL-2.0-or-later
#include "start/applicationerror.h"

#include "start/fixedtext.h"

#include <cstdio>

namespace Start {

void reportApplicationError(const ApplicationError &error)
{
    // A message too long for the line is cut short, and the line still ends.
    constexpr size_t capacity = 8192;
    FixedText<capacity> line;
    // The text's NUL and the new line.
    constexpr size_t room = capacity - 2;
    writeApplicationError(error, ErrorLayout::Line, [&line](const char *text, size_t length) {
        if (line.size() < room)
            line.append(text, length < room - line.size() ? length : room - line.size());
    });
    line.append('\n');
    std::fwrite(line.c_str(), 1, line.size(), stderr);
}

} // namespace Start
