# SPDX-License-Identifier: GPL-2.0-or-later
"""On GNOME (GNOME Shell 43), natively on Wayland, where mutter draws no title bar and the
program draws its own: side by side with a GTK 3 window of the same caption, on one screen,
the program's bar looks as GTK's, active and behind another window: as tall, shaded alike
and lined alike under it, with the caption in the same bold face at the same height in the
middle, the close box's glyph and, under the pointer, its round shape of GTK's size at GTK's
place, and top corners rounded off to the desktop. The program's bar has the program icon
at its left and the minimise box beside the close box, which GNOME's layout leaves out of
GTK's. A right click on the bar, or a click on the icon, opens GNOME's window menu for the
window there, offering to hide (minimise) and close it and not to maximise it; on a message
box's bar, which has the close box alone, it opens none, since that menu would offer to
hide the modal box. The bar
follows GNOME's settings: its button layout, its title font and the dark style."""

import os
import time

from harness.accessibility import extents, press, relative_extents, write
from harness.checks import check, check_equal, wait_until
from harness.gnome import GnomeDesktop
from harness.pixels import read_xpm
from harness.runner import run_cases

NATIVE = {"QT_QPA_PLATFORM": "wayland"}
ICON_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                         "resources", "arcolino-16.xpm")
# Where the windows are put for the pictures: side by side, the GTK window on the right.
OURS_AT, GTK_AT = (100, 200), (700, 200)
# The program draws a one-pixel outline round its window; GTK draws its outline outside its
# window's frame, in the shadow.
OUTLINE = 1
WM_PREFERENCES = "org.gnome.desktop.wm.preferences"
INTERFACE = "org.gnome.desktop.interface"
# A pixel this far from the bar's colour (summed over red, green and blue) is ink.
INK = 90


def distance(one, other):
    return sum(abs(a - b) for a, b in zip(one, other))


class Bar:
    """The title bar of a window as the screen shows it: its left, top and width on the
    screen, measured in image (a capture of the whole screen)."""

    def __init__(self, image, left, top, width):
        self.image, self.left, self.top, self.width = image, left, top, width
        # The shading is read a little in from the left, clear of corner and icon; the bar
        # ends with the line under it (its top row is a light edge).
        self.sample_x = left + 44
        self.height = next(row for row in range(2, 80)
                           if distance(self.at(self.sample_x, row),
                                       self.at(self.sample_x, row - 1)) > 40) + 1

    def at(self, x, row):
        return self.image.pixel(x, self.top + row)

    def background(self, row):
        return self.at(self.sample_x, row)

    def shading(self):
        """The colour of each row above the line under the bar, and of the line."""
        return [self.background(row) for row in range(self.height)]

    def ink(self, left, right):
        """The pixels between x left and right (from the bar's left) that stand out of the
        bar's shading: [(x, row)]."""
        return [(x, row) for row in range(1, self.height - 1) for x in range(left, right)
                if distance(self.at(self.left + x, row), self.background(row)) > INK]

    def caption_ink(self):
        return self.ink(70, self.width - 70)

    def close_glyph_ink(self):
        return self.ink(self.width - 40, self.width - 2)


def extent(points):
    xs, ys = [x for x, _ in points], [y for _, y in points]
    return min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def frame_of(desktop, window):
    """Where window (a Window) is now: mutter may place a window again after it has mapped."""
    return next(item["frame"] for item in desktop.windows() if item["id"] == window["id"])


def bar_of(desktop, window, image):
    """The bar of the program's window in image."""
    x, y, width, _ = frame_of(desktop, window)
    return Bar(image, x + OUTLINE, y + OUTLINE, width - 2 * OUTLINE)


def bars(desktop, ours, gtk):
    """The two windows' bars on the screen now."""
    image = desktop.capture_screen()
    (x, y, width, _), (gtk_x, gtk_y, gtk_width, _) = (frame_of(desktop, ours),
                                                      frame_of(desktop, gtk))
    return (Bar(image, x + OUTLINE, y + OUTLINE, width - 2 * OUTLINE),
            Bar(image, gtk_x, gtk_y, gtk_width))


