# SPDX-License-Identifier: GPL-2.0-or-later
"""A Wayland session as people run them, for the end-to-end tests: sway 1.7 headless, with
Xwayland, XDG_SESSION_TYPE=wayland and both WAYLAND_DISPLAY and DISPLAY set.

SwayDesktop is a harness Session on sway: the same private home, runtime folder, session
bus and accessibility bus as the X11 Desktop's, and no sound server (a completion without
one still shows its window). sway refuses to run as root, so when the
tests run as root the whole session (sway, the buses and every program) runs as a user of
its own (Session.own_user), made for the test and removed with its desktop; the test
process reads the session from outside, through sway's IPC socket and the accessibility
bus, which let root in. Run unprivileged, everything runs as the test's own user.

What the user sees is read from `swaymsg -t get_tree`: every window's process, app id (or
X11 class), shell (xdg_shell or xwayland), focus and urgency. `swaymsg -t subscribe` records
every window that maps, so that a copy which must show nothing is caught even if its
window is gone again at once.
"""

import contextlib
import glob
import json
import os
import subprocess
import threading

from harness.checks import check, wait_until
from harness.session import Session

APP_ID = "io.github.arcolino.Arcolino"
# sway focuses every window that maps; a completion window that takes the focus must then
# ask for it, as under compositors that hold new windows back while the user works.
SWAY_CONFIG = """output HEADLESS-1 resolution 1280x1024
focus_on_window_activation focus
xwayland enable
no_focus [title="^All Done!$"]
"""


class View(dict):
    """One window of sway's tree: pid, app_id (the X11 class for Xwayland windows), shell,
    name, focused, urgent, border (sway's border style), title_height (of the title bar sway
    draws, 0 for none), size (width, height) of the window's own area and rect (x, y, width,
    height) of the window with its border on the screen."""


