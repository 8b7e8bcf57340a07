# SPDX-License-Identifier: GPL-2.0-or-later
"""Plasma's compositor as Debian 12 has it, for the end-to-end tests: KWin 5.27 on a virtual
output of 1280 x 1024, a Wayland session with Xwayland, Breeze decorations, drawn in software.

KWinDesktop is a harness Session on kwin_wayland: the same private home, runtime folder,
session bus and accessibility bus as the other desktops, and a user of its own when the
tests run as root (Session.own_user). KWin starts with a session program of the test's own,
which records the session's WAYLAND_DISPLAY, DISPLAY and XAUTHORITY and then waits; KWin
ends when it is taken down. The packaged kwin_wayland carries the file capability
cap_sys_resource, which keeps it from starting where the capability bounding set lacks it:
there a copy of the binary, which carries none, runs instead.

What the user sees is read fresh at each call by a KWin script loaded through
org.kde.kwin.Scripting, which prints every window's caption, resource class, process,
active, demandsAttention, minimized and frame geometry into KWin's log; KWin's decisions
are logged there too (QT_LOGGING_RULES kwin_core.debug). Screenshots come from
org.kde.KWin.ScreenShot2 (KWIN_SCREENSHOT_NO_PERMISSION_CHECKS), keys, pointer moves and
clicks from KWin's fake input protocol (KWIN_WAYLAND_NO_PERMISSION_CHECKS), spoken by a
small client that runs as the session's user, since KWin offers that protocol only to a
client whose executable it can see.

Programs start native (the toolkit's own choice on this session) or on Xwayland
(QT_QPA_PLATFORM=xcb); the test's launcher window (tests/support/gtklauncher.py) starts a
copy with a launcher's token.
"""

import itertools
import json
import os
import shutil
import subprocess
import threading
import time

from harness.checks import SetupError, check, wait_until
from harness.dbus import Bus
from harness.gnome import launcher_started, require_launcher, start_launcher
from harness.pixels import Image, artifacts_dir
from harness.session import Session
from harness.windowlist import WindowList
from harness.wayland import BUTTON_CODES, key_code

SCREEN_SIZE = (1280, 1024)
WAYLAND_SOCKET = "arcolino-kwin"
KWIN = "/usr/bin/kwin_wayland"
CAP_SYS_RESOURCE = 24
E2E_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The session program: records the session's environment, then waits for the end.
SESSION_PROGRAM = """#!/bin/sh
env > "$XDG_RUNTIME_DIR/session.env.part" && mv "$XDG_RUNTIME_DIR/session.env.part" \
    "$XDG_RUNTIME_DIR/session.env"
exec sleep infinity
"""
MARK = "ARCOLINO-E2E"
# A KWin script that prints what KWin knows of every window, for windows().
WINDOWS_SCRIPT = """print("%(mark)s %(number)d " + JSON.stringify(workspace.clientList().map(c => {
    const frame = c.frameGeometry, buffer = c.bufferGeometry;
    return {id: c.internalId.toString(), caption: c.caption, resource_class: "" + c.resourceClass,
            pid: c.pid, active: c.active, demands_attention: c.demandsAttention,
            minimized: c.minimized, client: c.windowId ? "x11" : "wayland",
            no_border: c.noBorder, transient: c.transient, dialog: c.dialog,
            frame: [frame.x, frame.y, frame.width, frame.height],
            buffer: [buffer.x, buffer.y, buffer.width, buffer.height]};
})));
"""
# A script that acts on one window, found by its id: %(action)s uses c.
WINDOW_ACTION_SCRIPT = """for (const c of workspace.clientList())
    if (c.internalId.toString() == %(id)s) { %(action)s }
print("%(mark)s %(number)d done");
"""
# QImage formats that ScreenShot2 writes: byte offsets of red, green and blue in a pixel.
IMAGE_FORMATS = {4: (2, 1, 0), 5: (2, 1, 0), 6: (2, 1, 0), 16: (0, 1, 2), 17: (0, 1, 2),
                 18: (0, 1, 2)}


