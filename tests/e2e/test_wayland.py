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

from harness.accessibility import describe, extents, press, text_of, value_of, write
from harness.checks import check, check_equal, wait_until
from harness.pixels import read_xpm
from harness.runner import run_cases
from harness.steps import CLIENT_AREA, MAIN_WINDOW_PLACES
from harness.weston import WaylandDesktop

CHECK_MARK_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                               "resources", "checkmark.xpm")
GREEN = (0, 128, 0)  # the check mark's body
# Controls placed by the completion window's layout, in the pixels of its client area.
ALL_DONE_PLACES = [("push button", "OK", (165, 176, 87, 41))]
# Where the toolkit's own title bar would draw its maximise box: an 18 x 18 square 6 pixels
# from the top of the window, its right edge 31 pixels from the window's right edge.
TOOLKIT_MAXIMISE_BOX = (-49, 6, 18, 18)
# What the bars offer, after the caption: a window's, and a message box's.
WINDOW_BOXES = ["Minimise", "Close"]
MESSAGE_BOX_BOXES = ["Close"]
# The bar's top corners are rounded off by this many pixels, and its left end holds the
# program icon in a square of this side, from its edge.
CORNER_RADIUS = 8
ICON_END = 32
OUTLINE = 1  # round the whole window, outside the client area


def check_mark_pixels():
    """How many pixels of the OK button's 18 x 18 glyph are its green body."""
    return sum(row.count(GREEN) for row in read_xpm(CHECK_MARK_PATH))


def relative(window, accessible):
    """The accessible's extents relative to the window's top-left corner."""
    x, y, width, height = extents(accessible)
    window_x, window_y, _, _ = extents(window)
    return x - window_x, y - window_y, width, height


def title_bar(desktop, window, boxes=WINDOW_BOXES):
    """The parts of the program's own title bar on window (a frame's or a dialog's accessible):
    bar, caption and the boxes by name; checks that it offers the window's caption and the
    boxes, and nothing else."""
    closes = desktop.find_accessibles(window, "push button", "Close")
    check(len(closes) == 1, f"{describe(window)} has {len(closes)} close boxes")
    bar = closes[0].parent
    parts = [bar.getChildAtIndex(index) for index in range(bar.childCount)]
    check_equal([(part.getRoleName(), part.name) for part in parts],
                [("label", window.name)] + [("push button", box) for box in boxes],
                f"what the title bar of {describe(window)} offers")
    return dict(zip(["caption"] + [box.lower() for box in boxes], parts), bar=bar)


def check_own_title_bar(desktop, program, window, places=(), boxes=WINDOW_BOXES):
    """Checks the title bar of the program's own on window, through AT-SPI and on the screen:
    across its top inside the outline, with the caption and the boxes, nothing offered that
    maximises; and that the controls of places keep their places in the client area below
    it, which the outline closes round. Returns the bar's parts."""
    parts = title_bar(desktop, window, boxes)
    maximising = [describe(node) for node in
                  desktop.find_accessibles(program.accessible_root(), showing=False)
                  if "maxim" in (node.name or "").lower()]
    check(not maximising, f"offered: {maximising}")
    _, _, width, height = extents(window)
    bar_x, bar_y, bar_width, bar_height = relative(window, parts["bar"])
    outline = OUTLINE
    check_equal((bar_x, bar_y, bar_width), (outline, outline, width - 2 * outline),
                "the title bar's left, top and width, inside the outline")
    client_top = bar_y + bar_height
    if places:
        check_equal((bar_width, height - client_top - outline), CLIENT_AREA,
                    "the client area below the bar")
    for role, name, place in places:
        x, y, control_width, control_height = relative(
            window, desktop.find_accessible(window, role, name))
        check_equal((x - outline, y - client_top, control_width, control_height), place,
                    f"the place of {role} {name!r} in the client area")
    check_title_bar_on_screen(desktop, program, window, parts)
    return parts


