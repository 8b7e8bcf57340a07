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

mutter attaches an X11 modal window that is transient for another over that window: drawn
over its middle and moved with it, "All Done!" could be neither centred on the screen nor
dragged away from the main window; the program makes it no transient of the main window
there. A click on the main window while "All Done!", the error box or the "Paused" message
box is up leaves the keyboard with the box, natively and on Xwayland; "All Done!" comes up
centred at its first showing, also with the main window moved, and where it was dragged at
the next. Natively, GNOME's window menu (Alt+Space) offers no Hide on a message box, which
the program marks modal as GTK marks its dialogs."""

from harness.foreground import (CLOSING_KEY, ERROR_BOX, FOCUSED, MARKED, MESSAGE_BOX, NATIVE,
                                XWAYLAND, all_done_comes_to_the_front,
                                all_done_comes_up_where_it_was_left, centred, default_kind,
                                first_copy, modal_window_keeps_the_keyboard, open_modal_window,
                                second_start_from_a_shell, second_start_with_a_token,
                                wait_focused_window)
from harness.accessibility import press, write
from harness.checks import check, check_equal, wait_until
from harness.gnome import GnomeDesktop
from harness.runner import run_cases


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


def window_menu_offers_no_hide(which):
    """Natively, GNOME's window menu (Alt+Space) on which, a message box, offers no Hide: a
    hidden box would leave the main window blocked, with nothing on the screen to close."""
    def case(desktop):
        program, _ = first_copy(desktop, NATIVE)
        box = open_modal_window(desktop, program, which)
        desktop.key("alt+space")
        menu = wait_until(desktop.window_menu, 5, "GNOME's window menu to open")
        check(("Hide", False) in menu["items"], f"the window menu of {which} offers "
              f"{menu['items']}")
        desktop.key("Escape")
        wait_until(lambda: desktop.window_menu() is None, 5, "the window menu to close")
        wait_focused_window(desktop, box)
        desktop.key(CLOSING_KEY[which])
        desktop.wait_focused(program.pid)
    return case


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
test_native_all_done_keeps_the_keyboard = modal_window_keeps_the_keyboard(NATIVE)
test_xwayland_all_done_keeps_the_keyboard = modal_window_keeps_the_keyboard(XWAYLAND)
test_native_the_error_box_keeps_the_keyboard = modal_window_keeps_the_keyboard(NATIVE, ERROR_BOX)
test_xwayland_the_error_box_keeps_the_keyboard = modal_window_keeps_the_keyboard(
    XWAYLAND, ERROR_BOX)
test_native_the_message_box_keeps_the_keyboard = modal_window_keeps_the_keyboard(
    NATIVE, MESSAGE_BOX)
test_xwayland_the_message_box_keeps_the_keyboard = modal_window_keeps_the_keyboard(
    XWAYLAND, MESSAGE_BOX)
test_xwayland_all_done_comes_up_centred_then_where_it_was_left = (
    all_done_comes_up_where_it_was_left(XWAYLAND))
test_native_the_error_box_window_menu_offers_no_hide = window_menu_offers_no_hide(ERROR_BOX)
test_native_the_message_box_window_menu_offers_no_hide = window_menu_offers_no_hide(MESSAGE_BOX)
test_xwayland_centred = centred(XWAYLAND)


if __name__ == "__main__":
    run_cases(desktop_class=GnomeDesktop)
