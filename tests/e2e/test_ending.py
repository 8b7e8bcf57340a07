# SPDX-License-Identifier: GPL-2.0-or-later
"""Every ordinary way of ending the program ends it with exit code 0, without a question,
and the command line changes nothing."""

import os
import signal
import subprocess

from harness.accessibility import states
from harness.checks import check_equal
from harness.runner import run_cases
from harness.steps import CLIENT_AREA

ARGUMENTS_TO_IGNORE = ("--platform", "offscreen", "-platform", "offscreen", "-style", "foo",
                       "-geometry", "10x10+0+0", "-qwindowtitle", "Other", "junk")


def started(desktop, *arguments):
    program, window = desktop.launch_active(*arguments)
    start = program.find("push button", "Start")
    desktop.wait(lambda: "focused" in states(start), "Start to have the keyboard focus")
    return program, window


def ends_with_code_0(action, *arguments):
    def case(desktop):
        program, window = started(desktop, *arguments)
        action(desktop, program, window)
        check_equal(program.wait_exit(5), 0, "exit code")
    return case


def click_exit(desktop, program, window):
    desktop.click_accessible(program.find("push button", "Exit"))


test_exit_clicked = ends_with_code_0(click_exit)


def click_close_box(desktop, program, window):
    desktop.click(*desktop.close_box_position(window))


test_close_box_clicked = ends_with_code_0(click_close_box)


def close_from_task_bar(desktop, program, window):
    desktop.close_by_window_manager(window)


test_close_from_the_task_bar = ends_with_code_0(close_from_task_bar)


def keys(combination):
    return lambda desktop, program, window: desktop.key(combination)


test_alt_f4 = ends_with_code_0(keys("alt+F4"))
test_alt_x = ends_with_code_0(keys("alt+x"))
test_lower_case_x_on_start = ends_with_code_0(keys("x"))
test_capital_x_on_start = ends_with_code_0(keys("X"))


def send(number):
    return lambda desktop, program, window: program.signal(number)


def burst(number, count=20000):
    """As many signals as fast as they can be sent, without waiting for any to be read."""
    def action(desktop, program, window):
        sent = 0
        for _ in range(count):
            try:
                os.kill(program.pid, number)
            except ProcessLookupError:
                break
            sent += 1
        print(f"{sent} signals sent before the program ended", flush=True)
    return action


def kill_until_gone(desktop, program, window):
    """The shell's way of making sure: send SIGTERM again and again while the process lives
    (until this test has reaped it: an ended child that is not yet reaped can still be sent
    signals)."""
    killer = subprocess.Popen(["sh", "-c", f"while kill {program.pid} 2>/dev/null; do :; done"])
    try:
        check_equal(program.wait_exit(5), 0, "exit code")
        killer.wait(5)
    finally:
        killer.kill()


def exit_while_counting(desktop, program, window):
    desktop.click_accessible(program.find("push button", "Start"))
    program.find("push button", "Pause")
    desktop.key("alt+x")


test_alt_x_while_counting = ends_with_code_0(exit_while_counting)
test_sigterm = ends_with_code_0(send(signal.SIGTERM))
test_sigint = ends_with_code_0(send(signal.SIGINT))
test_sighup = ends_with_code_0(send(signal.SIGHUP))
test_20000_sigterm_in_a_row = ends_with_code_0(burst(signal.SIGTERM))
test_20000_sigint_in_a_row = ends_with_code_0(burst(signal.SIGINT))
test_20000_sighup_in_a_row = ends_with_code_0(burst(signal.SIGHUP))
test_sigterm_until_the_process_is_gone = ends_with_code_0(kill_until_gone)


def test_ignores_its_command_line(desktop):
    program, window = started(desktop, *ARGUMENTS_TO_IGNORE)
    check_equal(desktop.title(window), "Arcolino", "window title")
    check_equal(desktop.client_geometry(window)[2:], CLIENT_AREA, "client area")
    click_exit(desktop, program, window)
    check_equal(program.wait_exit(5), 0, "exit code")


if __name__ == "__main__":
    run_cases()