def check_alike(ours, gtk, state):
    """Checks that our bar looks as GTK's in state ("active" or "behind another window")."""
    check_equal(ours.height, gtk.height, f"the title bar's height, {state}, with its line")
    for row, (mine, theirs) in enumerate(zip(ours.shading(), gtk.shading())):
        check(distance(mine, theirs) <= 6, f"the bar's row {row}, {state}, is {mine}, GTK's "
              f"{theirs}")
    mine, theirs = ours.caption_ink(), gtk.caption_ink()
    check(theirs, f"no caption found on GTK's bar, {state}")
    check(mine, f"no caption on the program's bar, {state}")
    (x, y, width, height), (gtk_x, gtk_y, gtk_width, gtk_height) = extent(mine), extent(theirs)
    check(abs(width - gtk_width) <= 2 and abs(height - gtk_height) <= 1,
          f"the caption, {state}, is {width} x {height}, GTK's {gtk_width} x {gtk_height}")
    check(abs(y - gtk_y) <= 1, f"the caption's top, {state}, is at row {y}, GTK's at {gtk_y}")
    check(abs(2 * x + width - ours.width) <= 3, f"the caption, {state}, spans {x} to "
          f"{x + width} of {ours.width}: not in the middle")
    # Bold: as much ink as GTK's bold caption, where a regular face has a third less.
    check(abs(len(mine) - len(theirs)) <= 0.15 * len(theirs),
          f"the caption, {state}, has {len(mine)} pixels of ink, GTK's bold one {len(theirs)}")
    mine, theirs = ours.close_glyph_ink(), gtk.close_glyph_ink()
    check(mine and theirs, f"a close glyph is missing, {state}: {len(mine)}, {len(theirs)}")
    (x, y, width, height), (gtk_x, gtk_y, gtk_width, gtk_height) = extent(mine), extent(theirs)
    check(abs((ours.width - x) - (gtk.width - gtk_x)) <= 1 and abs(y - gtk_y) <= 1
          and abs(width - gtk_width) <= 1 and abs(height - gtk_height) <= 1,
          f"the close glyph, {state}, is {width} x {height} at {x - ours.width}, {y}; GTK's "
          f"{gtk_width} x {gtk_height} at {gtk_x - gtk.width}, {gtk_y}")


