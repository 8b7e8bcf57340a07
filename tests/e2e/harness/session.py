# SPDX-License-Identifier: GPL-2.0-or-later
"""A private session for the program, the base of every desktop the tests run: a home and
runtime folder of its own, a session bus, the accessibility bus and, when asked, a sound
server with a null sink; the program launched into it as Programs; every process started
for it (and whatever those started in turn) taken down again, also when a test fails.

Session leaves the display server and what manages its windows to its subclasses, through
_start_display_server and _start_window_manager: x11.Desktop starts Xvfb and openbox, the
Wayland desktops (weston, sway, gnome, kwin) their compositor. A desktop whose compositor
needs the session bus at its start (GNOME Shell, KWin) sets buses_first; one that refuses
root, or runs as a person's login does, sets own_user: when the tests run as root, its whole
session (compositor, buses, programs) then runs as a users.SessionUser made for it and
removed with it, while the test process reads the session from outside, through the buses,
which let root in. Run unprivileged, everything runs as the test's own user.
"""

import contextlib
import ctypes
import glob
import importlib.util
import itertools
import os
import shlex
import shutil
import signal
import subprocess
import tempfile
import time

from harness.accessibility import AT_SPI_BUS_LAUNCHER, Accessibility, describe
from harness.checks import SetupError, Skip, wait_until
from harness.sound import SOUND_TOOLS, SoundServer
from harness.users import SessionUser

# Qt's platform plugin for native Wayland clients.
WAYLAND_PLUGIN = "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"

_PR_SET_PDEATHSIG = 1
# The session bus as a session starts it, which also lets the test process (root) in when
# the session runs as a user of its own.
SESSION_BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <include>/usr/share/dbus-1/session.conf</include>
  <policy context="default"><allow user="root"/></policy>
