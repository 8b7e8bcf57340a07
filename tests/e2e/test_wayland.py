# SPDX-License-Identifier: GPL-2.0-or-later
"""Natively under a Wayland compositor, with no X server at all: the program starts and
counts, a second copy hands over to the first and ends, and the completion window comes up.
The compositor draws no title bars, so each window carries one of the program's own: its
caption, a minimise box and a close box, no maximise box; the window is taller by the bar
and its controls keep their places below it; the close box ends the program, dismisses "All
Done!" or closes a message box, and the minimise box takes the window off the screen.

The compositor is a headless weston: it has no seat, so nothing can type or click, and no
window ever holds the keyboard focus. The test acts through the accessibility bus instead,
pressing buttons by their accessible action and writing the time left as accessible text,
and reads the screen back through weston's screenshooter."""

import glob
import os
import re
import shutil
import struct
import subprocess
import tempfile
import zlib

import harness
from harness import check, check_equal, extents, text_of, value_of, wait_until

SOCKET = "arcolino-wayland"
CHECK_MARK_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                               "resources", "checkmark.xpm")
GREEN = (0, 128, 0)  # the check mark's body
WAYLAND_PLUGIN = "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"
# A top-level window in weston's scene graph: its process, title and place on the screen.
SCENE_VIEW = re.compile(r"role xdg_toplevel, PID (\d+), surface ID \d+, top-level window '(.*)' "
                        r"of .*\n\s*position: \((-?\d+), (-?\d+)\) -> \((-?\d+), (-?\d+)\)")
# Controls placed by the layouts, in the pixels of their windows' client areas.
MAIN_WINDOW_PLACES = [
    ("push button", "Start", (32, 184, 90, 40)),
    ("push button", "Exit", (296, 184, 90, 40)),
    ("text", "Minutes", (256, 59, 80, 32)),
    ("text", "Seconds", (335, 59, 41, 32)),
    ("combo box", None, (24, 50, 105, 37)),
    ("progress bar", "Time left", (8, 128, 401, 36)),
]
ALL_DONE_PLACES = [("push button", "OK", (165, 176, 87, 41))]
CLIENT_AREA = (416, 244)
# Where the toolkit's own title bar would draw its maximise box: an 18 x 18 square 6 pixels
# from the top of the window, its right edge 31 pixels from the window's right edge.
TOOLKIT_MAXIMISE_BOX = (-49, 6, 18, 18)


class WaylandDesktop(harness.Desktop):
    """The harness's desktop with weston in place of Xvfb and openbox: the same private
    buses, home and runtime folder, and the programs started with QT_QPA_PLATFORM=wayland."""

    scale = 1  # pixels of the screen to a pixel of the 640 x 400 desktop

    def _require_tools(self):
        missing = [tool for tool in ("weston", "weston-screenshooter", "weston-debug",
                                     "dbus-daemon") if not shutil.which(tool)]
        if not glob.glob(WAYLAND_PLUGIN):
            missing.append("Qt's Wayland platform plugin (qt6-wayland)")
        if not os.access(harness.AT_SPI_BUS_LAUNCHER, os.X_OK):
            missing.append(harness.AT_SPI_BUS_LAUNCHER)
        if self.sound:
            missing += [tool for tool in harness.SOUND_TOOLS if not shutil.which(tool)]
        for module in ("gi", "pyatspi"):
            if harness.importlib.util.find_spec(module) is None:
                missing.append(f"python module {module}")
        if missing:
            raise harness.Skip("not installed: " + ", ".join(missing))

    def _start_x_server(self):
        self.env.pop("DISPLAY", None)
        os.environ.pop("DISPLAY", None)
        self.env.update(WAYLAND_DISPLAY=SOCKET, QT_QPA_PLATFORM="wayland")
        # Under the sanitizers: the leaks that Qt's Wayland plugin leaves at the end are told
        # by its library, which only a full unwind through libwayland-client reaches.
        if "ASAN_OPTIONS" in self.env:
            self.env["ASAN_OPTIONS"] += ":fast_unwind_on_malloc=0"
        # Drawn in memory by pixman, so that the screen can be read back; --debug lets a
        # client other than weston's own take that screenshot.
        self._spawn("weston", ["weston", "--backend=headless-backend.so", "--use-pixman",
                               "--debug", "--width=640", "--height=400",
                               f"--scale={self.scale}", f"--socket={SOCKET}",
                               "--idle-time=0", "--no-config"],
                    stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "weston.log"), "wb"))

    def _start_window_manager(self):
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], SOCKET)
        wait_until(lambda: os.path.exists(socket) or self._died("weston"), 15,
                   "weston to open its socket")
        self._died("weston", fail=True)


    def capture_screen(self):
        """The compositor's whole output, as a harness Image."""
        folder = tempfile.mkdtemp(dir=self._temporary)
        subprocess.run(["weston-screenshooter"], cwd=folder, env=self.env, timeout=10, check=True,
                       stdin=subprocess.DEVNULL, capture_output=True)
        shots = glob.glob(os.path.join(folder, "*.png"))
        check(len(shots) == 1, f"weston-screenshooter wrote {shots}")
        image = read_png(shots[0])
        shutil.rmtree(folder)
        return image

    def screenshot(self, name):
        return self.capture_screen().save_png(os.path.join(harness.artifacts_dir(), name + ".png"))

    def views(self, pid):
        """The top-level windows of process pid that weston shows, as (title, (x, y, width,
        height)) in logical pixels, from its scene graph; a minimised window is not shown."""
        graph = subprocess.run(["weston-debug", "scene-graph"], env=self.env, timeout=10,
                               check=True, stdin=subprocess.DEVNULL, capture_output=True, text=True)
        return [(title, (int(left), int(top), int(right) - int(left), int(bottom) - int(top)))
                for view_pid, title, left, top, right, bottom in SCENE_VIEW.findall(graph.stdout)
                if int(view_pid) == pid]


