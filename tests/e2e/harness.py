# SPDX-License-Identifier: GPL-2.0-or-later
"""A private desktop for driving the real program as a person would.

Desktop starts, per test process, its own X server (Xvfb), window manager (openbox),
session bus, accessibility bus and, when asked, a sound server with a null sink. It
launches the program into that desktop, sends keys and clicks through XTEST, and reads
back what the user would see: windows and their frames through X, controls through
AT-SPI, colours through the screen's pixels. Every wait is bounded; everything started
is taken down again, also when a test fails.

run_cases() is the small runner the test files use: one desktop, a list of named cases,
each run in turn, a screenshot of the screen saved for every case that fails.
"""

import array
import contextlib
import importlib.util
import ctypes
import os
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import traceback
import wave
import zlib

SKIPPED = 77
SCREEN_WIDTH = 1280
SCREEN_HEIGHT = 800

# Tools without which the desktop cannot be built. If one is missing the test is
# skipped (exit 77) and says which; if one is present but fails, the test fails.
DESKTOP_TOOLS = ("Xvfb", "openbox", "dbus-daemon")
AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"
SOUND_TOOLS = ("pulseaudio", "pactl")

# pyatspi reads the bus address from the environment when it is imported, so the
# import waits until Desktop has started the buses and set the environment.
pyatspi = None


class SetupError(Exception):
    """A part of the desktop could not be started; the test fails with this."""


class Skip(Exception):
    """A tool the test needs is not installed; the test is reported skipped."""


# --- Waiting -------------------------------------------------------------------------


def wait_until(predicate, timeout, what, interval=0.02, wake=None):
    """Calls predicate until it returns a true value, which is returned.

    Fails with an AssertionError naming what was awaited after timeout seconds. wake,
    if given, is called with the time to wait before the next try; it can return early
    on an event (the X connection uses this), so most waits end on the event itself.
    """
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = predicate()
        if last:
            return last
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise AssertionError(f"timed out after {timeout} s waiting for {what} (last: {last!r})")
        pause = min(interval, remaining)
        if wake:
            wake(pause)
        else:
            time.sleep(pause)


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def check_equal(actual, expected, what):
    if actual != expected:
        raise AssertionError(f"{what}: expected {expected!r}, got {actual!r}")


# --- Pixels --------------------------------------------------------------------------


