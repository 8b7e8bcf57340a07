# SPDX-License-Identifier: GPL-2.0-or-later
"""Where the message boxes come up: the error box and the "Paused" notice are centred, frame
and title bar included, on the monitor that shows the main window, on two monitors of
different sizes."""

from harness.accessibility import extents
from harness.checks import check
from harness.runner import run_cases

# A large monitor and, to its right, a smaller one; their top edges line up.
MONITORS = [(0, 0, 1280, 1024), (1280, 0, 1024, 768)]


def check_centred(desktop, box, monitor, what):
    x, y, width, height = desktop.outer_geometry(box)
    left, top, monitor_width, monitor_height = monitor
    centre = (x + width / 2, y + height / 2)
    expected = (left + monitor_width / 2, top + monitor_height / 2)
    # The halving of odd sizes may put the frame half a pixel either way.
    check(abs(centre[0] - expected[0]) <= 1 and abs(centre[1] - expected[1]) <= 1,
          f"{what}: the frame ({x}, {y}, {width} x {height}) is centred at {centre}, not at "
          f"the centre {expected} of the monitor {monitor}")


def box_in_front(desktop, program, window):
    box = desktop.wait_for_window(program.pid, "Arcolino", exclude=[window])
    desktop.wait_active(box)
    return box


def on_monitor(desktop, program, window, monitor):
    """Moves the main window onto monitor and waits until the program sees it there."""
    left, top, width, height = monitor
    desktop.move(window, left + 40, top + 40)
    start = program.find("push button", "Start")
    desktop.wait(lambda: left <= extents(start)[0] < left + width
                 and top <= extents(start)[1] < top + height,
                 f"the main window to reach the monitor {monitor}")
    desktop.wait_active(window)


def test_boxes_are_centred_on_the_monitor_of_the_main_window(desktop):
    program, window = desktop.launch_active()
    run_time = program.find("text", "Run Time")
    for monitor in MONITORS:
        on_monitor(desktop, program, window, monitor)
        desktop.click_into(run_time)
        desktop.key("ctrl+a")
        desktop.type_text("x")
        box = box_in_front(desktop, program, window)
        check_centred(desktop, box, monitor, "the error box")
        desktop.key("Return")
        desktop.wait_active(window)
        desktop.key("ctrl+a")
        desktop.type_text("5")
        desktop.click_accessible(program.find("push button", "Start"))
        desktop.click_accessible(program.find("push button", "Pause"))
        desktop.click_accessible(program.find("label", "Paused"), count=2)
        box = box_in_front(desktop, program, window)
        check_centred(desktop, box, monitor, "the \"Paused\" message box")
        desktop.key("Return")
        desktop.wait_active(window)


if __name__ == "__main__":
    run_cases(monitors=MONITORS)
