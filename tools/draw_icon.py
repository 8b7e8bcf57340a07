#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Draws the program's pictures in colours of the standard 16-colour palette.

Writes resources/arcolino.xpm (the program icon: a stopwatch seen from the front, 32 x 32,
transparent around the watch), the same design as pixel art at the icon theme's small sizes
(resources/arcolino-16.xpm, -22 and -24), resources/arcolino.svg (the same design, scalable,
with more detail, for the large sizes) and resources/checkmark.xpm (the OK button's 18 x 18
tick). Run: python3 tools/draw_icon.py
"""

import math
from dataclasses import dataclass
from pathlib import Path

# XPM character -> colour. Every colour is one of the 16-colour palette.
COLOURS = {
    ".": "None",
    "k": "#000000",
    "g": "#808080",
    "s": "#C0C0C0",
    "w": "#FFFFFF",
    "r": "#FF0000",
}


@dataclass(frozen=True)
class Hand:
    """Pixels first..length whole steps (dx, dy) from the centre, moved by shift."""

    colour: str
    step: tuple
    length: int
    first: int = 1
    shift: tuple = (0, 0)


@dataclass(frozen=True)
class PixelArt:
    """One size of the stopwatch in pixels. The case and the dial face are discs around the
    centre pixel, radii measured to the pixels' centres; the case is outlined in black one
    pixel wide, and so is the face where face_outlined holds, so that the rim reads grey
    between black lines. Hands run from the centre in whole-pixel steps."""

    size: int
    centre: tuple
    case_radius: float
    face_radius: float
    face_outlined: bool
    hour_dot_radius: float
    crown: tuple  # rows from the top, ridged
    stem: str  # the row under the crown
    button_range: tuple  # from the centre outwards
    button_half_width: float
    hands: tuple  # Hand, drawn in this order
    hub_radius: int  # a black square of 2 * hub_radius + 1 pixels over the hands' roots
    button_angles: tuple = (-45, 45)  # the push buttons, degrees clockwise from 12


# The hands: one black to 12, one black towards half past ten, the red sweep hand towards
# half past seven with a short tail, and the black hub over them.
ICON_32 = PixelArt(
    size=32, centre=(15, 18), case_radius=13.4, face_radius=10.9, face_outlined=True,
    hour_dot_radius=8.4, crown=("kkkkkkk", "ksgsgsk", "ksgsgsk", "kkkkkkk"), stem="kgk",
    button_range=(12.0, 16.4), button_half_width=1.5,
    hands=(Hand("k", (0, -1), 6), Hand("k", (-1, -1), 5), Hand("k", (-1, -1), 4, shift=(0, -1)),
           Hand("r", (-1, 1), 6), Hand("r", (1, -1), 3, first=2)),
    hub_radius=1)
# The small sizes keep the design with fewer pixels: a two-row winder on a stem, a one-pixel
# hub and shorter hands; at 16 pixels the grey rim meets the white dial directly.
ICON_24 = PixelArt(
    size=24, centre=(11, 13), case_radius=10.4, face_radius=8.4, face_outlined=True,
    hour_dot_radius=6.3, crown=("kkkkk", "ksgsk"), stem="kgk",
    button_range=(9.5, 12.2), button_half_width=1.0,
    hands=(Hand("k", (0, -1), 5), Hand("k", (-1, -1), 4), Hand("r", (-1, 1), 5),
           Hand("r", (1, -1), 2, first=2)),
    hub_radius=0)
ICON_22 = PixelArt(
    size=22, centre=(10, 12), case_radius=9.4, face_radius=7.4, face_outlined=True,
    hour_dot_radius=5.5, crown=("kkkkk", "ksgsk"), stem="kgk",
    button_range=(8.5, 11.0), button_half_width=1.0,
    hands=(Hand("k", (0, -1), 4), Hand("k", (-1, -1), 3), Hand("r", (-1, 1), 4),
           Hand("r", (1, -1), 1)),
    hub_radius=0)
ICON_16 = PixelArt(
    size=16, centre=(7, 9), case_radius=6.5, face_radius=4.6, face_outlined=False,
    hour_dot_radius=4.47, crown=("kkkkk", "ksgsk"), stem="kgk",
    button_range=(7.0, 8.5), button_half_width=0.75,
    hands=(Hand("k", (0, -1), 2), Hand("k", (-1, -1), 2), Hand("r", (-1, 1), 2)),
    hub_radius=0)
ICONS = (ICON_16, ICON_22, ICON_24, ICON_32)


def clock_direction(degrees):
    """Unit vector (x right, y down) pointing towards the given angle from 12."""
    radians = math.radians(degrees)
    return math.sin(radians), -math.cos(radians)


def fill(art, grid, inside, colour, outlined=True):
    """Paints the pixels where inside(x, y) holds; when outlined, black where a side
    neighbour is outside."""
    for y in range(art.size):
        for x in range(art.size):
            if not inside(x, y):
                continue
            edge = outlined and not all(
                inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
            grid[y][x] = "k" if edge else colour


def draw_button(art, grid, degrees):
    along_x, along_y = clock_direction(degrees)

    def inside(x, y):
        dx, dy = x - art.centre[0], y - art.centre[1]
        along = dx * along_x + dy * along_y
        across = -dx * along_y + dy * along_x
        return (art.button_range[0] <= along <= art.button_range[1]
                and abs(across) <= art.button_half_width)

    fill(art, grid, inside, "g")


def draw_winder(art, grid):
    left = art.centre[0] - len(art.crown[0]) // 2
    for row, line in enumerate(art.crown):
        for offset, colour in enumerate(line):
            grid[row][left + offset] = colour
    left = art.centre[0] - len(art.stem) // 2
    for offset, colour in enumerate(art.stem):
        grid[len(art.crown)][left + offset] = colour


def draw_dial(art, grid):
    for radius, colour, outlined in ((art.case_radius, "g", True),
                                     (art.face_radius, "w", art.face_outlined)):
        fill(art, grid,
             lambda x, y, r=radius: math.hypot(x - art.centre[0], y - art.centre[1]) <= r,
             colour, outlined)


def hour_dots(art):
    for hour in range(12):
        along_x, along_y = clock_direction(hour * 30)
        yield (round(art.centre[0] + art.hour_dot_radius * along_x),
               round(art.centre[1] + art.hour_dot_radius * along_y))


def hand_pixels(art, hand):
    x, y = art.centre[0] + hand.shift[0], art.centre[1] + hand.shift[1]
    return [(x + hand.step[0] * i, y + hand.step[1] * i)
            for i in range(hand.first, hand.length + 1)]


def draw_icon(art):
    grid = [["."] * art.size for _ in range(art.size)]
    for degrees in art.button_angles:
        draw_button(art, grid, degrees)
    draw_winder(art, grid)
    draw_dial(art, grid)
    for x, y in hour_dots(art):
        grid[y][x] = "r"
    for hand in art.hands:
        for x, y in hand_pixels(art, hand):
            grid[y][x] = hand.colour
    cx, cy = art.centre
    for dy in range(-art.hub_radius, art.hub_radius + 1):
        for dx in range(-art.hub_radius, art.hub_radius + 1):
            grid[cy + dy][cx + dx] = "k"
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


# The scalable drawing, on a 256-unit canvas: the same stopwatch with the detail that the
# pixels leave out: a brushed rim between black edges, a dial lit from above, domed hour dots,
# tapered hands, a fluted winder and shaded push buttons, and a soft shadow under the watch.
CANVAS = 256
SVG_CENTRE = (128, 146)
SVG_CASE_RADIUS = 100  # the outer black edge
SVG_DIAL_RADIUS = 80
SVG_HOUR_DOT_RADIUS = 64

SVG_DEFINITIONS = """\
  <defs>
    <linearGradient id="metal" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#F2F2F2"/>
      <stop offset="0.45" stop-color="#A8A8A8"/>
      <stop offset="1" stop-color="#4C4C4C"/>
    </linearGradient>
    <linearGradient id="bevel" x1="0" y1="0" x2="1" y2="1">
      <stop offset="0" stop-color="#505050"/>
      <stop offset="1" stop-color="#E0E0E0"/>
    </linearGradient>
    <linearGradient id="cylinder" x1="0" y1="0" x2="1" y2="0">
      <stop offset="0" stop-color="#585858"/>
      <stop offset="0.35" stop-color="#E8E8E8"/>
      <stop offset="0.7" stop-color="#9A9A9A"/>
      <stop offset="1" stop-color="#484848"/>
    </linearGradient>
    <radialGradient id="dial" cx="0.5" cy="0.62" r="0.58">
      <stop offset="0.78" stop-color="#FFFFFF"/>
      <stop offset="1" stop-color="#D4D4D4"/>
    </radialGradient>
    <radialGradient id="dot" cx="0.38" cy="0.35" r="0.7">
      <stop offset="0" stop-color="#FF7A7A"/>
      <stop offset="0.5" stop-color="#FF0000"/>
      <stop offset="1" stop-color="#B00000"/>
    </radialGradient>
    <radialGradient id="hub" cx="0.4" cy="0.35" r="0.65">
      <stop offset="0" stop-color="#5A5A5A"/>
      <stop offset="1" stop-color="#000000"/>
    </radialGradient>
    <filter id="shadow" x="-0.1" y="-0.1" width="1.2" height="1.2">
      <feGaussianBlur in="SourceAlpha" stdDeviation="3"/>
      <feOffset dy="3" result="blur"/>
      <feComponentTransfer><feFuncA type="linear" slope="0.35"/></feComponentTransfer>
      <feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>
    </filter>
  </defs>
