// SPDX-License-Identifier: GPL-2.0-or-later
// Where the program's modules (arcolino-program.so, and those it loads itself) are found:
// next to the binary whose code asks (the build tree writes every module beside the
// executable, and installed they lie together), else through the path from the
// executable's folder to LIBDIR/arcolino, relative and fixed when the program is built. Never
// through an environment variable, and never in the build tree of an installed program.
#pragma once

#include "text.h"

namespace Guard {

// The path of the module fileName, for dlopen().
Path modulePath(const char *fileName);

} // namespace Guard
