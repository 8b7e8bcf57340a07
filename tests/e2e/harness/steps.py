# SPDX-License-Identifier: GPL-2.0-or-later
"""What several tests know of the program and do with it, as a person (or a launcher)
would: the windows' layout; start a copy and wait for its window on the accessibility bus,
start copies at once and keep to the one left, hand over to a copy that listens at its
endpoint, edit the time left by hand, and see the gauge on a screen read back whole."""

import os
import re
import socket
import tempfile
import time

from harness.accessibility import text_of
from harness.checks import check, check_equal
from harness.faults import StartingGate, with_umask, without_root_overrides
from harness.pixels import PURPLE

# The layout of both windows' client area, in pixels at 96 dpi, and the places of the main
# window's controls in it as (role, accessible name, (x, y, width, height)).
CLIENT_AREA = (416, 244)
MAIN_WINDOW_PLACES = [
    ("push button", "Start", (32, 184, 90, 40)),
    ("push button", "Exit", (296, 184, 90, 40)),
    ("text", "Minutes", (256, 59, 80, 32)),
    ("text", "Seconds", (335, 59, 41, 32)),
    ("combo box", None, (24, 50, 105, 37)),
    ("progress bar", "Time left", (8, 128, 401, 36)),
]
_GAUGE = MAIN_WINDOW_PLACES[-1][2]


def started(desktop):
    """Launches a copy and waits until its main window, with Start, is on the accessibility
    bus: on a desktop whose windows cannot be awaited through X (weston). Returns it."""
    program = desktop.launch()
    program.find("frame", "Arcolino")
    program.find("push button", "Start")
    return program


def one_copy_left(desktop, copies, timeout):
    """Waits until all but one of copies have ended and checks that every other ended with
    code 0. Returns the one left."""
    desktop.wait(lambda: sum(copy.running() for copy in copies) <= 1,
                 "all but one copy to end", timeout=timeout)
    running = [copy for copy in copies if copy.running()]
    check_equal(len(running), 1, "copies still running")
    for copy in copies:
        if copy is not running[0]:
            check_equal(copy.wait_exit(1), 0, f"exit code of copy {copy.pid}")
    return running[0]


def copies_at_once_leave_one(desktop, changes, umask=None, timeout=20):
    """Starts one copy for each item of changes (each in the session's environment changed
    by it) at once, to the millisecond: every copy waits at a starting gate until all are
    there. With umask, the copies run under it, and as root without root's right to ignore
    file modes. Checks that exactly one keeps running, showing one main window with Minutes
    20, while every other ends with code 0, and that the copies show at most that window
    on the X display. Returns the one left."""
    gate = StartingGate(tempfile.mkdtemp(dir=desktop.env["HOME"], prefix="gate-"))
    command = gate.command([*(without_root_overrides() if umask is not None else []),
                            os.environ["ARCOLINO_BINARY"]])
    options = {"preexec_fn": with_umask(umask)} if umask is not None else {}
    copies = [desktop.launch(*command, binary="/bin/sh", changes=change, **options)
              for change in changes]
    gate.open(copies)
    opened = time.monotonic()
    left = one_copy_left(desktop, copies, timeout)
    print(f"{len(copies)} copies started at once left one after "
          f"{time.monotonic() - opened:.2f} s", flush=True)
    check_equal(text_of(left.find("text", "Minutes", timeout=10)), "20", "Minutes of the copy left")
    frames = desktop.find_accessibles(left.accessible_root(), "frame", "Arcolino")
    check_equal(len(frames), 1, "main windows of the copy left")
    if hasattr(desktop, "client_windows"):
        pids = {copy.pid for copy in copies}
        shown = [window for window in desktop.client_windows()
                 if desktop.window_pid(window) in pids]
        check(len(shown) <= 1, f"the {len(copies)} copies show {len(shown)} windows on X")
    return left


def second_copy_hands_over_at(desktop, endpoint, changes):
    """Starts a copy in the session's environment changed by changes and waits until it
    listens at endpoint (a path); then checks that a second copy started so ends with code
    0 and the first keeps running."""
    first = desktop.launch(changes=changes)
    desktop.wait(lambda: not first.running() or listening_at(endpoint),
                 f"the first copy to listen at {endpoint}", timeout=10)
    check(first.running(), "the first copy ended")
    second = desktop.launch(changes=changes)
    check_equal(second.wait_exit(5), 0, "exit code of the second copy")
    check(first.running(), "the first copy ended when the second came")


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


def gauge_on_screen(desktop, frame):
    """Waits until the screen (desktop.capture_screen) shows the gauge's purple bar inside
    frame, a window's (x, y, width, height), and nowhere else."""
    bar = (_GAUGE[2] - 2) * (_GAUGE[3] - 2)  # the bar's inside, less the text over it
    x, y, width, height = frame
    counts = []

    def shown():
        image = desktop.capture_screen()
        inside = sum(1 for _, _, colour in image.crop(x, y, width, height).region(0, 0, width,
                                                                                    height)
                     if colour == PURPLE)
        everywhere = sum(1 for match in re.finditer(re.escape(bytes(PURPLE)), image.rgb)
                         if match.start() % 3 == 0)
        counts[:] = [inside, everywhere - inside]
        return inside > bar * 0.8 and everywhere == inside
    try:
        desktop.wait(shown, "the gauge to show", timeout=5)
    except AssertionError:
        raise AssertionError(f"purple pixels of the gauge: {counts[0]} inside the window's frame "
                             f"{frame} (expected about {bar}), at least {counts[1]} "
                             "outside it") from None


def listening_at(path):
    """Whether something accepts connections at the Unix socket path."""
    probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        probe.connect(path)
        return True
    except OSError:
        return False
    finally:
        probe.close()