def read_png(path):
    """An 8-bit RGB or RGBA, non-interlaced PNG (as weston writes them) as a harness Image."""
    with open(path, "rb") as png:
        data = png.read()
    at, chunks = 8, {}
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunks.setdefault(kind, []).append(data[at + 8:at + 8 + length])
        at += 12 + length
    width, height, depth, colour_type, _, _, interlace = struct.unpack(">IIBBBBB",
                                                                       chunks[b"IHDR"][0])
    check(depth == 8 and colour_type in (2, 6) and not interlace, f"{path}: unexpected format")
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
        rows.append(bytes(line) if channels == 3 else bytes(
            value for index, value in enumerate(line) if index % 4 != 3))
        previous = line
    return harness.Image(0, 0, width, height, b"".join(rows))


def check_mark_pixels():
    """How many pixels of the OK button's 18 x 18 glyph are its green body."""
    with open(CHECK_MARK_PATH) as source:
        lines = [line.split('"')[1] for line in source if line.startswith('"')]
    green = next(line[0] for line in lines[1:] if line.endswith("#008000"))
    return sum(row.count(green) for row in lines[-18:])


def press(accessible):
    action = accessible.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    check("Press" in names, f"{harness.describe(accessible)} offers only {names}")
    action.doAction(names.index("Press"))


def write(program, name, text):
    """Sets a time box's text through its accessible text, which Qt 6.4 accepts also while
    the box is read-only: without a seat this stands in for the paused look's editing."""
    box = program.find("text", name)
    box.queryEditableText().setTextContents(text)
    wait_until(lambda: text_of(box) == text, 5, f"{name} to read {text!r}")


def relative(window, accessible):
    """The accessible's extents relative to the window's top-left corner."""
    x, y, width, height = extents(accessible)
    window_x, window_y, _, _ = extents(window)
    return x - window_x, y - window_y, width, height


def title_bar(desktop, window):
    """The parts of the program's own title bar on window (a frame's or a dialog's accessible):
    bar, caption, minimise, close; checks that it offers the window's caption and the two
    boxes, and nothing else."""
    closes = desktop.find_accessibles(window, "push button", "Close")
    check(len(closes) == 1, f"{harness.describe(window)} has {len(closes)} close boxes")
    bar = closes[0].parent
    parts = [bar.getChildAtIndex(index) for index in range(bar.childCount)]
    check_equal([(part.getRoleName(), part.name) for part in parts],
                [("label", window.name), ("push button", "Minimise"), ("push button", "Close")],
                f"what the title bar of {harness.describe(window)} offers")
    return dict(zip(("caption", "minimise", "close"), parts), bar=bar)


