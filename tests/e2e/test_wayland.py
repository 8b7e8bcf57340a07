"""Natively under a Wayland compositor, with no X server at all: the program starts and
counts, a second copy hands over to the first and ends, and the completion window comes up.

The compositor is a headless weston: it has no seat, so nothing can type or click, and no
window ever holds the keyboard focus. The test acts through the accessibility bus instead,
pressing buttons by their accessible action and writing the time left as accessible text."""

import glob
import os
import shutil
import subprocess

import harness
from harness import check, check_equal, text_of, value_of, wait_until

SOCKET = "arcolino-wayland"
WAYLAND_PLUGIN = "/usr/lib/*/qt6/plugins/platforms/libqwayland-generic.so"


class WaylandDesktop(harness.Desktop):
    """The harness's desktop with weston in place of Xvfb and openbox: the same private
    buses, home and runtime folder, and the programs started with QT_QPA_PLATFORM=wayland."""

    def _require_tools(self):
        missing = [tool for tool in ("weston", "dbus-daemon") if not shutil.which(tool)]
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
        self._spawn("weston", ["weston", "--backend=headless-backend.so", f"--socket={SOCKET}",
                               "--idle-time=0", "--no-config"], stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "weston.log"), "wb"))

    def _start_window_manager(self):
        socket = os.path.join(self.env["XDG_RUNTIME_DIR"], SOCKET)
        wait_until(lambda: os.path.exists(socket) or self._died("weston"), 15,
                   "weston to open its socket")
        self._died("weston", fail=True)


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
    program.find("filler", "Arcolino")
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
    frames = desktop.find_accessibles(first.accessible_root(), "filler", "Arcolino")
    check_equal(len(frames), 1, "main windows of the first copy")
    # Still taking commands after bringing itself forward.
    press(first.find("push button", "Start"))
    first.find("push button", "Pause")


def all_done_comes_up(desktop):
    program = started(desktop)
    write(program, "Minutes", "0")
    write(program, "Seconds", "1")
    press(program.find("push button", "Start"))
    program.find("filler", "All Done!", timeout=4)
    program.find("label", "Time's up!")
    press(program.find("push button", "OK"))
    program.find("push button", "Start")
    check(program.find_now("filler", "All Done!") is None, "All Done! still shows")
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes after the run")


if __name__ == "__main__":
    # run_cases builds its desktop from the harness's Desktop.
    harness.Desktop = WaylandDesktop
    harness.run_cases([
        ("starts and counts", starts_and_counts),
        ("a second copy hands over", a_second_copy_hands_over),
        ("All Done! comes up", all_done_comes_up),
    ], sound=True)
