# SPDX-License-Identifier: GPL-2.0-or-later
"""Nothing of a copy stays in its runtime folder but the lock file, however it ends, as
long as it can run code on the way out: the signals that only notify (SIGPIPE, SIGUSR1,
SIGUSR2, SIGALRM) change nothing; those that end a process at once (SIGQUIT, SIGABRT,
SIGSEGV, SIGBUS) end it, and its endpoint goes first; and on the toolkit's framebuffer
platforms, which take SIGTERM for themselves, SIGTERM still ends the program by its ending
steps with code 0. Each copy runs without a display server (the offscreen platform and
the like), so that its endpoint is in use, in a runtime folder of its own."""

import os
import resource
import signal
import tempfile
import time

from harness.checks import check, check_equal
from harness.faults import KEY_NAME, made_by_the_program
from harness.runner import run_cases
from harness.session import die_with_parent
from harness.steps import listening_at


def without_core_dumps():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
    die_with_parent()


def listening_copy(desktop, platform="offscreen", **more):
    """A copy on platform in a runtime folder of its own, once it listens at its
    endpoint; (program, runtime folder, changes for more copies there)."""
    runtime = tempfile.mkdtemp(dir=desktop.env["HOME"], prefix="runtime-")
    changes = {"XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": platform, "DISPLAY": None, **more}
    program = desktop.launch(changes=changes, preexec_fn=without_core_dumps)
    endpoint = os.path.join(runtime, KEY_NAME)
    desktop.wait(lambda: not program.running() or listening_at(endpoint),
                 f"the copy to listen at {endpoint}", timeout=10)
    check(program.running(), f"the copy ended with code {program.process.returncode}")
    return program, runtime, changes


def nothing_left_but_the_lock(runtime):
    left = made_by_the_program(runtime)
    check(not left, f"left in the runtime folder: {left}")


def test_notices_change_nothing(desktop):
    program, runtime, changes = listening_copy(desktop)
    for number in (signal.SIGPIPE, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM):
        program.signal(number)
    time.sleep(0.5)
    check(program.running(), f"the program ended with code {program.process.returncode}")
    later = desktop.launch(changes=changes)
    check_equal(later.wait_exit(5), 0, "exit code of a later copy")
    program.signal(signal.SIGTERM)
    check_equal(program.wait_exit(5), 0, "exit code")
    nothing_left_but_the_lock(runtime)


def ends_at_once(number):
    def case(desktop):
        program, runtime, _ = listening_copy(desktop)
        program.signal(number)
        code = program.wait_exit(10)
        check(code != 0, f"the program ended with code 0 on {signal.Signals(number).name}")
        print(f"{signal.Signals(number).name} ended the program with code {code}", flush=True)
        nothing_left_but_the_lock(runtime)
    return case


test_sigquit_ends_it_and_leaves_nothing = ends_at_once(signal.SIGQUIT)
test_sigabrt_ends_it_and_leaves_nothing = ends_at_once(signal.SIGABRT)
test_sigsegv_ends_it_and_leaves_nothing = ends_at_once(signal.SIGSEGV)
test_sigbus_ends_it_and_leaves_nothing = ends_at_once(signal.SIGBUS)


def test_sigterm_on_a_framebuffer_platform(desktop):
    more = {}
    if "ASAN_OPTIONS" in desktop.env:
        # The platform's input stack (libinput, libudev, xkbcommon, set up by the plugin)
        # keeps what it allocated until the end: not this program's leaks.
        more["ASAN_OPTIONS"] = desktop.env["ASAN_OPTIONS"] + ":detect_leaks=0"
    program, runtime, _ = listening_copy(desktop, platform="vkkhrdisplay", **more)
    program.signal(signal.SIGTERM)
    check_equal(program.wait_exit(5), 0, "exit code")
    nothing_left_but_the_lock(runtime)


if __name__ == "__main__":
    run_cases()
