// SPDX-License-Identifier: GPL-2.0-or-later
// Bringing a window to the user: restored if minimised, raised to the front and given
// the keyboard focus, also when the window manager or compositor would hold back an
// activation that a program asks for while the user works in another program.
// On X11 the window manager is asked as a pager would ask, with the time of the user's
// request when there is one, else the X server's current time. Under Wayland the
// compositor is asked through xdg_activation_v1: with the token that a later copy handed
// over, or else with one this program asks for itself, for the user's last key or button
// press on its focused window where it has one.
// The keyboard also stays with a modal window while it is up, and goes back to the window
// that had it once a modal window the user closes is gone.
#pragma once

#include <QByteArray>

#include <cstdint>

class QWidget;

namespace Desktop {

// What a later copy passed on for the next activation: the launcher's (or its own)
// Wayland activation token, checked as it came in (start/token.h), and the X server time of
// the user's request, each empty or 0 when it had none. Replaces what an earlier copy
// offered; taken by the next bringForward().
void offerActivation(const QByteArray &waylandToken, uint32_t x11UserTime);
// The token the next activation will use, if any.
QByteArray offeredActivationToken();

// Brings window, which has been on the screen (it may be minimised since, or covered), to
// the user. A compositor still knows such a window while it shows nothing of it, so it is
// asked at once.
void bringForward(QWidget *window);
// The same for a window that has just been shown: a compositor activates only a window
// that it shows, so the request waits until the window's first frame is on the screen.
void bringForwardOnceShown(QWidget *window);

// Call once the toolkit runs. While a modal window is up, a window of the program that it
// blocks and that gets the keyboard focus (the user clicked it, or the compositor chose it)
// hands the focus back to the modal window, where the keys are read. Under Wayland it also
// follows the user's key and button presses, for the tokens of FocusHandOff.
void keepFocusWithModalWindows();

// Whether the window manager attaches a modal window to the window it is transient for
// (asked once, when first needed):
// mutter (GNOME Shell's window manager, and those made from it) does so by default with
// X11 windows, drawing the modal window over the middle of the other and moving the two
// together.
bool windowManagerAttachesModalWindows();

// Under Wayland, tells a compositor that offers the means (GNOME's, as GTK tells it of its
// own dialogs) that box, a window without a parent, is a modal dialog: GNOME's window menu
// then offers no Hide for it, which would leave the blocked windows with nothing to close,
// and GNOME places it in the middle of the monitor. Call just after the box is shown.
void markModalDialog(QWidget *box);

// The keyboard focus that a window the user closes hands on to the window that had it
// before. Made while the closing window still has the focus: under Wayland it asks the
// compositor then for a token for the user's last press on it, since once the window is
// gone the compositor gives the focus where it likes (or nowhere). giveTo() activates the
// next window, with that token, once the closing window is hidden.
class FocusHandOff
{
public:
    explicit FocusHandOff(QWidget *closing);
    void giveTo(QWidget *next);

private:
    QByteArray m_token;
};

} // namespace Desktop
