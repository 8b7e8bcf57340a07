# SPDX-License-Identifier: GPL-2.0-or-later
"""On a Wayland session as people run them (sway with Xwayland, both WAYLAND_DISPLAY and
DISPLAY set): a second start brings the first copy forward over another program's window,
whether the copies run natively or on Xwayland and whether the second start comes from the
session's launcher or from a shell; copies of both kinds find each other; the completion
window comes to the focus by itself; under the compositor's default policy, which grants
no focus to a program, the hand-over still marks the window urgent; a click on the main
window while "All Done!" or the error box is up leaves the keyboard with the box, and the
main window has the focus again once "All Done!" is dismissed, also after a hand-over; and
sway draws the title bars, so that the windows carry none of the program's own."""

import time

from harness import sway
from harness.accessibility import describe, extents, press, write
from harness.checks import check, check_equal, wait_until
from harness.runner import run_cases
from harness.steps import CLIENT_AREA, one_copy_left

NATIVE = {}  # the toolkit's own choice on a Wayland session
XWAYLAND = {"QT_QPA_PLATFORM": "xcb"}
NATIVE_WITHOUT_X = {"DISPLAY": None}
SHELLS = {"xdg_shell": (NATIVE, NATIVE_WITHOUT_X), "xwayland": (XWAYLAND,)}


def shell_of(environment):
    return next(shell for shell, kinds in SHELLS.items() if environment in kinds)


def first_copy(desktop, environment):
    program = desktop.launch(env=desktop.environment(environment))
    view = desktop.wait_for_view(program.pid)
    check_equal(view["shell"], shell_of(environment), "the first copy's shell")
    desktop.wait_focused(program.pid)
    return program


def start_second_copy(desktop, start, environment):
    """Starts another copy from the session or a shell; checks that it shows nothing and
    ends with code 0."""
    mark = len(desktop.window_events)
    if start == "session":
        copy = desktop.launch_in_session(environment)
    else:
        copy = desktop.launch(env=desktop.environment(environment))
    check_equal(copy.wait_exit(5), 0, "exit code of the second copy")
    mapped = [view for view in desktop.windows_mapped_since(mark) if view.get("pid") == copy.pid]
    check(not mapped, f"the second copy showed {mapped}")


def hands_over(environment, start):
    def case(desktop):
        desktop.set_activation_policy("focus")
        program = first_copy(desktop, environment)
        desktop.other_client()
        start_second_copy(desktop, start, environment)
        desktop.wait_focused(program.pid)
    return case


test_native_copy_second_start_from_the_session = hands_over(NATIVE, "session")
test_native_copy_second_start_from_a_shell = hands_over(NATIVE, "shell")
test_xwayland_copy_second_start_from_the_session = hands_over(XWAYLAND, "session")
test_xwayland_copy_second_start_from_a_shell = hands_over(XWAYLAND, "shell")
test_native_copy_without_x_second_start_from_a_shell = hands_over(NATIVE_WITHOUT_X, "shell")


def marks_urgent_by_default(environment):
    def case(desktop):
        desktop.set_activation_policy("urgent")
        program = first_copy(desktop, environment)
        other = desktop.other_client()
        start_second_copy(desktop, "shell", environment)
        wait_until(lambda: desktop.views_of(program.pid, "Arcolino")[0]["urgent"], 5,
                   "the first copy's window to be marked urgent")
        check(desktop.focused_view()["pid"] == other.pid, "the other program lost the focus")
    return case


test_native_copy_marked_urgent_by_default = marks_urgent_by_default(NATIVE)
test_xwayland_copy_marked_urgent_by_default = marks_urgent_by_default(XWAYLAND)


def test_native_and_xwayland_copies_leave_one(desktop):
    copies = [desktop.launch(env=desktop.environment(kind)) for kind in (NATIVE, XWAYLAND)]
    left = one_copy_left(desktop, copies, timeout=10)
    desktop.wait_for_view(left.pid)
    shown = [view for view in desktop.views() if view["pid"] in {copy.pid for copy in copies}]
    check_equal(len(shown), 1, f"windows of the two copies ({shown})")


def all_done_comes_to_the_focus(environment):
    def case(desktop):
        desktop.set_activation_policy("focus")
        program = first_copy(desktop, environment)
        write(program, "Minutes", "0")
        write(program, "Seconds", "1")
        desktop.other_client()
        press(program.find("push button", "Start"))
        desktop.wait_focused(program.pid, "All Done!", timeout=6)
    return case


test_all_done_comes_to_the_focus_native = all_done_comes_to_the_focus(NATIVE)
test_all_done_comes_to_the_focus_xwayland = all_done_comes_to_the_focus(XWAYLAND)


