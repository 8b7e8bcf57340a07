# SPDX-License-Identifier: GPL-2.0-or-later
"""The run-time box as the keyboard and the mouse wheel meet it: Enter only closes the
dropped-down list, Alt+X clicks Exit while the list is down, and a wheel notch is a pick
only over the box that has the keyboard focus."""

from harness.accessibility import extents, text_of
from harness.checks import check, check_equal
from harness.runner import run_cases

WHEEL_DOWN = 5


def drop_down(desktop, program):
    """Clicks the box's arrow button and returns the list's window once it is mapped."""
    x, y, width, height = extents(program.find("combo box", None))
    desktop.pump(0)
    first = len(desktop.mapped)
    desktop.click(x + width - 6, y + height // 2)
    popup = desktop.wait(lambda: [w for w in desktop.mapped[first:] if desktop.viewable(w)],
                         "the run-time list to drop down")[0]
    program.find("list item", "1")
    return popup


def enter_only_closes_the_open_list(desktop):
    program, _ = desktop.launch_active()
    run_time = program.find("text", "Run Time")
    minutes = program.find("text", "Minutes")
    desktop.click_into(run_time)
    desktop.key("ctrl+a")
    desktop.type_text("7")
    desktop.wait(lambda: text_of(minutes) == "7", "Minutes to follow the typed run time")
    for key in ("Return", "KP_Enter"):
        popup = drop_down(desktop, program)
        desktop.key(key)
        desktop.wait(lambda: not desktop.viewable(popup), f"{key} to close the list")
        check(program.running(), f"the program ended on {key}")
        # A pick would have put the highlighted "20" into both boxes.
        check_equal((text_of(run_time), text_of(minutes)), ("7", "7"),
                    f"run time and minutes after {key} on the open list")


def alt_x_on_the_open_list_clicks_exit(desktop):
    program, _ = desktop.launch_active()
    drop_down(desktop, program)
    desktop.key("alt+x")
    check_equal(program.wait_exit(5), 0, "exit code after Alt+X on the open list")


def wheel_picks_only_over_the_focused_box(desktop):
    program, _ = desktop.launch_active()
    run_time = program.find("text", "Run Time")
    minutes = program.find("text", "Minutes")
    x, y, width, height = extents(run_time)
    # The focus is on Start: a notch over the box on the way elsewhere changes nothing.
    desktop.click(x + width // 2, y + height // 2, button=WHEEL_DOWN)
    # The click that focuses the box comes after the notch, so once the box has the
    # focus the notch has been handled.
    desktop.click_into(run_time)
    check_equal((text_of(run_time), text_of(minutes)), ("20", "20"),
                "run time and minutes after a notch over the unfocused box")
    # Over the focused box the notch picks the next item, and the change follows.
    desktop.click(x + width // 2, y + height // 2, button=WHEEL_DOWN)
    desktop.wait(lambda: (text_of(run_time), text_of(minutes)) == ("30", "30"),
                 "a notch over the focused box to pick 30")


if __name__ == "__main__":
    run_cases([
        ("Return and keypad Enter only close the open list", enter_only_closes_the_open_list),
        ("Alt+X on the open list clicks Exit", alt_x_on_the_open_list_clicks_exit),
        ("a wheel notch picks only over the focused box", wheel_picks_only_over_the_focused_box),
    ])
