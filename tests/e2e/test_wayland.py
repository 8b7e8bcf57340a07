# SPDX-License-Identifier: GPL-2.0-or-later
"""Natively under a Wayland compositor, with no X server at all: the program starts and
counts, a second copy hands over to the first and ends, and the completion window comes up.

The compositor is a headless weston: it has no seat, so nothing can type or click, and no
window ever holds the keyboard focus. The test acts through the accessibility bus instead,
pressing buttons by their accessible action and writing the time left as accessible text,
and reads the screen back through weston's screenshooter."""

import glob
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

import harness
from harness import check, check_equal, text_of, value_of, wait_until

SOCKET = "arcolino-wayland"
CHECK_MARK_PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir,
                               "resources", "checkmark.xpm")
GREEN = (0, 128, 0)  # the check mark's body
WAYLAND_PLUGIN = "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"


class WaylandDesktop(harness.Desktop):
    """The harness's desktop with weston in place of Xvfb and openbox: the same private
    buses, home and runtime folder, and the programs started with QT_QPA_PLATFORM=wayland."""

    def _require_tools(self):
        missing = [tool for tool in ("weston", "weston-screenshooter", "dbus-daemon")
                   if not shutil.which(tool)]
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
        # Drawn in memory by pixman, so that the screen can be read back; --debug lets a
        # client other than weston's own take that screenshot.
        self._spawn("weston", ["weston", "--backend=headless-backend.so", "--use-pixman",
                               "--debug", "--width=640", "--height=400", f"--socket={SOCKET}",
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


if __name__ == "__main__":
    harness.run_cases([
        ("starts and counts", starts_and_counts),
        ("a second copy hands over", a_second_copy_hands_over),
        ("All Done! comes up", all_done_comes_up),
    ], sound=True, desktop_class=WaylandDesktop)