def check_title_bar_on_screen(desktop, program, window, parts):
    """weston shows window at its own size, so with no frame of the toolkit's around it; its
    bar shows the caption and the boxes' glyphs on a background shaded from top to bottom
    (each row one colour), besides the icon at its left end and its rounded top corners, and
    at most a flat line (the minimise box's) where the toolkit's title bar has its maximise
    box."""
    _, _, width, height = extents(window)
    views = desktop.views(program.pid)
    shown = [place for title, place in views
             if title == window.name and place[2:] == (width, height)]
    check(len(shown) == 1, f"weston shows no window {window.name!r} of {width} x {height} pixels "
          f"but {views}: a frame around it?")
    scale = desktop.scale
    left, top = shown[0][0] * scale, shown[0][1] * scale

    def on_screen(accessible):
        x, y, part_width, part_height = relative(window, accessible)
        return left + x * scale, top + y * scale, part_width * scale, part_height * scale

    image = desktop.capture_screen()
    names = [name for name in parts if name != "bar"]
    items = [on_screen(parts[name]) for name in names]
    bar_x, bar_y, bar_width, bar_height = on_screen(parts["bar"])
    corner, icon_end = CORNER_RADIUS * scale, ICON_END * scale

    def elsewhere(x, y):
        in_corner = y - bar_y < corner and bar_x + bar_width - x <= corner
        return x - bar_x < icon_end or in_corner or any(
            0 <= x - i < w and 0 <= y - j < h for i, j, w, h in items)
    for y in range(bar_y, bar_y + bar_height):
        background = image.pixel(bar_x + icon_end, y)
        for x in range(bar_x + icon_end, bar_x + bar_width):
            if not elsewhere(x, y):
                check(image.pixel(x, y) == background,
                      f"the title bar at ({x - bar_x}, {y - bar_y}) is {image.pixel(x, y)}, not "
                      f"its background {background}: it shows more than the caption and the "
                      "boxes")
    for name, (x, y, item_width, item_height) in zip(names, items):
        check(any(colour != image.pixel(x, y) for _, _, colour in
                  image.region(x, y, item_width, item_height)), f"the {name} shows nothing")
    box_x, box_y, box_width, box_height = TOOLKIT_MAXIMISE_BOX
    ink_rows = {y - top for x, y, colour in image.region(
        left + (width + box_x) * scale, top + box_y * scale, box_width * scale, box_height * scale)
        if colour != image.pixel(bar_x + scale, y)}
    check(not ink_rows or max(ink_rows) - min(ink_rows) <= 3 * scale,
          f"where the toolkit's title bar has its maximise box, rows {sorted(ink_rows)} show "
          "more than a line")


def started(desktop):
    program = desktop.launch()
    program.find("frame", "Arcolino")
    program.find("push button", "Start")
    return program


def starts_and_counts(desktop):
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


def a_second_copy_hands_over(desktop):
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


def all_done_comes_up(desktop):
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


def main_window_has_its_own_title_bar(desktop):
    program = started(desktop)
    window = program.find("frame", "Arcolino")
    bar = check_own_title_bar(desktop, program, window, MAIN_WINDOW_PLACES)
    press(bar["close"])
    check_equal(program.wait_exit(5), 0, "exit code after the close box")


def all_done_has_its_own_title_bar(desktop):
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


def error_box_has_its_own_title_bar(desktop):
    program = started(desktop)
    write(program, "Minutes", "x")
    press(program.find("push button", "Start"))
    box = program.find("alert", "Arcolino")
    bar = check_own_title_bar(desktop, program, box, boxes=MESSAGE_BOX_BOXES)
    _, _, _, bar_height = extents(bar["bar"])
    for role, name in (("label", "'x' is not a valid integer value."), ("push button", "OK")):
        _, y, _, _ = relative(box, desktop.find_accessible(box, role, name))
        check(y >= bar_height, f"{role} {name!r} is at {y}, under the title bar")
    press(bar["close"])
    wait_until(lambda: program.find_now("alert", "Arcolino") is None, 5, "the error box to close")
    check(program.find_now("frame", "Arcolino"), "the main window is gone")
    check(program.running(), "the program ended")


def the_minimise_box_takes_the_window_off_the_screen(desktop):
    program = started(desktop)
    bar = title_bar(desktop, program.find("frame", "Arcolino"))
    wait_until(lambda: desktop.views(program.pid), 5, "weston to show the window")
    press(bar["minimise"])
    wait_until(lambda: not desktop.views(program.pid), 5,
               "weston to take the window off the screen")
    check(program.running(), "the program ended")


if __name__ == "__main__":
    run_cases([
        ("starts and counts", starts_and_counts),
        ("a second copy hands over", a_second_copy_hands_over),
        ("All Done! comes up", all_done_comes_up),
        ("the main window has its own title bar", main_window_has_its_own_title_bar),
        ("All Done! has its own title bar", all_done_has_its_own_title_bar),
        ("the error box has its own title bar", error_box_has_its_own_title_bar),
        ("the minimise box takes the window off the screen",
         the_minimise_box_takes_the_window_off_the_screen),
    ], sound=True, desktop_class=WaylandDesktop)
