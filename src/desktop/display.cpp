// SPDX-License-Identifier: GPL-2.0-or-later
#include "desktop/display.h"

namespace Desktop {

namespace {

Start::DisplayKind displayKind = Start::DisplayKind::Headless;

} // namespace

void setDisplayKind(Start::DisplayKind kind)
{
    displayKind = kind;
}

bool onX11()
{
    return displayKind == Start::DisplayKind::X11;
}

bool onWayland()
{
    return displayKind == Start::DisplayKind::Wayland;
}

} // namespace Desktop
