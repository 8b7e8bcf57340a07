# SPDX-License-Identifier: GPL-2.0-or-later
"""On a screen of twice the pixel density (QT_SCALE_FACTOR=2) the windows are twice as large
in device pixels with the layout's proportions, the gauge keeps its exact pixel look, "Time's
up!" still fits, and the 32 x 32 icon is enlarged pixel for pixel, without blurred colours."""

import os

from harness.accessibility import extents, value_of
from harness.checks import check, check_equal
from harness.pixels import BLACK, gauge_ink, read_xpm
from harness.runner import run_cases
from harness.steps import MAIN_WINDOW_PLACES, edit_time_left

SCALE = 2
ICON_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                         "resources", "arcolino.xpm")
GAUGE = next(place for role, _, place in MAIN_WINDOW_PLACES if role == "progress bar")


def enlarged(art, factor):
    return [[pixel for pixel in row for _ in range(factor)] for row in art for _ in range(factor)]


def window_icons(desktop, window):
    """The window's _NET_WM_ICON images by size: rows of ARGB numbers."""
    data = desktop.property(window, "_NET_WM_ICON") or []
    icons, at = {}, 0
    while at + 2 <= len(data):
        width, height = data[at], data[at + 1]
        pixels = data[at + 2:at + 2 + width * height]
        icons[(width, height)] = [pixels[row * width:(row + 1) * width] for row in range(height)]
        at += 2 + width * height
    return icons


