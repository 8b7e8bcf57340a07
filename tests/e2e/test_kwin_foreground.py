# SPDX-License-Identifier: GPL-2.0-or-later
"""On KWin 5.27, natively and on Xwayland: a second start from a shell or a launcher brings
the first copy forward where KWin allows it, also while it is minimised; "All Done!" comes to
the front at the end of a run while another program has the focus; the keyboard stays with
"All Done!", the error box or the message box when the main window is clicked, and comes
back to the main window when it closes; and the main window is centred, frame counted.

KWin grants a token only to the active window's program, which a start from a shell is not:
the window is then marked as demanding attention (KDE's own applications fare the same). An
Xwayland copy asks KWin as a pager does, which KWin grants. A start without QT_QPA_PLATFORM
runs natively here."""

from harness.foreground import (ERROR_BOX, FOCUSED, MARKED, MESSAGE_BOX, NATIVE, XWAYLAND,
                                all_done_comes_to_the_front, centred, default_kind,
                                modal_window_keeps_the_keyboard, second_start_from_a_shell,
                                second_start_with_a_token)
from harness.kwin import KWinDesktop
from harness.runner import run_cases


test_a_start_without_qt_qpa_platform_runs_natively = default_kind("wayland")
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
test_native_centred = centred(NATIVE)
test_xwayland_centred = centred(XWAYLAND)


if __name__ == "__main__":
    run_cases(desktop_class=KWinDesktop)
