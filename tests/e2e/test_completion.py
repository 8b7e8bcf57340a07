# SPDX-License-Identifier: GPL-2.0-or-later
"""The end of a run: the chime plays, "All Done!" reads "Time's up!", and once it is
dismissed the main window is back at the chosen run time."""

import os
import tempfile

from harness.accessibility import states, text_of, value_of
from harness.checks import check, check_equal
from harness.pixels import artifacts_dir
from harness.runner import run_cases
from harness.sound import peak_amplitude
from harness.steps import CLIENT_AREA, edit_time_left
from harness.x11 import SCREEN_HEIGHT, SCREEN_WIDTH


def test_chime_and_all_done(desktop):
    program, window = desktop.launch_active()
    edit_time_left(desktop, program, window, "0", "2")
    capture = os.path.join(tempfile.mkdtemp(dir=desktop.env["XDG_RUNTIME_DIR"]), "chime.wav")
    recorder = desktop.record_sound(capture)
    desktop.click_accessible(program.find("push button", "Start"))
    # Two seconds run down in three ticks; the third one ends the run.
    done = desktop.wait_for_window(program.pid, "All Done!", timeout=6)
    desktop.wait_active(done)
    program.find("label", "Time's up!")
    ok = program.find("push button", "OK")
    desktop.wait(lambda: "focused" in states(ok), "OK to have the keyboard focus")
    check("is-default" in states(ok), f"OK is not the default button: {states(ok)}")
    # The program's one task-bar button is the main window's: All Done! is its transient,
    # which keeps its minimise box but not the resizing and maximising it never had.
    check_equal(desktop.property(done, "WM_TRANSIENT_FOR"), [window],
                "WM_TRANSIENT_FOR of All Done!")
    actions = desktop.allowed_actions(done)
    check({"CLOSE", "MINIMIZE"} <= actions and not {"RESIZE", "MAXIMIZE_HORZ"} & actions,
          f"what All Done! lets the user do: {actions}")
    x, y, width, height = desktop.outer_geometry(done)
    check_equal(desktop.client_geometry(done)[2:], CLIENT_AREA, "client area of All Done!")
    centred = ((SCREEN_WIDTH - width) // 2, (SCREEN_HEIGHT - height) // 2)
    check_equal((x, y), centred, "top-left of the framed All Done! window")
    # Behind it the main window already shows the run time again and an empty gauge.
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes behind All Done!")
    check_equal(value_of(program.find("progress bar", "Time left")), 0, "gauge behind All Done!")
    desktop.save_window(done, os.path.join(artifacts_dir(), "all-done.png"))

    # The capture lags the sink: give it the chime's length and a second more.
    target = os.path.getsize(capture) + int(2.5 * 44100 * 4)
    desktop.wait(lambda: os.path.getsize(capture) > target, "the capture to run on", timeout=10)
    desktop.stop_recording(recorder)
    peak = peak_amplitude(capture)
    check(peak > 0.05, f"no chime reached the sound server (peak {peak:.4f})")

    desktop.key("Return")
    desktop.wait(lambda: not desktop.viewable(done), "All Done! to close")
    desktop.wait_active(window)
    start = program.find("push button", "Start")
    desktop.wait(lambda: "focused" in states(start), "Start to have the keyboard focus")
    time_left = (text_of(program.find("text", "Minutes")), text_of(program.find("text", "Seconds")))
    check_equal(time_left, ("20", "0"), "time left after the run")
    for role, name in (("push button", "Pause"), ("label", "Paused")):
        check(program.find_now(role, name) is None, f"{role} {name!r} shows after the run")


def test_missing_chime_is_reported(desktop):
    elsewhere = tempfile.mkdtemp(dir=desktop.env["XDG_RUNTIME_DIR"])  # holds no tada.wav
    program, window = desktop.launch_active(cwd=elsewhere)
    edit_time_left(desktop, program, window, "0", "1")
    desktop.click_accessible(program.find("push button", "Start"))
    box = desktop.wait_for_window(program.pid, "Arcolino", exclude=[window], timeout=6)
    desktop.wait_active(box)
    # The box names the folder the chime was looked for in, as the program's own getcwd.
    says = f'The sound file "./tada.wav" was not found in {os.path.realpath(elsewhere)}.'
    desktop.wait(lambda: [label for label in desktop.find_accessibles(
        program.accessible_root(), role="label") if label.name == says],
        f"the error box to read {says!r}")
    check(not desktop.program_windows(program.pid, "All Done!"), "All Done! shows without a chime")
    desktop.key("Return")
    desktop.wait_active(window)
    # The run stopped where the sound failed: still the running look, the gauge empty.
    program.find("push button", "Pause")
    check_equal(value_of(program.find("progress bar", "Time left")), 0, "gauge")
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes")
    # Pause, then Start, begins a new full run.
    desktop.click_accessible(program.find("push button", "Pause"))
    desktop.click_accessible(program.find("push button", "Start"))
    seconds = program.find("text", "Seconds")
    desktop.wait(lambda: text_of(seconds) == "59", "the new run's first tick", timeout=3)
    check_equal(text_of(program.find("text", "Minutes")), "19", "Minutes of the new run")


def test_all_done_comes_forward_over_a_minimised_window(desktop):
    program, window = desktop.launch_active()
    edit_time_left(desktop, program, window, "0", "2")
    desktop.click_accessible(program.find("push button", "Start"))
    desktop.minimise(window)
    done = desktop.wait_for_window(program.pid, "All Done!", timeout=6)
    desktop.wait_active(done)
    check(desktop.viewable(done), "All Done! is not viewable")
    desktop.key("Return")
    desktop.wait(lambda: not desktop.viewable(done), "All Done! to close")


if __name__ == "__main__":
    run_cases(sound=True)
