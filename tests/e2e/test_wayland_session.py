# SPDX-License-Identifier: GPL-2.0-or-later
"""One copy per user desktop on a Wayland session with X11 beside it, as GNOME and Plasma
set them up (XDG_SESSION_TYPE=wayland, WAYLAND_DISPLAY and DISPLAY both set): native
Wayland copies and copies on X11 find each other, whichever starts first and however
QT_QPA_PLATFORM names the platform, and another program's X11 window with the key still
counts as the first copy. A copy started with another environment (no XDG_RUNTIME_DIR,
another one, or DISPLAY alone, as sudo and ssh pass them on) finds the native copy too.
An X display that accepts and never answers, or a home folder whose .cache never answers,
holds up no copy's claim: twenty copies at once still leave one. A native copy whose
compositor goes away leaves nothing in the runtime folder. The session is a headless
weston beside the harness's Xvfb (WaylandSessionDesktop), which stands in for Xwayland:
the guard sees an X display and a compositor, as there."""

import contextlib
import os
import signal
import subprocess
import tempfile

from harness.checks import check, check_equal
from harness.faults import KEY_NAME, StalledHome, silent_display
from harness.runner import run_cases
from harness.steps import copies_at_once_leave_one
from harness.weston import SESSION_SOCKET, WaylandSessionDesktop, start_weston

NATIVE = {"QT_QPA_PLATFORM": None}
ON_X11 = {"QT_QPA_PLATFORM": "xcb"}


def platform_of(pid):
    """The platform plugin the process has loaded."""
    with open(f"/proc/{pid}/maps") as maps:
        mapped = maps.read()
    return "wayland" if "libqwayland" in mapped else "xcb" if "libqxcb" in mapped else None


def first_copy(desktop, env, platform):
    program = desktop.launch(changes=env)
    program.find("push button", "Start")
    check_equal(platform_of(program.pid), platform, "platform of the first copy")
    return program


def hands_over(first_env, platform, second_env):
    def case(desktop):
        first = first_copy(desktop, first_env, platform)
        second = desktop.launch(changes=second_env)
        check_equal(second.wait_exit(5), 0, "exit code of the second copy")
        check(first.running(), "the first copy ended at the hand-over")
    return case


test_a_copy_on_x11_hands_over_to_a_native_copy = hands_over(NATIVE, "wayland", ON_X11)
test_a_native_copy_hands_over_to_a_copy_on_x11 = hands_over(ON_X11, "xcb", NATIVE)
test_the_fallback_list_and_the_default_meet = hands_over({"QT_QPA_PLATFORM": "wayland;xcb"},
                                                         "wayland", NATIVE)


def test_native_and_x11_copies_at_once_leave_one(desktop):
    copies_at_once_leave_one(desktop, [ON_X11, NATIVE] * 5)


def test_a_foreign_x11_key_window_counts_for_a_native_copy(desktop):
    key = desktop.create_window(("foo", "TApplication"), "Arcolino", mapped=False)
    try:
        program = desktop.launch(changes=NATIVE)
        check_equal(program.wait_exit(5), 0, "exit code of the native copy")
    finally:
        desktop.destroy_window(key)


def another_environment_finds_the_native_copy(changes_for):
    """A native first copy; a second copy whose environment changes_for(desktop) makes
    other than the session's hands over to it and shows nothing."""
    def case(desktop):
        first = first_copy(desktop, NATIVE, "wayland")
        second = desktop.launch(changes=changes_for(desktop))
        check_equal(second.wait_exit(5), 0, "exit code of the second copy")
        check(first.running(), "the first copy ended at the hand-over")
    return case


def socket_path(desktop):
    return os.path.join(desktop.env["XDG_RUNTIME_DIR"], SESSION_SOCKET)


def private_folder(desktop, name):
    folder = tempfile.mkdtemp(dir=desktop.env["HOME"], prefix=name)
    os.chmod(folder, 0o700)
    return folder


def no_runtime_folder(desktop):
    return {"XDG_RUNTIME_DIR": None, "WAYLAND_DISPLAY": socket_path(desktop)}


