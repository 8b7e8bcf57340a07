# SPDX-License-Identifier: GPL-2.0-or-later
"""The program coming to the front on desktops that decide for themselves who gets the focus
(GNOME Shell, KWin), as a person sees it: a second start from a shell or from a launcher,
also while the first copy is minimised; "All Done!" at the end of a run while another
program has the focus; the keyboard staying with a modal window and coming back to the main
window when it closes; the main window centred, frame counted. Each case is made for one
kind of copy (NATIVE or XWAYLAND) and what the desktop gives it (FOCUSED, or MARKED as
demanding attention where the desktop grants no focus to a start without a user's action),
and runs on a GnomeDesktop or a KWinDesktop alike."""

from harness.accessibility import press, write
from harness.checks import check, check_equal, wait_until

NATIVE = {"QT_QPA_PLATFORM": "wayland"}
XWAYLAND = {"QT_QPA_PLATFORM": "xcb"}
FOCUSED = "focused"
MARKED = "marked as demanding attention"
# Another program's window, large enough to cover the program's windows wherever the
# desktop puts it, so that a window left behind it is hidden from the user.
OTHER_SIZE = "1000x800"


def title_of(window):
    return window.get("title", window.get("caption"))


def first_copy(desktop, environment):
    """Starts a copy, waits until its main window has the focus; returns (Program, window)."""
    program = desktop.launch(changes=environment)
    desktop.wait_for_window(program.pid)
    program.find("push button", "Start")
    return program, desktop.wait_focused(program.pid)


def other_program(desktop):
    """Opens another program's window, which takes the focus; returns its process."""
    return desktop.launcher(None, "Other", size=OTHER_SIZE)[1]


def main_window(desktop, program):
    return desktop.windows_of(program.pid, "Arcolino")[0]


def check_brought_forward(desktop, program, expected, other=None, minimised=False):
    """Checks what the desktop made of the first copy's activation: the main window
    focused (and no longer minimised), or marked while the other program keeps the focus
    (and a minimised window stays so)."""
    if expected == FOCUSED:
        desktop.wait_focused(program.pid)
        check(not main_window(desktop, program)["minimized"], "the window is still minimised")
        return
    wait_until(lambda: main_window(desktop, program)["demands_attention"], 5,
               f"the main window to be marked; shown: {desktop.windows()}")
    window = main_window(desktop, program)
    check_equal(window["minimized"], minimised, "the main window minimised")
    if other is not None:
        focused = desktop.focused_window()
        check(focused and focused["pid"] == other.pid, f"the other program lost the focus to "
              f"{focused}")


def second_start_from_a_shell(environment, expected, minimised=False):
    """A second start from a shell while another program has the focus, the first copy's
    window behind it or minimised."""
    def case(desktop):
        program, window = first_copy(desktop, environment)
        if minimised:
            desktop.minimise(window)
            wait_until(lambda: main_window(desktop, program)["minimized"], 5,
                       "the window to be minimised")
        other = other_program(desktop)
        second = desktop.launch(changes=environment)
        check_equal(second.wait_exit(5), 0, "exit code of the second copy")
        check_brought_forward(desktop, program, expected, other, minimised)
        shown = [(item["pid"], title_of(item)) for item in desktop.windows()
                 if item["pid"] in (program.pid, second.pid)]
        check_equal(shown, [(program.pid, "Arcolino")], "the program's windows")
    return case


def second_start_with_a_token(environment, minimised=False):
    """A second start from a launcher, which has the focus (and gives the copy its token),
    while the first copy's window is behind it or minimised."""
    def case(desktop):
        program, window = first_copy(desktop, environment)
        if minimised:
            desktop.minimise(window)
            wait_until(lambda: main_window(desktop, program)["minimized"], 5,
                       "the window to be minimised")
        copy = desktop.launch_with_token(environment)
        check_equal(copy.wait_exit(5), 0, "exit code of the launcher's copy")
        check(copy.token(), "the launcher gave no token")
        check_brought_forward(desktop, program, FOCUSED)
    return case


