// SPDX-License-Identifier: GPL-2.0-or-later
// The one rule for what a launcher or a compositor hands the program to bring a window to
// the user: the Wayland activation token (XDG_ACTIVATION_TOKEN, a compositor's answer, a
// later copy's hand-over line) and the X11 startup id (DESKTOP_STARTUP_ID). Each is 1 to
// ARCOLINO_TOKEN_LIMIT bytes without control characters; a startup id may hold blanks and
// bytes beyond ASCII, which the message that ends its launch feedback escapes, while what
// goes on as a token (to a compositor, or in the hand-over line, whose fields blanks
// separate) is printable ASCII without blanks. A token is checked once, where it enters:
// from the environment, from the compositor, or from the line another copy sent.
// C, for the activation module too, and without the C++ runtime, for the start path.
#pragma once

#include <stddef.h>

#define ARCOLINO_TOKEN_LIMIT 1024

// Whether the length bytes at text may stand as a startup id.
static inline int arcolino_startup_id_usable(const char *text, size_t length)
{
    if (!text || length == 0 || length > ARCOLINO_TOKEN_LIMIT)
        return 0;
    for (size_t at = 0; at < length; ++at) {
        const unsigned char byte = (unsigned char)text[at];
        if (byte < 0x20 || byte == 0x7f)
            return 0;
    }
    return 1;
}

// Whether the length bytes at text may pass on as an activation token.
static inline int arcolino_token_usable(const char *text, size_t length)
{
    if (!arcolino_startup_id_usable(text, length))
        return 0;
    for (size_t at = 0; at < length; ++at) {
        const unsigned char byte = (unsigned char)text[at];
        if (byte == ' ' || byte > '~')
            return 0;
    }
    return 1;
}

// The length of a NUL-terminated text, read no further than a usable one can reach, so
// that an overlong text counts as overlong without being read to its end.
static inline size_t arcolino_token_length(const char *text)
{
    size_t length = 0;
    while (text && length <= ARCOLINO_TOKEN_LIMIT && text[length])
        ++length;
    return length;
}