class Image:
    """An RGB capture of a screen rectangle, in screen coordinates from (left, top)."""

    def __init__(self, left, top, width, height, rgb):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.rgb = rgb

    def pixel(self, x, y):
        """The colour at (x, y), relative to the captured rectangle."""
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset:offset + 3])

    def region(self, x, y, width, height):
        """The colours of a sub-rectangle, row by row, as a list of (x, y, colour)."""
        return [(i, j, self.pixel(i, j)) for j in range(y, y + height) for i in range(x, x + width)]

    def save_png(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rows = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as png:
            png.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
                      + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
        return path


def peak_amplitude(path):
    """The largest absolute sample of a 16-bit PCM wave file, from 0.0 to 1.0."""
    with wave.open(path, "rb") as sound:
        check(sound.getsampwidth() == 2, f"{path} is not 16-bit PCM")
        samples = array.array("h", sound.readframes(sound.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    return max((abs(sample) for sample in samples), default=0) / 32768


BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
PURPLE = (128, 0, 128)
LIGHT_GREEN = (127, 255, 127)  # purple inverted: the gauge's text over its bar


def check_gauge_pixels(image, progress):
    """Checks a capture of the whole gauge control at progress: a black one-pixel frame;
    inside it a purple bar floor(interior width * progress / 100) wide from the left and
    white after it; and a centred text, inverted, so light green over the bar and black
    over the white. The text's own shape (font, smoothing) is not checked."""
    width, height = image.width, image.height
    for x, y, colour in (image.region(0, 0, width, 1) + image.region(0, height - 1, width, 1)
                         + image.region(0, 0, 1, height) + image.region(width - 1, 0, 1, height)):
        check(colour == BLACK, f"gauge frame at ({x}, {y}) is {colour}, not black")
    bar_end = 1 + (width - 2) * progress // 100  # first interior column after the bar
    ink = []
    for x, y, colour in image.region(1, 1, width - 2, height - 2):
        background = PURPLE if x < bar_end else WHITE
        if colour != background:
            ink.append((x, y, colour))
    check(ink, f"the gauge shows no text at {progress}%")
    left, right = min(x for x, _, _ in ink), max(x for x, _, _ in ink)
    top, bottom = min(y for _, y, _ in ink), max(y for _, y, _ in ink)
    # Everything that is not bar or background lies in one block in the middle: the text.
    centre_x, centre_y = (left + right) / 2, (top + bottom) / 2
    check(abs(centre_x - (width - 1) / 2) <= 4 and abs(centre_y - (height - 1) / 2) <= 5,
          f"the gauge's text spans x {left}..{right}, y {top}..{bottom}, centred at "
          f"({centre_x:.1f}, {centre_y:.1f}), not near the middle ({(width - 1) / 2:.1f}, "
          f"{(height - 1) / 2:.1f}) of the {width} x {height} gauge; or the bar (ending at "
          f"x {bar_end}) or the background is not plain")
    check(right - left < width // 3, f"the gauge's text spans x {left}..{right}: too wide")
    over_bar = sum(1 for x, _, colour in ink if x < bar_end and colour == LIGHT_GREEN)
    over_white = sum(1 for x, _, colour in ink if x >= bar_end and colour == BLACK)
    if left < bar_end:
        seen = sorted(set(colour for x, _, colour in ink if x < bar_end))[:8]
        check(over_bar >= 10, f"text over the bar has {over_bar} light-green pixels "
              f"{LIGHT_GREEN}; colours seen: {seen}")
    if right >= bar_end:
        seen = sorted(set(colour for x, _, colour in ink if x >= bar_end))[:8]
        check(over_white >= 10, f"text over the white has {over_white} black pixels; colours "
              f"seen: {seen}")
    return left, right, bar_end


def artifacts_dir():
    """Where screenshots go: next to the run folder, inside the build tree."""
    run_dir = os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd()
    return os.path.normpath(os.path.join(run_dir, os.pardir, "e2e-artifacts"))


# --- Processes -----------------------------------------------------------------------

_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    # A child that outlives a killed test would hold its display or bus; the kernel
    # ends it with the test process instead.
    with contextlib.suppress(Exception):
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class Program:
    """One launched copy of the program."""

    def __init__(self, desktop, process):
        self.desktop = desktop
        self.process = process
        self.pid = process.pid
        self._window = None

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=5):
        """The exit code; fails if the program is still running after timeout seconds."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"program {self.pid} still running after {timeout} s") from None

    def signal(self, number):
        self.process.send_signal(number)

    def window(self, timeout=10, title="Arcolino"):
        """The program's main window (X id), waiting until it is mapped."""
        if self._window is None:
            self._window = self.desktop.wait_for_window(pid=self.pid, title=title, timeout=timeout)
        return self._window

    def accessible_root(self, timeout=10):
        return self.desktop.accessible_application(self.pid, timeout)

    def find(self, role, name, showing=True, timeout=5):
        """The accessible of role and name, waiting until it is there."""
        try:
            return wait_until(lambda: self.find_now(role, name, showing), timeout,
                              f"{role} {name!r}{' showing' if showing else ''}")
        except AssertionError as failure:
            shown = [describe(node) for node in
                     self.desktop.find_accessibles(self.accessible_root(timeout), showing=True)]
            raise AssertionError(f"{failure}; showing: {', '.join(shown)}") from None

    def find_now(self, role, name, showing=True):
        """The accessible of role and name, or None, without waiting."""
        return self.desktop.find_accessible(self.accessible_root(), role, name, showing)

    def stop(self):
        if self.running():
            self.process.kill()
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.process.wait(5)


# --- The desktop ---------------------------------------------------------------------


class Desktop:
    """A private X display with a window manager, buses and optionally a sound server.

    Use as a context manager. Inside, `env` is the environment for programs launched on
    this desktop, and os.environ points this process's AT-SPI client at its buses.
    monitors, a list of (x, y, width, height), divides the screen into that many monitors
    (the first one primary); by default the screen is one monitor of SCREEN_WIDTH x
    SCREEN_HEIGHT.
    """

    _active = False

    def __init__(self, sound=False, monitors=None):
        self.sound = sound
        self.monitors = monitors
        self.screen_size = (max(x + width for x, _, width, _ in monitors),
                            max(y + height for _, y, _, height in monitors)) if monitors \
            else (SCREEN_WIDTH, SCREEN_HEIGHT)
        self.env = None
        self.display = None
        self.root = None
        self._processes = []       # (name, Popen) of every process started directly
        self._daemon_pids = []     # daemons that detach from us (bus, sound server)
        self._programs = []
        self._watched = set()
        self._temporary = None
        self.mapped = []           # every top-level (frame or override-redirect) mapped
        self.client_messages = []  # every client message sent to the root window
        # Popen options for what runs on the desktop (another user's, say) and the session
        # bus's configuration.
        self.run_as = {}
        self.session_bus_config = ["--session"]
        # Screen pixels per unit of the accessible extents: Qt 6.4's bridge reports them in
        # device-independent pixels when the toolkit scales (QT_SCALE_FACTOR).
        self.accessible_scale = 1

    # -- set-up and teardown

    def __enter__(self):
        if Desktop._active:
            raise SetupError("one Desktop per process: pyatspi binds to the first one's bus")
        self._require_tools()
        Desktop._active = True
        try:
            self._start()
        except AssertionError as timeout:
            self._stop()
            raise SetupError(str(timeout)) from None
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _require_tools(self):
        missing = [tool for tool in DESKTOP_TOOLS if not shutil.which(tool)]
        if not os.access(AT_SPI_BUS_LAUNCHER, os.X_OK):
            missing.append(AT_SPI_BUS_LAUNCHER)
        if self.sound:
            missing += [tool for tool in SOUND_TOOLS if not shutil.which(tool)]
        for module in ("Xlib", "gi", "pyatspi"):
            if importlib.util.find_spec(module) is None:
                missing.append(f"python module {module}")
        if missing:
            raise Skip("not installed: " + ", ".join(missing))

    def _start(self):
        self._temporary = tempfile.mkdtemp(prefix="arcolino-e2e-")
        runtime = os.path.join(self._temporary, "runtime")
        home = os.path.join(self._temporary, "home")
        os.mkdir(runtime, 0o700)
        os.mkdir(home, 0o700)
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("WAYLAND", "XDG_SESSION", "QT_", "DBUS_", "AT_SPI",
                                           "PULSE", "SESSION_MANAGER", "XAUTHORITY"))}
        self.env.update(HOME=home, XDG_RUNTIME_DIR=runtime,
                        XDG_CONFIG_HOME=os.path.join(home, ".config"),
                        XDG_CACHE_HOME=os.path.join(home, ".cache"),
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                        # Marks every process of this desktop, so that teardown can find
                        # the ones that daemonised or were started by a bus.
                        ARCOLINO_E2E_DESKTOP=self._temporary)
        self._start_x_server()
        self._start_window_manager()
        self._start_session_bus()
        self._start_accessibility_bus()
        if self.sound:
            self._start_sound_server()
        self._import_pyatspi()

    def _spawn(self, name, argv, **options):
        options.setdefault("env", self.env)
        options.setdefault("stdin", subprocess.DEVNULL)
        options = {**self.run_as, **options}
        try:
            process = subprocess.Popen(argv, preexec_fn=_die_with_parent, **options)
        except OSError as error:
            raise SetupError(f"cannot start {name}: {error}") from error
        self._processes.append((name, process))
        return process

    def _start_x_server(self):
        reader, writer = os.pipe()
        try:
            self._spawn("Xvfb", ["Xvfb", "-displayfd", str(writer), "-screen", "0",
                                 "{}x{}x24".format(*self.screen_size), "-nolisten", "tcp",
                                 "-noreset"],
                        pass_fds=(writer,), stdout=subprocess.DEVNULL,
                        stderr=open(os.path.join(self._temporary, "xvfb.log"), "wb"))
            os.close(writer)
            writer = None
            number = b""
            deadline = time.monotonic() + 15
            while not number.endswith(b"\n"):
                remaining = deadline - time.monotonic()
                if remaining <= 0 or not select.select([reader], [], [], remaining)[0]:
                    raise SetupError("Xvfb did not report a display within 15 s")
                part = os.read(reader, 16)
                if not part:
                    raise SetupError("Xvfb ended without a display: " + self._log("xvfb.log"))
                number += part
        finally:
            os.close(reader)
            if writer is not None:
                os.close(writer)
        self.env["DISPLAY"] = ":" + number.decode().strip()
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

    def _died(self, name, fail=False):
        for process_name, process in self._processes:
            if process_name == name and process.poll() is not None:
                if fail:
                    raise SetupError(f"{name} ended with code {process.returncode}: "
                                     + self._log(f"{name}.log"))
                return True
        return False

    def _log(self, name):
        with contextlib.suppress(OSError), open(os.path.join(self._temporary, name), "rb") as log:
            return log.read()[-2000:].decode(errors="replace")
        return ""

    def _start_session_bus(self):
        try:
            output = subprocess.run(["dbus-daemon", *self.session_bus_config, "--fork",
                                     "--print-address=1", "--print-pid=1"], env=self.env,
                                    stdin=subprocess.DEVNULL, capture_output=True, timeout=15,
                                    check=True, **self.run_as).stdout
        except (OSError, subprocess.SubprocessError) as error:
            raise SetupError(f"cannot start the session bus: {error}") from error
        lines = output.decode().split()
        if len(lines) < 2 or not lines[1].isdigit():
            raise SetupError(f"dbus-daemon printed {output!r}")
        self._daemon_pids.append(int(lines[1]))
        self.env["DBUS_SESSION_BUS_ADDRESS"] = lines[0]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = lines[0]

    def _start_accessibility_bus(self):
        self._spawn("at-spi-bus-launcher", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"],
                    stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "at-spi-bus-launcher.log"), "wb"))
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        appeared = []
        loop = GLib.MainLoop()

        def on_appeared(*_):
            appeared.append(True)
            loop.quit()

        watch = Gio.bus_watch_name_on_connection(bus, "org.a11y.Bus", Gio.BusNameWatcherFlags.NONE,
                                                 on_appeared, None)
        timeout = GLib.timeout_add(15000, loop.quit)
        loop.run()
        Gio.bus_unwatch_name(watch)
        if not appeared:
            self._died("at-spi-bus-launcher", fail=True)
            raise SetupError("the accessibility bus launcher did not appear on the session bus "
                             "within 15 s")
        GLib.source_remove(timeout)
        reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 15000, None)
        address = reply.unpack()[0]
        bus.close_sync(None)
        if not address:
            raise SetupError("the accessibility bus has no address")
        # This process's AT-SPI client goes straight to this desktop's bus.
        os.environ["AT_SPI_BUS_ADDRESS"] = address

    def _start_sound_server(self):
        runtime = os.path.join(self._temporary, "pulse-runtime")
        os.mkdir(runtime, 0o700)
        sound_env = dict(self.env, XDG_RUNTIME_DIR=runtime)
        sound_env.pop("DISPLAY", None)
        try:
            subprocess.run(["pulseaudio", "-D", "-n", "--exit-idle-time=-1",
                            "--load=module-native-protocol-unix",
                            "--load=module-null-sink sink_name=nullsink",
                            f"--log-target=file:{os.path.join(self._temporary, 'pulseaudio.log')}"],
                           env=sound_env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=20, check=True)
            subprocess.run(["pactl", "set-default-sink", "nullsink"], env=sound_env,
                           capture_output=True, timeout=10, check=True)
        except (OSError, subprocess.SubprocessError) as error:
            raise SetupError(f"cannot start the sound server: {error}: "
                             + self._log("pulseaudio.log")) from error
        with open(os.path.join(runtime, "pulse", "pid")) as pid_file:
            self._daemon_pids.append(int(pid_file.read().split()[0]))
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(runtime, "pulse", "native")

    def _import_pyatspi(self):
        global pyatspi
        import pyatspi as module
        pyatspi = module

    def _stop(self):
        for program in self._programs:
            program.stop()
        if self.display is not None:
            with contextlib.suppress(Exception):
                self.display.close()
            self.display = None
        for _, process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
        for _, process in reversed(self._processes):
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait(5)
        for pid in self._daemon_pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
        self._kill_stragglers()
        if self._temporary:
            shutil.rmtree(self._temporary, ignore_errors=True)
        Desktop._active = False

    def _kill_stragglers(self):
        """Ends what this desktop's buses and daemons started and left running."""
        marker = b"ARCOLINO_E2E_DESKTOP=" + self._temporary.encode() + b"\0"
        deadline = time.monotonic() + 5
        while True:
            left = [pid for pid in self._marked_processes(marker) if pid != os.getpid()]
            if not left:
                return
            for pid in left:
                with contextlib.suppress(ProcessLookupError, PermissionError):
                    os.kill(pid, signal.SIGTERM if time.monotonic() < deadline - 2 else
                            signal.SIGKILL)
            if time.monotonic() > deadline:
                return
            time.sleep(0.05)

    @staticmethod
    def _marked_processes(marker):
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            with contextlib.suppress(OSError):
                with open(f"/proc/{entry}/environ", "rb") as environ:
                    if marker in environ.read() + b"\0":
                        with open(f"/proc/{entry}/stat", "rb") as stat:
                            if stat.read().rsplit(b")", 1)[1].split()[0] != b"Z":
                                yield int(entry)

    def leftover_processes(self):
        """Processes of this desktop still alive (for the harness's own check)."""
        marker = b"ARCOLINO_E2E_DESKTOP=" + self._temporary.encode() + b"\0"
        return list(self._marked_processes(marker))

    # -- launching

    def launch(self, *arguments, cwd=None, binary=None, env=None, changes=None, **options):
        """Starts the program (ARCOLINO_BINARY) with arguments, from cwd (default the run
        folder), in env (default the desktop's) changed by changes (a value of None
        unsets). Its output goes to this test's output unless options (for Popen) say
        otherwise."""
        binary = binary or os.environ.get("ARCOLINO_BINARY")
        if not binary or not os.access(binary, os.X_OK):
            raise SetupError(f"ARCOLINO_BINARY is not an executable: {binary!r}")
        cwd = cwd or os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd()
        environment = dict(env or self.env)
        for name, value in (changes or {}).items():
            if value is None:
                environment.pop(name, None)
            else:
                environment[name] = value
        options = {"preexec_fn": _die_with_parent, **self.run_as, **options}
        try:
            process = subprocess.Popen([binary, *arguments], cwd=cwd, env=environment,
                                       stdin=subprocess.DEVNULL, **options)
        except OSError as error:
            raise SetupError(f"cannot start {binary}: {error}") from error
        program = Program(self, process)
        self._programs.append(program)
        return program

    def stop_programs(self):
        """Kills every launched copy still running (between cases)."""
        for program in self._programs:
            program.stop()
        self._programs.clear()
        self.accessible_scale = 1
        self.pump(0)

    # -- X: events, properties, windows

    def pump(self, timeout=0):
        """Reads X events, waiting up to timeout seconds for the first one.

        The events themselves are not needed: each wait re-reads the state it waits
        for; waking on an event makes the wait end as soon as that state changes."""
        if self.display is None:
            time.sleep(timeout)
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

    def wait(self, predicate, what, timeout=5):
        """wait_until that wakes on X events."""
        return wait_until(predicate, timeout, what, wake=self.pump)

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

    # -- sound

    def record_sound(self, path):
        """Starts recording what is played into the null sink; stop with stop_recording."""
        check(self.sound, "the desktop was started without a sound server")
        # Without a short latency the capture of a short sound can come out silent.
        recorder = self._spawn("parecord", ["parecord", "-d", "nullsink.monitor",
                                            "--latency-msec=10", "--file-format=wav", path],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Recording has begun once samples follow the header.
        wait_until(lambda: recorder.poll() is not None or (os.path.exists(path)
                                                           and os.path.getsize(path) > 4096),
                   10, "parecord to start recording")
        check(recorder.poll() is None, f"parecord ended with code {recorder.returncode}")
        return recorder

    @staticmethod
    def stop_recording(recorder):
        recorder.send_signal(signal.SIGINT)
        try:
            recorder.wait(5)
        except subprocess.TimeoutExpired:
            raise AssertionError("parecord did not stop within 5 s") from None

    # -- accessibility

    def accessible_application(self, pid, timeout=10):
        """The AT-SPI application of process pid, once it has registered."""
        def application():
            desktop = pyatspi.Registry.getDesktop(0)
            desktop.clearCache()
            for index in range(desktop.childCount):
                with contextlib.suppress(Exception):
                    child = desktop.getChildAtIndex(index)
                    if child is not None and child.get_process_id() == pid:
                        return child
            return None
        return wait_until(application, timeout, f"process {pid} on the accessibility bus")

    def find_accessible(self, root, role, name, showing=True):
        """The first accessible under root with the role name (e.g. "push button") and
        accessible name, optionally only among those showing; None if there is none."""
        found = self.find_accessibles(root, role, name, showing)
        return found[0] if found else None

    def find_accessibles(self, root, role=None, name=None, showing=True):
        root.clearCache()
        found = []

        def visit(node, depth):
            if node is None or depth > 30:
                return
            with contextlib.suppress(Exception):
                if ((role is None or node.getRoleName() == role)
                        and (name is None or node.name == name)
                        and (not showing or "showing" in states(node))):
                    found.append(node)
                for index in range(node.childCount):
                    visit(node.getChildAtIndex(index), depth + 1)
        visit(root, 0)
        return found

    def click_into(self, accessible):
        """Clicks a control that takes the focus by mouse, and waits until it has it, so
        that the keys that follow go to it."""
        self.click_accessible(accessible)
        self.wait(lambda: "focused" in states(accessible), f"{describe(accessible)} to take the "
                  "keyboard focus")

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

    def click_accessible(self, accessible, count=1):
        x, y, width, height = (value * self.accessible_scale for value in extents(accessible))
        check(width > 0 and height > 0, f"{describe(accessible)} has no area on the screen")
        self.click(x + width // 2, y + height // 2, count)


def states(accessible):
    """The accessible's state names, e.g. {"showing", "focused", "active"}."""
    accessible.clearCache()
    return {str(pyatspi.StateType(int(state))).removeprefix("STATE_").lower().replace("_", "-")
            for state in accessible.getState().getStates()}


def text_of(accessible):
    accessible.clearCache()
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def value_of(accessible):
    accessible.clearCache()
    return accessible.queryValue().currentValue


def extents(accessible):
    """(x, y, width, height) on the screen."""
    accessible.clearCache()
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def describe(accessible):
    with contextlib.suppress(Exception):
        return f"{accessible.getRoleName()} {accessible.name!r}"
    return repr(accessible)


# --- The runner ----------------------------------------------------------------------


def copies_at_once_leave_one(desktop, count, timeout):
    """Starts count copies of the program at once and checks that exactly one keeps running,
    with one window, while every other ends with code 0. Returns the one left."""
    copies = [desktop.launch() for _ in range(count)]
    desktop.wait(lambda: sum(copy.running() for copy in copies) <= 1,
                 "all but one copy to end", timeout=timeout)
    running = [copy for copy in copies if copy.running()]
    check_equal(len(running), 1, "copies still running")
    for copy in copies:
        if copy is not running[0]:
            check_equal(copy.wait_exit(1), 0, f"exit code of copy {copy.pid}")
    window = running[0].window()
    pids = {copy.pid for copy in copies}
    shown = [w for w in desktop.client_windows() if desktop.window_pid(w) in pids]
    check_equal(shown, [window], f"windows of the {count} copies")
    return running[0]


def edit_time_left(desktop, program, window, minutes, seconds):
    """Start, Pause, double-click "Paused", close the notice, type the time left."""
    desktop.click_accessible(program.find("push button", "Start"))
    desktop.click_accessible(program.find("push button", "Pause"))
    desktop.click_accessible(program.find("label", "Paused"), count=2)
    notice = desktop.wait_for_window(program.pid, "Arcolino", exclude=[window])
    desktop.wait_active(notice)
    desktop.key("Return")
    desktop.wait_active(window)
    for name, text in (("Minutes", minutes), ("Seconds", seconds)):
        box = program.find("text", name)
        desktop.click_into(box)
        desktop.key("ctrl+a")
        desktop.type_text(text)
        desktop.wait(lambda: text_of(box) == text, f"{name} to read {text!r}")


def _run_case(name, case, *arguments, screenshot=None):
    print(f"--- {name}", flush=True)
    try:
        case(*arguments)
        print(f"PASS {name}", flush=True)
        return True
    except Exception:  # noqa: BLE001 - any failure of a case is reported, then the next runs
        traceback.print_exc(file=sys.stdout)
        if screenshot:
            with contextlib.suppress(Exception):
                print(f"screenshot: {screenshot(name)}")
        print(f"FAIL {name}", flush=True)
        return False


def run_cases(cases, sound=False, after=None, monitors=None, desktop_class=None):
    """Runs each (name, function(desktop)) on one shared desktop and exits.

    Programs a case leaves running are killed before the next case. monitors divides the
    screen as Desktop does; desktop_class, a Desktop by default, may be another session's. after, a (name, function(desktop)) pair, runs once the desktop
    has been taken down. The exit code is 0 when every case passed, 1 when any failed or
    the desktop could not be set up, 77 when a required tool is missing."""
    # ctest ends a test that runs too long with SIGTERM: take the desktop down then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    test = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    failed = []
    try:
        options = {"monitors": monitors} if monitors else {}
        with (desktop_class or Desktop)(sound=sound, **options) as desktop:
            def screenshot(name):
                return desktop.screenshot(f"{test}-{name.replace(' ', '-')}")
            for name, case in cases:
                if not _run_case(name, case, desktop, screenshot=screenshot):
                    failed.append(name)
                desktop.stop_programs()
        if after and not _run_case(after[0], after[1], desktop):
            failed.append(after[0])
    except Skip as reason:
        print(f"SKIPPED: {reason}", flush=True)
        sys.exit(SKIPPED)
    except SetupError as error:
        print(f"FAIL: the desktop could not be set up: {error}", flush=True)
        sys.exit(1)
    total = len(cases) + (1 if after else 0)
    print(f"{total - len(failed)} of {total} cases passed"
          + (": failed " + ", ".join(failed) if failed else ""), flush=True)
    sys.exit(1 if failed else 0)
