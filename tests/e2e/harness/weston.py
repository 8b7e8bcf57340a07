# SPDX-License-Identifier: GPL-2.0-or-later
"""A headless weston, the plainest Wayland compositor: WaylandDesktop, a harness Session on
weston in place of Xvfb and openbox; WaylandSessionDesktop, the X11 Desktop with a weston
beside its X server; and start_weston, which starts one beside another desktop's display
server.

Headless weston has no seat (nothing can type or click, no window ever holds the keyboard
focus) and no xdg_activation_v1; it draws no title bars. Its screenshooter reads back the
screen, and its debug scene graph tells which windows it shows, and where.
"""

import glob
import os
import re
import shutil
import subprocess
import tempfile

from harness.checks import check, wait_until
from harness.pixels import artifacts_dir, read_png
from harness.session import Session
from harness.x11 import Desktop

SOCKET = "arcolino-wayland"
SESSION_SOCKET = "arcolino-session"
# A top-level window in weston's scene graph: its process, title and place on the screen.
SCENE_VIEW = re.compile(r"role xdg_toplevel, PID (\d+), surface ID \d+, top-level window '(.*)' "
                        r"of .*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")


def start_weston(session, socket, *options, env=None):
    """Starts a headless weston for session, with a 640 x 400 output drawn in memory by
    pixman (so that the screen can be read back), listening at socket in the session's
    runtime folder, and waits until it listens."""
    session._spawn("weston", ["weston", "--backend=headless-backend.so", "--use-pixman",
                              "--width=640", "--height=400", f"--socket={socket}",
                              "--idle-time=0", "--no-config", *options],
                   env=env or session.env, stdout=subprocess.DEVNULL,
                   stderr=open(os.path.join(session._temporary, "weston.log"), "wb"))
    path = os.path.join(session.env["XDG_RUNTIME_DIR"], socket)
    wait_until(lambda: os.path.exists(path) or session._died("weston"), 15,
               "weston to open its socket")
    session._died("weston", fail=True)


class WaylandDesktop(Session):
    """A harness Session on weston in place of the X11 Desktop's Xvfb and openbox: the same
    private buses, home and runtime folder, and the programs started with
    QT_QPA_PLATFORM=wayland."""

    tools = ("weston", "weston-screenshooter", "weston-debug", "dbus-daemon")
    needs_wayland_plugin = True
    scale = 1  # pixels of the screen to a pixel of the 640 x 400 desktop

    def _start_display_server(self):
        self.env.pop("DISPLAY", None)
        os.environ.pop("DISPLAY", None)
        self.env.update(WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland")
        # Under the sanitizers: the leaks that Qt's Wayland plugin leaves at the end are told
        # by its library, which only a full unwind through libwayland-client reaches.
        if "ASAN_OPTIONS" in self.env:
            self.env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        # --debug lets a client other than weston's own take a screenshot.
        start_weston(self, SOCKET, "--debug", f"--scale={self.scale}")

    def _start_window_manager(self):
        pass  # weston is both

    def capture_screen(self):
        """The compositor's whole output, as a harness Image."""
        folder = tempfile.mkdtemp(dir=self._temporary)
        subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env, timeout=10, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)
        shots = glob.glob(os.path.join(folder, "*.png"))
        check(len(shots) == 1, f"weston-screenshooter wrote {shots}")
        image = read_png(shots[0])
        shutil.rmtree(folder)
        return image

    def screenshot(self, name):
        return self.capture_screen().save_png(os.path.join(artifacts_dir(), name + ".png"))

    def views(self, pid):
        """The top-level windows of process pid that weston shows, as (title, (x, y, width,
        height)) in logical pixels, from its scene graph; a minimised window is not shown."""
        graph = subprocess.run(["weston-debug", "scene-graph"], env=self.env, timeout=10,
                               check=True, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        return [(title, (int(left), int(top), int(right) - int(left), int(bottom) - int(top)))
                for view_pid, title, left, top, right, bottom in SCENE_VIEW.findall(graph.stdout)
                if int(view_pid) == pid]


class WaylandSessionDesktop(Desktop):
    """A Wayland session with X11 beside it, as GNOME and Plasma set them up: the X11
    Desktop with a weston beside its X server (which stands in for Xwayland),
    XDG_SESSION_TYPE=wayland, and both WAYLAND_DISPLAY and DISPLAY set; the programs
    started with no QT_QPA_PLATFORM, so that they choose as on such a session."""

    tools = (*Desktop.tools, "weston")
    needs_wayland_plugin = True

    def _start_window_manager(self):
        super()._start_window_manager()
        environment = dict(self.env)
        environment.pop("DISPLAY", None)
        start_weston(self, SESSION_SOCKET, env=environment)
        self.env.update(XDG_SESSION_TYPE="wayland", WAYLAND_DISPLAY=SESSION_SOCKET)
        self.env.pop("QT_QPA_PLATFORM", None)
