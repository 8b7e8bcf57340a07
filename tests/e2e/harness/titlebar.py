# SPDX-License-Identifier: GPL-2.0-or-later
"""The title bar of the program's own, which its windows carry where the compositor draws
none (weston, GNOME): what it offers through AT-SPI, where it lies on its window, and, on
weston, how the screen shows it."""

from harness.accessibility import describe, extents, relative_extents
from harness.checks import check, check_equal
from harness.steps import CLIENT_AREA

# What the bars offer, after the caption: a window's, and a message box's.
WINDOW_BOXES = ["Minimise", "Close"]
MESSAGE_BOX_BOXES = ["Close"]
# Where the toolkit's own title bar would draw its maximise box: an 18 x 18 square 6 pixels
# from the top of the window, its right edge 31 pixels from the window's right edge.
TOOLKIT_MAXIMISE_BOX = (-49, 6, 18, 18)
# The bar's top corners are rounded off by this many pixels, and its left end holds the
# program icon in a square of this side, from its edge.
CORNER_RADIUS = 8
ICON_END = 32
OUTLINE = 1  # round the whole window, outside the client area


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
    """Checks the title bar of the program's own on window, through AT-SPI and on weston's
    screen: across its top inside the outline, with the caption and the boxes, nothing
    offered that maximises; and that the controls of places keep their places in the client
    area below it, which the outline closes round. Returns the bar's parts."""
    parts = title_bar(desktop, window, boxes)
    maximising = [describe(node) for node in
                  desktop.find_accessibles(program.accessible_root(), showing=False)
                  if "maxim" in (node.name or "").lower()]
    check(not maximising, f"offered: {maximising}")
    _, _, width, height = extents(window)
    bar_x, bar_y, bar_width, bar_height = relative_extents(window, parts["bar"])
    outline = OUTLINE
    check_equal((bar_x, bar_y, bar_width), (outline, outline, width - 2 * outline),
                "the title bar's left, top and width, inside the outline")
    client_top = bar_y + bar_height
    if places:
        check_equal((bar_width, height - client_top - outline), CLIENT_AREA,
                    "the client area below the bar")
    for role, name, place in places:
        x, y, control_width, control_height = relative_extents(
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
        x, y, part_width, part_height = relative_extents(window, accessible)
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