def all_done(desktop, program):
    """Runs one second and waits until "All Done!" has the focus."""
    write(program, "Minutes", "0")
    write(program, "Seconds", "1")
    press(program.find("push button", "Start"))
    return desktop.wait_focused(program.pid, "All Done!", timeout=6)


def modal_window_keeps_the_keyboard(environment):
    def case(desktop):
        desktop.set_activation_policy("focus")
        program = first_copy(desktop, environment)
        all_done(desktop, program)
        # "All Done!" floats over the main window, centred: moved to the top-left corner,
        # it leaves the main window's bottom-right corner to be clicked.
        desktop.swaymsg(f'[pid={program.pid} title="^All Done!$"]', "move", "position", "0", "0")
        done = wait_until(lambda: next((view for view in desktop.views_of(program.pid, "All Done!")
                                        if view["rect"][0] == 0), None), 5,
                          "All Done! to move to the corner")
        x, y, width, height = desktop.views_of(program.pid, "Arcolino")[0]["rect"]
        check(done["rect"][2] < x + width - 8 or done["rect"][3] < y + height - 8,
              f"All Done! {done['rect']} still covers the main window's corner")
        desktop.click(x + width - 8, y + height - 8)
        desktop.wait_focused(program.pid, "All Done!")
    return case


test_native_all_done_keeps_the_keyboard_over_a_click = modal_window_keeps_the_keyboard(NATIVE)
test_xwayland_all_done_keeps_the_keyboard_over_a_click = modal_window_keeps_the_keyboard(XWAYLAND)


def settled(read, pause=0.1):
    """What read gives, once two reads pause seconds apart give the same; None before."""
    first = read()
    time.sleep(pause)
    return first if first is not None and read() == first else None


def error_box_keeps_the_keyboard(environment):
    """A click on the main window, where the error box leaves it uncovered, leaves the
    keyboard with the box. (The "Paused" notice cannot be opened here: the headless seat has
    no pointer that reaches the program, whose double click opens it.)"""
    def case(desktop):
        desktop.set_activation_policy("focus")
        program = first_copy(desktop, environment)
        main = desktop.views_of(program.pid, "Arcolino")[0]
        write(program, "Minutes", "x")
        press(program.find("push button", "Start"))
        def focused_box():
            return next((view for view in desktop.views_of(program.pid, "Arcolino")
                         if view["focused"] and view["rect"] != main["rect"]), None)

        wait_until(focused_box, 5, f"the error box to come up with the focus; shown: "
                   f"{desktop.views()}")
        # sway may place the box once more as it takes its final size: read it once it is still.
        box = wait_until(lambda: settled(focused_box), 5, "the error box to settle")
        x, y, width, height = main["rect"]
        left, top, box_width, box_height = box["rect"]
        corner = (x + width - 8, y + height - 8)
        check(not (left <= corner[0] < left + box_width and top <= corner[1] < top + box_height),
              f"the error box {box['rect']} covers the main window's corner")
        desktop.click(*corner)
        wait_until(focused_box, 5, "the error box to have the focus again")
    return case


test_native_error_box_keeps_the_keyboard_over_a_click = error_box_keeps_the_keyboard(NATIVE)
test_xwayland_error_box_keeps_the_keyboard_over_a_click = error_box_keeps_the_keyboard(
    XWAYLAND)


def focus_comes_back_after_a_hand_over(environment):
    """After a hand-over brought the first copy forward over another program, the main
    window, not the other program, has the focus once "All Done!" is dismissed."""
    def case(desktop):
        desktop.set_activation_policy("focus")
        program = first_copy(desktop, environment)
        desktop.other_client()
        start_second_copy(desktop, "shell", environment)
        desktop.wait_focused(program.pid)
        all_done(desktop, program)
        press(program.find("push button", "OK"))
        wait_until(lambda: not desktop.views_of(program.pid, "All Done!"), 5, "All Done! to close")
        desktop.wait_focused(program.pid)
    return case


test_native_focus_back_from_all_done_after_a_hand_over = focus_comes_back_after_a_hand_over(NATIVE)
test_xwayland_focus_back_from_all_done_after_a_hand_over = (
    focus_comes_back_after_a_hand_over(XWAYLAND))


def test_sway_draws_the_title_bar(desktop):
    program = first_copy(desktop, NATIVE)
    view = desktop.wait_for_view(program.pid)
    check(view["border"] == "normal" and view["title_height"] > 0,
          f"sway draws no title bar for {view}")
    check_equal(view["size"], CLIENT_AREA, "the main window's size in sway")
    check_equal(extents(program.find("frame", "Arcolino"))[2:], CLIENT_AREA,
                "the main window's size")
    own = [describe(node) for node in desktop.find_accessibles(program.accessible_root())
           if node.name in ("Minimise", "Close")]
    check(not own, f"the program draws a title bar of its own under sway: {own}")


if __name__ == "__main__":
    run_cases(desktop_class=sway.SwayDesktop)
