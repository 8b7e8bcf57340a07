# SPDX-License-Identifier: GPL-2.0-or-later
"""One copy per user desktop on a Wayland session with X11 beside it, as GNOME and Plasma
set them up (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY and DISPLAY both set): native
Wayland copies and copies on X11 find each other, whichever starts first and however
QT_QPA_PLATFORM names the platform, and another program's X11 window with the key still
counts as the first copy. The session is a headless weston beside the harness's Xvfb,
which stands in for Xwayland: the guard sees an X display and a compositor, as there."""

import glob
import os
import shutil
import subprocess

import harness
from harness import check, check_equal, wait_until

SOCKET = "arcolino-session"
WAYLAND_PLUGIN = "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"
NATIVE = {"QT_QPA_PLATFORM": None}
ON_X11 = {"QT_QPA_PLATFORM": "xcb"}


class SessionDesktop(harness.Desktop):
    """The harness's desktop with a Wayland compositor beside its X server."""

    def _require_tools(self):
        super()._require_tools()
        missing = [tool for tool in ("weston",) if not shutil.which(tool)]
        if not glob.glob(WAYLAND_PLUGIN):
            missing.append("Qt's Wayland platform plugin (qt6-wayland)")
        if missing:
            raise harness.Skip("not installed: " + ", ".join(missing))

    def _start_window_manager(self):
        super()._start_window_manager()
        environment = dict(self.env)
        environment.pop("DISPLAY", None)
        self._spawn("weston", ["weston", "--backend=headless-backend.so", "--use-pixman",
                               "--width=640", "--height=400", f"--socket={SOCKET}",
                               "--idle-time=0", "--no-config"], env=environment,
                    stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "weston.log"), "wb"))
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], SOCKET)
        wait_until(lambda: os.path.exists(socket) or self._died("weston"), 15,
                   "weston to open its socket")
        self._died("weston", fail=True)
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
    desktop.wait(lambda: sum(copy.running() for copy in copies) <= 1,
                 "all but one copy to end", timeout=20)
    running = [copy for copy in copies if copy.running()]
    check_equal(len(running), 1, "copies still running")
    for copy in copies:
        if copy is not running[0]:
            check_equal(copy.wait_exit(1), 0, f"exit code of copy {copy.pid}")


def a_foreign_x11_key_window_counts_for_a_native_copy(desktop):
    key = desktop.create_window(("foo", "TApplication"), "Arcolino", mapped=False)
    try:
        program = desktop.launch(changes=NATIVE)
        check_equal(program.wait_exit(5), 0, "exit code of the native copy")
    finally:
        desktop.destroy_window(key)


if __name__ == "__main__":
    harness.run_cases([
        ("a copy on X11 hands over to a native copy", hands_over(NATIVE, "wayland", ON_X11)),
        ("a native copy hands over to a copy on X11", hands_over(ON_X11, "xcb", NATIVE)),
        ("the fallback list and the default meet",
         hands_over({"QT_QPA_PLATFORM": "wayland;xcb"}, "wayland", NATIVE)),
        ("native and X11 copies started together leave one",
         native_and_x11_copies_at_once_leave_one),
        ("another program's X11 window with the key counts for a native copy",
         a_foreign_x11_key_window_counts_for_a_native_copy),
    ], desktop_class=SessionDesktop)
