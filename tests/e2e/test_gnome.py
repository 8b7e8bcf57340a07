# SPDX-License-Identifier: GPL-2.0-or-later
"""On GNOME as Debian 12 starts it (GNOME Shell 43, Wayland with Xwayland): the program's
main window comes up natively and on Xwayland, with the focus, at its size, and on the
screen; a key typed on the seat reaches it. The second starts are test_gnome_foreground's.

mutter draws no title bar for a native window, so the program draws its own (37 pixels over
the 244 of the client area, as GTK's, with a one-pixel outline round both); on Xwayland
mutter frames the window and centres it, frame counted."""

from harness.accessibility import extents
from harness.checks import check, check_equal
from harness.foreground import first_copy
from harness.gnome import GnomeDesktop, SCREEN_SIZE
from harness.runner import run_cases
from harness.steps import CLIENT_AREA, gauge_on_screen

NATIVE = {"QT_QPA_PLATFORM": "wayland"}  # which the program leaves for Xwayland by default here
XWAYLAND = {"QT_QPA_PLATFORM": "xcb"}
OWN_TITLE_BAR = 37
OUTLINE = 1


def comes_up(environment, client):
    def case(desktop):
        program, window = first_copy(desktop, environment)
        check_equal(window["client"], client, "the window's kind")
        frame_width, frame_height = window["frame"][2:]
        if client == "wayland":
            check_equal((frame_width, frame_height),
                        (CLIENT_AREA[0] + 2 * OUTLINE,
                         CLIENT_AREA[1] + OWN_TITLE_BAR + 2 * OUTLINE),
                        "the window with the program's own title bar and outline")
        else:
            check_equal(frame_width, CLIENT_AREA[0], "the frame's width")
            check(frame_height > CLIENT_AREA[1], f"mutter's frame {window['frame']} has no title "
                  "bar")
            centre = ((SCREEN_SIZE[0] - frame_width) // 2, (SCREEN_SIZE[1] - frame_height) // 2)
            check_equal(window["frame"][:2], centre, "the frame's place, centred")
            # On X11 the accessibility bus gives the client area's place on the screen.
            check_equal(extents(program.find("frame", "Arcolino"))[2:], CLIENT_AREA,
                        "the client area")
        introspected = desktop.introspected_windows()[window["id"]]
        check(introspected["has-focus"], f"GetWindows says {introspected}")
        gauge_on_screen(desktop, window["frame"])
        desktop.key("space")
        program.find("push button", "Pause")
    return case


test_the_native_main_window_comes_up = comes_up(NATIVE, "wayland")
test_the_xwayland_main_window_comes_up = comes_up(XWAYLAND, "x11")


if __name__ == "__main__":
    run_cases(desktop_class=GnomeDesktop)
