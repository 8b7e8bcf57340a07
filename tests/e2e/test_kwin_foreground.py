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

if __name__ == "__main__":
    run_cases([
        ("a start without QT_QPA_PLATFORM runs natively", default_kind("wayland")),
        ("native, second start from a shell", second_start_from_a_shell(NATIVE, MARKED)),
        ("Xwayland, second start from a shell", second_start_from_a_shell(XWAYLAND, FOCUSED)),
        ("native, second start from a launcher", second_start_with_a_token(NATIVE)),
        ("Xwayland, second start from a launcher", second_start_with_a_token(XWAYLAND)),
        ("native, minimised, second start from a shell",
         second_start_from_a_shell(NATIVE, MARKED, minimised=True)),
        ("Xwayland, minimised, second start from a shell",
         second_start_from_a_shell(XWAYLAND, FOCUSED, minimised=True)),
        ("native, minimised, second start from a launcher",
         second_start_with_a_token(NATIVE, minimised=True)),
        ("Xwayland, minimised, second start from a launcher",
         second_start_with_a_token(XWAYLAND, minimised=True)),
        ("native, All Done! comes to the front", all_done_comes_to_the_front(NATIVE)),
        ("Xwayland, All Done! comes to the front", all_done_comes_to_the_front(XWAYLAND)),
        ("native, All Done! keeps the keyboard", modal_window_keeps_the_keyboard(NATIVE)),
        ("Xwayland, All Done! keeps the keyboard", modal_window_keeps_the_keyboard(XWAYLAND)),
        ("native, the error box keeps the keyboard",
         modal_window_keeps_the_keyboard(NATIVE, ERROR_BOX)),
        ("Xwayland, the error box keeps the keyboard",
         modal_window_keeps_the_keyboard(XWAYLAND, ERROR_BOX)),
        ("native, the message box keeps the keyboard",
         modal_window_keeps_the_keyboard(NATIVE, MESSAGE_BOX)),
        ("Xwayland, the message box keeps the keyboard",
         modal_window_keeps_the_keyboard(XWAYLAND, MESSAGE_BOX)),
        ("native, centred", centred(NATIVE)),
        ("Xwayland, centred", centred(XWAYLAND)),
    ], desktop_class=KWinDesktop)
