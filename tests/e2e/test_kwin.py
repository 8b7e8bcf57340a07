# SPDX-License-Identifier: GPL-2.0-or-later
"""On Plasma's compositor as Debian 12 has it (KWin 5.27, Wayland with Xwayland): the
program's main window comes up natively and on Xwayland, active, framed by KWin's Breeze
decoration around a client area of its own size, and on the screen; a key typed on the seat
reaches it. The second starts are test_kwin_foreground's."""

from harness.accessibility import extents
from harness.checks import check, check_equal
from harness.foreground import first_copy
from harness.kwin import KWinDesktop, SCREEN_SIZE
from harness.runner import run_cases
from harness.steps import CLIENT_AREA, gauge_on_screen

NATIVE = {}  # the toolkit's own choice on a Wayland session
XWAYLAND = {"QT_QPA_PLATFORM": "xcb"}


def comes_up(environment, client):
    def case(desktop):
        program, window = first_copy(desktop, environment)
        check_equal(window["client"], client, "the window's kind")
        check(not window["no_border"], f"KWin draws no decoration for {window}")
        x, y, width, height = window["frame"]
        check_equal(width, CLIENT_AREA[0], "the frame's width")
        check(height > CLIENT_AREA[1], f"KWin's frame {window['frame']} has no title bar")
        check(0 <= x and x + width <= SCREEN_SIZE[0] and 0 <= y and y + height <= SCREEN_SIZE[1],
              f"the frame {window['frame']} is not on the screen")
        if client == "wayland":
            check_equal(window["buffer"][2:], CLIENT_AREA, "the client area")
        else:
            # On X11 the accessibility bus gives the client area's place on the screen.
            area = extents(program.find("frame", "Arcolino"))
            check_equal(area[2:], CLIENT_AREA, "the client area")
            check(x <= area[0] and area[1] + area[3] <= y + height,
                  f"the client area {area} is not inside the frame {window['frame']}")
        own = [node.name for node in desktop.find_accessibles(program.accessible_root())
               if node.name in ("Minimise", "Close")]
        check(not own, f"the program draws a title bar of its own under KWin: {own}")
        gauge_on_screen(desktop, window["frame"])
        desktop.key("space")
        program.find("push button", "Pause")
    return case


test_the_native_main_window_comes_up = comes_up(NATIVE, "wayland")
test_the_xwayland_main_window_comes_up = comes_up(XWAYLAND, "x11")


if __name__ == "__main__":
    run_cases(desktop_class=KWinDesktop)
