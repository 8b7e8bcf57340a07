// SPDX-License-Identifier: GPL-2.0-or-later
// What may pass from one copy to another as an activation token.
#pragma once

#include <cstddef>

namespace Start {

// Whether the text is printable ASCII without blanks, at most limit bytes.
inline bool isPrintableToken(const char *text, size_t length, size_t limit)
{
    if (length == 0 || length > limit)
        return false;
    for (size_t index = 0; index < length; ++index) {
        if (text[index] <= ' ' || text[index] >= 127)
            return false;
    }
    return true;
}

} // namespace Start