def all_done_comes_to_the_front(environment):
    """At the end of a short run, while another program has the focus, "All Done!" has it."""
    def case(desktop):
        program, _ = first_copy(desktop, environment)
        write(program, "Minutes", "0")
        write(program, "Seconds", "1")
        other_program(desktop)
        press(program.find("push button", "Start"))
        desktop.wait_focused(program.pid, "All Done!", timeout=6)
    return case


CLICK = "a click on the main window"
ATTACHED = "attached over the main window"
NO_CLICK = "no click"


def modal_window_keeps_the_keyboard(environment, main_window_clicked=CLICK):
    """While "All Done!" is up, a click on the main window leaves the keyboard with "All
    Done!", so that Return closes it; then the main window has the focus again. Where the
    desktop attaches a modal window to the window it blocks (ATTACHED: mutter, for X11
    windows marked modal), "All Done!" covers the main window and moves with it, so that no
    click can reach the main window; with NO_CLICK the main window is not clicked."""
    def case(desktop):
        program, _ = first_copy(desktop, environment)
        write(program, "Minutes", "0")
        write(program, "Seconds", "1")
        press(program.find("push button", "Start"))
        done = desktop.wait_focused(program.pid, "All Done!", timeout=6)
        if main_window_clicked == ATTACHED:
            check_equal(done["frame"], main_window(desktop, program)["frame"],
                        "the frame of All Done!, attached over the main window")
        elif main_window_clicked == CLICK:
            desktop.click(*point_on_main_window(desktop, program, done))
            desktop.wait_focused(program.pid, "All Done!")
        desktop.key("Return")
        wait_until(lambda: not desktop.windows_of(program.pid, "All Done!"), 5,
                   "All Done! to close")
        desktop.wait_focused(program.pid)
        program.find("push button", "Start")
    return case


def point_on_main_window(desktop, program, done):
    """A point where a click reaches the main window and not done ("All Done!"), which is
    moved aside first where it covers the main window whole."""
    point = uncovered(main_window(desktop, program), done)
    if point is None:
        x, y, width, _ = done["frame"]
        desktop.move(done, max(0, x - width // 2 - 40), y)
        point = wait_until(lambda: uncovered(main_window(desktop, program),
                                             desktop.windows_of(program.pid, "All Done!")[0]),
                           5, "All Done! to move aside")
    if hasattr(desktop, "window_at"):
        main = main_window(desktop, program)
        wait_until(lambda: desktop.window_at(*point) == main["id"], 5,
                   f"a click at {point} to reach the main window")
    return point


def uncovered(main, done):
    """A point of main's frame outside done's, on its title bar or near its right edge, or
    None."""
    x, y, width, height = main["frame"]
    bar = main["buffer"][1] - y
    candidates = [(x + width - 16, y + height * 45 // 100), (x + width - 16, y + height - 8)]
    if bar > 4:
        candidates[:0] = [(x + width // 2, y + bar // 2), (x + 24, y + bar // 2)]
    left, top, done_width, done_height = done["frame"]
    return next((point for point in candidates
                 if not (left <= point[0] < left + done_width
                         and top <= point[1] < top + done_height)), None)


def centred(environment):
    """The main window's frame is centred on the screen."""
    def case(desktop):
        _, window = first_copy(desktop, environment)
        x, y, width, height = window["frame"]
        screen_width, screen_height = desktop.screen_size
        check_equal((x, y), ((screen_width - width) // 2, (screen_height - height) // 2),
                    f"the frame's place ({width} x {height} pixels), centred")
    return case


def default_kind(client):
    """A copy started without QT_QPA_PLATFORM runs as client ("wayland" or "x11")."""
    def case(desktop):
        _, window = first_copy(desktop, {})
        check_equal(window["client"], client, "the kind of window a default start makes")
    return case
