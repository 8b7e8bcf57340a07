// SPDX-License-Identifier: GPL-2.0-or-later
// Which display the program's windows go to, and through which of the toolkit's platform
// plugins: decided once by the front, before the toolkit starts, by the rules of Qt 6.4
// (QGuiApplicationPrivate::createPlatformIntegration and init_platform), with one default
// of the program's own:
//  - QT_QPA_PLATFORM, when set and not empty, is the list of entries to try;
//  - otherwise the list is "xcb" when DISPLAY is set, with "wayland" put first when
//    WAYLAND_DISPLAY is set or XDG_SESSION_TYPE is "wayland", and "xcb" appended when
//    DISPLAY is not set (Debian's default platform);
//  - on such a Wayland session of GNOME (XDG_CURRENT_DESKTOP or XDG_SESSION_DESKTOP
//    holding "gnome" in any case) "xcb" comes first instead, as in Qt 5: there the program
//    runs on Xwayland, where GNOME draws its title bars, lets it centre its windows and
//    brings a minimised copy back for a start from a shell; natively it would get none;
//  - entries are separated by ";" (empty ones skipped); an entry is a plugin name (taken
//    in lower case) followed by ":"-separated arguments;
//  - each entry is tried in turn: one whose plugin is not installed, or whose display
//    cannot be reached, falls through to the next; the first one left is taken.
// The program then sets QT_QPA_PLATFORM to exactly the entry taken, and its desktop side
// works with the kind decided (desktop/display.h), so that the toolkit, the desktop's code
// and the single-instance guard can never end up on different display servers.
#pragma once

#include "start/fixedtext.h"

namespace Start {

enum class DisplayKind : int {
    None = 0, // no entry can be had: the program cannot show a window
    X11 = 1,
    Wayland = 2,
    // A platform without a display server of its own: offscreen, minimal, vnc, eglfs...
    Headless = 3,
};

// What the decision needs from the machine; the program's own answers these for real,
// tests answer them from a table.
class DisplayProbe
{
public:
    virtual const char *environment(const char *name) const = 0;
    virtual bool pluginInstalled(const char *fileName) const = 0;
    // Whether an X server answers at the display DISPLAY names.
    virtual bool x11Reachable() = 0;
    // Whether a compositor accepts connections at the socket of path.
    virtual bool waylandReachable(const char *path) = 0;

protected:
    ~DisplayProbe() = default;
};

struct DisplayDecision
{
    DisplayKind kind = DisplayKind::None;
    // The list entry taken (plugin name and arguments, as written), for QT_QPA_PLATFORM.
    FixedText<256> entry;
    // Whether the session has a Wayland compositor that answers, whichever platform is
    // taken; copies on its Xwayland and native copies then meet at one endpoint.
    bool waylandSession = false;
    Path waylandSocket;
    // With no entry left: why each entry was passed over, for the error message.
    FixedText<1024> failure;
};

DisplayDecision decideDisplay(DisplayProbe &probe);

// The socket that libwayland connects to for WAYLAND_DISPLAY: the name itself when it is
// absolute, else under XDG_RUNTIME_DIR; "wayland-0" when unset. Empty when there is none.
Path waylandSocketPath(const DisplayProbe &probe);

} // namespace Start
