# SPDX-License-Identifier: GPL-2.0-or-later
"""What a screen reader finds through AT-SPI: every control by role and name with its text,
value and state, the run-time box named by its caption; the texts of the error box and of
the editing notice; the "All Done!" alert with its text; the main window not enabled while
any of them is up; and the gauge announcing each change of its value while a run counts
down."""

from harness import accessibility
from harness.accessibility import describe, labelled_by, states, text_of, value_of
from harness.checks import check, check_equal
from harness.runner import run_cases
from harness.steps import edit_time_left

NOTICE = ("Minutes and Seconds are temporarily editable.  (Until you press [Start])\r\n"
          "Make sure to only use numbers 0...9 when making changes")
EMPTY_RUN_TIME_ERROR = "'' is not a valid integer value."
# The stopped look: every control a screen reader meets, by role and name.
STOPPED_LOOK = {
    ("frame", "Arcolino"), ("label", "Run Time"), ("text", "Run Time"), ("label", "In Minutes"),
    ("label", "Countdown"), ("label", "Minutes"), ("text", "Minutes"), ("label", "Seconds"),
    ("text", "Seconds"), ("progress bar", "Time left"), ("push button", "Start"),
    ("push button", "Exit"),
}


class Heard:
    """Records the AT-SPI events of the given kinds, as a screen reader hears them, while
    the block runs: (kind, role, name, value) of each event's source, the value a progress
    bar's, a changed state's new value (1 or 0), or None. wait() pumps the events in until a
    predicate on the list holds."""

    def __init__(self, desktop, *kinds):
        self.desktop, self.kinds, self.events = desktop, kinds, []

    def __enter__(self):
        accessibility.pyatspi.Registry.registerEventListener(self._hear, *self.kinds)
        return self

    def __exit__(self, *exc):
        accessibility.pyatspi.Registry.deregisterEventListener(self._hear, *self.kinds)
        return False

    def _hear(self, event):
        source = event.source
        value = None
        if event.type.startswith("object:state-changed:"):
            value = event.detail1
        elif source.getRoleName() == "progress bar":
            value = source.queryValue().currentValue
        self.events.append((event.type, source.getRoleName(), source.name, value))

    def wait(self, predicate, what, timeout=5):
        from gi.repository import GLib
        context = GLib.MainContext.default()

        def heard():
            while context.pending():
                context.iteration(False)
            return predicate(self.events)
        try:
            return self.desktop.wait(heard, what, timeout)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; heard {self.events[-12:]}") from None


def announcing(desktop):
    """Hears what a screen reader speaks on a new window: its activation and the focus."""
    return Heard(desktop, "window:activate", "focus:")


def check_announced(heard, role, name):
    """The window role name was activated, and its OK button took the focus after that."""
    def announced(events):
        kinds = [(kind, role_heard, name_heard) for kind, role_heard, name_heard, _ in events]
        if ("window:activate", role, name) not in kinds:
            return False
        since = kinds[kinds.index(("window:activate", role, name)):]
        return ("focus:", "push button", "OK") in since
    heard.wait(announced, f"{role} {name!r} to be announced with the focus on its OK")


def shown(desktop, program):
    """(role, name) of everything showing but the application, the run-time list's items
    and the combo box itself, which Qt names after its current text (its edit field carries
    the name)."""
    return {(node.getRoleName(), node.name)
            for node in desktop.find_accessibles(program.accessible_root())
            if node.getRoleName() not in ("application", "list item", "combo box")}


def main_window_blocked(desktop, frame, blocked, what):
    """Waits until the main window reports itself enabled, or not while blocked."""
    expected = set() if blocked else {"enabled", "sensitive"}
    desktop.wait(lambda: {"enabled", "sensitive"} & states(frame) == expected,
                 f"the main window to be {'not ' if blocked else ''}enabled {what}")


def told_not_enabled_and_enabled(events):
    """The main window said it was not enabled, then enabled again."""
    told = [value for _, role, name, value in events if (role, name) == ("frame", "Arcolino")]
    return told[-2:] == [0, 1]


def enabled_changes(desktop):
    return Heard(desktop, "object:state-changed:enabled")


def check_box(box, text, read_only):
    check_equal(text_of(box), text, f"text of {describe(box)}")
    check_equal("read-only" in states(box), read_only, f"{describe(box)} read-only")


def alert_of(desktop, program, window):
    """The text of the message box now in front, once it is active with the focus on OK."""
    box = desktop.wait_for_window(program.pid, "Arcolino", exclude=[window])
    desktop.wait_active(box)
    alert = program.find("alert", "Arcolino")
    desktop.wait(lambda: "active" in states(alert), "the box to be the active window")
    labels = desktop.find_accessibles(alert, "label")
    check_equal(len(labels), 1, "labels of the box")
    ok = program.find("push button", "OK")
    desktop.wait(lambda: "focused" in states(ok), "the box's OK to have the focus")
    return labels[0].name


