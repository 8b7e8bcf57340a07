# SPDX-License-Identifier: GPL-2.0-or-later
"""Pictures: Image, an RGB capture of a screen rectangle (or a PNG file read back), PNG
files written and read, XPM pictures read, the program's gauge colours and the check of a
gauge as the user sees it (its text read apart at any scale), and the folder where the tests
keep their pictures."""

import os
import struct
import zlib

from harness.checks import check

PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

BLACK = (0, 0, 0)
WHITE = (255, 255, 255)
PURPLE = (128, 0, 128)
LIGHT_GREEN = (127, 255, 127)  # purple inverted: the gauge's text over its bar


class Image:
    """An RGB capture of a screen rectangle, in screen coordinates from (left, top); alpha,
    for a picture read from a file that has one, holds a byte a pixel."""

    def __init__(self, left, top, width, height, rgb, alpha=None):
        self.left, self.top, self.width, self.height = left, top, width, height
        self.rgb = rgb
        self.alpha = alpha

    def pixel(self, x, y):
        """The colour at (x, y), relative to the captured rectangle."""
        offset = (y * self.width + x) * 3
        return tuple(self.rgb[offset:offset + 3])

    def rgba(self, x, y):
        """The colour and opacity at (x, y); fully opaque without an alpha channel."""
        return self.pixel(x, y) + (self.alpha[y * self.width + x] if self.alpha else 255,)

    def region(self, x, y, width, height):
        """The colours of a sub-rectangle, row by row, as a list of (x, y, colour)."""
        return [(i, j, self.pixel(i, j)) for j in range(y, y + height) for i in range(x, x + width)]

    def crop(self, x, y, width, height):
        """The sub-rectangle at (x, y) as an Image of its own, placed at (x, y)."""
        rows = [self.rgb[((y + row) * self.width + x) * 3:((y + row) * self.width + x + width) * 3]
                for row in range(height)]
        return Image(x, y, width, height, b"".join(rows))

    def save_png(self, path):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        rows = b"".join(b"\0" + self.rgb[y * self.width * 3:(y + 1) * self.width * 3]
                        for y in range(self.height))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 2, 0, 0, 0)
        with open(path, "wb") as png:
            png.write(PNG_SIGNATURE + chunk(b"IHDR", header)
                      + chunk(b"IDAT", zlib.compress(rows, 6)) + chunk(b"IEND", b""))
        return path


def read_png(path):
    """An 8-bit, non-interlaced RGB or RGBA PNG file (as weston and the icon tools write
    them) as an Image at (0, 0), with the file's alpha channel if it has one."""
    with open(path, "rb") as png:
        data = png.read()
    check(data[:8] == PNG_SIGNATURE, f"{path} is not a PNG")
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, []).append(data[at + 8:at + 8 + length])
        at += 12 + length
    header = struct.unpack(">IIBBBBB", chunks[b"IHDR"][0])
    width, height, depth, colour_type, _, _, interlace = header
    check(depth == 8 and colour_type in (2, 6) and not interlace,
          f"{path}: not 8-bit RGB or RGBA without interlacing: {header}")
    channels = 3 if colour_type == 2 else 4
    raw = zlib.decompress(b"".join(chunks[b"IDAT"]))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for x in range(stride):
            left = line[x - channels] if x >= channels else 0
            up, up_left = previous[x], previous[x - channels] if x >= channels else 0
            if kind == 1:
                line[x] = (line[x] + left) & 255
            elif kind == 2:
                line[x] = (line[x] + up) & 255
            elif kind == 3:
                line[x] = (line[x] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - up_left
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - up_left), 2, up_left))[2]
                line[x] = (line[x] + nearest) & 255
        rows.append(bytes(line))
        previous = line
    pixels = b"".join(rows)
    if channels == 3:
        return Image(0, 0, width, height, pixels)
    rgb = bytearray(width * height * 3)
    for channel in range(3):
        rgb[channel::3] = pixels[channel::4]
    return Image(0, 0, width, height, bytes(rgb), alpha=pixels[3::4])


