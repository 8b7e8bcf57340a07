# SPDX-License-Identifier: GPL-2.0-or-later
"""The first window under a real window manager: where it appears, framed, with the
keyboard focus on Start; where its controls lie, and the gauge painted full; and that
nothing that reads image files is loaded for it. What it shows is read through the
accessibility bus in test_screen_reader, and the focus's moves in tst_mainwindow."""

import os

from harness.accessibility import extents, states
from harness.checks import check, check_equal
from harness.pixels import artifacts_dir
from harness.runner import run_cases
from harness.steps import CLIENT_AREA, MAIN_WINDOW_PLACES
from harness.x11 import SCREEN_HEIGHT, SCREEN_WIDTH


def test_centred_fixed_size_window_focused_on_start(desktop):
    program, window = desktop.launch_active()
    start = program.find("push button", "Start")
    desktop.wait(lambda: "focused" in states(start), "Start to have the keyboard focus")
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


def test_controls_in_their_places_and_the_gauge_painted_full(desktop):
    program, window = desktop.launch_active()
    client_x, client_y, _, _ = desktop.client_geometry(window)
    for role, name, place in MAIN_WINDOW_PLACES:
        x, y, width, height = extents(program.find(role, name))
        check_equal((x - client_x, y - client_y, width, height), place,
                    f"the place of {role} {name!r} in the client area")
    try:
        desktop.wait_for_gauge(program.find("progress bar", "Time left"), 100)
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


if __name__ == "__main__":
    run_cases()
