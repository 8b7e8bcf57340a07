# SPDX-License-Identifier: GPL-2.0-or-later
"""The end of the user's session, through a real XSMP session manager: when xsm shuts the
session down (it does so on SIGTERM, as at a system shutdown: it asks every member to save,
then tells each to die), the program agrees without showing anything, also while its
completion window is up, and ends with exit code 0, so that the session manager, whose
last member it is, ends too."""

import os
import shutil
import signal
import subprocess
import tempfile

from harness.checks import check, check_equal, wait_until
from harness.runner import run_cases, skip
from harness.steps import edit_time_left

def session_manager(desktop):
    """Starts xsm, in a home of its own so that no earlier session is offered, with a
    session whose only member writes SESSION_MANAGER, as xsm gives it, to a file. Returns
    the process and the environment for the session's members."""
    home = tempfile.mkdtemp(dir=desktop.env["HOME"])
    address_file = os.path.join(home, "session-manager")
    with open(os.path.join(home, ".xsmstartup"), "w") as startup:
        startup.write(f"sh -c 'echo \"$SESSION_MANAGER\" > {address_file}.part && "
                      f"mv {address_file}.part {address_file}; exec sleep 600'\n")
    # The session's members find xsm's keys in the ICE authority file.
    session_env = dict(desktop.env, ICEAUTHORITY=os.path.join(home, ".ICEauthority"))
    manager = desktop._spawn("xsm", ["xsm"], env=dict(session_env, HOME=home),
                             stdout=subprocess.DEVNULL,
                             stderr=open(os.path.join(desktop._temporary, "xsm.log"), "ab"))
    wait_until(lambda: os.path.exists(address_file), 15, "xsm to start its session")
    with open(address_file) as address:
        session_env["SESSION_MANAGER"] = address.read().strip()
    check(session_env["SESSION_MANAGER"], "xsm gave its session no SESSION_MANAGER")
    return manager, session_env


def with_main_window(desktop, program, window):
    pass


def with_all_done_shown(desktop, program, window):
    edit_time_left(desktop, program, window, "0", "1")
    desktop.click_accessible(program.find("push button", "Start"))
    desktop.wait_for_window(program.pid, "All Done!", timeout=6)


def logout_ends_the_program(prepare):
    def case(desktop):
        manager, session_env = session_manager(desktop)
        program, window = desktop.launch_active(env=session_env)
        prepare(desktop, program, window)
        codes = []

        def logging_out():
            manager.send_signal(signal.SIGTERM)
            codes.append(program.wait_exit(15))
        mapped = desktop.windows_mapped_during(logging_out, ignore=[window])
        check_equal(codes[0], 0, "the program's exit code")
        check(not [w for w in mapped if desktop.window_pid(w) == program.pid],
              f"the program showed a window during the logout: {mapped}")
        try:
            check_equal(manager.wait(10), 0, "xsm's exit code")
        except subprocess.TimeoutExpired:
            raise AssertionError("xsm still waits for a member to end") from None
    return case


test_logout_with_the_main_window = logout_ends_the_program(with_main_window)
test_logout_while_all_done_is_shown = logout_ends_the_program(with_all_done_shown)


if __name__ == "__main__":
    missing = [tool for tool in ("xsm", "iceauth") if not shutil.which(tool)]
    if missing:
        skip(f"not installed: {', '.join(missing)} (x11-session-utils, x11-xserver-utils)")
    run_cases()