def test_main_window_reads_in_every_look(desktop):
    program, window = desktop.launch_active()
    check_equal(shown(desktop, program), STOPPED_LOOK, "controls of the stopped look")
    check_box(program.find("text", "Run Time"), "20", read_only=False)
    # On Linux the toolkit names a combo box by its text; its caption names it.
    run_time = program.find("combo box", None)
    check_equal((labelled_by(run_time), run_time.name), (["Run Time"], "20"),
                "label and text of the run-time box")
    check_box(program.find("text", "Minutes"), "20", read_only=True)
    check_box(program.find("text", "Seconds"), "0", read_only=True)
    gauge = program.find("progress bar", "Time left")
    reading = gauge.queryValue()
    check_equal((reading.minimumValue, reading.currentValue, reading.maximumValue),
                (0, 100, 100), "gauge range and value")
    action = program.find("push button", "Exit").queryAction()
    check_equal(action.getKeyBinding(0), "Alt+X", "access key of Exit")

    desktop.click_accessible(program.find("push button", "Start"))
    pause = program.find("push button", "Pause")
    desktop.wait(lambda: "focused" in states(pause), "Pause to have the focus")
    check_equal(shown(desktop, program), STOPPED_LOOK - {("push button", "Start")}
                | {("push button", "Pause")}, "controls of the running look")
    desktop.click_accessible(pause)
    paused = program.find("label", "Paused")
    check_equal(shown(desktop, program), STOPPED_LOOK | {("label", "Paused")},
                "controls of the paused look")
    frame = program.find("frame", "Arcolino")
    with announcing(desktop) as heard, enabled_changes(desktop) as told:
        desktop.click_accessible(paused, count=2)
        check_announced(heard, "alert", "Arcolino")
        check_equal(alert_of(desktop, program, window), NOTICE, "text of the notice")
        main_window_blocked(desktop, frame, True, "under the notice")
        desktop.key("Return")
        desktop.wait_active(window)
        main_window_blocked(desktop, frame, False, "once the notice is closed")
        told.wait(told_not_enabled_and_enabled, "the main window to say it was not enabled")
    check_box(program.find("text", "Minutes"), "20", read_only=False)
    check_box(program.find("text", "Seconds"), "0", read_only=False)


def test_error_box_reads_its_message(desktop):
    program, window = desktop.launch_active()
    desktop.click_into(program.find("text", "Run Time"))
    desktop.key("ctrl+a")
    frame = program.find("frame", "Arcolino")
    with announcing(desktop) as heard, enabled_changes(desktop) as told:
        desktop.key("Delete")
        check_announced(heard, "alert", "Arcolino")
        check_equal(alert_of(desktop, program, window), EMPTY_RUN_TIME_ERROR,
                    "text of the error box")
        main_window_blocked(desktop, frame, True, "under the error box")
        desktop.key("Return")
        desktop.wait_active(window)
        main_window_blocked(desktop, frame, False, "once the error box is closed")
        told.wait(told_not_enabled_and_enabled, "the main window to say it was not enabled")


def test_all_done_reads(desktop):
    program, window = desktop.launch_active()
    edit_time_left(desktop, program, window, "0", "1")
    main_window = program.find("frame", "Arcolino")
    with announcing(desktop) as heard, enabled_changes(desktop) as told:
        desktop.click_accessible(program.find("push button", "Start"))
        # An alert: a screen reader reads its text as it comes up.
        check_announced(heard, "alert", "All Done!")
        done = desktop.wait_for_window(program.pid, "All Done!", timeout=4)
        desktop.wait_active(done)
        alert = program.find("alert", "All Done!")
        desktop.wait(lambda: "active" in states(alert), "All Done! to be the active window")
        inside = {(node.getRoleName(), node.name) for node in desktop.find_accessibles(alert)}
        check_equal(inside, {("alert", "All Done!"), ("label", "Time's up!"),
                             ("image", "Arcolino"), ("push button", "OK")}, "what All Done! holds")
        # Read as the alert's own text, since it labels nothing.
        check_equal(len(program.find("label", "Time's up!").getRelationSet()), 0,
                    "relations of Time's up!")
        main_window_blocked(desktop, main_window, True, "under All Done!")
        ok = program.find("push button", "OK")
        desktop.wait(lambda: "focused" in states(ok), "OK to have the focus")
        desktop.key("Return")
        desktop.wait(lambda: not desktop.viewable(done), "All Done! to close")
        main_window_blocked(desktop, main_window, False, "once All Done! is closed")
        told.wait(told_not_enabled_and_enabled, "the main window to say it was not enabled")


def gauge_values(events):
    return [value for _, role, name, value in events
            if (role, name) == ("progress bar", "Time left")]


def test_gauge_announces_its_changes(desktop):
    program, window = desktop.launch_active()
    gauge = program.find("progress bar", "Time left")
    with Heard(desktop, "object:property-change:accessible-value",
               "object:value-changed") as heard:
        run_time = program.find("text", "Run Time")
        desktop.click_into(run_time)
        desktop.key("ctrl+a")
        desktop.type_text("1")
        desktop.wait(lambda: text_of(program.find("text", "Minutes")) == "1", "a one-minute run")
        desktop.click_accessible(program.find("push button", "Start"))
        # Sixty seconds of a minute: 100 % at the first tick, then 98 % and 97 %.
        heard.wait(lambda events: len(set(gauge_values(events)) - {100}) >= 2,
                   "two announced changes of the gauge")
    changes = [value for value in gauge_values(heard.events) if value != 100]
    check(changes[:2] == [98, 97], f"the gauge announced {gauge_values(heard.events)}")
    check(value_of(gauge) <= changes[-1], f"the gauge reads {value_of(gauge)} after {changes}")


if __name__ == "__main__":
    run_cases(sound=True)
