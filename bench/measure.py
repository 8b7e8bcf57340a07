#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Measures the release program against a minimal Qt counting window (the baseline).

    scripts/bench                      the full run: 31 rounds of start-up and hand-over,
                                       7 of the rest, 120-tick countdowns
    scripts/bench --quick              7 and 3 rounds, 20-tick countdowns, to try it out
    scripts/bench --only startup,handover --startup-rounds 41 --skip-build

scripts/bench installs what is missing (scripts/install-deps build bench) and runs this.
It builds the "bench" preset into build/bench and, where the project has the option
ARCOLINO_BIND_NOW, the same with -DARCOLINO_BIND_NOW=OFF into build/bench-lazy: a release
build linked with lazy binding, whose start-up and hand-over are measured in the same
alternation, so that the cost of -z now shows. Each program is started as a user starts
it, build/bench/src/arcolino with whatever modules its build puts beside it. Then it
measures, each on a private desktop (Xvfb + openbox, a session bus, a PulseAudio null
sink; the Desktop of tests/e2e/harness/session.py):

  startup       exec to the main window mapped and viewable, from X MapNotify events;
                VmRSS one second after the window mapped
  handover      exec of a second copy to its exit with the first copy's window active
  countdown     CPU (utime+stime, and schedstat run time) and context switches over
                60 ticks of counting; wake-ups of any thread between ticks; every tick's
                repaint (X Damage on the window) against the one-second grid
  completion    memory after a first completion; completion tick to the first non-silent
                sample at the null sink's monitor
  alldone       Start to the "All Done!" window mapped, one-minute run, also with the
                run-time list dropped down meanwhile

Rounds alternate the programs (each round in another order), and each figure is the
median of the rounds, printed with its spread (the lowest to the highest round). Start-up
and hand-over run alone; the countdown and completion rounds run in parallel, one private
desktop each. The programs are launched without the accessibility bridge (as on a
desktop without a screen reader) and driven by XTEST at the fixed layout's positions. A
timing here is a measurement, never a pass/fail: nothing in the test suite runs this.