def another_runtime_folder(desktop):
    return {"XDG_RUNTIME_DIR": private_folder(desktop, "other-runtime-"),
            "WAYLAND_DISPLAY": socket_path(desktop)}


def display_alone(desktop):
    """As sudo passes the environment on (DISPLAY, HOME, PATH), and ssh with X forwarding
    to the machine itself."""
    return {name: None for name in ("WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "XDG_SESSION_TYPE",
                                    "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM")}


test_a_copy_without_xdg_runtime_dir_finds_the_native_copy = (
    another_environment_finds_the_native_copy(no_runtime_folder))
test_a_copy_with_another_xdg_runtime_dir_finds_the_native_copy = (
    another_environment_finds_the_native_copy(another_runtime_folder))
test_a_copy_with_display_alone_finds_the_native_copy = (
    another_environment_finds_the_native_copy(display_alone))


def key_window_of(desktop, pid):
    """The copy's unmapped application window on the session's X display."""
    from Xlib import X
    for window in desktop.root.query_tree().children:
        with contextlib.suppress(Exception):
            if (window.get_wm_class() or ("", ""))[1] == "TApplication" \
                    and desktop.window_pid(window.id) == pid \
                    and window.get_attributes().map_state == X.IsUnmapped \
                    and desktop.title(window.id) == "Arcolino":
                return window.id
    return None


def test_a_native_copys_killed_application_window_is_made_again(desktop):
    """The native copy's window on X11 is what a copy with DISPLAY alone finds: killed
    (xkill), it is made again, and such a copy still hands over."""
    first = first_copy(desktop, NATIVE, "wayland")
    key = desktop.wait(lambda: key_window_of(desktop, first.pid), "the application window")
    subprocess.run(["xkill", "-id", str(key)], env=desktop.env, check=True, timeout=10,
                   stdout=subprocess.DEVNULL)
    desktop.wait(lambda: key_window_of(desktop, first.pid), "a new application window",
                 timeout=10)
    second = desktop.launch(changes=display_alone(desktop))
    check_equal(second.wait_exit(5), 0, "exit code of the copy with DISPLAY alone")
    check(first.running(), "the first copy ended at the hand-over")


def test_a_display_that_never_answers_holds_up_no_claim(desktop):
    with silent_display() as display:
        copies_at_once_leave_one(desktop, [{**NATIVE, "DISPLAY": display}] * 20)


def test_a_home_that_stalls_holds_up_no_claim(desktop):
    with StalledHome(desktop.env["HOME"]) as home:
        copies_at_once_leave_one(desktop, [{**NATIVE, "HOME": home.path}] * 20)


def test_the_compositor_going_away_leaves_nothing(desktop):
    """Qt ends the program at once (_exit) when its compositor goes away: the endpoint,
    in the folder of the compositor's socket, goes all the same."""
    socket = "arcolino-doomed"
    environment = dict(desktop.env)
    environment.pop("DISPLAY", None)
    start_weston(desktop, socket, env=environment)
    weston = next(process for name, process in reversed(desktop._processes) if name == "weston")
    status = os.stat(os.path.join(desktop.env["XDG_RUNTIME_DIR"], socket))
    endpoint = os.path.join(desktop.env["XDG_RUNTIME_DIR"],
                            f"{KEY_NAME}@wayland-{status.st_dev}-{status.st_ino}")
    program = desktop.launch(changes={"WAYLAND_DISPLAY": socket, "DISPLAY": None,
                                      "QT_QPA_PLATFORM": "wayland"})
    program.find("push button", "Start")
    check(os.path.exists(endpoint), f"no endpoint at {endpoint}")
    weston.send_signal(signal.SIGKILL)
    weston.wait(5)
    code = program.wait_exit(5)
    print(f"the program ended with code {code} when its compositor went away", flush=True)
    check(not os.path.exists(endpoint), f"{endpoint} was left behind")


if __name__ == "__main__":
    run_cases(desktop_class=WaylandSessionDesktop)
