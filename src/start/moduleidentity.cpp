// SPDX-License-Identifier: GPL-2.0-or-later
// The build identity that every module carries, where the loader reads it before it maps
// the module (start/modulefile.h). Linked into each module as an object of its own, so
// that only this file is compiled again when the identity changes.
#include "generated/buildidentity.h"
#include "start/modulefile.h"

[[gnu::used, gnu::section(ARCOLINO_BUILD_SECTION)]] static const char buildIdentity[]
    = ARCOLINO_BUILD_IDENTITY;
