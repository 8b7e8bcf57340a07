# SPDX-License-Identifier: GPL-2.0-or-later
"""run_cases, the small runner the test files use: one desktop shared by a file's cases,
each run in turn, a screenshot of the screen saved for every case that fails, and the exit
code that ctest reads (0 passed, 1 failed, SKIPPED when a tool is missing).

A file's cases are found by name, as unittest finds its test methods: every function bound
at the file's top level to a name that starts with "test_", in the order the file binds
them, each called with the desktop. A case made by a factory, a function that returns the
case for its arguments, is bound to a name of its own:

    def test_exit_clicked(desktop): ...
    test_sigterm = ends_with_code_0(send(signal.SIGTERM))
"""

import contextlib
import os
import signal
import sys
import traceback

from harness.checks import SKIPPED, SetupError, Skip
from harness.x11 import Desktop

CASE_PREFIX = "test_"


def skip(reason):
    """Ends the test as skipped (exit code SKIPPED), saying why."""
    print(f"SKIPPED: {reason}", flush=True)
    sys.exit(SKIPPED)


def cases_of(module):
    """The cases of module: (name, function) for every callable bound at its top level to a
    name that starts with CASE_PREFIX, in the order they were bound."""
    return [(name, value) for name, value in vars(module).items()
            if name.startswith(CASE_PREFIX) and callable(value)]


def run_case(name, case, *arguments, screenshot=None):
    """Runs case with arguments and reports it; returns whether it passed."""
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


def exit_with_report(total, failed):
    """Says how many of total cases passed, names the failed, and exits: 1 if any failed."""
    print(f"{total - len(failed)} of {total} cases passed"
          + (": failed " + ", ".join(failed) if failed else ""), flush=True)
    sys.exit(1 if failed else 0)


def _main_cases():
    cases = cases_of(sys.modules["__main__"])
    if not cases:
        print(f"FAIL: no function named {CASE_PREFIX}* to run as a case", flush=True)
        sys.exit(1)
    return cases


def run_cases(sound=False, after=None, monitors=None, desktop_class=None):
    """Runs the running test file's cases on one shared desktop and exits.

    Programs a case leaves running are killed before the next case. monitors divides the
    screen as Desktop does; desktop_class, a Desktop by default, may be another session's
    (a Session of its own). after, a function(desktop), runs once the desktop has been taken
    down. The exit code is 0 when every case passed, 1 when any failed or the desktop could
    not be set up, 77 when a required tool is missing."""
    # ctest ends a test that runs too long with SIGTERM: take the desktop down then too.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    cases = _main_cases()
    test = os.path.splitext(os.path.basename(sys.argv[0]))[0]
    failed = []
    try:
        options = {"monitors": monitors} if monitors else {}
        with (desktop_class or Desktop)(sound=sound, **options) as desktop:
            def screenshot(name):
                return desktop.screenshot(f"{test}-{name}")
            for name, case in cases:
                if not run_case(name, case, desktop, screenshot=screenshot):
                    failed.append(name)
                desktop.stop_programs()
        if after and not run_case(after.__name__, after, desktop):
            failed.append(after.__name__)
    except Skip as reason:
        skip(reason)
    except SetupError as error:
        print(f"FAIL: the desktop could not be set up: {error}", flush=True)
        sys.exit(1)
    exit_with_report(len(cases) + (1 if after else 0), failed)
