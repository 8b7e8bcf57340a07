# SPDX-License-Identifier: GPL-2.0-or-later
"""What every test and every part of the harness uses: the checks, the bounded wait, and
the two errors that end a test early, SetupError (failed: the desktop could not be set up)
and Skip (skipped, exit code SKIPPED: a tool the test needs is not installed)."""

import time

SKIPPED = 77


class SetupError(Exception):
    """A part of the desktop could not be started; the test fails with this."""


class Skip(Exception):
    """A tool the test needs is not installed; the test is reported skipped."""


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
