# SPDX-License-Identifier: GPL-2.0-or-later
"""The run-time box as the keyboard and the mouse wheel meet it: Enter only closes the
dropped-down list, Alt+X clicks Exit while the list is down, a wheel notch is a pick only
over the box that has the keyboard focus, and leaving the box or dropping its list down
with an item's text typed in it changes nothing."""

from harness.accessibility import extents, states, text_of
from harness.checks import check, check_equal
from harness.runner import run_cases

WHEEL_DOWN = 5


def drop_down(desktop, program, action=None):
    """Clicks the box's arrow button, or does action, and returns the list's window once it
    is mapped."""
    x, y, width, height = extents(program.find("combo box", None))
    desktop.pump(0)
    first = len(desktop.mapped)
    if action:
        action()
    else:
        desktop.click(x + width - 6, y + height // 2)
    popup = desktop.wait(lambda: [w for w in desktop.mapped[first:] if desktop.viewable(w)],
                         "the run-time list to drop down")[0]
    program.find("list item", "1")
    return popup


def all_selected(text_field):
    """Whether the whole text of a text field is selected."""
    text_field.clearCache()
    text = text_field.queryText()
    return text.getNSelections() == 1 and text.getSelection(0) == (0, text.characterCount)


def test_leaving_the_box_changes_nothing(desktop):
    program, _ = desktop.launch_active()
    run_time = program.find("text", "Run Time")
    minutes, seconds = program.find("text", "Minutes"), program.find("text", "Seconds")
    desktop.key("Return")
    pause = program.find("push button", "Pause")

    def then_selecting_all(key):
        """Presses key, then Ctrl+A in the box: once all is selected, key was handled."""
        def leave():
            desktop.key(key)
            desktop.key("ctrl+a")
            desktop.wait(lambda: all_selected(run_time), f"Ctrl+A after {key} to select all")
        return leave

    def then_focused(key, control):
        def leave():
            desktop.key(key)
            desktop.wait(lambda: "focused" in states(control), f"{key} to focus {control.name}")
        return leave

    def dropping_down(action):
        def leave():
            popup = drop_down(desktop, program, action)
            desktop.key("Escape")
            desktop.wait(lambda: not desktop.viewable(popup), "Escape to close the list")
        return leave

    def clicking_pause():
        desktop.click_accessible(pause)
        start = program.find("push button", "Start")
        desktop.wait(lambda: "focused" in states(start), "a click on Pause to pause")

    # Each way leaves the box after an item is typed that differs from the one before, so
    # that it cannot be the current item, whatever the ways before it did.
    ways = [
        ("Tab", "45", then_focused("Tab", pause)),
        ("Shift+Tab", "60", then_focused("shift+Tab", pause)),
        ("Return", "90", then_selecting_all("Return")),
        ("keypad Enter", "120", then_selecting_all("KP_Enter")),
        ("Escape", "180", then_selecting_all("Escape")),
        ("Alt+Down", "30", dropping_down(lambda: desktop.key("alt+Down"))),
        ("a click on the arrow", "15", dropping_down(None)),
        ("a click on Minutes", "10", lambda: desktop.click_into(minutes)),
        ("a click on Pause", "5", clicking_pause),
    ]
    changed = []
    for way, item, leave in ways:
        desktop.click_into(run_time)
        desktop.key("ctrl+a")
        desktop.type_text(item)
        # Two steps counted down from the typed time; a change would set it back to the
        # item and 0 seconds, and the next step to 59 seconds.
        desktop.wait(lambda: (text_of(minutes), text_of(seconds)) == (str(int(item) - 1), "58"),
                     f"two steps counted down from {item} minutes", timeout=5)
        leave()
        time_left = (text_of(minutes), text_of(seconds))
        if time_left[0] != str(int(item) - 1) or time_left[1] in ("0", "59"):
            changed.append(f"{way} with {item} typed left {time_left}")
    check(not changed, "leaving the box changed the time left: " + "; ".join(changed))


def test_enter_only_closes_the_open_list(desktop):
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


def test_alt_x_on_the_open_list_clicks_exit(desktop):
    program, _ = desktop.launch_active()
    drop_down(desktop, program)
    desktop.key("alt+x")
    check_equal(program.wait_exit(5), 0, "exit code after Alt+X on the open list")


def test_wheel_picks_only_over_the_focused_box(desktop):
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
    run_cases()
