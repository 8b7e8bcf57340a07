# SPDX-License-Identifier: GPL-2.0-or-later
"""Only one copy runs: a later start hands over to the first copy's frontmost window and
ends with code 0, showing nothing of its own; and a burst of hand-over messages from any
client of the display leaves the window answering."""

import contextlib
import ctypes
import subprocess
import time

from harness.accessibility import states, text_of
from harness.checks import check, check_equal
from harness.runner import run_cases

EMPTY_RUN_TIME_ERROR = "'' is not a valid integer value"


def switch_to_another_program(desktop):
    """Makes another program's window the active one, as a user switching away would."""
    other = desktop.create_window(("editor", "Editor"), "Another program", mapped=True)
    desktop.wait_active(other.id)
    return other


def start_second_copy(desktop, first_windows=()):
    """Starts another copy; checks that it maps no window and ends with code 0."""
    outcome = {}

    def second_start():
        program = desktop.launch()
        outcome["pid"] = program.pid
        try:
            outcome["code"] = program.wait_exit(5)
        except AssertionError as still_running:
            outcome["failure"] = still_running
    mapped = desktop.windows_mapped_during(second_start, ignore=first_windows)
    titles = [desktop.title(client) for client in desktop.client_windows()
              if desktop.frame_of(client) in mapped]
    check(not mapped, f"the second copy mapped {len(mapped)} windows, titled {titles}")
    if "failure" in outcome:
        raise outcome["failure"]
    check_equal(outcome["code"], 0, "exit code of the second copy")
    check(not desktop.program_windows(outcome["pid"], viewable=False),
          "the second copy left a managed window")


def test_hands_over_to_the_main_window(desktop):
    program, window = desktop.launch_active()
    other = switch_to_another_program(desktop)
    start_second_copy(desktop, [window])
    desktop.wait_active(window)
    start = program.find("push button", "Start")
    desktop.wait(lambda: "focused" in states(start), "Start to have the keyboard focus")
    desktop.destroy_window(other)


def test_restores_a_minimised_first_copy(desktop):
    program, window = desktop.launch_active()
    where = desktop.outer_geometry(window)
    desktop.minimise(window)
    desktop.wait(lambda: desktop.wm_state(window) == 3 and not desktop.viewable(window),
                 "the first copy to be minimised")
    start_second_copy(desktop, [window])
    desktop.wait(lambda: desktop.viewable(window) and desktop.wm_state(window) == 1,
                 "the first copy's window to show again")
    desktop.wait_active(window)
    # openbox animates the restore, so the frame reaches its place a moment later.
    desktop.wait(lambda: desktop.outer_geometry(window) == where,
                 f"the restored window to be back at {where}")
    start = program.find("push button", "Start")
    desktop.wait(lambda: "focused" in states(start), "Start to have the keyboard focus")


def test_focuses_an_open_error_box(desktop):
    program, window = desktop.launch_active()
    desktop.click_into(program.find("text", "Run Time"))
    desktop.key("ctrl+a")
    desktop.key("Delete")
    box = desktop.wait_for_window(program.pid, "Arcolino", exclude=[window])
    desktop.wait_active(box)
    desktop.wait(lambda: [node for node in desktop.find_accessibles(program.accessible_root(),
                                                                    role="label")
                          if EMPTY_RUN_TIME_ERROR in node.name],
                 f"a label reading {EMPTY_RUN_TIME_ERROR!r}")
    other = switch_to_another_program(desktop)
    start_second_copy(desktop, [window, box])
    desktop.wait_active(box)
    check(desktop.viewable(box), "the error box is no longer shown")
    desktop.destroy_window(other)


def test_a_foreign_key_window_counts_as_a_copy(desktop):
    # Another program's hidden window of the key's class and title, in other letters' case.
    key = desktop.create_window(("foo", "tapplication"), "ARCOLINO", mapped=False)
    try:
        start_second_copy(desktop)
    finally:
        desktop.destroy_window(key)


