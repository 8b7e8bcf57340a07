# SPDX-License-Identifier: GPL-2.0-or-later
"""One copy per user desktop on a Wayland session with X11 beside it, as GNOME and Plasma
set them up (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY and DISPLAY both set): native
Wayland copies and copies on X11 find each other, whichever starts first and however
QT_QPA_PLATFORM names the platform, and another program's X11 window with the key still
counts as the first copy. The session is a headless weston beside the harness's Xvfb,
which stands in for Xwayland: the guard sees an X display and a compositor, as there."""

from harness.checks import check, check_equal
from harness.runner import run_cases
from harness.steps import one_copy_left
from harness.x11 import Desktop
from harness.weston import start_weston

SOCKET = "arcolino-session"
NATIVE = {"QT_QPA_PLATFORM": None}
ON_X11 = {"QT_QPA_PLATFORM": "xcb"}


class SessionDesktop(Desktop):
    """The harness's desktop with a Wayland compositor beside its X server."""

    tools = (*Desktop.tools, "weston")
    needs_wayland_plugin = True

    def _start_window_manager(self):
        super()._start_window_manager()
        environment = dict(self.env)
        environment.pop("DISPLAY", None)
        start_weston(self, SOCKET, env=environment)
        self.env.update(XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=SOCKET)
        self.env.pop("QT_QPA_PLATFORM", None)


def platform_of(pid):
    """The platform plugin the process has loaded."""
    with open(f"/proc/{pid}/maps") as maps:
        mapped = maps.read()
    return "wayland" if "libqwayland" in mapped else "xcb" if "libqxcb" in mapped else None


def first_copy(desktop, env, platform):
    program = desktop.launch(changes=env)
    program.find("push button", "Start")
    check_equal(platform_of(program.pid), platform, "platform of the first copy")
    return program


def hands_over(first_env, platform, second_env):
    def case(desktop):
        first = first_copy(desktop, first_env, platform)
        second = desktop.launch(changes=second_env)
        check_equal(second.wait_exit(5), 0, "exit code of the second copy")
        check(first.running(), "the first copy ended at the hand-over")
    return case


def native_and_x11_copies_at_once_leave_one(desktop):
    copies = [desktop.launch(changes=NATIVE if index % 2 else ON_X11) for index in range(10)]
    one_copy_left(desktop, copies, timeout=20)


def a_foreign_x11_key_window_counts_for_a_native_copy(desktop):
    key = desktop.create_window(("foo", "TApplication"), "Arcolino", mapped=False)
    try:
        program = desktop.launch(changes=NATIVE)
        check_equal(program.wait_exit(5), 0, "exit code of the native copy")
    finally:
        desktop.destroy_window(key)


if __name__ == "__main__":
    run_cases([
        ("a copy on X11 hands over to a native copy", hands_over(NATIVE, "wayland", ON_X11)),
        ("a native copy hands over to a copy on X11", hands_over(ON_X11, "xcb", NATIVE)),
        ("the fallback list and the default meet",
         hands_over({"QT_QPA_PLATFORM": "wayland;xcb"}, "wayland", NATIVE)),
        ("native and X11 copies started together leave one",
         native_and_x11_copies_at_once_leave_one),
        ("another program's X11 window with the key counts for a native copy",
         a_foreign_x11_key_window_counts_for_a_native_copy),
    ], desktop_class=SessionDesktop)
