// SPDX-License-Identifier: GPL-2.0-or-later
// The comparison of titles without regard to case, also beyond ASCII, as the key's search
// makes it: X11 titles come in UTF-8 or Latin-1, and the key is compared letter by letter
// by Unicode's simple case mapping. Without the C++ runtime, for the start path.
#pragma once

#include "start/fixedtext.h"

namespace Instance {

// Text in one of the encodings that X11 titles come in.
enum class Encoding { Utf8, Latin1 };

// Whether a and b read the same when compared letter by letter without regard to case,
// by Unicode's simple case mapping. Text that is not valid UTF-8 compares by its bytes.
bool equalIgnoringCase(const char *a, size_t aLength, Encoding aEncoding, const char *b,
    size_t bLength, Encoding bEncoding);

// text (UTF-8) in lower case, by the same mapping; false when it does not fit into out.
bool toLowerCase(const char *text, Start::FixedText<1024> &out);

} // namespace Instance
