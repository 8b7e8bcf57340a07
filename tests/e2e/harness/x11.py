# SPDX-License-Identifier: GPL-2.0-or-later
"""Desktop: a Session on an X display of its own (Xvfb) with a window manager (openbox),
as people run the program on X11. It reads back what the user would see through X: the
windows, their frames, titles, states and places, and the screen's pixels; it sends keys
and clicks through XTEST, and asks the window manager as a pager or task bar would. Its
waits wake on X events, so that most end on the event itself.
"""

import contextlib
import os
import select
import subprocess
import time

from harness.accessibility import describe, extents, states
from harness.checks import SetupError, check, wait_until
from harness.pixels import Image, artifacts_dir, check_gauge_pixels
from harness.session import Session

SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800


def reported_display(reader, timeout=15):
    """The display (":N") that an X server started with -displayfd writes to reader.
    Raises SetupError if it ends, or reports nothing, within timeout seconds."""
    number = b""
    deadline = time.monotonic() + timeout
    while not number.endswith(b"\n"):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([reader], [], [], remaining)[0]:
            raise SetupError(f"no display reported within {timeout} s")
        part = os.read(reader, 16)
        if not part:
            raise SetupError("ended without a display")
        number += part
    return ":" + number.decode().strip()


class Desktop(Session):
    """A private X display with a window manager, buses and optionally a sound server.

    Use as a context manager; see Session. monitors, a list of (x, y, width, height),
    divides the screen into that many monitors (the first one primary); by default the
    screen is one monitor of SCREEN_WIDTH x SCREEN_HEIGHT.
    """

    tools = ("Xvfb", "openbox", "dbus-daemon")
    python_modules = ("Xlib", "gi", "pyatspi")

    def __init__(self, sound=False, monitors=None):
        super().__init__(sound=sound)
        self.monitors = monitors
        self.screen_size = (max(x + width for x, _, width, _ in monitors),
                            max(y + height for _, y, _, height in monitors)) if monitors \
            else (SCREEN_WIDTH, SCREEN_HEIGHT)
        self.display = None
        self.root = None
        self._watched = set()
        self.mapped = []           # every top-level (frame or override-redirect) mapped
        self.client_messages = []  # every client message sent to the root window
        # Screen pixels per unit of the accessible extents: Qt 6.4's bridge reports them in
        # device-independent pixels when the toolkit scales (QT_SCALE_FACTOR).
        self.accessible_scale = 1

    # -- set-up and teardown: the X server and the window manager

    def _start_display_server(self):
        reader, writer = os.pipe()
        try:
            self._spawn("Xvfb", ["Xvfb", "-displayfd", str(writer), "-screen", "0",
                                 "{}x{}x24".format(*self.screen_size), "-nolisten", "tcp",
                                 "-noreset"],
                        pass_fds=(writer,), stdout=subprocess.DEVNULL,
                        stderr=open(os.path.join(self._temporary, "xvfb.log"), "wb"))
            os.close(writer)
            writer = None
            try:
                self.env["DISPLAY"] = reported_display(reader)
            except SetupError as error:
                raise SetupError(f"Xvfb: {error}: {self._log('xvfb.log')}") from None
        finally:
            os.close(reader)
            if writer is not None:
                os.close(writer)
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        from Xlib import X, display as xdisplay
        self.display = xdisplay.Display(self.env["DISPLAY"])
        self.display.set_error_handler(lambda *args: None)  # windows come and go
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.PropertyChangeMask | X.SubstructureNotifyMask)
        if self.monitors:
            self._divide_into_monitors()
        self.display.sync()

    def _divide_into_monitors(self):
        """RandR 1.5 monitors: the first holds the screen's one output, the others none."""
        from Xlib.protocol import rq

        class SetMonitor(rq.Request):  # python-xlib's own cannot encode the monitor record
            _request = rq.Struct(
                rq.Card8("opcode"), rq.Opcode(43), rq.RequestLength(), rq.Window("window"),
                rq.Card32("name"), rq.Bool("primary"), rq.Bool("automatic"),
                rq.LengthOf("outputs", 2), rq.Int16("x"), rq.Int16("y"), rq.Card16("width"),
                rq.Card16("height"), rq.Card32("width_mm"), rq.Card32("height_mm"),
                rq.List("outputs", rq.Card32Obj))
        output = self.root.xrandr_get_screen_resources().outputs[0]
        for index, (x, y, width, height) in enumerate(self.monitors):
            SetMonitor(display=self.display.display,
                       opcode=self.display.display.get_extension_major("RANDR"),
                       window=self.root, name=self.atom(f"MONITOR-{index}"), primary=index == 0,
                       automatic=False, x=x, y=y, width=width, height=height,
                       width_mm=width * 254 // 960, height_mm=height * 254 // 960,
                       outputs=[output] if index == 0 else [])

    def _start_window_manager(self):
        self._spawn("openbox", ["openbox", "--sm-disable"], stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "openbox.log"), "wb"))
        wait_until(lambda: self._window_manager_ready() or self._died("openbox"), 15,
                   "openbox to manage the screen", wake=self.pump)
        self._died("openbox", fail=True)

    def _window_manager_ready(self):
        return bool(self.property(self.root, "_NET_SUPPORTING_WM_CHECK"))

    def _disconnect(self):
        if self.display is not None:
            with contextlib.suppress(Exception):
                self.display.close()
            self.display = None

    def stop_programs(self):
        super().stop_programs()
        self.accessible_scale = 1

    # -- launching

    def launch_active(self, *arguments, **options):
        """Launches the program as launch() does and waits until its main window is mapped
        and active; returns (program, window)."""
        program = self.launch(*arguments, **options)
        window = program.window()
        self.wait_active(window)
        return program, window

    # -- X: events, properties, windows

    def pump(self, timeout=0):
        """Reads X events, waiting up to timeout seconds for the first one.

        The events themselves are not needed: each wait re-reads the state it waits
        for; waking on an event makes the wait end as soon as that state changes."""
        if self.display is None:
            super().pump(timeout)
            return
        if not self.display.pending_events() and timeout > 0:
            self.display.flush()
            select.select([self.display.fileno()], [], [], timeout)
        from Xlib import X
        while self.display.pending_events():
            event = self.display.next_event()
            if event.type == X.MapNotify and event.event == self.root:
                self.mapped.append(event.window.id)
            elif event.type == X.ClientMessage:
                self.client_messages.append(event)

    def atom(self, name):
        return self.display.intern_atom(name)

    def _resource(self, window):
        return self.display.create_resource_object("window", window) if isinstance(window, int) \
            else window

    def property(self, window, name, kind=None):
        """The value of a window property: a list of numbers, a text, or None."""
        from Xlib import X, error
        try:
            reply = self._resource(window).get_full_property(self.atom(name),
                                                             kind or X.AnyPropertyType)
        except error.XError:
            return None
        if reply is None:
            return None
        value = reply.value
        if isinstance(value, (bytes, str)):
            return value.decode(errors="replace") if isinstance(value, bytes) else value
        return list(value)

    def client_windows(self):
        return self.property(self.root, "_NET_CLIENT_LIST") or []

    def title(self, window):
        return self.property(window, "_NET_WM_NAME") or self.property(window, "WM_NAME")

    def window_pid(self, window):
        pid = self.property(window, "_NET_WM_PID")
        return pid[0] if pid else None

    def viewable(self, window):
        from Xlib import X, error
        try:
            return self._resource(window).get_attributes().map_state == X.IsViewable
        except error.XError:
            return False

    def watch(self, window):
        """Asks for the events that say when window maps, moves or changes a property."""
        from Xlib import X, error
        if window in self._watched:
            return
        self._watched.add(window)
        with contextlib.suppress(error.XError):
            self._resource(window).change_attributes(
                event_mask=X.StructureNotifyMask | X.PropertyChangeMask)

    def program_windows(self, pid, title=None, viewable=True):
        """The managed windows of process pid (optionally of a title), in stacking order."""
        found = []
        for window in self.client_windows():
            self.watch(window)
            if self.window_pid(window) != pid:
                continue
            if title is not None and self.title(window) != title:
                continue
            if viewable and not self.viewable(window):
                continue
            found.append(window)
        return found

    def wait_for_window(self, pid, title=None, timeout=10, exclude=()):
        """The first managed, viewable window of pid with title, once it is mapped."""
        def candidate():
            windows = [w for w in self.program_windows(pid, title) if w not in exclude]
            return windows[0] if windows else None
        return self.wait(candidate, f"a window {title!r} of process {pid}", timeout)

    def active_window(self):
        active = self.property(self.root, "_NET_ACTIVE_WINDOW")
        return active[0] if active else None

    def wait_active(self, window, timeout=5):
        self.wait(lambda: self.active_window() == window,
                  f"window {window:#x} ({self.title(window)!r}) to be active", timeout)

    def frame_extents(self, window):
        """(left, right, top, bottom) of the frame the window manager draws."""
        extents = self.property(window, "_NET_FRAME_EXTENTS")
        return tuple(extents) if extents else (0, 0, 0, 0)

    def client_geometry(self, window):
        """(x, y, width, height) of the client area, x and y on the screen."""
        resource = self._resource(window)
        geometry = resource.get_geometry()
        origin = self.root.translate_coords(resource, 0, 0)
        return origin.x, origin.y, geometry.width, geometry.height

    def outer_geometry(self, window):
        """(x, y, width, height) of the window with its frame, on the screen."""
        x, y, width, height = self.client_geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return x - left, y - top, width + left + right, height + top + bottom

    def frame_of(self, window):
        """The top-level window that holds window: its frame, or itself if it has none."""
        from Xlib import error
        resource = self._resource(window)
        while True:
            try:
                parent = resource.query_tree().parent
            except error.XError:
                return None  # gone meanwhile
            if parent.id == self.root.id:
                return resource.id
            resource = parent

    def windows_mapped_during(self, action, ignore=()):
        """Runs action and returns the top-level windows mapped meanwhile, other than the
        frames of the windows in ignore (which may legitimately show again)."""
        self.pump(0)
        ignored = {self.frame_of(window) for window in ignore} | set(ignore)
        first = len(self.mapped)
        action()
        self.display.sync()
        self.pump(0)
        return [window for window in self.mapped[first:] if window not in ignored]

    def close_box_position(self, window):
        """Where a person clicks to close window: openbox's default layout puts the close
        button last in the title bar, a square about as tall as the bar."""
        x, y, width, _ = self.outer_geometry(window)
        left, right, top, bottom = self.frame_extents(window)
        return x + width - right - top // 2, y + top // 2

    def allowed_actions(self, window):
        """What openbox lets the user do with window: {"CLOSE", "MINIMIZE", "RESIZE", ...}."""
        return {self.display.get_atom_name(atom).removeprefix("_NET_WM_ACTION_")
                for atom in self.property(window, "_NET_WM_ALLOWED_ACTIONS") or []}

    def wm_state(self, window):
        """1 normal, 3 iconic (minimised), None when withdrawn."""
        state = self.property(window, "WM_STATE")
        return state[0] if state else None

    def minimise(self, window):
        self._client_message(window, "WM_CHANGE_STATE", [3, 0, 0, 0, 0])  # IconicState

    def close_by_window_manager(self, window):
        """Close as a task bar does: _NET_CLOSE_WINDOW, which openbox turns into
        WM_DELETE_WINDOW."""
        self._client_message(window, "_NET_CLOSE_WINDOW", [0, 2, 0, 0, 0])

    def move(self, window, x, y):
        """Asks openbox to put the window's frame at (x, y), as a pager would."""
        self._client_message(window, "_NET_MOVERESIZE_WINDOW",
                             [1 | 1 << 8 | 1 << 9 | 2 << 12, x, y, 0, 0])  # north-west, x, y

    def activate(self, window):
        """Asks openbox to activate window, as a pager would (source: user)."""
        self._client_message(window, "_NET_ACTIVE_WINDOW", [2, 0, 0, 0, 0])

    def _client_message(self, window, name, data):
        from Xlib import X
        from Xlib.protocol import event
        message = event.ClientMessage(window=self._resource(window), client_type=self.atom(name),
                                      data=(32, data))
        self.root.send_event(message, event_mask=X.SubstructureRedirectMask
                             | X.SubstructureNotifyMask)
        self.display.sync()

    def create_window(self, wm_class, name, mapped=False):
        """A top-level window of this test process, e.g. a stand-in for another copy's
        application window (unmapped) or another program the user switches to (mapped)."""
        from Xlib import X
        window = self.root.create_window(100, 100, 200, 120, 0, self.display.screen().root_depth,
                                         X.InputOutput, X.CopyFromParent,
                                         background_pixel=self.display.screen().white_pixel,
                                         event_mask=X.StructureNotifyMask | X.PropertyChangeMask)
        window.set_wm_class(*wm_class)
        window.set_wm_name(name)
        window.set_wm_protocols([self.atom("WM_DELETE_WINDOW")])
        if mapped:
            window.map()
        self.display.sync()
        if mapped:
            self.wait(lambda: window.id in self.client_windows() and self.viewable(window.id),
                      f"the window {name!r} to be managed")
        return window

    def destroy_window(self, window):
        window.destroy()
        self.display.sync()

    # -- input

    def _keycode(self, name):
        from Xlib import XK
        keysym = XK.string_to_keysym(name)
        if not keysym and len(name) == 1:
            keysym = ord(name)
        keycode = self.display.keysym_to_keycode(keysym)
        if not keycode:
            raise AssertionError(f"no key for {name!r} on this keyboard")
        needs_shift = self.display.keycode_to_keysym(keycode, 0) != keysym
        return keycode, needs_shift

    def key(self, combination):
        """Presses and releases a key combination such as "alt+F4", "ctrl+a", "Tab"."""
        from Xlib import X
        from Xlib.ext import xtest
        modifiers = {"ctrl": "Control_L", "alt": "Alt_L", "shift": "Shift_L", "super": "Super_L"}
        *held, last = combination.split("+") if combination != "+" else ["plus"]
        codes = [self._keycode(modifiers[m.lower()])[0] for m in held]
        keycode, needs_shift = self._keycode(last)
        if needs_shift:
            codes.append(self._keycode("Shift_L")[0])
        for code in codes:
            xtest.fake_input(self.display, X.KeyPress, code)
        xtest.fake_input(self.display, X.KeyPress, keycode)
        xtest.fake_input(self.display, X.KeyRelease, keycode)
        for code in reversed(codes):
            xtest.fake_input(self.display, X.KeyRelease, code)
        self.display.sync()

    def type_text(self, text):
        for character in text:
            self.key({" ": "space"}.get(character, character))

    def click(self, x, y, count=1, button=1):
        """Moves the pointer to (x, y) on the screen and clicks count times."""
        from Xlib import X
        from Xlib.ext import xtest
        xtest.fake_input(self.display, X.MotionNotify, x=int(x), y=int(y))
        for _ in range(count):
            xtest.fake_input(self.display, X.ButtonPress, button)
            xtest.fake_input(self.display, X.ButtonRelease, button)
        self.display.sync()

    def click_into(self, accessible):
        """Clicks a control that takes the focus by mouse, and waits until it has it, so
        that the keys that follow go to it."""
        self.click_accessible(accessible)
        self.wait(lambda: "focused" in states(accessible), f"{describe(accessible)} to take the "
                  "keyboard focus")

    def click_accessible(self, accessible, count=1):
        x, y, width, height = (value * self.accessible_scale for value in extents(accessible))
        check(width > 0 and height > 0, f"{describe(accessible)} has no area on the screen")
        self.click(x + width // 2, y + height // 2, count)

    # -- pixels

    def capture(self, x, y, width, height):
        """The screen's pixels in a rectangle, as an Image."""
        from Xlib import X
        reply = self.root.get_image(int(x), int(y), int(width), int(height), X.ZPixmap, 0xFFFFFFFF)
        data = reply.data
        pixels = bytearray(width * height * 3)
        stride = len(data) // height
        for row in range(height):
            line = data[row * stride:row * stride + width * 4]
            target = row * width * 3
            # 24-bit depth in 32-bit pixels, least significant byte first: B, G, R, pad.
            pixels[target:target + width * 3:3] = line[2::4]
            pixels[target + 1:target + width * 3:3] = line[1::4]
            pixels[target + 2:target + width * 3:3] = line[0::4]
        return Image(x, y, width, height, bytes(pixels))

    def screenshot(self, name):
        """Saves the whole screen as artifacts/name.png and returns the path."""
        return self.capture(0, 0, *self.screen_size).save_png(
            os.path.join(artifacts_dir(), name + ".png"))

    def save_window(self, window, path):
        """Saves the window with its frame, as the user sees it, to path."""
        x, y, width, height = self.outer_geometry(window)
        return self.capture(x, y, width, height).save_png(path)

    def wait_for_gauge(self, gauge, progress, timeout=3):
        """Captures the gauge until it shows progress by check_gauge_pixels (a repaint can
        lag its value); fails with the last difference seen."""
        last = []

        def painted():
            image = self.capture(*extents(gauge))
            try:
                check_gauge_pixels(image, progress)
            except AssertionError as failure:
                last[:] = [failure, image]
                return None
            return image
        try:
            return self.wait(painted, f"the gauge to show {progress}%", timeout)
        except AssertionError:
            with contextlib.suppress(Exception):
                last[1].save_png(os.path.join(artifacts_dir(), f"gauge-not-{progress}.png"))
            raise AssertionError(f"the gauge does not show {progress}%: {last[0]}") from None