class SwayDesktop(Session):
    """A harness Session on a sway session; see the module's description."""

    tools = ("sway", "swaymsg", "Xwayland", "weston-flower", "dbus-daemon")
    needs_wayland_plugin = True
    own_user = True  # sway refuses to run as root

    def __init__(self, sound=False):
        super().__init__(sound=sound)
        self.ipc_socket = None
        self.window_events = []
        self._subscriber = None
        self._other_clients = []

    # -- set-up: the compositor stands in for the X server and the window manager

    def _start_display_server(self):
        config = self.write_file("sway.conf", SWAY_CONFIG)
        # As a session sets it; the toolkit then decides by its own rules.
        self.env.pop("QT_QPA_PLATFORM", None)
        self.env.pop("DISPLAY", None)
        os.environ.pop("DISPLAY", None)
        self.env["XDG_SESSION_TYPE"] = "wayland"
        sway_env = dict(self.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman",
                        WLR_LIBINPUT_NO_DEVICES="1")
        self._spawn("sway", ["sway", "-c", config], env=sway_env, stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "sway.log"), "wb"))

    def _start_window_manager(self):
        runtime = self.env["XDG_RUNTIME_DIR"]

        def ipc_socket():
            sockets = glob.glob(os.path.join(runtime, "sway-ipc.*.sock"))
            return sockets[0] if sockets else self._died("sway")
        found = wait_until(ipc_socket, 15, "sway to open its IPC socket")
        self._died("sway", fail=True)
        self.ipc_socket = found
        # The session's own WAYLAND_DISPLAY and DISPLAY, as sway gives them to what it starts.
        probe = os.path.join(runtime, "session.env")
        self.swaymsg("exec", f"env > {probe}.part && mv {probe}.part {probe}")
        wait_until(lambda: os.path.exists(probe), 10, "sway to run a command")
        with open(probe) as session:
            variables = dict(line.rstrip("\n").split("=", 1) for line in session if "=" in line)
        check("WAYLAND_DISPLAY" in variables and "DISPLAY" in variables,
              f"sway gives its programs no WAYLAND_DISPLAY or DISPLAY: {sorted(variables)}")
        for name in ("WAYLAND_DISPLAY", "DISPLAY"):
            self.env[name] = variables[name]
        self._subscribe()

    def _subscribe(self):
        self._subscriber = self._spawn(
            "swaymsg-subscribe", ["swaymsg", "-r", "-t", "subscribe", "-m", '["window", "tick"]'],
            env=self._ipc_env(), stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, user=None,
            group=None, extra_groups=None)

        def record():
            for line in self._subscriber.stdout:
                with contextlib.suppress(ValueError):
                    self.window_events.append(json.loads(line))
        threading.Thread(target=record, daemon=True).start()
        wait_until(lambda: self._subscriber.poll() is not None or self._subscribed(), 5,
                   "the window events to be watched")

    def _subscribed(self):
        # Subscribing to tick events brings one at once, marked first.
        return any(event.get("first") for event in self.window_events)

    def stop_programs(self):
        for client in self._other_clients:
            client.kill()
            client.wait(5)
        self._other_clients.clear()
        super().stop_programs()

    # -- reading and driving the session

    def _ipc_env(self):
        return {"SWAYSOCK": self.ipc_socket, "PATH": os.environ.get("PATH", "/usr/bin:/bin")}

    def swaymsg(self, *arguments):
        """Runs a sway command (or -t get_... query) and returns its output."""
        done = subprocess.run(["swaymsg", *arguments], env=self._ipc_env(), capture_output=True,
                              timeout=10, stdin=subprocess.DEVNULL)
        check(done.returncode == 0, f"swaymsg {' '.join(arguments)} failed: "
              f"{done.stdout.decode(errors='replace')}{done.stderr.decode(errors='replace')}")
        return done.stdout.decode()

    def set_activation_policy(self, policy):
        """focus: every activation request is granted; urgent (sway's default): marked."""
        self.swaymsg("focus_on_window_activation", policy)

    def views(self):
        """Every window sway shows, as Views."""
        found = []

        def visit(node):
            if node.get("pid") and node.get("type") in ("con", "floating_con"):
                properties = node.get("window_properties") or {}
                window = node.get("window_rect") or {}
                rect = node.get("rect") or {}
                found.append(View(pid=node["pid"], app_id=node.get("app_id") or
                                  properties.get("class"), shell=node.get("shell"),
                                  name=node.get("name"), focused=bool(node.get("focused")),
                                  urgent=bool(node.get("urgent")), border=node.get("border"),
                                  title_height=(node.get("deco_rect") or {}).get("height", 0),
                                  size=(window.get("width"), window.get("height")),
                                  rect=tuple(rect.get(key, 0) for key in
                                             ("x", "y", "width", "height"))))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                visit(child)
        visit(json.loads(self.swaymsg("-t", "get_tree", "-r")))
        return found

    def views_of(self, pid, name=None):
        return [view for view in self.views()
                if view["pid"] == pid and (name is None or view["name"] == name)]

    def wait_for_view(self, pid, name="Arcolino", timeout=10):
        return wait_until(lambda: next(iter(self.views_of(pid, name)), None), timeout,
                          f"a window {name!r} of process {pid}; shown: {self.views()}")

    def focused_view(self):
        return next((view for view in self.views() if view["focused"]), None)

    def wait_focused(self, pid, name="Arcolino", timeout=5):
        def focused():
            view = self.focused_view()
            return view if view and view["pid"] == pid and view["name"] == name else None
        try:
            return wait_until(focused, timeout, f"window {name!r} of process {pid} to be focused")
        except AssertionError as failure:
            raise AssertionError(f"{failure}; shown: {self.views()}") from None

    def click(self, x, y, button=1):
        """Moves the seat's pointer to (x, y) and clicks button there, as sway's own seat
        commands do."""
        self.swaymsg("seat", "seat0", "cursor", "set", str(x), str(y))
        self.swaymsg("seat", "seat0", "cursor", "press", f"button{button}")
        self.swaymsg("seat", "seat0", "cursor", "release", f"button{button}")

    def windows_mapped_since(self, mark):
        """The views of the "new" window events recorded since mark (a count of events)."""
        return [event.get("container", {}) for event in self.window_events[mark:]
                if event.get("change") == "new"]

    def other_client(self):
        """Starts weston-flower, another program the user switches to, and waits until it
        has the focus. Returns its process."""
        flower = self._spawn("weston-flower", ["weston-flower"], stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
        self._other_clients.append(flower)
        self.wait_focused(flower.pid, name="Flower")
        return flower

    def launch_in_session(self, environment=None):
        """Starts the program through `swaymsg exec`, with the session's environment changed
        by environment (name: value, or None to unset). Returns a SessionCopy."""
        copy, script = self.session_copy(environment)
        self.swaymsg("exec", script)
        return copy