class Window(dict):
    """One window as KWin has it: id, caption, resource_class (a native window's app id,
    an Xwayland window's class), pid, active, demands_attention, minimized, client
    ("wayland" or "x11"), no_border, transient, dialog, frame and buffer ((x, y, width,
    height) with and without the decoration)."""


def lacks_capability(number):
    """Whether this process's capability bounding set lacks capability number."""
    with open("/proc/self/status") as status:
        bounding = next(int(line.split()[1], 16) for line in status if line.startswith("CapBnd"))
    return not bounding >> number & 1


class KWinDesktop(WindowList, Session):
    """A harness Session on KWin; see the module's description."""

    tools = ("kwin_wayland", "Xwayland", "dbus-daemon")
    python_modules = ("gi", "pyatspi")
    needs_wayland_plugin = True
    own_user = True
    screen_size = SCREEN_SIZE
    buses_first = True
    TITLE = "caption"
    FOCUS = "active"

    def __init__(self, sound=False):
        super().__init__(sound=sound)
        self.bus = None
        self._input = None
        self._launchers = []
        self._scripts = itertools.count()
        self._log_offset = 0
        self.started_in = None

    def _require_tools(self):
        require_launcher()
        super()._require_tools()

    # -- set-up: KWin stands in for the X server and the window manager

    def _start_display_server(self):
        binary = KWIN
        if lacks_capability(CAP_SYS_RESOURCE):
            binary = os.path.join(self._temporary, "kwin_wayland")
            shutil.copyfile(KWIN, binary)
            os.chmod(binary, 0o755)
        self._session_program = self.write_file("session-program", SESSION_PROGRAM, mode=0o755)
        for name in ("QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        os.environ.pop("DISPLAY", None)
        self.env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="KDE",
                        KDE_FULL_SESSION="true", KDE_SESSION_VERSION="5")
        kwin_env = dict(self.env, KWIN_SCREENSHOT_NO_PERMISSION_CHECKS="1",
                        KWIN_WAYLAND_NO_PERMISSION_CHECKS="1",
                        QT_LOGGING_RULES="kwin_core.debug=true;kwin_scripting.debug=true")
        self.started_in = time.monotonic()
        self._spawn("kwin_wayland", [binary, "--virtual", "--xwayland",
                                     "--width", str(SCREEN_SIZE[0]), "--height",
                                     str(SCREEN_SIZE[1]), "--socket", WAYLAND_SOCKET,
                                     "--no-lockscreen", "--exit-with-session",
                                     self._session_program],
                    env=kwin_env, stdout=subprocess.DEVNULL, stderr=open(self.log_path(), "wb"))

    def log_path(self):
        """KWin's log: its decisions (kwin_core) and what the scripts print."""
        return os.path.join(self._temporary, "kwin.log")

    def log(self):
        with open(self.log_path(), "rb") as log:
            return log.read().decode(errors="replace")

    def _start_window_manager(self):
        recorded = os.path.join(self.env["XDG_RUNTIME_DIR"], "session.env")
        try:
            wait_until(lambda: os.path.exists(recorded) or self._died("kwin_wayland", fail=True),
                       20, "KWin to start its session program")
        except AssertionError as failure:
            raise SetupError(f"{failure}: {self.log()[-2000:]}") from None
        self.started_in = time.monotonic() - self.started_in
        with open(recorded) as session:
            variables = dict(line.rstrip("\n").split("=", 1) for line in session if "=" in line)
        check(variables.get("WAYLAND_DISPLAY") and variables.get("DISPLAY"),
              f"KWin gives its session no WAYLAND_DISPLAY or DISPLAY: {sorted(variables)}")
        for name in ("WAYLAND_DISPLAY", "DISPLAY", "XAUTHORITY"):
            if variables.get(name):
                self.env[name] = variables[name]
        self.bus = Bus(self.env["DBUS_SESSION_BUS_ADDRESS"])
        wait_until(lambda: self.bus.has_owner("org.kde.KWin"), 10, "KWin on the session bus")
        self._start_input()

    def _start_input(self):
        self._input = self._spawn(
            "fake-input", ["/usr/bin/python3", "-m", "harness.wayland",
                           os.path.join(self.env["XDG_RUNTIME_DIR"], self.env["WAYLAND_DISPLAY"])],
            env=dict(self.env, PYTHONPATH=E2E_DIR, PYTHONDONTWRITEBYTECODE="1"), cwd="/",
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=open(
                os.path.join(self._temporary, "fake-input.log"), "wb"), text=True)
        ready = self._input.stdout.readline().strip()
        if ready != "ready":
            raise SetupError(f"KWin's fake input did not start ({ready!r}): "
                             + self._log("fake-input.log"))

    def _fake(self, command):
        self._input.stdin.write(command + "\n")
        self._input.stdin.flush()
        answer = self._input.stdout.readline().strip()
        check(answer == "ok", f"fake input {command!r}: {answer!r} "
              + self._log("fake-input.log"))

    def _disconnect(self):
        if self._input is not None and self._input.poll() is None:
            self._input.stdin.close()
        if self.bus is not None:
            self.bus.close()
            self.bus = None

    def stop_programs(self):
        for launcher in self._launchers:
            launcher.kill()
            launcher.wait(5)
        self._launchers.clear()
        super().stop_programs()

    # -- KWin's own view

    def run_script(self, text, timeout=5):
        """Runs a KWin script whose text prints "MARK NUMBER ..." (text is a format with
        %(mark)s and %(number)d), and returns what follows on the line it prints."""
        number = next(self._scripts)
        path = self.write_file(f"script-{number}.js", text % {"mark": MARK, "number": number})
        name = f"arcolino-e2e-{number}"
        script, = self.bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                                "loadScript", "(ss)", (path, name), "(i)")
        check(script >= 0, f"KWin did not load the script {path}")
        try:
            self.bus.call("org.kde.KWin", f"/{script}", "org.kde.kwin.Script", "run")
            return wait_until(lambda: self._printed(f"{MARK} {number} "), timeout,
                              f"KWin's script {number} to print")
        finally:
            self.bus.call("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                          "(s)", (name,), "(b)")
            os.unlink(path)

    def _printed(self, prefix):
        with open(self.log_path(), "rb") as log:
            log.seek(self._log_offset)
            text = log.read().decode(errors="replace")
        at = text.find(prefix)
        if at < 0:
            return None
        end = text.find("\n", at)
        if end < 0:
            return None
        self._log_offset += len(text[:end].encode())
        return text[at + len(prefix):end] or " "

    def windows(self):
        """Every window KWin manages, as Windows, in its stacking order."""
        return [Window(window, frame=tuple(window["frame"]), buffer=tuple(window["buffer"]))
                for window in json.loads(self.run_script(WINDOWS_SCRIPT))]

    # KWin's own names for the window that has the keyboard.
    active_window = WindowList.focused_window
    wait_active = WindowList.wait_focused

    def _act(self, window, action):
        self.run_script(WINDOW_ACTION_SCRIPT.replace("%(id)s", json.dumps(window["id"]))
                        .replace("%(action)s", action))

    def minimise(self, window):
        """Minimises window (a Window), as its title bar's minimise button does."""
        self._act(window, "c.minimized = true;")

    def move(self, window, x, y):
        """Moves window's frame (a Window) to (x, y), as a drag of its title bar does."""
        self._act(window, f"c.frameGeometry = {{x: {int(x)}, y: {int(y)}, "
                  f"width: c.frameGeometry.width, height: c.frameGeometry.height}};")

    def activate(self, window):
        """Activates window (a Window), as the task manager does when it is clicked."""
        self._act(window, "workspace.activeClient = c;")

    # -- pictures

    def capture(self, x, y, width, height):
        """The screen's pixels in a rectangle, as an Image."""
        reader, writer = os.pipe()
        data = []
        thread = threading.Thread(target=lambda: data.append(_read_all(reader)), daemon=True)
        thread.start()
        try:
            results, = self.bus.call("org.kde.KWin", "/org/kde/KWin/ScreenShot2",
                                     "org.kde.KWin.ScreenShot2", "CaptureArea", "(iiuua{sv}h)",
                                     (x, y, width, height, {}, 0), "(a{sv})", fds=(writer,))
        finally:
            os.close(writer)
        thread.join(10)
        raw = data[0] if data else b""
        shot_width, shot_height = results["width"], results["height"]
        stride, image_format = results["stride"], results["format"]
        check(image_format in IMAGE_FORMATS and len(raw) >= stride * shot_height,
              f"ScreenShot2 gave format {image_format}, {len(raw)} bytes for {results}")
        red, green, blue = IMAGE_FORMATS[image_format]
        rgb = bytearray(shot_width * shot_height * 3)
        for row in range(shot_height):
            line = raw[row * stride:row * stride + shot_width * 4]
            target = row * shot_width * 3
            rgb[target:target + shot_width * 3:3] = line[red::4]
            rgb[target + 1:target + shot_width * 3:3] = line[green::4]
            rgb[target + 2:target + shot_width * 3:3] = line[blue::4]
        return Image(x, y, shot_width, shot_height, bytes(rgb))

    def capture_screen(self):
        return self.capture(0, 0, *SCREEN_SIZE)

    def screenshot(self, name):
        return self.capture_screen().save_png(os.path.join(artifacts_dir(), name + ".png"))

    # -- input: a seat's keyboard and pointer, through KWin's fake input

    def key(self, combination):
        """Presses and releases a key combination such as "alt+F4", "Return", "space"."""
        modifiers = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}
        *held, last = combination.split("+") if combination != "+" else ["plus"]
        codes = [key_code(modifiers[name.lower()])[0] for name in held]
        code, needs_shift = key_code(last)
        if needs_shift:
            codes.append(key_code("Shift_L")[0])
        for held_code in codes + [code]:
            self._fake(f"key {held_code} 1")
        for held_code in reversed(codes + [code]):
            self._fake(f"key {held_code} 0")

    def type_text(self, text):
        for character in text:
            self.key({" ": "space"}.get(character, character))

    def pointer_to(self, x, y):
        self._fake(f"move {x} {y}")

    def click(self, x, y, count=1, button=1):
        """Moves the pointer to (x, y) and clicks button count times."""
        self.pointer_to(x, y)
        for _ in range(count):
            self._fake(f"button {BUTTON_CODES[button]} 1")
            self._fake(f"button {BUTTON_CODES[button]} 0")

    def click_window(self, window, button=1):
        """Clicks the middle of window's own area (a Window)."""
        x, y, width, height = window["buffer"]
        self.click(x + width // 2, y + height // 2, button=button)

    # -- other programs

    def launcher(self, environment=None, caption="Launcher", size=None):
        """Starts the test's launcher window, which starts the program when clicked, with
        the session's environment changed by environment, at size ("WIDTHxHEIGHT"), and
        waits until it is active (clicking its title bar where KWin keeps it back).
        Returns (SessionCopy, launcher's process)."""
        copy, script = self.session_copy(environment)
        process = start_launcher(self, script, caption, size)
        self._launchers.append(process)
        window = self.wait_for_window(process.pid, caption)
        if not window["active"]:
            # KWin's focus stealing prevention keeps a new window back while another
            # program's window is active: the user then clicks its title bar.
            x, y, width, _ = window["frame"]
            self.click(x + width // 2, y + (window["buffer"][1] - y) // 2)
        self.wait_active(process.pid, caption)
        return copy, process

    def launch_with_token(self, environment=None):
        """Starts the program as a launcher does when clicked; returns the SessionCopy."""
        copy, launcher = self.launcher(environment)
        self.click_window(self.wait_active(launcher.pid, "Launcher"))
        launcher_started(launcher)
        return copy


def _read_all(reader):
    chunks = []
    with os.fdopen(reader, "rb") as pipe:
        while True:
            chunk = pipe.read(1 << 20)
            if not chunk:
                return b"".join(chunks)
            chunks.append(chunk)