"""


def svg_point(degrees, distance):
    along_x, along_y = clock_direction(degrees)
    return SVG_CENTRE[0] + distance * along_x, SVG_CENTRE[1] + distance * along_y


def svg_hand(degrees, length, base_width, tip_width, colour, tail=0.0):
    """A tapered hand from behind the centre to its tip, as a closed outline."""
    across = degrees + 90
    points = []
    for distance, half_width in ((-tail, base_width / 2), (length, tip_width / 2)):
        x, y = svg_point(degrees, distance)
        offset_x, offset_y = clock_direction(across)
        points.append((x + half_width * offset_x, y + half_width * offset_y))
        points.append((x - half_width * offset_x, y - half_width * offset_y))
    outline = [points[0], points[2], points[3], points[1]]
    return (f'<polygon points="{" ".join(f"{x:.2f},{y:.2f}" for x, y in outline)}" '
            f'fill="{colour}" stroke="{colour}" stroke-width="1.5" stroke-linejoin="round"/>')


def svg_button(degrees):
    """A push button standing out of the case, turned to its angle."""
    cx, cy = SVG_CENTRE
    top = cy - SVG_CASE_RADIUS - 24
    return (f'<g transform="rotate({degrees} {cx} {cy})">'
            f'<rect x="{cx - 11}" y="{top}" width="22" height="30" rx="4" fill="url(#cylinder)" '
            f'stroke="#000000" stroke-width="3"/>'
            f'<rect x="{cx - 15}" y="{top + 22}" width="30" height="10" rx="2" '
            f'fill="url(#cylinder)" stroke="#000000" stroke-width="3"/></g>')


def svg_winder():
    cx = SVG_CENTRE[0]
    parts = [f'<rect x="{cx - 12}" y="30" width="24" height="22" fill="url(#cylinder)" '
             f'stroke="#000000" stroke-width="3"/>',
             f'<rect x="{cx - 30}" y="6" width="60" height="28" rx="5" fill="url(#cylinder)" '
             f'stroke="#000000" stroke-width="3"/>']
    for x in range(cx - 24, cx + 25, 6):
        parts.append(f'<line x1="{x}" y1="11" x2="{x}" y2="29" stroke="#3C3C3C" '
                     f'stroke-width="2"/>')
    return parts


def svg():
    """The stopwatch drawn with shapes, for the theme's large sizes and any scale."""
    cx, cy = SVG_CENTRE
    body = [svg_button(degrees) for degrees in ICON_32.button_angles]
    body += svg_winder()
    body += [f'<circle cx="{cx}" cy="{cy}" r="{SVG_CASE_RADIUS}" fill="#000000"/>',
             f'<circle cx="{cx}" cy="{cy}" r="{SVG_CASE_RADIUS - 6}" fill="url(#metal)"/>',
             f'<circle cx="{cx}" cy="{cy}" r="{SVG_DIAL_RADIUS + 6}" fill="url(#bevel)"/>',
             f'<circle cx="{cx}" cy="{cy}" r="{SVG_DIAL_RADIUS + 3}" fill="#000000"/>',
             f'<circle cx="{cx}" cy="{cy}" r="{SVG_DIAL_RADIUS}" fill="url(#dial)"/>']
    face = []
    for hour in range(12):
        x, y = svg_point(hour * 30, SVG_HOUR_DOT_RADIUS)
        face.append(f'<circle cx="{x:.2f}" cy="{y:.2f}" r="6.5" fill="url(#dot)" '
                    f'stroke="#8C0000" stroke-width="1"/>')
    face.append(svg_hand(315, 44, 12, 5, "#000000", tail=8))
    face.append(svg_hand(0, 58, 9, 3.5, "#000000", tail=8))
    face.append(svg_hand(225, 70, 4.5, 2.5, "#E00000", tail=24))
    face.append(f'<circle cx="{cx}" cy="{cy}" r="11" fill="url(#hub)" stroke="#000000" '
                f'stroke-width="1.5"/>')
    face.append(f'<circle cx="{cx}" cy="{cy}" r="3" fill="#6E6E6E"/>')
    indent = "\n    "
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{CANVAS}" height="{CANVAS}" '
            f'viewBox="0 0 {CANVAS} {CANVAS}">\n'
            '  <title>Arcolino</title>\n'
            f'{SVG_DEFINITIONS}'
            f'  <g filter="url(#shadow)">{indent}{indent.join(body)}\n  </g>\n'
            f'  <g>{indent}{indent.join(face)}\n  </g>\n'
            '</svg>\n')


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
    for art in ICONS:
        name = "arcolino" if art.size == 32 else f"arcolino-{art.size}"
        (resources / f"{name}.xpm").write_text(xpm(name.replace("-", "_"), draw_icon(art), COLOURS))
    (resources / "arcolino.svg").write_text(svg())
    (resources / "checkmark.xpm").write_text(xpm("checkmark", draw_tick(), TICK_COLOURS))


if __name__ == "__main__":
    main()