def test_a_second_start_loads_nothing_of_the_toolkit(desktop):
    desktop.launch_active()
    # The dynamic loader names every library it maps.
    second = desktop.launch(changes={"LD_DEBUG": "files"}, stderr=subprocess.PIPE)
    _, report = second.process.communicate(timeout=10)
    check_equal(second.process.returncode, 0, "exit code of the second copy")
    mapped = sorted({line.split("file=")[1].split()[0] for line in report.decode().splitlines()
                     if "file=" in line and "[0];" in line})
    check("libxcb.so.1" in mapped, f"the second copy did not map libxcb: {mapped}")
    # A sanitizer build brings its runtimes, and with them the C++ runtime.
    instrumented = any(name.startswith(("libasan", "libubsan")) for name in mapped)
    parts = ("Qt", "sndfile", "pulse", "wayland", "GL") + (() if instrumented else ("libstdc++",))
    unwanted = [name for name in mapped if any(part in name for part in parts)]
    check(not unwanted, f"the second copy mapped {unwanted}")
    print(f"a second start maps: {', '.join(mapped)}", flush=True)


def application_window(desktop, pid):
    """The copy's unmapped application window, which carries the key."""
    from Xlib import X
    for window in desktop.root.query_tree().children:
        with contextlib.suppress(Exception):
            if (window.get_wm_class() or ("", ""))[1] == "TApplication" \
                    and desktop.window_pid(window.id) == pid \
                    and window.get_attributes().map_state == X.IsUnmapped:
                return window.id
    return None


def send_hand_over_messages(display, window, atom, count):
    """count _ARCOLINO_ACTIVATE client messages to window, as fast as libxcb sends them,
    and waits until the server has handled them all."""
    xcb = ctypes.CDLL("libxcb.so.1")
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.c_void_p]
    xcb.xcb_send_event.restype = ctypes.c_uint
    xcb.xcb_send_event.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32,
                                   ctypes.c_uint32, ctypes.c_char_p]
    for name in ("xcb_flush", "xcb_disconnect", "xcb_connection_has_error"):
        getattr(xcb, name).argtypes = [ctypes.c_void_p]
    xcb.xcb_get_input_focus.restype = ctypes.c_uint
    xcb.xcb_get_input_focus.argtypes = [ctypes.c_void_p]
    xcb.xcb_get_input_focus_reply.restype = ctypes.c_void_p
    xcb.xcb_get_input_focus_reply.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_void_p]
    connection = xcb.xcb_connect(display.encode(), None)
    check(not xcb.xcb_connection_has_error(connection), f"no connection to {display}")
    # A client message: type 33, format 32, sequence, window, message type, 20 bytes of data.
    message = (bytes([33, 32, 0, 0]) + window.to_bytes(4, "little") + atom.to_bytes(4, "little")
               + bytes(20))
    for _ in range(count):
        xcb.xcb_send_event(connection, 0, window, 0, message)
    reply = xcb.xcb_get_input_focus_reply(connection, xcb.xcb_get_input_focus(connection), None)
    ctypes.CDLL(None).free(ctypes.c_void_p(reply))
    xcb.xcb_disconnect(connection)


def test_a_burst_of_hand_over_messages_leaves_the_window_answering(desktop):
    program, window = desktop.launch_active()
    key = desktop.wait(lambda: application_window(desktop, program.pid), "the application window")
    count = 100_000
    sent = time.monotonic()
    send_hand_over_messages(desktop.env["DISPLAY"], key, desktop.atom("_ARCOLINO_ACTIVATE"), count)
    answering = time.monotonic()
    # Read through the accessibility bus, which the window's own thread answers.
    check_equal(text_of(program.find("text", "Minutes", timeout=10)), "20", "Minutes")
    answered = time.monotonic() - answering
    print(f"{count} hand-over messages sent in {answering - sent:.2f} s; the window answered "
          f"{answered:.2f} s after the last", flush=True)
    check(answered < 2, f"the window answered only {answered:.2f} s after the messages")
    check(program.running(), "the program ended")


if __name__ == "__main__":
    run_cases()
