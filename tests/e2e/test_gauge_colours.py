# SPDX-License-Identifier: GPL-2.0-or-later
"""The gauge's text changes colour where the bar ends: at 50% the text reads light green
over the purple half and black over the white half."""

import os

from harness.accessibility import describe, states, text_of, value_of
from harness.checks import check_equal
from harness.pixels import artifacts_dir
from harness.runner import run_cases

EDITABLE_NOTICE = ("Minutes and Seconds are temporarily editable.  (Until you press [Start])",
                   "Make sure to only use numbers 0...9 when making changes")


def replace_text(desktop, box, text):
    desktop.click_into(box)
    desktop.key("ctrl+a")
    desktop.type_text(text)
    desktop.wait(lambda: text_of(box) == text, f"{describe(box)} to read {text!r}")


def close_editable_notice(desktop, program, window):
    box = desktop.wait_for_window(program.pid, "Arcolino", exclude=[window])
    desktop.wait_active(box)
    notice = "\n".join(EDITABLE_NOTICE)
    desktop.wait(lambda: [label for label in desktop.find_accessibles(
        program.accessible_root(), role="label") if label.name.replace("\r", "") == notice],
        f"the message box to read {notice!r}")
    desktop.key("Return")
    desktop.wait(lambda: not desktop.viewable(box), "the message box to close")
    desktop.wait_active(window)


def test_half_way_shows_both_text_colours(desktop):
    program, window = desktop.launch_active()
    desktop.click_accessible(program.find("push button", "Start"))
    desktop.click_accessible(program.find("push button", "Pause"))
    desktop.click_accessible(program.find("label", "Paused"), count=2)
    close_editable_notice(desktop, program, window)

    minutes, seconds = program.find("text", "Minutes"), program.find("text", "Seconds")
    replace_text(desktop, minutes, "10")
    replace_text(desktop, seconds, "0")
    desktop.click_accessible(program.find("push button", "Start"))
    # Ten of twenty minutes left when the first tick comes: the gauge reads 50.
    gauge = program.find("progress bar", "Time left")
    desktop.wait(lambda: value_of(gauge) == 50, "the gauge to read 50", timeout=4)
    pause = program.find("push button", "Pause")
    desktop.wait(lambda: "focused" in states(pause), "Pause to have the focus")
    desktop.key("space")
    program.find("label", "Paused")
    check_equal((text_of(minutes), text_of(seconds)), ("9", "59"), "time left after one tick")
    try:
        desktop.wait_for_gauge(gauge, 50)
    finally:
        desktop.save_window(window, os.path.join(artifacts_dir(), "gauge-50.png"))


if __name__ == "__main__":
    run_cases()