def read_xpm(path):
    """The pixels of a one-character-per-pixel XPM with #RRGGBB or None colours, such as the
    program's icons: rows of (r, g, b), or None where the picture is transparent."""
    with open(path, encoding="ascii") as xpm:
        strings = [line.split('"')[1] for line in xpm if line.count('"') >= 2]
    width, height, count, _ = (int(field) for field in strings[0].split())
    palette = {}
    for line in strings[1:1 + count]:
        value = line.split()[-1]
        palette[line[0]] = None if value == "None" else tuple(bytes.fromhex(value[1:]))
    rows = [[palette[key] for key in row] for row in strings[1 + count:1 + count + height]]
    check(all(len(row) == width for row in rows), f"{path}: rows are not {width} wide")
    return rows


def check_gauge_pixels(image, progress):
    """Checks a capture of the whole gauge control at progress: a black one-pixel frame;
    inside it a purple bar floor(interior width * progress / 100) wide from the left and
    white after it; and a centred text, inverted, so light green over the bar and black
    over the white. The text's own shape (font, smoothing) is not checked."""
    width, height = image.width, image.height
    for x, y, colour in (image.region(0, 0, width, 1) + image.region(0, height - 1, width, 1)
                         + image.region(0, 0, 1, height) + image.region(width - 1, 0, 1, height)):
        check(colour == BLACK, f"gauge frame at ({x}, {y}) is {colour}, not black")
    bar_end = 1 + (width - 2) * progress // 100  # first interior column after the bar
    ink = []
    for x, y, colour in image.region(1, 1, width - 2, height - 2):
        background = PURPLE if x < bar_end else WHITE
        if colour != background:
            ink.append((x, y, colour))
    check(ink, f"the gauge shows no text at {progress}%")
    left, right = min(x for x, _, _ in ink), max(x for x, _, _ in ink)
    top, bottom = min(y for _, y, _ in ink), max(y for _, y, _ in ink)
    # Everything that is not bar or background lies in one block in the middle: the text.
    centre_x, centre_y = (left + right) / 2, (top + bottom) / 2
    check(abs(centre_x - (width - 1) / 2) <= 4 and abs(centre_y - (height - 1) / 2) <= 5,
          f"the gauge's text spans x {left}..{right}, y {top}..{bottom}, centred at "
          f"({centre_x:.1f}, {centre_y:.1f}), not near the middle ({(width - 1) / 2:.1f}, "
          f"{(height - 1) / 2:.1f}) of the {width} x {height} gauge; or the bar (ending at "
          f"x {bar_end}) or the background is not plain")
    check(right - left < width // 3, f"the gauge's text spans x {left}..{right}: too wide")
    over_bar = sum(1 for x, _, colour in ink if x < bar_end and colour == LIGHT_GREEN)
    over_white = sum(1 for x, _, colour in ink if x >= bar_end and colour == BLACK)
    if left < bar_end:
        seen = sorted(set(colour for x, _, colour in ink if x < bar_end))[:8]
        check(over_bar >= 10, f"text over the bar has {over_bar} light-green pixels "
              f"{LIGHT_GREEN}; colours seen: {seen}")
    if right >= bar_end:
        seen = sorted(set(colour for x, _, colour in ink if x >= bar_end))[:8]
        check(over_white >= 10, f"text over the white has {over_white} black pixels; colours "
              f"seen: {seen}")
    return left, right, bar_end


def gauge_ink(image, bar_end, scale):
    """Checks that a capture of the gauge painted at scale (device pixels to the layout's)
    has a frame of scale pixels of black; returns the pixels inside that are neither bar
    (purple, left of bar_end) nor background (white) as (x, y, colour): the text."""
    width, height = image.width, image.height
    for x, y, colour in (image.region(0, 0, width, scale) + image.region(0, 0, scale, height)
                         + image.region(0, height - scale, width, scale)
                         + image.region(width - scale, 0, scale, height)):
        check(colour == BLACK, f"gauge frame at ({x}, {y}) is {colour}, not black")
    ink = []
    for x, y, colour in image.region(scale, scale, width - 2 * scale, height - 2 * scale):
        if colour != (PURPLE if x < bar_end else WHITE):
            ink.append((x, y, colour))
    return ink


def artifacts_dir():
    """Where screenshots go: next to the run folder, inside the build tree."""
    run_dir = os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd()
    return os.path.normpath(os.path.join(run_dir, os.pardir, "e2e-artifacts"))
