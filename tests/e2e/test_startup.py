# SPDX-License-Identifier: GPL-2.0-or-later
"""The first window: where it appears, what it shows, where the keyboard focus is."""

import os

from harness.accessibility import extents, states, text_of, value_of
from harness.checks import check, check_equal
from harness.pixels import artifacts_dir
from harness.runner import run_cases
from harness.steps import CLIENT_AREA
from harness.x11 import SCREEN_HEIGHT, SCREEN_WIDTH


def test_centred_fixed_size_window(desktop):
    program, window = desktop.launch_active()
    check_equal(desktop.title(window), "Arcolino", "window title")
    _, _, width, height = desktop.client_geometry(window)
    check_equal((width, height), CLIENT_AREA, "client area")
    left, top, outer_width, outer_height = desktop.outer_geometry(window)
    extents = desktop.frame_extents(window)
    check(extents[2] > 0, f"openbox drew no title bar (frame extents {extents})")
    expected = ((SCREEN_WIDTH - outer_width) // 2,
                (SCREEN_HEIGHT - outer_height) // 2)
    check_equal((left, top), expected,
                f"top-left of the framed window ({outer_width} x {outer_height}, frame {extents})")
    # A fixed-size window: openbox offers no resizing and no maximise box for it.
    actions = desktop.allowed_actions(window)
    check({"CLOSE", "MINIMIZE"} <= actions, f"close and minimise are not offered: {actions}")
    offered = actions & {"RESIZE", "MAXIMIZE_HORZ", "MAXIMIZE_VERT"}
    check(not offered, f"a fixed-size window offers {offered}")


def test_initial_values(desktop):
    program, window = desktop.launch_active()
    check_equal(text_of(program.find("text", "Run Time")), "20", "run time")
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes")
    check_equal(text_of(program.find("text", "Seconds")), "0", "Seconds")
    program.find("push button", "Start")
    program.find("push button", "Exit")
    for role, name in (("push button", "Pause"), ("label", "Paused")):
        check(program.find_now(role, name) is None, f"{role} {name!r} is showing at start-up")
    gauge = program.find("progress bar", "Time left")
    check_equal(value_of(gauge), 100, "gauge value")
    x, y, width, height = extents(gauge)
    client_x, client_y, _, _ = desktop.client_geometry(window)
    check_equal((x - client_x, y - client_y, width, height), (8, 128, 401, 36), "gauge placement")
    try:
        desktop.wait_for_gauge(gauge, 100)
    finally:
        # Once the gauge has been painted, so is the rest of the window.
        desktop.save_window(window, os.path.join(artifacts_dir(), "main-window.png"))


def test_no_image_format_plugin(desktop):
    """The pictures are compiled in and decoded by Qt's own reader: nothing that reads image
    files (Qt's image-format plugins, the SVG module they bring, libjpeg) is mapped once the
    first window shows, painted."""
    program, window = desktop.launch_active()
    desktop.wait_for_gauge(program.find("progress bar", "Time left"), 100)
    with open(f"/proc/{program.pid}/maps", encoding="utf-8") as maps:
        mapped = {line.split()[-1] for line in maps if "/" in line}
    readers = sorted(path for path in mapped if "/imageformats/" in path
                     or os.path.basename(path).startswith(("libQt6Svg", "libjpeg")))
    check(not readers, f"mapped at start-up: {', '.join(readers)}")


def test_tab_keeps_focus_on_start(desktop):
    program, window = desktop.launch_active()
    start = program.find("push button", "Start")
    desktop.wait(lambda: "focused" in states(start), "Start to have the keyboard focus")
    desktop.key("Tab")
    desktop.key("shift+Tab")
    desktop.key("Tab")
    # Space clicks the focused button; only Start being focused makes Pause appear now.
    desktop.key("space")
    pause = program.find("push button", "Pause")
    desktop.wait(lambda: "focused" in states(pause), "Pause to take the focus from Start")
    check(program.find_now("push button", "Start") is None, "Start still shows after Space")


if __name__ == "__main__":
    run_cases()
