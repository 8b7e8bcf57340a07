# SPDX-License-Identifier: GPL-2.0-or-later
"""The program coming to the front on desktops that decide for themselves who gets the focus
(GNOME Shell, KWin), as a person sees it: a second start from a shell or from a launcher,
also while the first copy is minimised; "All Done!" at the end of a run while another
program has the focus; the keyboard staying with a modal window ("All Done!", the error box
or the "Paused" message box) when the main window is clicked, and coming back to the main
window when it closes; the main window centred, frame counted; "All Done!" centred at its
first showing and then where the user dragged it (on a desktop that can drag, GNOME's).
Each case is made for one kind of copy (NATIVE or XWAYLAND) and what the desktop gives it
(FOCUSED, or MARKED as demanding attention where the desktop grants no focus to a start
without a user's action), and runs on a GnomeDesktop or a KWinDesktop alike."""

from harness.accessibility import extents, press, write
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
    program.main_window_id = desktop.wait_for_window(program.pid)["id"]
    program.find("push button", "Start")
    return program, desktop.wait_focused(program.pid)


def other_program(desktop):
    """Opens another program's window, which takes the focus; returns its process."""
    return desktop.launcher(None, "Other", size=OTHER_SIZE)[1]


def main_window(desktop, program):
    """The main window of a first copy (the message boxes bear its title too)."""
    return next(window for window in desktop.windows_of(program.pid, "Arcolino")
                if window["id"] == program.main_window_id)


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


ALL_DONE, ERROR_BOX, MESSAGE_BOX = "All Done!", "the error box", "the message box"
# The key that closes each modal window: the message boxes' OK is also their cancel button,
# All Done!'s only its default one.
CLOSING_KEY = {ALL_DONE: "Return", ERROR_BOX: "Return", MESSAGE_BOX: "Escape"}


def window_by_id(desktop, identifier):
    return next((window for window in desktop.windows() if window["id"] == identifier), None)


def wait_focused_window(desktop, window, timeout=5):
    """Waits until window (a Window) has the focus; returns it as it is now."""
    def focused():
        now = desktop.focused_window()
        return now if now and now["id"] == window["id"] else None
    return wait_until(focused, timeout, f"{title_of(window)!r} ({window['id']}) to have the "
                      f"focus; shown: {desktop.windows()}")


def on_screen(desktop, program, window, accessible):
    """The middle of accessible, a control of window (a Window), on the screen. A native
    window knows nothing of its place on the screen: its controls' extents count from its
    corner, which the desktop knows."""
    x, y, width, height = extents(accessible)
    if window["client"] == "wayland":
        corner = extents(program.find("frame", title_of(window)))
        x, y = x - corner[0] + window["buffer"][0], y - corner[1] + window["buffer"][1]
    return x + width // 2, y + height // 2


def open_modal_window(desktop, program, which):
    """Opens which (ALL_DONE, ERROR_BOX or MESSAGE_BOX, the "Paused" notice) over the main
    window as the user does, and waits until it has the focus; returns it (a Window)."""
    main = main_window(desktop, program)
    if which == ALL_DONE:
        write(program, "Minutes", "0")
        write(program, "Seconds", "1")
        press(program.find("push button", "Start"))
        return desktop.wait_focused(program.pid, "All Done!", timeout=6)
    if which == ERROR_BOX:
        write(program, "Minutes", "x")
        press(program.find("push button", "Start"))
    else:
        press(program.find("push button", "Start"))
        press(program.find("push button", "Pause"))
        desktop.click(*on_screen(desktop, program, main, program.find("label", "Paused")),
                      count=2)
    def box_focused():
        focused = desktop.focused_window()
        return focused if focused and focused["pid"] == program.pid \
            and focused["id"] != main["id"] else None
    return wait_until(box_focused, 5, f"{which} to come up with the focus; shown: "
                      f"{desktop.windows()}")


def modal_window_keeps_the_keyboard(environment, which=ALL_DONE):
    """While which is up, a click on the main window leaves the keyboard with it (and it
    stays in front of the main window), so that its key (Return, or Escape for a message
    box) closes it; then the main window has the focus again."""
    def case(desktop):
        program, _ = first_copy(desktop, environment)
        box = open_modal_window(desktop, program, which)
        desktop.click(*point_on_main_window(desktop, program, box))
        box = wait_focused_window(desktop, box)
        check_in_front(desktop, box, main_window(desktop, program))
        desktop.key(CLOSING_KEY[which])
        wait_until(lambda: window_by_id(desktop, box["id"]) is None, 5, f"{which} to close")
        desktop.wait_focused(program.pid)
        program.find("push button", "Start")
    return case


# Where the main window is put before the first completion, away from the middle of the
# screen, and where "All Done!" is dragged: clear of the main window's edges and the
# screen's, which a window dragged near them snaps to.
MAIN_WINDOW_AWAY = (40, 60)
ALL_DONE_LEFT_AT = (120, 640)


def all_done_comes_up_where_it_was_left(environment):
    """At its first showing, "All Done!" comes up centred on the screen, frame counted, also
    with the main window moved away from the middle; dragged elsewhere by its title bar (the
    main window staying where it is) and dismissed, it comes up where it was left at the
    next completion."""
    def case(desktop):
        program, main = first_copy(desktop, environment)
        main = desktop.move(main, *MAIN_WINDOW_AWAY)
        done = open_modal_window(desktop, program, ALL_DONE)
        x, y, width, height = done["frame"]
        screen_width, screen_height = desktop.screen_size
        check_equal((x, y), ((screen_width - width) // 2, (screen_height - height) // 2),
                    "the place of All Done!'s frame at its first showing")
        left = desktop.drag(done, *ALL_DONE_LEFT_AT)
        check(all(abs(a - b) < 8 for a, b in zip(left["frame"], ALL_DONE_LEFT_AT)),
              f"All Done! dragged to {ALL_DONE_LEFT_AT} came to rest at {left['frame']}")
        check_equal(main_window(desktop, program)["frame"], main["frame"],
                    "the main window's frame once All Done! was dragged")
        desktop.key("Return")
        wait_until(lambda: window_by_id(desktop, done["id"]) is None, 5, "All Done! to close")
        desktop.wait_focused(program.pid)
        again = open_modal_window(desktop, program, ALL_DONE)
        check_equal(again["frame"], left["frame"], "All Done!'s frame at its next showing")
    return case


def check_in_front(desktop, box, main):
    """Where box and main (Windows) overlap, a click reaches box, on a desktop that tells:
    at once, or once the desktop has drawn the windows in their new order."""
    left, top, width, height = box["frame"]
    x, y, main_width, main_height = main["frame"]
    right, bottom = min(left + width, x + main_width), min(top + height, y + main_height)
    left, top = max(left, x), max(top, y)
    if left < right and top < bottom and hasattr(desktop, "window_at"):
        point = ((left + right) // 2, (top + bottom) // 2)
        wait_until(lambda: desktop.window_at(*point) == box["id"], 2,
                   f"the modal window to be in front of the main window at {point}")


def point_on_main_window(desktop, program, done):
    """A point where a click reaches the main window and not done (a modal window), which
    is moved aside first where it covers the main window whole."""
    point = uncovered(main_window(desktop, program), done)
    if point is None:
        x, y, width, _ = done["frame"]
        desktop.move(done, max(0, x - width // 2 - 40), y)
        point = wait_until(lambda: uncovered(main_window(desktop, program),
                                             window_by_id(desktop, done["id"])),
                           5, f"{title_of(done)!r} to move aside")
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
