// SPDX-License-Identifier: GPL-2.0-or-later
// The single-instance guard: one copy per user desktop, whichever display server each
// copy's windows use. The key is the application window, a top-level window of class
// "TApplication" titled "Arcolino" (compared without regard to case); where there is no
// X11 window list, or copies of one desktop use different servers, a per-user endpoint
// in a private folder stands in for it.
//
// What a copy does, in order (the front runs steps 1 to 5; the program keeps the claim):
//
//   1. Decide the platform (start/displaydecision.h) and connect to X11 where the copy has it
//      (its platform, or DISPLAY on a Wayland session), within a bound; make the
//      application window there, unmapped, marked Starting, captioned after the
//      executable. Open the private folders the copy may meet others in (instancefolder.h).
//                         Why: the mark is set before the class, so a search that sees a
//                         copy's class sees its mark; a starting copy whose caption reads
//                         like the key (a program named after its title) is passed over.
//                         A native copy's window lets a copy that has only DISPLAY (as
//                         sudo passes it on) find it. Nothing that may stall (a server
//                         that never answers, a home folder on a share) is waited for
//                         while the lock is held.
//   2. Take the per-user lock of the key (instancefolder.h).
//                         Why: search and title become one step among this user's copies:
//                         of copies started at once, exactly one finds nothing. A stopped
//                         or hung holder sends every copy that meets it on to one next
//                         lock, so they still take turns.
//   3. Search: the endpoint first (a Wayland session, or a platform without a display
//      server), then the display's top-level windows, leaving out its own window and
//      windows marked Starting or HandingOver; but a window marked Starting whose owner
//      holds the lock that this copy went past counts.
//                         Why: the endpoint finds native and Xwayland copies alike; the
//                         X11 search also finds another program's window with the key. A
//                         holder stopped between its search and its claim is a claim in
//                         progress: passed over, it would run beside this copy.
//   4. With nothing found and an endpoint in use, ask the endpoint's path once more,
//      then remove what a killed copy left there and listen. Then mark the window
//      Running (nothing found) or HandingOver (found), set WM_NAME and _NET_WM_NAME to
//      "Arcolino", and wait for the server's notice of the change.
//                         Why: a copy held up past the lock's patience finds the copy that
//                         claimed meanwhile instead of taking its endpoint away; once the
//                         notice is back, the next copy's search sees the title; a copy
//                         that found another never counts as the key itself.
//   5. Release the lock. If a copy was found, hand over: on the endpoint the line
//      "activate[ token=T][ time=N]"; on X11 the client message _ARCOLINO_ACTIVATE to
//      the window found (data: user time, the asking window) and _NET_ACTIVE_WINDOW to
//      the root (source: pager) for another program's window; then end with code 0.
//                         Why: the first copy brings its frontmost window forward with
//                         the launcher's token or time; a foreign window comes forward
//                         only if the window manager brings it.
//   6. The first copy runs. It watches its endpoint and key window for hand-overs,
//      also those that arrived while it waited in step 4, and brings its window forward
//      once for all that wait at a time; it re-makes its window, marked Running, under
//      the lock, when its X connection is lost; and at its end it removes its endpoint
//      under the lock, only if the file is still the one it made, and the lock files of
//      stale levels.
//
// Plain data only, with no C++ runtime: the front uses it before any toolkit is loaded,
// and passes the Claim on to the program module as it is.
#pragma once

#include "instance/endpoint.h"
#include "instance/instancefolder.h"
#include "instance/keywindow.h"
#include "start/displaydecision.h"

namespace Instance {

enum class Found : int {
    Nothing = 0,
    EndpointCopy = 1, // a copy answers at the endpoint
    X11Window = 2, // a window with the key on the X display
};

struct Claim
{
    // The window text: the initial caption until the title is set.
    Start::FixedText<1024> title;
    bool hasKeyWindow = false;
    KeyWindow keyWindow;
    int x11Screen = 0;

    // The private folders, by their order; opened before the lock.
    RuntimeCandidates runtime;
    Folder folders[maximumFolders];
    KeyName key;
    bool usesEndpoint = false;
    Endpoint endpoint;

    Found found = Found::Nothing;
    int handOverConnection = -1;
    xcb_window_t foundWindow = XCB_NONE;
    xcb_timestamp_t claimTime = XCB_CURRENT_TIME;
};

// Step 1: the application window, on x11 (then owned by the claim; null where the copy
// has no X11), captioned initialCaption.
void openApplicationWindow(Claim &claim, const Start::DisplayDecision &decision,
    xcb_connection_t *x11, int screenNumber, const char *initialCaption);

// Steps 2 to 4: returns whether another copy (or another program's window with the key)
// was found. title is then the window text.
bool claimTitle(Claim &claim, const Start::DisplayDecision &decision, const char *title);

// Step 5's hand-over to what claimTitle() found. Failures are ignored.
void handOver(Claim &claim, const HandOverRequest &request);

// Takes the lock of the claim's key, for the first copy's later steps under it.
bool lockClaim(Claim &claim, InstanceLock &lock);

// Step 6: a new application window on connection (then owned by the claim), marked
// Running and titled, for one whose connection was lost. Under the lock.
bool recreateKeyWindow(Claim &claim, xcb_connection_t *connection, int screenNumber);

// The end of the first copy: the endpoint removed (under the lock) and the window gone.
void releaseClaim(Claim &claim);

// The initial caption: the executable's file name without its folder, cut at its first
// full stop, every character after the first in lower case.
Start::FixedText<1024> captionFromExecutable(const char *executablePath);

} // namespace Instance