The results go to stdout as a Markdown table and to build/bench/results.json (with
--quick: results-quick.json), every round's raw figures included.
"""

import argparse
import concurrent.futures
import contextlib
import json
import os
import platform
import select
import shutil
import signal
import statistics
import subprocess
import sys
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(ROOT, "build", "bench")
LAZY_BUILD = os.path.join(ROOT, "build", "bench-lazy")
BASELINE = os.path.join(BUILD, "bench", "arcolino_baseline")
MICRO = os.path.join(BUILD, "bench", "bench_updatecountdown")
RUN_DIR = os.path.join(BUILD, "run")
# The private desktops come from the end-to-end tests' harness.
HARNESS_DIR = os.path.join(ROOT, "tests", "e2e")
sys.path.insert(0, HARNESS_DIR)

# What each program is: its binary, the folder it starts in, its main window's title.
PROGRAMS = {
    "arcolino": (os.path.join(BUILD, "src", "arcolino"), RUN_DIR, "Arcolino"),
    "lazy": (os.path.join(LAZY_BUILD, "src", "arcolino"), os.path.join(LAZY_BUILD, "run"),
             "Arcolino"),
    "baseline": (BASELINE, RUN_DIR, "Baseline"),
}
LAZY_OPTION = "ARCOLINO_BIND_NOW"
FIGURES = ("startup", "handover", "countdown", "completion", "alldone")

# Client-area positions of the fixed 416 x 244 main window's controls (centres).
START = (77, 204)          # Start and Pause share the place
PAUSED_LABEL = (192, 204)
MINUTES_BOX = (296, 75)
SECONDS_BOX = (355, 75)
RUN_TIME_EDIT = (60, 68)
RUN_TIME_ARROW = (119, 68)

TICK_GAP = 0.3             # repaints further apart than this belong to different ticks
SAMPLE_PERIOD = 0.01       # how often the wake-up sampler reads /proc
STAGGER = 0.77             # seconds between the Starts of one-minute runs in parallel
NEAR_TICK = 0.1            # a thread that runs within this of a tick runs for the tick
OTHER_TIMERS = ("gnome-clocks", "ktimer")


# --- Building ------------------------------------------------------------------------


def has_cache_option(build_dir, name):
    with contextlib.suppress(OSError):
        with open(os.path.join(build_dir, "CMakeCache.txt")) as cache:
            return any(line.startswith(name + ":") for line in cache)
    return False


def build():
    """Builds the bench preset, and the lazily bound variant where the project offers it;
    returns whether that variant was built."""
    subprocess.run(["cmake", "--preset", "bench", "-UCMAKE_CXX_FLAGS"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench"], cwd=ROOT, check=True)
    if not has_cache_option(BUILD, LAZY_OPTION):
        return False
    subprocess.run(["cmake", "--preset", "bench", "-B", LAZY_BUILD, "-UCMAKE_CXX_FLAGS",
                    f"-D{LAZY_OPTION}=OFF"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", LAZY_BUILD], cwd=ROOT, check=True)
    return True


def lazy_variant_ready():
    return has_cache_option(LAZY_BUILD, LAZY_OPTION) and os.access(PROGRAMS["lazy"][0],
                                                                   os.X_OK)


# --- /proc ---------------------------------------------------------------------------


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return None


def tasks(pid):
    with contextlib.suppress(OSError):
        return [int(task) for task in os.listdir(f"/proc/{pid}/task")]
    return []


def counters(pid):
    """CPU seconds (utime+stime), run time in seconds (schedstat, all threads), and
    context switches (voluntary + involuntary, all threads)."""
    with open(f"/proc/{pid}/stat") as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    cpu = (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    run_time = 0.0
    switches = 0
    for task in tasks(pid):
        with contextlib.suppress(OSError):
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                run_time += int(schedstat.read().split()[0]) / 1e9
            with open(f"/proc/{pid}/task/{task}/status") as status:
                for line in status:
                    if line.startswith(("voluntary_ctxt_switches:",
                                        "nonvoluntary_ctxt_switches:")):
                        switches += int(line.split()[1])
    return cpu, run_time, switches


def thread_runs(pid):
    """{thread name: times it has been run on a CPU} (schedstat's third field)."""
    runs = {}
    for task in tasks(pid):
        with contextlib.suppress(OSError, IndexError):
            with open(f"/proc/{pid}/task/{task}/comm") as comm:
                name = f"{comm.read().strip()}/{task}"
            with open(f"/proc/{pid}/task/{task}/schedstat") as schedstat:
                runs[name] = int(schedstat.read().split()[2])
    return runs


class WakeSampler(threading.Thread):
    """Reads every thread's run count every SAMPLE_PERIOD and keeps when it grew."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.wakes = []   # (time, thread, runs)
        self._stopping = threading.Event()

    def run(self):
        last = thread_runs(self.pid)
        while not self._stopping.wait(SAMPLE_PERIOD):
            now = time.monotonic()
            current = thread_runs(self.pid)
            for name, runs in current.items():
                if runs > last.get(name, runs):
                    self.wakes.append((now, name, runs - last.get(name, runs)))
            last = current

    def stop(self):
        self._stopping.set()
        self.join()


# --- X events ------------------------------------------------------------------------


class Watcher:
    """An X connection of its own that timestamps every event on arrival: windows
    created, mapped and unmapped anywhere, root property changes and the damage of the
    windows asked for."""

    def __init__(self, display_name):
        from Xlib import X, display
        self.X = X
        self.display = display.Display(display_name)
        self.display.set_error_handler(lambda *args: None)
        self.root = self.display.screen().root
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.PropertyChangeMask)
        self.damage = self.display.has_extension("DAMAGE")
        if self.damage:
            self.display.damage_query_version()
        self.damages = {}       # window id -> [arrival times of its DamageNotify]
        self.maps = []          # (time, window id)
        self.unmaps = []
        self.active_changes = []
        self.display.sync()

    def close(self):
        with contextlib.suppress(Exception):
            self.display.close()

    def pump(self, timeout):
        """Reads events, waiting up to timeout for the first; returns whether any came."""
        if not self.display.pending_events():
            self.display.flush()
            if not select.select([self.display.fileno()], [], [], max(timeout, 0))[0]:
                return False
        now = time.monotonic()
        X = self.X
        while self.display.pending_events():
            event = self.display.next_event()
            if event.type == X.CreateNotify and event.parent.id == self.root.id:
                # A frame: its client's map shows in the frame's substructure.
                event.window.change_attributes(event_mask=X.SubstructureNotifyMask)
            elif event.type == X.MapNotify:
                self.maps.append((now, event.window.id))
            elif event.type == X.UnmapNotify:
                self.unmaps.append((now, event.window.id))
            elif event.type == X.PropertyNotify:
                if event.atom == self.display.intern_atom("_NET_ACTIVE_WINDOW"):
                    self.active_changes.append(now)
            elif type(event).__name__ == "DamageNotify":
                self.damages.setdefault(event.drawable.id, []).append(now)
        return True

    def wait(self, predicate, timeout, what):
        """Pumps until predicate() is true; returns the arrival time of the events that
        made it so (or now, if it already held)."""
        deadline = time.monotonic() + timeout
        stamp = time.monotonic()
        while True:
            value = predicate()
            if value:
                return stamp, value
            remaining = deadline - time.monotonic()
            if remaining <= 0:
                raise AssertionError(f"timed out after {timeout} s waiting for {what}")
            self.pump(remaining)
            stamp = time.monotonic()

    def sleep(self, seconds):
        deadline = time.monotonic() + seconds
        while (remaining := deadline - time.monotonic()) > 0:
            self.pump(remaining)

    def property(self, window, name):
        from Xlib import X, error
        try:
            resource = self.display.create_resource_object("window", window)
            reply = resource.get_full_property(self.display.intern_atom(name), X.AnyPropertyType)
        except error.XError:
            return None
        if reply is None:
            return None
        value = reply.value
        return value.decode(errors="replace") if isinstance(value, bytes) else list(value)

    def viewable(self, window):
        from Xlib import error
        try:
            resource = self.display.create_resource_object("window", window)
            return resource.get_attributes().map_state == self.X.IsViewable
        except error.XError:
            return False

    def windows_of(self, pid, title):
        found = []
        for window in self.property(self.root.id, "_NET_CLIENT_LIST") or []:
            pids = self.property(window, "_NET_WM_PID")
            if pids and pids[0] == pid and (title is None or
                                            self.property(window, "_NET_WM_NAME") == title) \
                    and self.viewable(window):
                found.append(window)
        return found

    def wait_window(self, pid, title, timeout=15, exclude=()):
        """(time it became viewable, window) of pid's managed window of title."""
        def found():
            windows = [w for w in self.windows_of(pid, title) if w not in exclude]
            return windows[0] if windows else None
        return self.wait(found, timeout, f"a window {title!r} of process {pid}")

    def active(self):
        value = self.property(self.root.id, "_NET_ACTIVE_WINDOW")
        return value[0] if value else None

    def watch_damage(self, window):
        from Xlib.ext import damage
        resource = self.display.create_resource_object("window", window)
        resource.damage_create(damage.DamageReportRawRectangles)
        self.damages[window] = []
        self.display.sync()

    def geometry(self, window):
        resource = self.display.create_resource_object("window", window)
        origin = self.root.translate_coords(resource, 0, 0)
        return origin.x, origin.y

    def mapped_at(self, window, after):
        """When window, or the frame that the window manager put it in, was first mapped
        after the time after: the arrival of that MapNotify, not the later moment at which
        a property read found the window viewable."""
        from Xlib import error
        ids = {window}
        try:
            resource = self.display.create_resource_object("window", window)
            while (tree := resource.query_tree()).parent.id not in (0, self.root.id):
                resource = tree.parent
                ids.add(resource.id)
        except error.XError:
            pass
        stamps = [stamp for stamp, mapped in self.maps if mapped in ids and stamp >= after]
        return min(stamps) if stamps else None

    # input, through XTEST
    def click(self, window, position, count=1):
        """Moves the pointer onto position, lets the window take in its arrival (the hover
        look), and clicks, as a hand does; returns the time the last button release was
        through the server."""
        from Xlib.ext import xtest
        x, y = self.geometry(window)
        xtest.fake_input(self.display, self.X.MotionNotify, x=x + position[0], y=y + position[1])
        self.display.sync()
        self.sleep(0.05)
        for _ in range(count):
            xtest.fake_input(self.display, self.X.ButtonPress, 1)
            xtest.fake_input(self.display, self.X.ButtonRelease, 1)
        self.display.sync()
        return time.monotonic()

    def key(self, name, control=False):
        from Xlib import XK
        from Xlib.ext import xtest
        keycode = self.display.keysym_to_keycode(XK.string_to_keysym(name))
        ctrl = self.display.keysym_to_keycode(XK.string_to_keysym("Control_L"))
        if control:
            xtest.fake_input(self.display, self.X.KeyPress, ctrl)
        xtest.fake_input(self.display, self.X.KeyPress, keycode)
        xtest.fake_input(self.display, self.X.KeyRelease, keycode)
        if control:
            xtest.fake_input(self.display, self.X.KeyRelease, ctrl)
        self.display.sync()


def tick_times(stamps, after):
    """The first repaint of each burst after time after: one per tick."""
    ticks = []
    last = None
    for stamp in stamps:
        if stamp < after:
            last = stamp
            continue
        if last is None or stamp - last > TICK_GAP:
            ticks.append(stamp)
        last = stamp
    return ticks


# --- Launching -----------------------------------------------------------------------


def plain_env(desktop):
    """The desktop's environment without the accessibility bridge forced on."""
    env = dict(desktop.env)
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    return env


class Launched:
    def __init__(self, desktop, argv, title, cwd=RUN_DIR):
        self.title = title
        self.started = time.monotonic()
        self.process = subprocess.Popen(argv, cwd=cwd, env=plain_env(desktop),
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait(5)


def start(desktop, watcher, which):
    """Launches which and waits for its main window; (Launched, window, start-up s)."""
    binary, folder, title = PROGRAMS[which]
    launched = Launched(desktop, [binary], title, cwd=folder)
    mapped, window = watcher.wait_window(launched.pid, title)
    return launched, window, mapped - launched.started, mapped


def order(round_number, names=("arcolino", "baseline")):
    """This round's order: every program comes first, second, ... equally often."""
    shift = round_number % len(names)
    return tuple(names[shift:]) + tuple(names[:shift])


def compared(options):
    """The programs that start-up and hand-over compare."""
    return ("arcolino", "baseline") + (("lazy",) if options.lazy else ())


# --- Workers: each runs on its own desktop, in its own process ----------------------


def worker_startup(desktop, watcher, options):
    """Start-up time and memory one second after the window mapped, alternating."""
    names = compared(options)
    results = {name: [] for name in names}
    for round_number in range(options.startup_rounds):
        for which in order(round_number, names):
            launched, window, seconds, mapped = start(desktop, watcher, which)
            watcher.sleep(max(0.0, mapped + 1.0 - time.monotonic()))
            results[which].append({"startup": seconds, "rss": rss_kib(launched.pid)})
            launched.stop()
            watcher.sleep(0.3)
    # Other timers are measured the same way, after the programs, with any window title.
    for path in options.also:
        results[path] = []
        for _ in range(options.rounds):
            launched = Launched(desktop, [path], None)
            mapped, _ = watcher.wait_window(launched.pid, None, timeout=30)
            watcher.sleep(1.0)
            results[path].append({"startup": mapped - launched.started,
                                  "rss": rss_kib(launched.pid)})
            launched.stop()
            watcher.sleep(0.3)
    return results


def worker_handover(desktop, watcher, options):
    """exec of a second copy to its exit with the first copy's window active; the
    baseline's figure is a Qt program that starts its toolkit and ends."""
    names = compared(options)
    results = {name: [] for name in names}
    first, window, _, _ = start(desktop, watcher, "arcolino")
    other = desktop.create_window(("other", "Other"), "Other", mapped=True)
    for round_number in range(options.startup_rounds):
        for which in order(round_number, names):
            desktop.activate(other.id)
            watcher.wait(lambda: watcher.active() == other.id, 5, "the other window active")
            watcher.sleep(0.2)
            binary, folder, _ = PROGRAMS[which]
            argv = [binary, "--exit-at-once"] if which == "baseline" else [binary]
            started = time.monotonic()
            process = subprocess.Popen(argv, cwd=folder, env=plain_env(desktop),
                                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
            exited = wait_exit(process, watcher)
            if which != "baseline":
                activated, _ = watcher.wait(lambda: watcher.active() == window, 5,
                                            "the first copy's window active")
                # The change may have arrived while waiting for the exit: take its time.
                changes = [stamp for stamp in watcher.active_changes if stamp > started]
                done = max(exited, changes[-1] if changes else activated)
            else:
                done = exited
            results[which].append({"handover": done - started, "exit": exited - started,
                                   "code": process.returncode})
    first.stop()
    return results


def wait_exit(process, watcher, timeout=10):
    """Arrival time of the process's exit, watching X events meanwhile."""
    descriptor = os.pidfd_open(process.pid)
    try:
        deadline = time.monotonic() + timeout
        while True:
            ready = select.select([descriptor, watcher.display.fileno()], [], [],
                                  max(0, deadline - time.monotonic()))[0]
            if descriptor in ready:
                stamp = time.monotonic()
                process.wait(5)
                return stamp
            if not ready:
                raise AssertionError(f"process {process.pid} still running after {timeout} s")
            watcher.pump(0)
    finally:
        os.close(descriptor)


def worker_countdown(desktop, watcher, options):
    """Both programs counting, in this round's order: tick times, and CPU, switches and
    wake-ups over the measured ticks."""
    results = {}
    for which in order(options.round):
        launched, window, _, mapped = start(desktop, watcher, which)
        watcher.wait(lambda: watcher.active() == window, 5, "the window active")
        watcher.watch_damage(window)
        watcher.sleep(max(0.0, mapped + 1.0 - time.monotonic()))
        rss = rss_kib(launched.pid)
        pressed = None
        if which == "arcolino":
            pressed = watcher.click(window, START)
            after = pressed + 0.5
        else:
            after = time.monotonic()
        stamps = watcher.damages[window]
        first_measured, last_measured = options.cpu_from, options.cpu_from + options.cpu_ticks
        sampler = None
        before = None
        while True:
            ticks = tick_times(stamps, after)
            if before is None and len(ticks) >= first_measured:
                # Halfway between ticks, so that neither end cuts a tick's work in two.
                watcher.sleep(max(0.0, ticks[first_measured - 1] + 0.5 - time.monotonic()))
                before = (time.monotonic(), counters(launched.pid))
                sampler = WakeSampler(launched.pid)
                sampler.start()
                perf = PerfStat(launched.pid)
            if before is not None and len(ticks) >= last_measured and sampler.is_alive() \
                    and time.monotonic() >= ticks[last_measured - 1] + 0.5:
                after_counters = (time.monotonic(), counters(launched.pid))
                sampler.stop()
                perf_counts = perf.stop()
            if len(ticks) >= options.ticks and time.monotonic() > ticks[-1] + 0.3:
                break
            if launched.process.poll() is not None:
                raise AssertionError(f"{which} ended while counting")
            if time.monotonic() > (pressed or mapped) + options.ticks + 10:
                raise AssertionError(f"{which}: only {len(ticks)} ticks seen in "
                                     f"{options.ticks + 10} s")
            watcher.pump(0.05)
        ticks = tick_times(stamps, after)[:options.ticks]
        launched.stop()
        elapsed = after_counters[0] - before[0]
        cpu = after_counters[1][0] - before[1][0]
        run_time = after_counters[1][1] - before[1][1]
        switches = after_counters[1][2] - before[1][2]
        between = [(stamp, name) for stamp, name, _ in sampler.wakes
                   if min(abs(stamp - tick) for tick in ticks) > NEAR_TICK]
        results[which] = {
            "rss": rss, "pressed": pressed, "ticks": ticks, "measured_seconds": elapsed,
            "cpu": cpu, "run_time": run_time, "switches": switches,
            "wakes": sum(runs for _, _, runs in sampler.wakes),
            "wakes_between": len(between),
            "between_threads": sorted({name.split("/")[0] for _, name in between}),
            "perf": perf_counts,
        }
        watcher.sleep(0.3)
    return results


class PerfStat:
    """perf stat on every thread of a process, where perf works; stop() gives
    {event: count} or None."""

    EVENTS = ("task-clock", "context-switches", "cpu-migrations", "sched:sched_wakeup")

    def __init__(self, pid):
        self.process = None
        if shutil.which("perf"):
            with contextlib.suppress(OSError):
                self.process = subprocess.Popen(
                    ["perf", "stat", "-x", ",", "-e", ",".join(self.EVENTS), "-p", str(pid)],
                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def stop(self):
        if self.process is None:
            return None
        self.process.send_signal(signal.SIGINT)
        try:
            output = self.process.communicate(timeout=5)[1]
        except subprocess.TimeoutExpired:
            self.process.kill()
            return None
        counts = {}
        for line in output.splitlines():
            fields = line.split(",")
            if len(fields) > 2 and fields[2] in self.EVENTS:
                with contextlib.suppress(ValueError):
                    counts[fields[2]] = float(fields[0])
        return counts or None


class SoundCapture(threading.Thread):
    """Reads the null sink's monitor as raw 16-bit stereo through pacat with a small
    latency, and keeps every chunk's arrival time."""

    RATE = 44100

    def __init__(self, env):
        super().__init__(daemon=True)
        self.process = subprocess.Popen(
            ["pacat", "-r", "-d", "nullsink.monitor", "--latency-msec=5", "--format=s16le",
             f"--rate={self.RATE}", "--channels=2", "--raw"], env=env,
            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.chunks = []
        self.flowing = threading.Event()

    def run(self):
        descriptor = self.process.stdout.fileno()
        while True:
            data = os.read(descriptor, 4096)
            if not data:
                return
            self.chunks.append((time.monotonic(), data))
            self.flowing.set()

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        self.process.wait(5)
        self.join(5)

    def first_sound(self, after, threshold=64):
        """Time of the first sample louder than threshold (of 32768) arriving after."""
        import array
        carry = b""
        for stamp, data in self.chunks:
            data = carry + data
            usable = len(data) - len(data) % 4
            carry = data[usable:]
            if stamp < after:
                continue
            samples = array.array("h", data[:usable])
            for index, sample in enumerate(samples):
                if abs(sample) > threshold:
                    frames_after = (len(samples) - index) // 2
                    return stamp - frames_after / self.RATE
        return None


def worker_completion(desktop, watcher, options):
    """A two-second run to completion: memory before and after, completion tick to the
    first sound; and the baseline sound path: exec of paplay to the first sound."""
    sound_env = dict(plain_env(desktop))
    results = {}
    for which in order(options.round):
        capture = SoundCapture(sound_env)
        capture.start()
        if not capture.flowing.wait(10):
            raise AssertionError("pacat delivered nothing")
        watcher.sleep(0.5)
        if which == "baseline":
            started = time.monotonic()
            player = subprocess.Popen(["paplay", os.path.join(RUN_DIR, "tada.wav")],
                                      env=sound_env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL)
            watcher.sleep(2.5)
            player.wait(10)
            capture.stop()
            heard = capture.first_sound(started)
            results[which] = {"sound": None if heard is None else heard - started}
            continue
        launched, window, _, mapped = start(desktop, watcher, "arcolino")
        watcher.wait(lambda: watcher.active() == window, 5, "the window active")
        watcher.watch_damage(window)
        watcher.sleep(max(0.0, mapped + 1.0 - time.monotonic()))
        rss_before = rss_kib(launched.pid)
        watcher.click(window, START)
        watcher.sleep(0.3)
        watcher.click(window, START)           # Pause, in the same place
        watcher.sleep(0.3)
        watcher.click(window, PAUSED_LABEL, count=2)
        _, notice = watcher.wait_window(launched.pid, "Arcolino", exclude=[window])
        watcher.sleep(0.2)
        watcher.key("Return")
        watcher.wait(lambda: not watcher.viewable(notice), 5, "the notice to close")
        watcher.sleep(0.2)
        for box, text in ((MINUTES_BOX, "0"), (SECONDS_BOX, "2")):
            watcher.click(window, box)
            watcher.sleep(0.1)
            watcher.key("a", control=True)
            watcher.key(text)
            watcher.sleep(0.1)
        watcher.sleep(0.3)
        pressed = watcher.click(window, START)
        done, _ = watcher.wait_window(launched.pid, "All Done!", timeout=8)
        ticks = tick_times(watcher.damages[window], pressed + 0.5)
        watcher.sleep(2.5)                     # the chime is 1.4 s long
        rss_after = rss_kib(launched.pid)
        capture.stop()
        launched.stop()
        # The completion tick's own repaint waits behind the sound's start, so the tick
        # is placed on the grid: one second after the tick that showed 0:00.
        # Start's grid (pressed + 3 s) also holds the click's own latency, so the two
        # bracket the completion tick.
        completion = ticks[1] + 1.0 if len(ticks) >= 2 else None
        heard = capture.first_sound(pressed)
        results[which] = {
            "rss_before": rss_before, "rss_after": rss_after, "pressed": pressed,
            "ticks": ticks, "done": done - pressed,
            "sound": None if heard is None or completion is None else heard - completion,
            "sound_from_start_grid": None if heard is None else heard - pressed - 3.0,
        }
    return results


def worker_all_done(desktop, watcher, options):
    """A one-minute run picked by typing 1 into the run-time box: Start to "All Done!"
    mapped; with popup, the run-time list is dropped down for the whole run."""
    launched, window, _, mapped = start(desktop, watcher, "arcolino")
    watcher.wait(lambda: watcher.active() == window, 5, "the window active")
    watcher.watch_damage(window)
    watcher.sleep(max(0.0, mapped + 1.0 - time.monotonic()))
    watcher.click(window, RUN_TIME_EDIT)
    watcher.sleep(0.1)
    watcher.key("a", control=True)
    watcher.key("1")
    watcher.sleep(0.3 + options.stagger)
    pressed = watcher.click(window, START)
    popup_open = None
    if options.popup:
        watcher.sleep(0.3)
        first = len(watcher.maps)
        watcher.click(window, RUN_TIME_ARROW)
        watcher.sleep(0.3)
        popup_open = len(watcher.maps) > first
    viewable, done_window = watcher.wait_window(launched.pid, "All Done!", timeout=75)
    done = watcher.mapped_at(done_window, pressed) or viewable
    ticks = tick_times(watcher.damages[window], pressed + 0.5)
    launched.stop()
    return {"done": done - pressed, "popup": options.popup, "popup_open": popup_open,
            "ticks": ticks}


WORKERS = {"startup": worker_startup, "handover": worker_handover,
           "countdown": worker_countdown, "completion": worker_completion,
           "alldone": worker_all_done}


def run_worker(options):
    import harness.x11 as harness
    with harness.Desktop(sound=options.worker == "completion") as desktop:
        watcher = Watcher(desktop.env["DISPLAY"])
        try:
            result = WORKERS[options.worker](desktop, watcher, options)
        finally:
            watcher.close()
    print(json.dumps(result))


# --- The driver ----------------------------------------------------------------------


def spawn_worker(kind, arguments):
    command = [sys.executable, os.path.abspath(__file__), "--worker", kind, *arguments]
    finished = subprocess.run(command, capture_output=True, text=True, timeout=900)
    if finished.returncode != 0:
        raise RuntimeError(f"worker {kind} {arguments} failed:\n{finished.stdout[-3000:]}"
                           f"\n{finished.stderr[-3000:]}")
    return json.loads(finished.stdout.strip().splitlines()[-1])


def parallel(jobs, limit):
    with concurrent.futures.ThreadPoolExecutor(max_workers=limit) as pool:
        futures = [pool.submit(spawn_worker, kind, arguments) for kind, arguments in jobs]
        return [future.result() for future in futures]


def known(values):
    return [value for value in values if value is not None]


def median(values):
    values = known(values)
    return statistics.median(values) if values else None


def spread(values, scale=1.0):
    """The median of the rounds with the lowest and highest round, scaled; None if no round
    gave a figure."""
    values = known(values)
    if not values:
        return None
    return {"median": statistics.median(values) * scale, "low": min(values) * scale,
            "high": max(values) * scale, "rounds": len(values)}


def signed(value):
    """value with its sign, a minus sign rather than a hyphen."""
    return f"{value:+.1f}".replace("-", "−")


def drift(ticks, count):
    """Tick count's time against the first tick's grid, and the largest distance of any
    tick from that grid."""
    if len(ticks) < count:
        return None, None
    cumulative = ticks[count - 1] - ticks[0] - (count - 1)
    worst = max(abs(tick - ticks[0] - index) for index, tick in enumerate(ticks[:count]))
    return cumulative, worst


def measure(options):
    rounds = options.rounds
    common = ["--rounds", str(rounds), "--startup-rounds", str(options.startup_rounds),
              "--ticks", str(options.ticks), "--cpu-from", str(options.cpu_from),
              "--cpu-ticks", str(options.cpu_ticks)] + (["--lazy"] if options.lazy else [])
    started = time.monotonic()
    raw = {}
    if "startup" in options.only:
        print(f"start-up and memory: {options.startup_rounds} rounds of "
              f"{', '.join(compared(options))} (alone) ...", file=sys.stderr, flush=True)
        others = [path for path in map(shutil.which, OTHER_TIMERS) if path]
        raw["startup"] = spawn_worker("startup", common + [f"--also={path}" for path in others])
    if "handover" in options.only:
        print(f"hand-over: {options.startup_rounds} rounds (alone) ...", file=sys.stderr,
              flush=True)
        raw["handover"] = spawn_worker("handover", common)
    if "countdown" in options.only:
        print(f"countdowns: {rounds} rounds in parallel ...", file=sys.stderr, flush=True)
        raw["countdowns"] = parallel(
            [("countdown", common + ["--round", str(r)]) for r in range(rounds)], options.jobs)
    jobs = []
    if "completion" in options.only:
        jobs += [("completion", common + ["--round", str(r)]) for r in range(rounds)]
    if "alldone" in options.only:
        # Started together, the runs would all end in the same instant, and each desktop's
        # window manager and watcher would wait for the others' just when it is measured:
        # their Starts are spread over a few seconds instead.
        runs = [(r, popup) for r in range(options.done_rounds) for popup in (False, True)]
        jobs += [("alldone", common + ["--round", str(r), "--stagger", f"{index * STAGGER:.2f}"]
                  + (["--popup"] if popup else [])) for index, (r, popup) in enumerate(runs)]
    if jobs:
        print("completions and one-minute runs in parallel ...", file=sys.stderr, flush=True)
        mixed = parallel(jobs, options.jobs)
        kinds = [kind for kind, _ in jobs]
        raw["completions"] = [result for kind, result in zip(kinds, mixed)
                              if kind == "completion"]
        raw["alldone"] = [result for kind, result in zip(kinds, mixed) if kind == "alldone"]
    raw["seconds"] = time.monotonic() - started
    return raw


def summarise(raw, options):
    """The table's rows, and the notes printed under it."""
    rows = []
    notes = []

    def row(name, program, baseline, goal, unit, must=None, aim=None, scale=1.0, ratio=True):
        """program and baseline: each round's values, or a spread already made; ratio: whether
        the two compare as a ratio (not for figures around zero)."""
        program = program if isinstance(program, dict) or program is None else spread(
            program, scale)
        baseline = baseline if isinstance(baseline, dict) or baseline is None else spread(
            baseline, scale)
        ratio = (program["median"] / baseline["median"]
                 if ratio and program and baseline and baseline["median"] else None)

        def holds(test):
            return None if test is None or program is None else bool(test(program, ratio))
        rows.append({"figure": name, "arcolino": program, "baseline": baseline, "ratio": ratio,
                     "goal": goal, "met": holds(must), "aim": holds(aim), "unit": unit})

    def values(records, which, key):
        return [record[key] for record in records.get(which, [])]

    def ratio_at_most(limit):
        return lambda program, ratio: ratio is not None and ratio <= limit

    def paired_cost(records, key, scale):
        """The default build's figure less the lazily bound one's, round by round."""
        differences = [a[key] - b[key] for a, b in zip(records["arcolino"], records["lazy"])]
        figure = spread(differences, scale)
        return (f"-z now adds {signed(figure['median'])} ms a round ({signed(figure['low'])} "
                f"to {signed(figure['high'])})")

    if "startup" in raw:
        startup = raw["startup"]
        row("start-up, exec to window viewable", values(startup, "arcolino", "startup"),
            values(startup, "baseline", "startup"), "≤ 1.15 × baseline (aim 1.05 ×)", "ms",
            ratio_at_most(1.15), ratio_at_most(1.05), scale=1e3)
        if "lazy" in startup:
            row("start-up, the release build linked with lazy binding",
                values(startup, "lazy", "startup"), values(startup, "baseline", "startup"),
                paired_cost(startup, "startup", 1e3), "ms", scale=1e3)
        row("resident memory 1 s after mapping", values(startup, "arcolino", "rss"),
            values(startup, "baseline", "rss"), "≤ 1.10 × baseline (aim 1.05 ×)", "MiB",
            ratio_at_most(1.10), ratio_at_most(1.05), scale=1 / 1024)
        for path, records in startup.items():
            if path in PROGRAMS:
                continue
            name = os.path.basename(path)
            for key, label, scale, unit in (("startup", "start-up", 1e3, "ms"),
                                            ("rss", "resident memory", 1 / 1024, "MiB")):
                row(f"{name}: {label} (in the Arcolino column)",
                    [record[key] for record in records], values(startup, "baseline", key),
                    "–", unit, scale=scale)
    if raw.get("completions"):
        completions = raw["completions"]
        after = [c["arcolino"]["rss_after"] for c in completions]
        before = [c["arcolino"]["rss_before"] for c in completions]
        added = median(a - b for a, b in zip(after, before))
        baseline = values(raw.get("startup", {}), "baseline", "rss")
        row("resident memory after the first completion", after, baseline or None,
            f"(sound path adds {added / 1024:.1f} MiB)", "MiB", scale=1 / 1024)

    counts = raw.get("countdowns") or []

    def per_minute(which, key):
        return [c[which][key] / c[which]["measured_seconds"] * 60 for c in counts]

    def at_most_baseline(program, ratio):
        return ratio is not None and ratio <= 1.0
    if counts:
        for key, name, unit, scale in (
                ("cpu", "countdown CPU (utime+stime) per minute", "ms", 1e3),
                ("run_time", "countdown run time (schedstat) per minute", "ms", 1e3),
                ("switches", "countdown context switches per minute", "", 1)):
            row(name, per_minute("arcolino", key), per_minute("baseline", key),
                "≤ 1.0 × baseline", unit, at_most_baseline, scale=scale)
        threads = sorted({name for c in counts for name in c["arcolino"]["between_threads"]})
        row("thread wake-ups between ticks per minute" + (f" ({', '.join(threads)})" if threads
                                                          else ""),
            per_minute("arcolino", "wakes_between"), per_minute("baseline", "wakes_between"),
            "none", "", lambda program, ratio: program["high"] == 0)
        for event, name in (("task-clock", "perf task-clock per minute"),
                            ("context-switches", "perf context switches per minute"),
                            ("sched:sched_wakeup", "perf wake-ups its threads issue per minute")):
            figures = {which: [(c[which]["perf"] or {}).get(event) and
                               c[which]["perf"][event] / c[which]["measured_seconds"] * 60
                               for c in counts] for which in ("arcolino", "baseline")}
            if not (known(figures["arcolino"]) and known(figures["baseline"])):
                continue
            if not (median(figures["arcolino"]) or median(figures["baseline"])):
                # Nothing counted for either program: the event is not readable here.
                notes.append(f"perf counted no {event} events for either program on this "
                             "machine; the row is left out.")
            else:
                row(name, figures["arcolino"], figures["baseline"], "≤ 1.0 × baseline",
                    "ms" if event == "task-clock" else "", at_most_baseline)

        ticks = options.ticks
        row(f"cumulative drift after {ticks} ticks (tick {ticks} vs tick 1's grid)",
            [drift(c["arcolino"]["ticks"], ticks)[0] for c in counts],
            [drift(c["baseline"]["ticks"], ticks)[0] for c in counts], "< 3 ms", "ms",
            lambda program, ratio: abs(program["median"]) < 3, scale=1e3, ratio=False)
        row("largest tick distance from tick 1's grid",
            [drift(c["arcolino"]["ticks"], ticks)[1] for c in counts],
            [drift(c["baseline"]["ticks"], ticks)[1] for c in counts], "", "ms", scale=1e3,
            ratio=False)
        first = median(c["arcolino"]["ticks"][0] - c["arcolino"]["pressed"] - 1 for c in counts)
        row(f"tick {ticks} against Start's grid (tick 1: {signed(first * 1e3)} ms)",
            [c["arcolino"]["ticks"][ticks - 1] - c["arcolino"]["pressed"] - ticks
             for c in counts if len(c["arcolino"]["ticks"]) >= ticks], None,
            "(holds the click's and the repaint's latency)", "ms", scale=1e3)

    for popup in (False, True):
        runs = [run for run in raw.get("alldone") or [] if run["popup"] == popup]
        if runs:
            row("Start to \"All Done!\", 1-minute run" + (
                ", run-time list dropped down" if popup else ""),
                [run["done"] for run in runs], None, "61 000 ± 10 ms (aim ± 5)", "ms",
                lambda program, ratio: abs(program["median"] - 61000) <= 10,
                lambda program, ratio: abs(program["median"] - 61000) <= 5, scale=1e3)

    if "handover" in raw:
        handover = raw["handover"]
        row("hand-over, exec of a 2nd copy to its exit + 1st active "
            "(baseline: Qt start and exit)", values(handover, "arcolino", "handover"),
            values(handover, "baseline", "handover"), "≤ 0.30 × baseline (aim 0.20 ×)", "ms",
            ratio_at_most(0.30), ratio_at_most(0.20), scale=1e3)
        if "lazy" in handover:
            row("hand-over, the release build linked with lazy binding",
                values(handover, "lazy", "handover"), values(handover, "baseline", "handover"),
                paired_cost(handover, "handover", 1e3), "ms", scale=1e3)
    if raw.get("completions"):
        completions = raw["completions"]
        lower = median(c["arcolino"]["sound"] for c in completions)
        row("completion tick (Start's grid) to first sound (baseline: exec of paplay)"
            + ("" if lower is None else f"; from the 0:00 repaint + 1 s: {signed(lower * 1e3)} ms"),
            [c["arcolino"]["sound_from_start_grid"] for c in completions],
            [c["baseline"]["sound"] for c in completions], "≤ 5 ms (aim 3)", "ms",
            lambda program, ratio: program["median"] <= 5,
            lambda program, ratio: program["median"] <= 3, scale=1e3)

    if "startup" in options.only and not options.lazy:
        notes.append(f"The lazily bound variant was not measured: the project has no "
                     f"{LAZY_OPTION} option (or it was not built).")
    return rows, notes


def table(rows):
    def number(value):
        text = f"{value:.1f}" if abs(value) < 1000 else f"{value:.0f}"
        return text.replace("-", "−")

    def cell(figure, unit):
        if figure is None:
            return "–"
        unit = f" {unit}" if unit else ""
        if figure["rounds"] == 1 or figure["low"] == figure["high"]:
            return f"{number(figure['median'])}{unit}"
        return f"{number(figure['median'])}{unit} ({number(figure['low'])} to " \
               f"{number(figure['high'])})"

    lines = ["| figure | Arcolino (spread) | baseline (spread) | ratio | goal | met |",
             "|---|---:|---:|---:|---|---|"]
    for entry in rows:
        ratio = f"{entry['ratio']:.2f}" if entry["ratio"] is not None else "–"
        met = {True: "yes", False: "**no**", None: "–"}[entry["met"]]
        if entry["met"] and entry["aim"]:
            met = "yes, and the aim"
        lines.append(f"| {entry['figure']} | {cell(entry['arcolino'], entry['unit'])} | "
                     f"{cell(entry['baseline'], entry['unit'])} | {ratio} | {entry['goal']} | "
                     f"{met} |")
    return "\n".join(lines)


def micro():
    if not os.access(MICRO, os.X_OK):
        return ""
    finished = subprocess.run([MICRO, "--benchmark_repetitions=5",
                               "--benchmark_report_aggregates_only=true"],
                              capture_output=True, text=True, cwd=RUN_DIR,
                              env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return finished.stdout


def machine():
    """What the figures were measured on, for the report's first line."""
    def first(path, prefix, default="unknown"):
        with contextlib.suppress(OSError):
            with open(path) as lines:
                for line in lines:
                    if line.startswith(prefix):
                        return line.split(":" if ":" in line else "=", 1)[1].strip().strip('"')
        return default
    memory = first("/proc/meminfo", "MemTotal")
    gib = f"{int(memory.split()[0]) / 2**20:.0f} GiB" if memory[:1].isdigit() else "? GiB"
    commit = subprocess.run(["git", "describe", "--always", "--dirty"], cwd=ROOT,
                            capture_output=True, text=True).stdout.strip() or "unknown"
    return {"cpus": os.cpu_count(), "cpu": first("/proc/cpuinfo", "model name"),
            "memory": gib, "system": first("/etc/os-release", "PRETTY_NAME"),
            "kernel": platform.release(), "commit": commit}


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--quick", action="store_true",
                        help="7 rounds of start-up and hand-over, 3 of the rest, 20-tick "
                             "countdowns")
    parser.add_argument("--rounds", type=int, help="rounds of the countdown and completion "
                                                   "figures (default 7)")
    parser.add_argument("--startup-rounds", type=int,
                        help="alternating rounds of start-up and hand-over (default 31)")
    parser.add_argument("--only", default=",".join(FIGURES),
                        help=f"the figures to measure, of {','.join(FIGURES)} (default all)")
    parser.add_argument("--jobs", type=int, default=8, help="desktops at once (default 8)")
    parser.add_argument("--skip-build", action="store_true",
                        help="measure the builds already in build/bench (and build/bench-lazy)")
    # Internal: one measurement on one desktop.
    parser.add_argument("--worker", choices=sorted(WORKERS), help=argparse.SUPPRESS)
    parser.add_argument("--round", type=int, default=0, help=argparse.SUPPRESS)
    parser.add_argument("--ticks", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--cpu-from", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--cpu-ticks", type=int, help=argparse.SUPPRESS)
    parser.add_argument("--popup", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--stagger", type=float, default=0.0, help=argparse.SUPPRESS)
    parser.add_argument("--lazy", action="store_true", help=argparse.SUPPRESS)
    parser.add_argument("--also", action="append", default=[], help=argparse.SUPPRESS)
    options = parser.parse_args()
    if options.rounds is None:
        options.rounds = 3 if options.quick else 7
    if options.startup_rounds is None:
        options.startup_rounds = 7 if options.quick else 31
    if options.ticks is None:
        options.ticks = 20 if options.quick else 120
    if options.cpu_ticks is None:
        options.cpu_ticks = 10 if options.quick else 60
    if options.cpu_from is None:
        options.cpu_from = 5 if options.quick else 30
    options.done_rounds = 1 if options.quick else options.rounds
    options.only = {figure.strip() for figure in options.only.split(",") if figure.strip()}
    unknown = options.only - set(FIGURES)
    if unknown:
        parser.error(f"unknown figures {', '.join(sorted(unknown))}; "
                     f"choose from {','.join(FIGURES)}")

    if options.worker:
        run_worker(options)
        return
    if not options.skip_build:
        build()
    options.lazy = has_cache_option(BUILD, LAZY_OPTION) and lazy_variant_ready()
    for other in OTHER_TIMERS:
        found = shutil.which(other)
        print(f"{other}: {'start-up and memory measured' if found else 'not installed, skipped'}",
              file=sys.stderr)
    raw = measure(options)
    rows, notes = summarise(raw, options)
    host = machine()
    report = {"date": time.strftime("%Y-%m-%d"), **host, "rounds": options.rounds,
              "startup_rounds": options.startup_rounds, "ticks": options.ticks,
              "figures": sorted(options.only), "rows": rows, "notes": notes, "raw": raw}
    os.makedirs(BUILD, exist_ok=True)
    name = "results-quick.json" if options.quick else "results.json"
    with open(os.path.join(BUILD, name), "w") as out:
        json.dump(report, out, indent=1)
    print(f"{report['date']}, {host['cpus']} × {host['cpu']}, {host['memory']}, "
          f"{host['system']}, kernel {host['kernel']}, tree {host['commit']}; "
          f"{options.startup_rounds} rounds of start-up and hand-over, {options.rounds} of the "
          f"rest, {options.ticks} ticks, {raw['seconds']:.0f} s of measuring\n")
    print(table(rows))
    for note in notes:
        print(f"\n{note}")
    microbenchmark = micro()
    if microbenchmark:
        print("\nUpdateCountdown microbenchmark (offscreen):\n")
        print(microbenchmark)


if __name__ == "__main__":
    main()
