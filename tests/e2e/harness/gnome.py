# SPDX-License-Identifier: GPL-2.0-or-later
"""GNOME as Debian 12 starts it, for the end-to-end tests: GNOME Shell 43 (mutter 43) headless
on a virtual monitor of 1280 x 1024, a Wayland session with Xwayland, drawn in software.

GnomeDesktop is a harness Session on GNOME Shell: the same private home, runtime folder,
session bus and accessibility bus as the other desktops. The shell runs as a user of its own
when the tests run as root (Session.own_user), on the session's bus, which also stands in
for the system bus (without one the shell aborts in its login manager code). It starts with
the overview closed, hot corners and animations off, and a small extension of the test's own
that puts the shell in unsafe mode, so that its Eval answers: what the user sees is read
from mutter's own window list (title, app id or X11 class, process, focus, minimised,
demands attention, frame and buffer rectangles), GNOME's trusted D-Bus services are asked as
GNOME's portal would (the test's connection owns org.freedesktop.impl.portal.desktop.gnome),
screenshots come from org.gnome.Shell.Screenshot, and keys, pointer moves and clicks go
through one org.gnome.Mutter.RemoteDesktop session for the whole test, a seat's real
input. mutter's decisions (MUTTER_VERBOSE=1) are logged to a file that tests can read.

Programs start native (the toolkit's own choice on this session) or on Xwayland
(QT_QPA_PLATFORM=xcb, DISPLAY and XAUTHORITY as the shell gives them); a launcher window of
the test's own (tests/support/gtklauncher.py) starts a copy with a launcher's token.
"""

import glob
import json
import os
import subprocess
import time

from harness.checks import SetupError, Skip, check, wait_until
from harness.dbus import Bus
from harness.pixels import artifacts_dir, read_png
from harness.session import Session
from harness.windowlist import WindowList

SCREEN_SIZE = (1280, 1024)
WAYLAND_SOCKET = "arcolino-gnome"
TRUSTED_NAME = "org.freedesktop.impl.portal.desktop.gnome"
EXTENSION_UUID = "arcolino-e2e@arcolino.github.io"
# GTK 3 for the launcher window, through GObject introspection.
GTK_TYPELIB = "/usr/lib/*/girepository-1.0/Gtk-3.0.typelib"
LAUNCHER = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                         os.pardir, "support", "gtklauncher.py"))
# Unsafe mode lets Eval answer (and lets every caller into the trusted services); its
# notice and other banners stay away from the screenshots; the overview, which the shell
# opens at its start, is closed once the start is over.
EXTENSION_JS = """const Main = imports.ui.main;
function init() {}
function enable() {
    global.context.unsafe_mode = true;
    Main.messageTray.bannerBlocked = true;
    if (Main.layoutManager._startingUp)
        Main.layoutManager.connect('startup-complete', () => Main.overview.hide());
    else
        Main.overview.hide();
}
function disable() {}
"""
EXTENSION_METADATA = {"uuid": EXTENSION_UUID, "name": "Arcolino end-to-end tests",
                      "description": "Lets the tests read the shell's state.",
                      "shell-version": ["43"]}
# GSettings in a key file of the session's own, read by the shell at its start.
SETTINGS = f"""[org/gnome/shell]
enabled-extensions=['{EXTENSION_UUID}']
disable-user-extensions=false
welcome-dialog-last-shown-version='999'

[org/gnome/desktop/interface]
enable-hot-corners=false
enable-animations=false
"""
# What mutter knows of every window, for windows().
WINDOWS_JS = """global.display.list_all_windows().filter(w => !w.is_override_redirect()).map(w => {
    const frame = w.get_frame_rect(), buffer = w.get_buffer_rect();
    return {id: w.get_id(), title: w.get_title(), wm_class: w.get_wm_class(),
            app_id: w.get_gtk_application_id(), pid: w.get_pid(),
            client: w.get_client_type() === 0 ? 'wayland' : 'x11',
            type: w.get_window_type(), focus: w.has_focus(), minimized: w.minimized,
            demands_attention: w.demands_attention, urgent: w.urgent, decorated: w.decorated,
            frame: [frame.x, frame.y, frame.width, frame.height],
            buffer: [buffer.x, buffer.y, buffer.width, buffer.height],
            transient_for: w.get_transient_for() ? w.get_transient_for().get_id() : null};
})"""
# The id of the window whose actor the stage picks at (x, y), what a click there reaches.
WINDOW_AT = """(() => {
    let actor = global.stage.get_actor_at_pos(imports.gi.Clutter.PickMode.REACTIVE, %d, %d);
    while (actor && !(actor instanceof imports.gi.Meta.WindowActor))
        actor = actor.get_parent();
    return actor ? actor.meta_window.get_id() : null;
})()"""
# The window menu the shell shows, if one is open: where it was asked for (the place on the
# screen it hangs from) and its items, each as [label, sensitive].
WINDOW_MENU_JS = """(() => {
    const manager = Main.wm._windowMenuManager, menu = manager._manager.activeMenu;
    if (!menu || !menu.isOpen)
        return null;
    return {at: [manager._sourceActor.x, manager._sourceActor.y],
            items: menu._getMenuItems().filter(item => item.label)
                .map(item => [item.label.text, item.sensitive])};
})()"""
# Linux input event codes of the pointer's buttons.
BUTTONS = {1: 0x110, 2: 0x112, 3: 0x111}
MODIFIERS = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}