def round_button(bar):
    """The light round box under the close glyph that the pointer is over: (x from the bar's
    right, row, width, height) of its lit pixels, whether its box's corners are lit, and
    whether the middles of its box's edges are; None while there is none."""
    # Clear of the rounded corner's light edge, in the padding at the bar's end.
    lit = {(x, row) for row in range(2, bar.height - 1)
           for x in range(bar.width - 40, bar.width - 4)
           if sum(bar.at(bar.left + x, row)) - sum(bar.background(row)) > 30}
    if not lit:
        return None
    x, row, width, height = extent(lit)
    corners = [(x + 1, row + 1), (x + width - 2, row + 1), (x + 1, row + height - 2),
               (x + width - 2, row + height - 2)]
    middles = [(x + width // 2, row), (x, row + height // 2), (x + width - 1, row + height // 2),
               (x + width // 2, row + height - 1)]
    return ((bar.width - x, row, width, height), [point in lit for point in corners],
            [point in lit for point in middles])


def check_rounded_corners(bar, who):
    """The bar's top corners show what is behind the window, not the bar's colour."""
    for x in (0, bar.width - 1):
        check(distance(bar.at(bar.left + x, 0), bar.background(1)) > 40,
              f"{who}'s bar is square at its top corner at {x}: {bar.at(bar.left + x, 0)}")
        inner = 8 if x == 0 else bar.width - 9
        check(distance(bar.at(bar.left + inner, 8), bar.background(8)) <= 6,
              f"{who}'s bar is rounded too far in at {inner}, 8")


def icon_place(bar, start=0, end=40):
    """Where the program icon shows on the bar between x start and end, as (x, row), or None:
    every pixel of the 16-pixel picture that is not see-through, exactly."""
    icon = read_xpm(ICON_PATH)
    opaque = [(i, j, colour) for j, row in enumerate(icon) for i, colour in enumerate(row)
              if colour is not None]
    for row in range(bar.height - 16):
        for x in range(start, end - 16):
            if all(bar.at(bar.left + x + i, row + j) == colour for i, j, colour in opaque):
                return x, row
    return None


def hovered(desktop, ours, gtk, which, x, y):
    """The close box of which (0 for the program's, 1 for GTK's) once the pointer is over it,
    at (x, y), and it has stopped changing: GTK fades it in. The pointer comes from the bar
    beside the box, as a person's does: GTK does not see it come straight from afar."""
    desktop.pointer_to(x - 40, y)
    desktop.pointer_to(x, y)
    seen = []

    def settled():
        seen.append(round_button(bars(desktop, ours, gtk)[which]))
        return len(seen) > 1 and seen[-1] and seen[-1] == seen[-2] and all(seen[-1][2])
    wait_until(settled, 5, "the close box under the pointer to be drawn")
    return seen[-1]


def side_by_side(desktop):
    """The program's main window and a GTK window captioned as it, side by side; the GTK
    window has the focus."""
    program = desktop.launch(changes=NATIVE)
    ours = desktop.wait_for_window(program.pid)
    check_equal(ours["client"], "wayland", "the program's window's kind")
    program.find("push button", "Start")
    _, launcher = desktop.launcher(title="Arcolino")
    gtk = desktop.wait_focused(launcher.pid)
    return program, desktop.move(ours, *OURS_AT), desktop.move(gtk, *GTK_AT)


def test_looks_as_gtk_beside_a_gtk_window(desktop):
    program, ours, gtk = side_by_side(desktop)
    away = (600, 900)
    desktop.pointer_to(*away)
    # GTK's window has the focus: its bar is active, the program's behind it.
    inactive_ours, active_gtk = bars(desktop, ours, gtk)
    x, y, width, _ = frame_of(desktop, gtk)
    gtk_box = hovered(desktop, ours, gtk, 1, x + width - 4 - 13, y + 4 + 14)
    x, y, width, _ = frame_of(desktop, ours)
    desktop.click(x + width // 3, y + 20)
    desktop.wait_focused(program.pid)
    desktop.pointer_to(*away)
    # Drawn anew a moment after mutter gives it the focus.
    active_ours, inactive_gtk = wait_until(
        lambda: next((pair for pair in [bars(desktop, ours, gtk)]
                      if pair[0].shading() != inactive_ours.shading()), None),
        3, "the program's bar to be drawn active")
    box = hovered(desktop, ours, gtk, 0, x + width - OUTLINE - 4 - 13, y + OUTLINE + 4 + 14)
    desktop.screenshot("test_gnome_titlebar-side-by-side")

    check_alike(active_ours, active_gtk, "active")
    check_alike(inactive_ours, inactive_gtk, "behind another window")
    check_equal(box[0], gtk_box[0], "the close box under the pointer (from the right, top, "
                "width, height), against GTK's")
    check(not any(gtk_box[1]), f"GTK's close box is not round: {gtk_box}")
    check(not any(box[1]), f"the close box is not round: {box}")
    check_rounded_corners(active_ours, "the program")
    check_rounded_corners(active_gtk, "GTK")
    place = icon_place(active_ours)
    check(place, "the program icon is not on the bar's left")
    check(icon_place(active_gtk) is None, "GTK's bar shows the program icon")


def window_menu_at(desktop, program, window, x, y, button):
    """Clicks (x, y) on window with button and checks that GNOME's window menu comes up for
    the program's fixed-size window; closes it with Escape. Returns where the menu hung."""
    wait_until(lambda: desktop.window_at(x, y) == window["id"], 5,
               f"a click at ({x}, {y}) to reach the program's window")
    # As a person's: the pointer comes to rest on the bar, then the button is pressed. The
    # program asks for the menu with the toolkit's last serial from the seat, which is the
    # press's unless the toolkit was too busy to handle the press before the release came.
    desktop.pointer_to(x, y)
    time.sleep(0.3)
    desktop.click_held(x, y, button=button)
    menu = wait_until(desktop.window_menu, 5, f"GNOME's window menu after a click at ({x}, {y})")
    items = dict(menu["items"])
    check(items.get("Hide") is True and items.get("Close") is True,
          f"the window menu does not offer to hide and close the window: {menu['items']}")
    check(items.get("Maximize") is False, f"the window menu offers to maximise: {menu['items']}")
    desktop.key("Escape")
    wait_until(lambda: desktop.window_menu() is None, 5, "the window menu to close")
    desktop.wait_focused(program.pid)
    return menu["at"]


def test_right_click_and_icon_open_the_window_menu(desktop):
    program = desktop.launch(changes=NATIVE)
    window = desktop.move(desktop.wait_for_window(program.pid), *OURS_AT)
    desktop.wait_focused(program.pid)
    x, y, width, _ = frame_of(desktop, window)
    caption = (x + width // 2, y + OUTLINE + 18)
    check_equal(window_menu_at(desktop, program, window, *caption, button=3), caption,
                "where the window menu hangs from, after a right click on the caption")
    # The icon's menu hangs from under the icon, as a menu button's does.
    at = window_menu_at(desktop, program, window, x + OUTLINE + 4 + 14, y + OUTLINE + 18, button=1)
    check(x <= at[0] <= x + 40 and y + 30 <= at[1] <= y + 40,
          f"the icon's window menu hangs from {at}, not under the icon")
    # The error box's bar asks for no menu: GNOME's would offer to hide the modal box.
    write(program, "Minutes", "x")
    press(program.find("push button", "Start"))
    box = wait_until(lambda: next((shown for shown in desktop.windows_of(program.pid)
                                   if shown["id"] != window["id"] and shown["focus"]), None),
                     5, "the error box to come up with the focus")
    x, y, width, _ = frame_of(desktop, box)
    wait_until(lambda: desktop.window_at(x + width // 2, y + 18) == box["id"], 5,
               "a click to reach the error box")
    desktop.pointer_to(x + width // 2, y + 18)
    time.sleep(0.3)
    desktop.click_held(x + width // 2, y + 18, button=3)
    time.sleep(1)
    check(desktop.window_menu() is None, f"the error box has a window menu: "
          f"{desktop.window_menu()}")
    check(program.running(), "the program ended")


def test_follows_gnomes_settings(desktop):
    """With GNOME's boxes put on the left and the icon on the right, a larger title font and
    the dark style chosen, the bar has them so."""
    settings = [(WM_PREFERENCES, "button-layout", "close,minimize:icon"),
                (WM_PREFERENCES, "titlebar-font", "DejaVu Sans Bold 20"),
                (INTERFACE, "color-scheme", "prefer-dark")]
    try:
        for schema, key, value in settings:
            desktop.set_setting(schema, key, value)
        program = desktop.launch(changes=NATIVE)
        window = desktop.move(desktop.wait_for_window(program.pid), *OURS_AT)
        desktop.wait_focused(program.pid)
        frame = program.find("frame", "Arcolino")
        _, _, width, _ = extents(frame)
        close, minimise = (relative_extents(frame, program.find("push button", name))
                           for name in ("Close", "Minimise"))
        bar = relative_extents(frame, program.find("push button", "Close").parent)
        check(close[0] < minimise[0] < width // 4,
              f"the close box at {close} and the minimise box at {minimise} are not at the "
              "left end, in the layout's order")
        check(bar[3] > 37, f"the bar is {bar[3]} high for a caption of 20 points")
        shown = wait_until(lambda: next(
            (found for found in [bar_of(desktop, window, desktop.capture_screen())]
             if sum(found.background(10)) < 3 * 80), None), 3, "the bar to be drawn dark")
        check(icon_place(shown, shown.width - 40, shown.width),
              "the program icon is not at the bar's right end")
    finally:
        for schema, key, _ in settings:
            desktop.reset_setting(schema, key)


if __name__ == "__main__":
    run_cases(desktop_class=GnomeDesktop)