def check_icon_is_block_enlarged(desktop, window, size):
    icons = window_icons(desktop, window)
    check((size, size) in icons, f"the window offers no {size} px icon, only {sorted(icons)}")
    expected = enlarged(read_xpm(ICON_PATH), size // 32)
    for y, row in enumerate(icons[(size, size)]):
        for x, argb in enumerate(row):
            alpha, colour = argb >> 24, ((argb >> 16) & 255, (argb >> 8) & 255, argb & 255)
            shown = None if alpha == 0 else colour
            check(alpha in (0, 255) and shown == expected[y][x],
                  f"{size} px icon at ({x}, {y}) is {argb:#010x}, not the picture's "
                  f"{expected[y][x]}: a smoothed enlargement")


class Scaled:
    """A launched copy at SCALE with the means to find its controls in device pixels.

    Qt 6.4's accessibility bridge reports extents in device-independent pixels when the
    toolkit scales; the ratio of the window's X geometry to its accessible's converts them,
    here and in the desktop's clicks on accessibles."""

    def __init__(self, desktop, variable="QT_SCALE_FACTOR"):
        desktop.env[variable] = str(SCALE)
        try:
            self.program = desktop.launch()
        finally:
            del desktop.env[variable]
        self.desktop = desktop
        self.window = self.program.window()
        desktop.wait_active(self.window)
        frame = self.program.find("frame", "Arcolino")
        self.ratio = desktop.client_geometry(self.window)[2] // extents(frame)[2]
        check(self.ratio in (1, SCALE), f"accessible extents scaled by {self.ratio}")
        desktop.accessible_scale = self.ratio

    def on_screen(self, accessible):
        return tuple(value * self.ratio for value in extents(accessible))

    def in_client(self, accessible, window=None):
        client_x, client_y, _, _ = self.desktop.client_geometry(window or self.window)
        x, y, width, height = self.on_screen(accessible)
        return x - client_x, y - client_y, width, height


def doubled(geometry):
    return tuple(SCALE * value for value in geometry)


def test_main_window_at_twice_the_size(desktop):
    # The one factor for every screen, or the factor of each screen in turn.
    for variable in ("QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS"):
        scaled = Scaled(desktop, variable)
        check_equal(desktop.client_geometry(scaled.window)[2:], (832, 488),
                    f"client area with {variable}")
        for role, name, geometry in MAIN_WINDOW_PLACES:
            control = scaled.program.find(role, name)
            check_equal(scaled.in_client(control), doubled(geometry),
                        f"{role} {name!r} placement with {variable}")
        check_icon_is_block_enlarged(desktop, scaled.window, 64)
        desktop.stop_programs()


def test_gauge_at_twice_the_size(desktop):
    scaled = Scaled(desktop)
    edit_time_left(desktop, scaled.program, scaled.window, "0", "30")
    gauge = scaled.program.find("progress bar", "Time left")
    desktop.click_accessible(scaled.program.find("push button", "Start"))
    # Thirty seconds of a twenty-minute run: a short bar once the first tick has come.
    desktop.wait(lambda: value_of(gauge) < 100, "the first tick to set the gauge")
    desktop.click_accessible(scaled.program.find("push button", "Pause"))
    scaled.program.find("label", "Paused")
    progress = value_of(gauge)
    check(0 < progress < 10, f"the gauge shows {progress}% of thirty seconds left")
    x, y, width, height = scaled.on_screen(gauge)
    check_equal((width, height), doubled(GAUGE[2:]), "gauge size in device pixels")
    bar_end = SCALE * (1 + (GAUGE[2] - 2) * progress // 100)

    def painted():
        ink = gauge_ink(desktop.capture(x, y, width, height), bar_end, SCALE)
        return ink if ink and all(x >= bar_end for x, _, _ in ink) else None
    ink = desktop.wait(painted, f"the gauge to show {progress}% with its text right of the bar")
    # Glyphs drawn without smoothing at the device's resolution: each pixel plain black, and
    # the text twice as tall as the layout's 20 pixel face would be at 96 dpi.
    greys = sorted({colour for _, _, colour in ink if colour != BLACK})[:6]
    check(not greys, f"the gauge's text has smoothed edges: {greys}")
    text_height = max(y for _, y, _ in ink) - min(y for _, y, _ in ink) + 1
    check(SCALE * 10 <= text_height <= SCALE * 20, f"the gauge's text is {text_height} px tall")


def test_all_done_at_twice_the_size(desktop):
    scaled = Scaled(desktop)
    program = scaled.program
    edit_time_left(desktop, program, scaled.window, "0", "1")
    desktop.click_accessible(program.find("push button", "Start"))
    done = desktop.wait_for_window(program.pid, "All Done!", timeout=4)
    desktop.wait_active(done)
    check_equal(desktop.client_geometry(done)[2:], (832, 488), "client area of All Done!")
    label_x, label_y, label_width, label_height = scaled.in_client(
        program.find("label", "Time's up!"), done)
    check(label_x >= 0 and label_y >= 0 and label_x + label_width <= 832
          and label_y + label_height <= 488,
          f"\"Time's up!\" at {label_x, label_y} sized {label_width} x {label_height} does not "
          "fit the 832 x 488 window")
    ok = program.find("push button", "OK")
    check_equal(scaled.in_client(ok, done), doubled((165, 176, 87, 41)), "OK placement")
    check_icon_is_block_enlarged(desktop, done, 64)

    image = program.find("image", "Arcolino")
    x, y, width, height = scaled.on_screen(image)
    check_equal((width, height), (64, 64), "size of the picture in device pixels")
    expected = enlarged(read_xpm(ICON_PATH), SCALE)

    wrong = []

    def shows_the_picture():
        capture = desktop.capture(x, y, width, height)
        background = capture.pixel(0, 0)  # a transparent corner of the picture
        wrong[:] = [(i, j, colour) for i, j, colour in capture.region(0, 0, width, height)
                    if colour != (expected[j][i] or background)][:5]
        return not wrong
    try:
        desktop.wait(shows_the_picture, "the picture to be painted", timeout=2)
    except AssertionError:
        raise AssertionError(f"the picture is not the icon enlarged pixel for pixel: {wrong}") \
            from None
    desktop.key("Return")
    desktop.wait(lambda: not desktop.viewable(done), "All Done! to close")


if __name__ == "__main__":
    run_cases()