class Window(dict):
    """One window as mutter has it: id, title, wm_class (a native window's app id, an
    Xwayland window's class), app_id (GTK's), pid, client ("wayland" or "x11"), type,
    focus, minimized, demands_attention, urgent, decorated, frame and buffer ((x, y, width,
    height) of the window with and without what the compositor adds), transient_for."""


def keysym(name):
    """The X keysym of a key name such as "Return", "a", "space" or "F4"."""
    from Xlib import XK
    symbol = XK.string_to_keysym(name)
    if not symbol and len(name) == 1:
        symbol = ord(name)
    check(symbol, f"no key named {name!r}")
    return symbol


def require_launcher():
    """Skips the test when the launcher window's GTK is not installed."""
    if not glob.glob(GTK_TYPELIB):
        raise Skip("not installed: GTK 3 for Python (gir1.2-gtk-3.0)")


def start_launcher(desktop, script, title, size=None):
    """Starts the launcher window (native, GTK 3) for desktop, which runs script when it is
    clicked, at size ("WIDTHxHEIGHT", else its own); returns its process once the window is
    drawn."""
    log = os.path.join(desktop._temporary, f"launcher-{time.monotonic_ns()}.log")
    sizing = ["--size", size] if size else []
    process = desktop._spawn("gtklauncher", ["/usr/bin/python3", LAUNCHER, "--title", title,
                                             *sizing, script],
                             env=dict(desktop.env, GDK_BACKEND="wayland"),
                             stdout=open(log, "wb"), stderr=subprocess.STDOUT)
    process.log = log

    def shown():
        if process.poll() is not None:
            with open(log, errors="replace") as output:
                raise AssertionError(f"the launcher ended with code {process.returncode}: "
                                     + output.read()[-1000:])
        with open(log, errors="replace") as output:
            return "shown" in output.read()
    wait_until(shown, 10, "the launcher window to be drawn")
    return process


def launcher_started(process, timeout=5):
    """Waits until the launcher says it has started its command, after a click."""
    def said():
        with open(process.log, errors="replace") as output:
            text = output.read()
        if "failed" in text:
            raise AssertionError(f"the launcher could not start its command: {text}")
        return "launched" in text
    wait_until(said, timeout, "the launcher to start its command")


