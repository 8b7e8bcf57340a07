# SPDX-License-Identifier: GPL-2.0-or-later
"""Natively under a Wayland compositor, with no X server at all: the program starts and
counts, a second copy hands over to the first and ends, and the completion window comes up.
The compositor draws no title bars, so each window carries one of the program's own: the
program icon, its caption, a minimise box and a close box, no maximise box (a message box
has the close box alone); the window is larger by the bar and a thin outline, and its
controls keep their places in the client area below the bar; the close box ends the
program, dismisses "All Done!" or closes a message box, and the minimise box takes the
window off the screen.

The compositor is a headless weston: it has no seat, so nothing can type or click, and no
window ever holds the keyboard focus. The test acts through the accessibility bus instead,
pressing buttons by their accessible action and writing the time left as accessible text,
and reads the screen back through weston's screenshooter."""

import os

from harness.accessibility import extents, press, relative_extents, text_of, value_of, write
from harness.checks import check, check_equal, wait_until
from harness.pixels import read_xpm
from harness.runner import run_cases
from harness.steps import MAIN_WINDOW_PLACES, started
from harness.titlebar import MESSAGE_BOX_BOXES, check_own_title_bar, title_bar
from harness.weston import WaylandDesktop

CHECK_MARK_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                               "resources", "checkmark.xpm")
GREEN = (0, 128, 0)  # the check mark's body
# Controls placed by the completion window's layout, in the pixels of its client area.
ALL_DONE_PLACES = [("push button", "OK", (165, 176, 87, 41))]


def check_mark_pixels():
    """How many pixels of the OK button's 18 x 18 glyph are its green body."""
    return sum(row.count(GREEN) for row in read_xpm(CHECK_MARK_PATH))


def test_starts_and_counts(desktop):
    program = started(desktop)
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes")
    check_equal(value_of(program.find("progress bar", "Time left")), 100, "gauge")
    press(program.find("push button", "Start"))
    seconds = program.find("text", "Seconds")
    wait_until(lambda: text_of(seconds) == "59", 3, "the first tick")
    check_equal(text_of(program.find("text", "Minutes")), "19", "Minutes after the first tick")
    press(program.find("push button", "Pause"))
    program.find("label", "Paused")
    check(program.running(), "the program ended")


def test_a_second_copy_hands_over(desktop):
    first = started(desktop)
    second = desktop.launch()
    check_equal(second.wait_exit(5), 0, "exit code of the second copy")
    # The hand-over comes before the second copy builds any window or joins the bus.
    check(desktop.registered_application(second.pid) is None,
          "the second copy registered with the accessibility bus")
    check(first.running(), "the first copy ended at the hand-over")
    frames = desktop.find_accessibles(first.accessible_root(), "frame", "Arcolino")
    check_equal(len(frames), 1, "main windows of the first copy")
    # Still taking commands after bringing itself forward.
    press(first.find("push button", "Start"))
    first.find("push button", "Pause")


def test_all_done_comes_up(desktop):
    program = started(desktop)
    write(program, "Minutes", "0")
    write(program, "Seconds", "1")
    press(program.find("push button", "Start"))
    program.find("alert", "All Done!", timeout=4)
    program.find("label", "Time's up!")
    # The whole OK button is on the screen, not covered by the main window: every pixel of
    # its glyph's green body shows.
    expected = check_mark_pixels()

    def glyph_shows():
        image = desktop.capture_screen()
        return sum(1 for _, _, colour in image.region(0, 0, image.width, image.height)
                   if colour == GREEN) == expected
    wait_until(glyph_shows, 5, f"the {expected} green pixels of the OK glyph to show")
    press(program.find("push button", "OK"))
    program.find("push button", "Start")
    check(program.find_now("alert", "All Done!") is None, "All Done! still shows")
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes after the run")


def test_main_window_has_its_own_title_bar(desktop):
    program = started(desktop)
    window = program.find("frame", "Arcolino")
    bar = check_own_title_bar(desktop, program, window, MAIN_WINDOW_PLACES)
    press(bar["close"])
    check_equal(program.wait_exit(5), 0, "exit code after the close box")


def test_all_done_has_its_own_title_bar(desktop):
    program = started(desktop)
    write(program, "Minutes", "0")
    write(program, "Seconds", "1")
    press(program.find("push button", "Start"))
    window = program.find("alert", "All Done!", timeout=4)
    bar = check_own_title_bar(desktop, program, window, ALL_DONE_PLACES)
    press(bar["close"])
    program.find("push button", "Start")
    check(program.find_now("alert", "All Done!") is None, "All Done! still shows")
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes after the run")
    check(program.running(), "the program ended")


def test_error_box_has_its_own_title_bar(desktop):
    program = started(desktop)
    write(program, "Minutes", "x")
    press(program.find("push button", "Start"))
    box = program.find("alert", "Arcolino")
    bar = check_own_title_bar(desktop, program, box, boxes=MESSAGE_BOX_BOXES)
    _, _, _, bar_height = extents(bar["bar"])
    for role, name in (("label", "'x' is not a valid integer value."), ("push button", "OK")):
        _, y, _, _ = relative_extents(box, desktop.find_accessible(box, role, name))
        check(y >= bar_height, f"{role} {name!r} is at {y}, under the title bar")
    press(bar["close"])
    wait_until(lambda: program.find_now("alert", "Arcolino") is None, 5, "the error box to close")
    check(program.find_now("frame", "Arcolino"), "the main window is gone")
    check(program.running(), "the program ended")


def test_the_minimise_box_takes_the_window_off_the_screen(desktop):
    program = started(desktop)
    bar = title_bar(desktop, program.find("frame", "Arcolino"))
    wait_until(lambda: desktop.views(program.pid), 5, "weston to show the window")
    press(bar["minimise"])
    wait_until(lambda: not desktop.views(program.pid), 5,
               "weston to take the window off the screen")
    check(program.running(), "the program ended")


if __name__ == "__main__":
    run_cases(sound=True, desktop_class=WaylandDesktop)