</busconfig>
"""


def die_with_parent():
    """For Popen's preexec_fn: a child that outlives a killed test would hold its display
    or bus; the kernel ends it with the test process instead."""
    with contextlib.suppress(Exception):
        ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


def changed(environment, changes):
    """A copy of environment with changes made: name to value, or to None to unset it."""
    result = dict(environment)
    for name, value in (changes or {}).items():
        if value is None:
            result.pop(name, None)
        else:
            result[name] = value
    return result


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


class SessionCopy:
    """A copy of the program started by the desktop itself (a compositor's exec, a launcher
    window), as its launcher does: a small script records its process id, its exit code and
    the activation token it was given in the runtime folder."""

    def __init__(self, desktop, number):
        self.desktop = desktop
        self._files = os.path.join(desktop.env["XDG_RUNTIME_DIR"], f"session-copy-{number}")
        self._pid = None

    @property
    def pid(self):
        if self._pid is None:
            self._pid = int(wait_until(lambda: self._read("pid"), 10,
                                       "the desktop to start the program"))
        return self._pid

    def _read(self, suffix):
        try:
            with open(f"{self._files}.{suffix}") as recorded:
                text = recorded.read().strip()
        except OSError:
            return None
        return text or None

    def wait_exit(self, timeout=5):
        code = wait_until(lambda: self._read("code"), timeout,
                          f"the copy started by the desktop ({self.pid}) to end")
        return int(code)

    def token(self):
        """The activation token the copy was started with (XDG_ACTIVATION_TOKEN, else
        DESKTOP_STARTUP_ID), "" for none."""
        self.pid  # the script records the token before it starts the program
        return (self._read("token") or "token:").removeprefix("token:")

    def stop(self):
        if self._read("code") is None and self._read("pid"):
            with contextlib.suppress(ProcessLookupError):
                os.kill(self.pid, 9)

    def script(self, binary, run_dir, environment):
        unsets = "".join(f"unset {name}\n" for name, value in environment.items() if value is None)
        exports = "".join(f"export {name}={shlex.quote(value)}\n"
                          for name, value in environment.items() if value is not None)
        return (f"#!/bin/sh\n{unsets}{exports}cd {shlex.quote(run_dir)} || exit 1\n"
                "echo token:${XDG_ACTIVATION_TOKEN:-$DESKTOP_STARTUP_ID} > "
                f"{shlex.quote(self._files)}.token\n"
                f"{shlex.quote(binary)} &\necho $! > {shlex.quote(self._files)}.pid\n"
                f"wait $!\necho $? > {shlex.quote(self._files)}.code\n")


class Session(Accessibility, SoundServer):
    """A private session; see the module's description.

    Use as a context manager. Inside, `env` is the environment for programs launched in
    this session, and os.environ points this process's AT-SPI client at its buses.
    """

    # What the session needs installed: programs on the PATH, Python modules, and for a
    # session whose programs run natively under Wayland, Qt's Wayland platform plugin.
    tools = ("dbus-daemon",)
    python_modules = ("gi", "pyatspi")
    needs_wayland_plugin = False
    # The session bus and the accessibility bus start before the display server.
    buses_first = False
    # When run as root, the session runs as a SessionUser of its own.
    own_user = False

    _active = False

    def __init__(self, sound=False):
        self.sound = sound
        self.env = None
        self._processes = []       # (name, Popen) of every process started directly
        self._daemon_pids = []     # daemons that detach from us (bus, sound server)
        self._programs = []
        self._session_copies = []
        self._copy_numbers = itertools.count()
        self._temporary = None
        self.user = None
        # Popen options for what runs on the desktop (another user's, say) and the session
        # bus's configuration.
        self.run_as = {}
        self.session_bus_config = ["--session"]

    # -- set-up and teardown

    def __enter__(self):
        if Session._active:
            raise SetupError("one session per process: pyatspi binds to the first one's bus")
        self._require_tools()
        Session._active = True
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
        missing = [tool for tool in self.tools if not shutil.which(tool)]
        if self.needs_wayland_plugin and not glob.glob(WAYLAND_PLUGIN):
            missing.append("Qt's Wayland platform plugin (qt6-wayland)")
        if not os.access(AT_SPI_BUS_LAUNCHER, os.X_OK):
            missing.append(AT_SPI_BUS_LAUNCHER)
        if self.sound:
            missing += [tool for tool in SOUND_TOOLS if not shutil.which(tool)]
        for module in self.python_modules:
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
        if self.own_user and os.geteuid() == 0:
            self.user = SessionUser()
            self._hand_over_to_user()
        if self.buses_first:
            self._start_session_bus()
            self._start_accessibility_bus()
        self._start_display_server()
        self._start_window_manager()
        if not self.buses_first:
            self._start_session_bus()
            self._start_accessibility_bus()
        if self.sound:
            self._start_sound_server()
        self._import_pyatspi()

    def _hand_over_to_user(self):
        """Runs the session as self.user: its home and runtime folder become the user's, the
        session bus lets the test process in, and the program and run folder must be open
        to the user."""
        self.run_as = self.user.popen_options()
        os.chmod(self._temporary, 0o711)
        for folder in (self.env["HOME"], self.env["XDG_RUNTIME_DIR"]):
            os.chown(folder, self.user.uid, self.user.gid)
        config = self.write_file("session-bus.conf", SESSION_BUS_CONFIG)
        self.session_bus_config = [f"--config-file={config}"]
        binary = os.environ.get("ARCOLINO_BINARY", "")
        run_dir = os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd()
        readable = subprocess.run(["sh", "-c", 'test -x "$0" && test -x "$1" && test -r "$1"',
                                   binary, run_dir], timeout=10, **self.run_as)
        if readable.returncode != 0:
            raise SetupError(f"the session user {self.user.name} cannot run {binary} from "
                             f"{run_dir}: make both readable to other users")

    def write_file(self, name, text, mode=0o644):
        """Writes text to name in the desktop's own folder, readable by its session; returns
        the path."""
        path = os.path.join(self._temporary, name)
        with open(path, "w") as written:
            written.write(text)
        os.chmod(path, mode)
        return path

    def _start_display_server(self):
        """Starts the display server and sets env to reach it; a subclass's part."""
        raise NotImplementedError

    def _start_window_manager(self):
        """Starts what manages the display's windows, once it is up; a subclass's part."""
        raise NotImplementedError

    def _spawn(self, name, argv, **options):
        options.setdefault("env", self.env)
        options.setdefault("stdin", subprocess.DEVNULL)
        options = {**self.run_as, **options}
        try:
            process = subprocess.Popen(argv, preexec_fn=die_with_parent, **options)
        except OSError as error:
            raise SetupError(f"cannot start {name}: {error}") from error
        self._processes.append((name, process))
        return process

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

    def _stop(self):
        for program in self._programs:
            program.stop()
        self._disconnect()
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
        try:
            if self.user:
                self.user.remove()
                self.user = None
        finally:
            if self._temporary:
                shutil.rmtree(self._temporary, ignore_errors=True)
            Session._active = False

    def _disconnect(self):
        """Closes this process's own connection to the display, if it has one."""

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

    def environment(self, changes=None):
        """The session's environment for a program, with changes (None unsets)."""
        return changed(self.env, changes)

    def launch(self, *arguments, cwd=None, binary=None, env=None, changes=None, **options):
        """Starts the program (ARCOLINO_BINARY) with arguments, from cwd (default the run
        folder), in env (default the desktop's) changed by changes (a value of None
        unsets). Its output goes to this test's output unless options (for Popen) say
        otherwise."""
        binary = binary or os.environ.get("ARCOLINO_BINARY")
        if not binary or not os.access(binary, os.X_OK):
            raise SetupError(f"ARCOLINO_BINARY is not an executable: {binary!r}")
        cwd = cwd or os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd()
        environment = changed(env or self.env, changes)
        options = {"preexec_fn": die_with_parent, **self.run_as, **options}
        try:
            process = subprocess.Popen([binary, *arguments], cwd=cwd, env=environment,
                                       stdin=subprocess.DEVNULL, **options)
        except OSError as error:
            raise SetupError(f"cannot start {binary}: {error}") from error
        program = Program(self, process)
        self._programs.append(program)
        return program

    def session_copy(self, environment=None):
        """A SessionCopy to be started by the desktop, and the path of the script that starts
        it, with the session's environment changed by environment (None unsets)."""
        binary = os.environ.get("ARCOLINO_BINARY")
        run_dir = os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd()
        # Numbered through the whole test: a later case's copy never reads an earlier one's
        # files.
        number = next(self._copy_numbers)
        copy = SessionCopy(self, number)
        self._session_copies.append(copy)
        script = self.write_file(f"session-copy-{number}.sh",
                                 copy.script(binary, run_dir, environment or {}), mode=0o755)
        return copy, script

    def stop_programs(self):
        """Kills every launched copy still running (between cases)."""
        for copy in self._session_copies:
            copy.stop()
        self._session_copies.clear()
        for program in self._programs:
            program.stop()
        self._programs.clear()
        self.pump(0)

    # -- waiting

    def pump(self, timeout=0):
        """Waits timeout seconds; a session with events to read (x11.Desktop) reads them
        meanwhile and returns at the first."""
        time.sleep(timeout)

    def wait(self, predicate, what, timeout=5):
        """wait_until that wakes on the session's events."""
        return wait_until(predicate, timeout, what, wake=self.pump)