class GnomeDesktop(WindowList, Session):
    """A harness Session on GNOME Shell; see the module's description."""

    tools = ("gnome-shell", "Xwayland", "dbus-daemon")
    python_modules = ("gi", "pyatspi", "Xlib")
    needs_wayland_plugin = True
    own_user = True
    screen_size = SCREEN_SIZE
    buses_first = True

    def __init__(self, sound=False):
        super().__init__(sound=sound)
        self.bus = None
        self._input = None
        self._pointer = None
        self._launchers = []
        self.started_in = None

    def _require_tools(self):
        require_launcher()
        super()._require_tools()

    # -- set-up: the shell stands in for the X server and the window manager

    def _start_display_server(self):
        home = self.env["HOME"]
        extension = os.path.join(home, ".local", "share", "gnome-shell", "extensions",
                                 EXTENSION_UUID)
        os.makedirs(extension)
        with open(os.path.join(extension, "extension.js"), "w") as script:
            script.write(EXTENSION_JS)
        with open(os.path.join(extension, "metadata.json"), "w") as metadata:
            json.dump(EXTENSION_METADATA, metadata)
        settings = os.path.join(self.env["XDG_CONFIG_HOME"], "glib-2.0", "settings")
        os.makedirs(settings)
        with open(os.path.join(settings, "keyfile"), "w") as keyfile:
            keyfile.write(SETTINGS)
        if self.user:
            subprocess.run(["chown", "-R", f"{self.user.uid}:{self.user.gid}", home], check=True,
                           timeout=10)
        self.env.pop("QT_QPA_PLATFORM", None)  # as a session has it: the toolkit decides
        self.env.pop("DISPLAY", None)
        os.environ.pop("DISPLAY", None)
        self.env.update(XDG_SESSION_TYPE="wayland", XDG_CURRENT_DESKTOP="GNOME",
                        XDG_SESSION_DESKTOP="gnome", GSETTINGS_BACKEND="keyfile")
        shell_env = dict(self.env, DBUS_SYSTEM_BUS_ADDRESS=self.env["DBUS_SESSION_BUS_ADDRESS"],
                         MUTTER_VERBOSE="1", GNOME_SHELL_SLOWDOWN_FACTOR="1")
        self.started_in = time.monotonic()
        self._spawn("gnome-shell", ["gnome-shell", "--headless", "--wayland",
                                    f"--wayland-display={WAYLAND_SOCKET}", "--virtual-monitor",
                                    "{}x{}".format(*SCREEN_SIZE)],
                    env=shell_env, stdout=subprocess.DEVNULL,
                    stderr=open(self.log_path(), "wb"))

    def log_path(self):
        """The shell's log: its messages and mutter's decisions (MUTTER_VERBOSE)."""
        return os.path.join(self._temporary, "gnome-shell.log")

    def log(self):
        with open(self.log_path(), "rb") as log:
            return log.read().decode(errors="replace")

    def _start_window_manager(self):
        self.bus = Bus(self.env["DBUS_SESSION_BUS_ADDRESS"])
        self.bus.own(TRUSTED_NAME)

        def evaluating():
            self._died("gnome-shell", fail=True)
            if not self.bus.has_owner("org.gnome.Shell"):
                return False
            try:
                return self._eval("Main.layoutManager._startingUp === false && "
                                  "!Main.overview.visible") == "true"
            except AssertionError:
                return False
        try:
            wait_until(evaluating, 30, "GNOME Shell to start with its overview closed")
        except AssertionError as failure:
            raise SetupError(f"{failure}: {self.log()[-2000:]}") from None
        self.started_in = time.monotonic() - self.started_in
        runtime = self.env["XDG_RUNTIME_DIR"]
        self.env["WAYLAND_DISPLAY"] = WAYLAND_SOCKET
        self.env["DISPLAY"] = json.loads(self._eval('imports.gi.GLib.getenv("DISPLAY")'))
        authority = glob.glob(os.path.join(runtime, ".mutter-Xwaylandauth.*"))
        check(self.env["DISPLAY"] and authority,
              f"the shell gives no Xwayland: DISPLAY {self.env['DISPLAY']!r}, {authority}")
        self.env["XAUTHORITY"] = authority[0]
        self._start_input()

    def _start_input(self):
        path, = self.bus.call("org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop",
                              "org.gnome.Mutter.RemoteDesktop", "CreateSession", reply="(o)")
        self._input = path
        self._input_call("Start")
        # The first key of a new virtual keyboard is lost: spend it on a modifier.
        self._input_call("NotifyKeyboardKeysym", "(ub)", (keysym("Shift_L"), True))
        self._input_call("NotifyKeyboardKeysym", "(ub)", (keysym("Shift_L"), False))
        self.pointer_to(*(size // 2 for size in SCREEN_SIZE))

    def _input_call(self, method, signature=None, arguments=()):
        return self.bus.call("org.gnome.Mutter.RemoteDesktop", self._input,
                             "org.gnome.Mutter.RemoteDesktop.Session", method, signature, arguments)

    def _disconnect(self):
        if self.bus is not None:
            if self._input:
                try:
                    self._input_call("Stop")
                except AssertionError:
                    pass
            self.bus.close()
            self.bus = None

    def stop_programs(self):
        for launcher in self._launchers:
            launcher.kill()
            launcher.wait(5)
        self._launchers.clear()
        super().stop_programs()

    # -- the shell's own view

    def _eval(self, code):
        success, result = self.bus.call("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell",
                                        "Eval", "(s)", (code,), "(bs)")
        check(success, f"the shell could not evaluate {code[:60]!r}: {result}")
        return result

    def evaluate(self, code):
        """What the shell's JavaScript code evaluates to, read back from JSON."""
        result = self._eval(code)
        return json.loads(result) if result else None

    def windows(self):
        """Every window mutter manages, as Windows, in its own order."""
        return [Window(window, frame=tuple(window["frame"]), buffer=tuple(window["buffer"]))
                for window in self.evaluate(WINDOWS_JS)]

    def introspected_windows(self):
        """The windows as org.gnome.Shell.Introspect.GetWindows gives them to a trusted
        caller: id to {"title", "wm-class", "app-id", "has-focus", "is-hidden", "width",
        "height", "client-type"}. It gives no process and no position: windows() has both."""
        windows, = self.bus.call("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect",
                                 "org.gnome.Shell.Introspect", "GetWindows",
                                 reply="(a{ta{sv}})")
        return windows

    def minimise(self, window):
        """Minimises window (a Window or its id), as its window menu's Minimise does."""
        identifier = window["id"] if isinstance(window, dict) else window
        self._eval(f"global.display.list_all_windows().find(w => w.get_id() == {identifier})"
                   ".minimize()")

    def set_focus_new_windows(self, policy):
        """mutter's focus-new-windows setting: "smart" (GNOME's default) or "strict"."""
        self._eval("new imports.gi.Gio.Settings({schema_id: 'org.gnome.desktop.wm.preferences'})"
                   f".set_string('focus-new-windows', '{policy}')")

    def set_setting(self, schema, key, value):
        """Sets a string GSettings key of the session, such as GNOME's button layout; the
        programs started later read it."""
        self._eval(f"new imports.gi.Gio.Settings({{schema_id: {json.dumps(schema)}}})"
                   f".set_string({json.dumps(key)}, {json.dumps(value)})")

    def reset_setting(self, schema, key):
        """Gives a GSettings key of the session its default again."""
        self._eval(f"new imports.gi.Gio.Settings({{schema_id: {json.dumps(schema)}}})"
                   f".reset({json.dumps(key)})")

    # -- pictures

    def capture_screen(self):
        """The whole screen, as a harness Image."""
        path = os.path.join(self.env["XDG_RUNTIME_DIR"], f"screenshot-{time.monotonic_ns()}.png")
        success, used = self.bus.call("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot",
                                      "org.gnome.Shell.Screenshot", "Screenshot", "(bbs)",
                                      (False, False, path), "(bs)")
        check(success, f"the shell took no screenshot ({used})")
        try:
            return read_png(used)
        finally:
            os.unlink(used)

    def capture(self, x, y, width, height):
        return self.capture_screen().crop(x, y, width, height)

    def screenshot(self, name):
        return self.capture_screen().save_png(os.path.join(artifacts_dir(), name + ".png"))

    # -- input: a seat's keyboard and pointer

    def key(self, combination):
        """Presses and releases a key combination such as "super+h", "Return", "space"."""
        *held, last = combination.split("+") if combination != "+" else ["plus"]
        symbols = [keysym(MODIFIERS[name.lower()]) for name in held] + [keysym(last)]
        for symbol in symbols:
            self._input_call("NotifyKeyboardKeysym", "(ub)", (symbol, True))
        for symbol in reversed(symbols):
            self._input_call("NotifyKeyboardKeysym", "(ub)", (symbol, False))

    def type_text(self, text):
        for character in text:
            self.key({" ": "space"}.get(character, character))

    def pointer(self):
        """Where the pointer is, (x, y)."""
        return tuple(self.evaluate("global.get_pointer().slice(0, 2)"))

    def pointer_to(self, x, y):
        """Moves the pointer to (x, y): the virtual pointer moves only by steps, so first
        into the top-left corner, where the screen's edge stops it."""
        self._input_call("NotifyPointerMotionRelative", "(dd)", (-2.0 * SCREEN_SIZE[0],
                                                                  -2.0 * SCREEN_SIZE[1]))
        self._input_call("NotifyPointerMotionRelative", "(dd)", (float(x), float(y)))
        wait_until(lambda: self.pointer() == (int(x), int(y)), 2,
                   f"the pointer to reach ({x}, {y})")

    def click(self, x, y, count=1, button=1):
        """Moves the pointer to (x, y) and clicks button count times."""
        self.pointer_to(x, y)
        for _ in range(count):
            self._input_call("NotifyPointerButton", "(ib)", (BUTTONS[button], True))
            self._input_call("NotifyPointerButton", "(ib)", (BUTTONS[button], False))

    def click_held(self, x, y, button=1, seconds=0.1):
        """Moves the pointer to (x, y) and clicks button, held down for seconds as a person
        holds it: a program that reads the press's serial late then still reads the press's."""
        self.pointer_to(x, y)
        self._input_call("NotifyPointerButton", "(ib)", (BUTTONS[button], True))
        time.sleep(seconds)
        self._input_call("NotifyPointerButton", "(ib)", (BUTTONS[button], False))

    def move(self, window, x, y):
        """Moves window (a Window) so that its frame's top-left corner is at (x, y), as a
        user's drag would, and waits until mutter keeps it there: asked again while mutter
        still places a window that has just mapped."""
        move = (f"global.display.list_all_windows().find(w => w.get_id() == {window['id']})"
                f".move_frame(true, {x}, {y})")
        seen = []

        def kept():
            moved = next(item for item in self.windows() if item["id"] == window["id"])
            seen.append(moved["frame"][:2] == (x, y))
            if not seen[-1]:
                self._eval(move)
            time.sleep(0.1)
            return moved if seen[-2:] == [True, True] else None
        return wait_until(kept, 5, f"the window {window['title']!r} to stay at ({x}, {y})")

    def drag(self, window, x, y, steps=10):
        """Drags window (a Window) by its title bar so that its frame's top-left corner comes
        to (x, y), as a person does: pressed on the bar, moved there in steps, let go.
        Returns the window once it has come to rest."""
        left, top, width, _ = window["frame"]
        grab = (left + width // 2, top + 12)
        wait_until(lambda: self.window_at(*grab) == window["id"], 5,
                   f"a press at {grab} to reach the window {window['title']!r}")
        self.pointer_to(*grab)
        self._input_call("NotifyPointerButton", "(ib)", (BUTTONS[1], True))
        # Whole pixels at each step, so that the pointer ends where it is sent.
        for step in range(1, steps + 1):
            self._input_call("NotifyPointerMotionRelative", "(dd)", (
                float((x - left) * step // steps - (x - left) * (step - 1) // steps),
                float((y - top) * step // steps - (y - top) * (step - 1) // steps)))
            time.sleep(0.02)
        end = (grab[0] + x - left, grab[1] + y - top)
        wait_until(lambda: self.pointer() == end, 2, f"the pointer to reach {end}")
        self._input_call("NotifyPointerButton", "(ib)", (BUTTONS[1], False))
        seen = []

        def at_rest():
            seen.append(next(item for item in self.windows() if item["id"] == window["id"]))
            time.sleep(0.1)
            return seen[-1] if len(seen) > 1 and seen[-1]["frame"] == seen[-2]["frame"] \
                else None
        return wait_until(at_rest, 5, f"the window {window['title']!r} to come to rest")

    def window_menu(self):
        """The window menu the shell shows, or None: {"at": (x, y), the place on the screen it
        was asked for, "items": [(label, sensitive)]}."""
        menu = self.evaluate(WINDOW_MENU_JS)
        return menu and {"at": tuple(menu["at"]),
                         "items": [tuple(item) for item in menu["items"]]}

    def window_at(self, x, y):
        """The id of the window a click at (x, y) reaches, or None."""
        return self.evaluate(WINDOW_AT % (x, y))

    def click_window(self, window, button=1):
        """Clicks the middle of window's frame (a Window), once the shell takes input for
        it there: a window that has just mapped does not yet, for a moment."""
        x, y, width, height = window["frame"]
        x, y = x + width // 2, y + height // 2
        wait_until(lambda: self.window_at(x, y) == window["id"], 5,
                   f"a click at ({x}, {y}) to reach the window {window['title']!r}")
        self.click(x, y, button=button)

    # -- other programs

    def launcher(self, environment=None, title="Launcher", size=None):
        """Starts the test's launcher window, which starts the program when clicked, with
        the session's environment changed by environment, at size ("WIDTHxHEIGHT"), and
        waits until it has the focus. Returns (SessionCopy, launcher's process);
        click_window starts the copy."""
        copy, script = self.session_copy(environment)
        process = start_launcher(self, script, title, size)
        self._launchers.append(process)
        self.wait_focused(process.pid, title)
        return copy, process

    def launch_with_token(self, environment=None):
        """Starts the program as a launcher does when clicked: the launcher window takes the
        focus, is clicked, and gives the copy its token. Returns the SessionCopy."""
        copy, launcher = self.launcher(environment)
        self.click_window(self.wait_focused(launcher.pid, "Launcher"))
        launcher_started(launcher)
        return copy
