# SPDX-License-Identifier: GPL-2.0-or-later
"""On GNOME Shell 43, natively and on Xwayland: a second start from a shell or a launcher
brings the first copy forward where mutter allows it, also while it is minimised; "All
Done!" comes to the front at the end of a run while another program has the focus; the
keyboard stays with "All Done!" when the main window is clicked, and comes back to the main
window when it closes; and the Xwayland window is centred, frame counted.

mutter grants the focus to a token only with a seat's serial, which a start from a shell
lacks: the window is then marked as demanding attention, when another window hides it or it
is minimised (GNOME's own applications fare the same). An Xwayland copy asks mutter as a
pager does, which mutter grants. A start without QT_QPA_PLATFORM runs on Xwayland here.

mutter attaches "All Done!" over the main window on Xwayland, so that the main window cannot
be clicked; natively, mutter hands the focus to a token only for the serial of a button
press, which the toolkit does not give for a press on a blocked window: the native case
checks only that the focus comes back."""

from harness.foreground import (ATTACHED, FOCUSED, MARKED, NATIVE, NO_CLICK, XWAYLAND,
                                all_done_comes_to_the_front, centred, default_kind,
                                modal_window_keeps_the_keyboard, second_start_from_a_shell,
                                second_start_with_a_token)
from harness.accessibility import press, write
from harness.checks import check, check_equal
from harness.foreground import first_copy
from harness.gnome import GnomeDesktop
from harness.runner import run_cases


test_a_start_without_qt_qpa_platform_runs_on_xwayland = default_kind("x11")
test_native_second_start_from_a_shell = second_start_from_a_shell(NATIVE, MARKED)
test_xwayland_second_start_from_a_shell = second_start_from_a_shell(XWAYLAND, FOCUSED)
test_native_second_start_from_a_launcher = second_start_with_a_token(NATIVE)
test_xwayland_second_start_from_a_launcher = second_start_with_a_token(XWAYLAND)
test_native_minimised_second_start_from_a_shell = second_start_from_a_shell(
    NATIVE, MARKED, minimised=True)
test_xwayland_minimised_second_start_from_a_shell = second_start_from_a_shell(
    XWAYLAND, FOCUSED, minimised=True)
test_native_minimised_second_start_from_a_launcher = second_start_with_a_token(
    NATIVE, minimised=True)
test_xwayland_minimised_second_start_from_a_launcher = second_start_with_a_token(
    XWAYLAND, minimised=True)
test_native_all_done_comes_to_the_front = all_done_comes_to_the_front(NATIVE)
test_xwayland_all_done_comes_to_the_front = all_done_comes_to_the_front(XWAYLAND)
test_native_the_focus_comes_back_from_all_done = modal_window_keeps_the_keyboard(
    NATIVE, NO_CLICK)
test_xwayland_all_done_keeps_the_keyboard = modal_window_keeps_the_keyboard(XWAYLAND, ATTACHED)
test_xwayland_centred = centred(XWAYLAND)


def test_xwayland_activations_carry_a_time(desktop):
    """Two hand-overs from a shell and a completion ask mutter for the focus with the time of
    the request: mutter logs a request of time 0 as a fault of the client."""
    start = len(desktop.log())
    program, _ = first_copy(desktop, XWAYLAND)
    for _ in range(2):
        check_equal(desktop.launch(changes=XWAYLAND).wait_exit(5), 0, "exit code of a copy")
        desktop.wait_focused(program.pid)
    write(program, "Minutes", "0")
    write(program, "Seconds", "1")
    press(program.find("push button", "Start"))
    desktop.wait_focused(program.pid, "All Done!", timeout=6)
    log = desktop.log()[start:]
    check("_NET_ACTIVE_WINDOW" in log, "mutter logged no activation request")
    faults = [line for line in log.splitlines() if "timestamp of 0" in line]
    check(not faults, f"mutter says: {faults}")


if __name__ == "__main__":
    run_cases(desktop_class=GnomeDesktop)
