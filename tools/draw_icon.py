#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws the program's pictures in colours of the standard 16-colour palette.

Writes resources/arcolino.xpm (the program icon: a stopwatch seen from the front, 32 x 32,
transparent around the watch), resources/arcolino.svg (the same design, scalable) and
resources/checkmark.xpm (the OK button's 18 x 18 tick). Run: python3 tools/draw_icon.py
"""

import math
from pathlib import Path

SIZE = 32
CENTRE = (15, 18)  # the pixel at the centre of the dial

# XPM character -> colour. Every colour is one of the 16-colour palette.
COLOURS = {
    ".": "None",
    "k": "#000000",
    "g": "#808080",
    "s": "#C0C0C0",
    "w": "#FFFFFF",
    "r": "#FF0000",
}

# The case and the dial face are discs around the centre pixel, radii measured to the pixels'
# centres; each is outlined in black one pixel wide, so the rim reads grey between black lines.
CASE_RADIUS = 13.4
FACE_RADIUS = 10.9
HOUR_DOT_RADIUS = 8.4
CROWN = ["kkkkkkk", "ksgsgsk", "ksgsgsk", "kkkkkkk"]  # rows 0-3, ridged
STEM = "kgk"  # row 4
BUTTON_ANGLES = (-45, 45)  # the push buttons, degrees clockwise from 12
BUTTON_RANGE = (12.0, 16.4)  # from the centre outwards
BUTTON_HALF_WIDTH = 1.5


def clock_direction(degrees):
    """Unit vector (x right, y down) pointing towards the given angle from 12."""
    radians = math.radians(degrees)
    return math.sin(radians), -math.cos(radians)


def fill_outlined(grid, inside, fill):
    """Paints the pixels where inside(x, y) holds: black where a side neighbour is outside."""
    for y in range(SIZE):
        for x in range(SIZE):
            if not inside(x, y):
                continue
            edge = not all(inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            grid[y][x] = "k" if edge else fill


def draw_button(grid, degrees):
    along_x, along_y = clock_direction(degrees)

    def inside(x, y):
        dx, dy = x - CENTRE[0], y - CENTRE[1]
        along = dx * along_x + dy * along_y
        across = -dx * along_y + dy * along_x
        return BUTTON_RANGE[0] <= along <= BUTTON_RANGE[1] and abs(across) <= BUTTON_HALF_WIDTH

    fill_outlined(grid, inside, "g")


def draw_winder(grid):
    left = CENTRE[0] - len(CROWN[0]) // 2
    for row, line in enumerate(CROWN):
        for offset, colour in enumerate(line):
            grid[row][left + offset] = colour
    for offset, colour in enumerate(STEM):
        grid[len(CROWN)][CENTRE[0] - 1 + offset] = colour


def draw_dial(grid):
    for radius, fill in ((CASE_RADIUS, "g"), (FACE_RADIUS, "w")):
        fill_outlined(grid, lambda x, y, r=radius: math.hypot(x - CENTRE[0], y - CENTRE[1]) <= r,
                      fill)


def hour_dots():
    for hour in range(12):
        along_x, along_y = clock_direction(hour * 30)
        yield (round(CENTRE[0] + HOUR_DOT_RADIUS * along_x),
               round(CENTRE[1] + HOUR_DOT_RADIUS * along_y))


def hand_pixels(step, length, start=1):
    """Pixels from the centre in whole-pixel steps (dx, dy) of an upright or diagonal hand."""
    return [(CENTRE[0] + step[0] * i, CENTRE[1] + step[1] * i) for i in range(start, length + 1)]


# The hands: one black to 12, one black towards half past ten (two pixels thick), the red
# sweep hand towards half past seven with a short tail, and the black hub over them.
HANDS = [
    ("k", hand_pixels((0, -1), 6)),
    ("k", hand_pixels((-1, -1), 5) + [(x, y - 1) for x, y in hand_pixels((-1, -1), 4)]),
    ("r", hand_pixels((-1, 1), 6) + hand_pixels((1, -1), 3, start=2)),
    ("k", [(CENTRE[0] + dx, CENTRE[1] + dy) for dx in (-1, 0, 1) for dy in (-1, 0, 1)]),
]


def draw_icon():
    grid = [["."] * SIZE for _ in range(SIZE)]
    for degrees in BUTTON_ANGLES:
        draw_button(grid, degrees)
    draw_winder(grid)
    draw_dial(grid)
    for x, y in hour_dots():
        grid[y][x] = "r"
    for colour, pixels in HANDS:
        for x, y in pixels:
            grid[y][x] = colour
    return ["".join(row) for row in grid]


def xpm(name, rows, colours):
    used = [c for c in colours if any(c in row for row in rows)]
    lines = ["/* XPM */", f"static const char *{name}[] = {{",
             f'"{len(rows[0])} {len(rows)} {len(used)} 1",']
    lines += [f'"{c} c {colours[c]}",' for c in used]
    lines += [f'"{row}",' for row in rows]
    lines[-1] = lines[-1].rstrip(",")
    lines.append("};")
    return "\n".join(lines) + "\n"


def svg():
    """The same stopwatch drawn with shapes, on a 32-unit canvas centred like the pixels."""
    cx, cy = CENTRE[0] + 0.5, CENTRE[1] + 0.5
    parts = []
    for degrees in BUTTON_ANGLES:
        near, far = BUTTON_RANGE
        parts.append(
            f'<rect x="{cx - BUTTON_HALF_WIDTH:g}" y="{cy - far - 0.5:g}" '
            f'width="{2 * BUTTON_HALF_WIDTH:g}" height="{far - near + 1:g}" rx="0.4" '
            f'fill="#808080" stroke="#000000" stroke-width="1" '
            f'transform="rotate({degrees} {cx:g} {cy:g})"/>')
    crown_width = len(CROWN[0])
    crown_left = cx - crown_width / 2
    parts.append(f'<rect x="{cx - 1:g}" y="3" width="2" height="3" fill="#808080" '
                 f'stroke="#000000" stroke-width="1"/>')
    parts.append(f'<rect x="{crown_left + 0.5:g}" y="0.5" width="{crown_width - 1}" height="3" '
                 f'fill="#C0C0C0" stroke="#000000" stroke-width="1"/>')
    for ridge, colour in enumerate(CROWN[1]):
        if colour == "g":
            parts.append(f'<rect x="{crown_left + ridge:g}" y="1" width="1" height="2" '
                         f'fill="#808080"/>')
    # A stroke straddles its circle: this one ends where the pixels' outline ends, at 13.5.
    parts.append(f'<circle cx="{cx:g}" cy="{cy:g}" r="{CASE_RADIUS - 0.4:g}" fill="#808080" '
                 f'stroke="#000000" stroke-width="1"/>')
    parts.append(f'<circle cx="{cx:g}" cy="{cy:g}" r="{FACE_RADIUS:g}" fill="#FFFFFF" '
                 f'stroke="#000000" stroke-width="1"/>')
    for hour in range(12):
        along_x, along_y = clock_direction(hour * 30)
        parts.append(f'<circle cx="{cx + HOUR_DOT_RADIUS * along_x:.2f}" '
                     f'cy="{cy + HOUR_DOT_RADIUS * along_y:.2f}" r="0.75" fill="#FF0000"/>')

    def hand(degrees, length, width, colour, tail=0.0):
        along_x, along_y = clock_direction(degrees)
        return (f'<line x1="{cx - tail * along_x:.2f}" y1="{cy - tail * along_y:.2f}" '
                f'x2="{cx + length * along_x:.2f}" y2="{cy + length * along_y:.2f}" '
                f'stroke="{colour}" stroke-width="{width:g}" stroke-linecap="round"/>')

    parts.append(hand(315, 7.0, 2.0, "#000000"))
    parts.append(hand(0, 6.5, 1.2, "#000000"))
    parts.append(hand(225, 8.5, 1.0, "#FF0000", tail=4.0))
    parts.append(f'<circle cx="{cx:g}" cy="{cy:g}" r="1.6" fill="#000000"/>')
    body = "\n  ".join(parts)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="32" height="32" '
            'viewBox="0 0 32 32">\n'
            '  <title>Arcolino</title>\n'
            f'  {body}\n</svg>\n')


TICK_SIZE = 18
TICK_COLOURS = {".": "None", "l": "#00FF00", "g": "#008000", "n": "#000080"}
TICK_STROKES = [((3.0, 9.0), (7.0, 13.0)), ((7.0, 13.0), (15.5, 4.5))]
TICK_HALF_WIDTH = 1.6


def distance_to_segment(point, start, end):
    (px, py), (ax, ay), (bx, by) = point, start, end
    length_squared = (bx - ax) ** 2 + (by - ay) ** 2
    t = max(0.0, min(1.0, ((px - ax) * (bx - ax) + (py - ay) * (by - ay)) / length_squared))
    return math.hypot(px - (ax + t * (bx - ax)), py - (ay + t * (by - ay)))


def draw_tick():
    """A green tick lit along its upper edge, with a navy shadow under its lower edge."""

    def inside(x, y):
        centre = (x + 0.5, y + 0.5)
        return any(distance_to_segment(centre, *stroke) <= TICK_HALF_WIDTH
                   for stroke in TICK_STROKES)

    grid = [["."] * TICK_SIZE for _ in range(TICK_SIZE)]
    for y in range(TICK_SIZE):
        for x in range(TICK_SIZE):
            if inside(x, y):
                grid[y][x] = "g" if inside(x, y - 1) else "l"
            elif inside(x, y - 1):
                grid[y][x] = "n"
    return ["".join(row) for row in grid]


def main():
    resources = Path(__file__).resolve().parent.parent / "resources"
    (resources / "arcolino.xpm").write_text(xpm("arcolino", draw_icon(), COLOURS))
    (resources / "arcolino.svg").write_text(svg())
    (resources / "checkmark.xpm").write_text(xpm("checkmark", draw_tick(), TICK_COLOURS))


if __name__ == "__main__":
    main()