def check_own_title_bar(desktop, program, window, places=()):
    """Checks the title bar of the program's own on window, through AT-SPI and on the screen:
    across its top, with the caption, a minimise and a close box, nothing offered that
    maximises; and that the controls of places keep their places in the client area below
    it. Returns the bar's parts."""
    parts = title_bar(desktop, window)
    maximising = [harness.describe(node) for node in
                  desktop.find_accessibles(program.accessible_root(), showing=False)
                  if "maxim" in (node.name or "").lower()]
    check(not maximising, f"offered: {maximising}")
    _, _, width, height = extents(window)
    bar_x, bar_y, bar_width, bar_height = relative(window, parts["bar"])
    check_equal((bar_x, bar_y, bar_width), (0, 0, width), "the title bar's left, top and width")
    if places:
        check_equal((width, height - bar_height), CLIENT_AREA, "the client area below the bar")
    for role, name, place in places:
        x, y, control_width, control_height = relative(
            window, desktop.find_accessible(window, role, name))
        check_equal((x, y - bar_height, control_width, control_height), place,
                    f"the place of {role} {name!r} in the client area")
    check_title_bar_on_screen(desktop, program, window, parts)
    return parts


def check_title_bar_on_screen(desktop, program, window, parts):
    """weston shows window at its own size, so with no frame of the toolkit's around it; its
    bar shows the caption and the two boxes' glyphs on a plain background, and at most a flat
    line (the minimise box's) where the toolkit's title bar has its maximise box."""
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
    items = [on_screen(parts[name]) for name in ("caption", "minimise", "close")]
    bar_x, bar_y, bar_width, bar_height = on_screen(parts["bar"])
    # Inside the window's edge, one pixel wide, each row of the bar is one colour.
    for y in range(bar_y, bar_y + bar_height):
        background = image.pixel(bar_x + scale, y)
        for x in range(bar_x + scale, bar_x + bar_width - scale):
            if not any(0 <= x - i < w and 0 <= y - j < h for i, j, w, h in items):
                check(image.pixel(x, y) == background,
                      f"the title bar at ({x - bar_x}, {y - bar_y}) is {image.pixel(x, y)}, not "
                      f"its background {background}: it shows more than the caption and two "
                      "boxes")
    for name, (x, y, item_width, item_height) in zip(("caption", "minimise box", "close box"),
                                                     items):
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


def on_the_accessibility_bus(desktop, pid):
    registry = harness.pyatspi.Registry.getDesktop(0)
    registry.clearCache()
    pids = []
    for index in range(registry.childCount):
        with harness.contextlib.suppress(Exception):
            pids.append(registry.getChildAtIndex(index).get_process_id())
    return pid in pids


def a_second_copy_hands_over(desktop):
    first = started(desktop)
    second = desktop.launch()
    check_equal(second.wait_exit(5), 0, "exit code of the second copy")
    # The hand-over comes before the second copy builds any window or joins the bus.
    check(not on_the_accessibility_bus(desktop, second.pid),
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
    program.find("frame", "All Done!", timeout=4)
    program.find("label", "Time's up!")
    # The whole OK button is on the screen, not covered by the main window: every pixel of
    # its glyph's green body shows.
    expected = check_mark_pixels()

    def glyph_shows():
        image = desktop.capture_screen()
        return sum(1 for _, _, colour in image.region(0, 0, image.width, image.height)
                   if colour == GREEN) == expected
    harness.wait_until(glyph_shows, 5, f"the {expected} green pixels of the OK glyph to show")
    press(program.find("push button", "OK"))
    program.find("push button", "Start")
    check(program.find_now("frame", "All Done!") is None, "All Done! still shows")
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
    window = program.find("frame", "All Done!", timeout=4)
    bar = check_own_title_bar(desktop, program, window, ALL_DONE_PLACES)
    press(bar["close"])
    program.find("push button", "Start")
    check(program.find_now("frame", "All Done!") is None, "All Done! still shows")
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes after the run")
    check(program.running(), "the program ended")


def error_box_has_its_own_title_bar(desktop):
    program = started(desktop)
    write(program, "Minutes", "x")
    press(program.find("push button", "Start"))
    box = program.find("alert", "Arcolino")
    bar = check_own_title_bar(desktop, program, box)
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
    harness.run_cases([
        ("starts and counts", starts_and_counts),
        ("a second copy hands over", a_second_copy_hands_over),
        ("All Done! comes up", all_done_comes_up),
        ("the main window has its own title bar", main_window_has_its_own_title_bar),
        ("All Done! has its own title bar", all_done_has_its_own_title_bar),
        ("the error box has its own title bar", error_box_has_its_own_title_bar),
        ("the minimise box takes the window off the screen",
         the_minimise_box_takes_the_window_off_the_screen),
    ], sound=True, desktop_class=WaylandDesktop)
