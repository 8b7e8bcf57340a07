# SPDX-License-Identifier: GPL-2.0-or-later
"""What orca says of the program on the X11 desktop, moved through by keyboard as its users
move: every control by its name, the gauge's percentage as the countdown runs, the error box
and the editing notice with their texts, and All Done! with "Time's up!" as it comes up.
orca announces no control that a mouse click focuses; where only the mouse reaches one, the
test asks orca where the focus is ("Where Am I", keypad Enter) or reviews the window."""

import re

from harness.accessibility import text_of, value_of
from harness.checks import check
from harness.orca import OrcaDesktop
from harness.runner import run_cases
from harness.steps import edit_time_left

NOTICE = ("Minutes and Seconds are temporarily editable.  (Until you press [Start])\r\n"
          "Make sure to only use numbers 0...9 when making changes")
EMPTY_RUN_TIME_ERROR = "'' is not a valid integer value."
PERCENTAGE = re.compile(r"^(\d+) percent\.?$")


def announces(name, role):
    """Whether a text announces the control name of role: the name first, as orca puts it."""
    return lambda text: text.startswith(name) and role in text


def is_run_time(text):
    return text in ("20", "20.")


def in_order(heard, *tests):
    """Whether texts passing each test come in heard in this order."""
    remaining = iter(heard)
    return all(any(test(text) for text in remaining) for test in tests)


def hear_after(desktop, action, what, *tests, timeout=10):
    """Does action and waits until orca has said texts passing tests, in order; returns
    what it said since the action."""
    mark = desktop.mark()
    action()
    return desktop.wait_heard(lambda heard: in_order(heard, *tests), what, since=mark,
                              timeout=timeout)


def key_announces(desktop, key, name, role):
    return hear_after(desktop, lambda: desktop.key(key), f"{name} {role} after {key}",
                      announces(name, role))


def start_heard(desktop, *tests):
    """Launches the program; returns (program, window) once orca has announced the focus on
    Start, after texts passing tests."""
    mark = desktop.mark()
    program, window = desktop.launch_active()
    desktop.wait_heard(lambda heard: in_order(heard, *tests, announces("Start", "push button")),
                       "the focus on Start", since=mark)
    return program, window


def test_controls_by_name(desktop):
    # orca takes a window of the same name and place as the last one's window for it, and
    # announces only the focus in it: the first copy of the desktop is announced whole.
    start_heard(desktop, announces("Arcolino", "frame"))
    # From Start the arrow keys reach the boxes, and Tab brings the focus back to Start.
    key_announces(desktop, "Right", "Minutes", "text")
    key_announces(desktop, "Tab", "Start", "push button")
    key_announces(desktop, "Up", "Seconds", "text")
    key_announces(desktop, "Tab", "Start", "push button")
    # While the countdown runs, Pause leads on to Exit and Exit to the run-time box.
    key_announces(desktop, "Return", "Pause", "push button")
    key_announces(desktop, "Right", "Exit", "push button")
    # The run-time box is named by its caption, and its value, the run time, follows.
    heard = hear_after(desktop, lambda: desktop.key("Right"), "the run-time box and its value",
                       announces("Run Time", "combo box"), is_run_time)
    check(not any(text.startswith("20") and "combo box" in text for text in heard),
          f"the box is named by its text: {heard}")
    hear_after(desktop, lambda: desktop.key("KP_Enter"), "where the focus is",
               announces("Run Time", "combo box"), is_run_time)


def test_gauge_percentage(desktop):
    program, _ = start_heard(desktop)
    run_time = program.find("text", "Run Time")
    desktop.click_into(run_time)
    desktop.key("ctrl+a")
    desktop.type_text("1")
    desktop.wait(lambda: text_of(program.find("text", "Minutes")) == "1", "a one-minute run")
    key_announces(desktop, "Tab", "Start", "push button")
    # A one-minute run keeps 100 % for its first second, and moves to 98 % next; orca reads
    # the gauge as it finds it then, which a busy machine can make a step later.
    heard = hear_after(desktop, lambda: desktop.key("Return"), "the gauge's percentage",
                       PERCENTAGE.match, timeout=6)
    now = value_of(program.find("progress bar", "Time left"))
    first = next(int(PERCENTAGE.match(text).group(1)) for text in heard if PERCENTAGE.match(text))
    check(now <= first <= 98, f"the gauge was read as {first} % and shows {now} %: {heard}")


def test_error_box_with_its_text(desktop):
    program, window = start_heard(desktop)
    desktop.click_into(program.find("text", "Run Time"))
    desktop.key("ctrl+a")
    hear_after(desktop, lambda: desktop.key("Delete"), "the error box with its text",
               announces("alert", "Arcolino"), lambda text: EMPTY_RUN_TIME_ERROR in text,
               announces("OK", "push button"))
    desktop.key("Return")
    desktop.wait_active(window)


def test_editing_notice_with_its_text(desktop):
    program, window = start_heard(desktop)
    key_announces(desktop, "Return", "Pause", "push button")
    key_announces(desktop, "Return", "Start", "push button")
    # Only the mouse opens the notice, and orca takes a window that comes up under a click
    # as the click's, which it may not announce; its review of the window reads it all.
    hear_after(desktop, lambda: desktop.click_accessible(program.find("label", "Paused"), count=2),
               "the notice's OK", announces("OK", "push button"))
    hear_after(desktop, lambda: desktop.key("KP_Subtract"), "that it reviews the notice",
               lambda text: "flat review" in text)
    hear_after(desktop, lambda: desktop.key("KP_Home"), "the notice's text",
               lambda text: NOTICE in text)
    hear_after(desktop, lambda: desktop.key("KP_Subtract"), "that it leaves the review",
               lambda text: "flat review" in text)
    desktop.key("Return")
    desktop.wait_active(window)


def test_all_done_with_times_up(desktop):
    program, window = start_heard(desktop)
    edit_time_left(desktop, program, window, "0", "1")
    key_announces(desktop, "Tab", "Start", "push button")
    # One second runs down in two ticks; the second ends the run.
    hear_after(desktop, lambda: desktop.key("Return"), "All Done! with its text",
               announces("alert", "All Done!"), lambda text: text in ("Time's up!", "Time's up!."),
               announces("OK", "push button"), timeout=6)
    done = desktop.wait_for_window(program.pid, "All Done!")
    desktop.key("Return")
    desktop.wait(lambda: not desktop.viewable(done), "All Done! to close")
    desktop.wait_active(window)


if __name__ == "__main__":
    run_cases(desktop_class=OrcaDesktop)
