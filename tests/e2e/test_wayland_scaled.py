# SPDX-License-Identifier: GPL-2.0-or-later
"""Natively under a Wayland compositor that draws no title bars, on a screen of twice the
pixel density (an output of scale 2, as a desktop set to 200 % has): the program's own title
bar is drawn at the screen's density, not enlarged by the compositor, with its icon, caption
and two boxes on a bar shaded row by row, and the controls keep their places below it."""

from harness.accessibility import press, relative_extents
from harness.checks import check, check_equal
from harness.pixels import gauge_ink
from harness.runner import run_cases
from harness.steps import MAIN_WINDOW_PLACES, started
from harness.titlebar import check_own_title_bar
from harness.weston import WaylandDesktop


class DenseWaylandDesktop(WaylandDesktop):
    scale = 2


def test_main_window_at_twice_the_density(desktop):
    program = started(desktop)
    window = program.find("frame", "Arcolino")
    bar = check_own_title_bar(desktop, program, window, MAIN_WINDOW_PLACES)
    # Painted at the screen's density: the gauge's frame, a pixel wide in the layout, is two
    # pixels of plain black, which a smoothing enlargement by the compositor would blur; and
    # the caption's letters have detail finer than a pixel of the layout, which an
    # enlargement pixel for pixel would not have.
    scale = desktop.scale
    (_, (left, top, _, _)), = desktop.views(program.pid)
    screen = desktop.capture_screen()

    def captured(accessible):
        x, y, width, height = relative_extents(window, accessible)
        return screen.crop((left + x) * scale, (top + y) * scale, width * scale, height * scale)
    gauge = captured(program.find("progress bar", "Time left"))
    gauge_ink(gauge, bar_end=gauge.width, scale=scale)
    caption = captured(bar["caption"])
    check(any(len({caption.pixel(x + i, y + j) for i in range(scale) for j in range(scale)}) > 1
              for x in range(0, caption.width, scale) for y in range(0, caption.height, scale)),
          "the caption is drawn in blocks of the layout's pixels: enlarged, not drawn dense")
    press(bar["close"])
    check_equal(program.wait_exit(5), 0, "exit code after the close box")


if __name__ == "__main__":
    run_cases(desktop_class=DenseWaylandDesktop)
