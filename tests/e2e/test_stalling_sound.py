# SPDX-License-Identifier: GPL-2.0-or-later
"""The chime on a share that stops answering (a FUSE file system of the test's own): SIGTERM
still ends the program by its ending steps while a read of the chime waits, whether the
opening or the read-ahead mid-sound is stuck. The kernel lets the waiting thread go once the
share answers; the exit code is then 0."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import tempfile

from harness.checks import check, check_equal, wait_until
from harness.runner import run_cases, skip
from harness.steps import edit_time_left

STALLFS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support", "stallfs.py")


def fuse_missing():
    """Why no share can be mounted here, or None."""
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "/dev/fuse is missing or not usable by this user"
    if not shutil.which("fusermount3"):
        return "fusermount3 (package fuse3) is not installed"
    if subprocess.run([sys.executable, "-c", "import fuse"], capture_output=True).returncode:
        return "the Python module fuse (package python3-fuse) is not installed"
    return None


@contextlib.contextmanager
def stalling_share(desktop, stall_from):
    """A folder holding tada.wav whose reads past stall_from wait until answered."""
    folder = tempfile.mkdtemp(dir=desktop.env["XDG_RUNTIME_DIR"])
    source = os.path.join(os.environ.get("ARCOLINO_RUN_DIR", os.getcwd()), "tada.wav")
    server = subprocess.Popen([sys.executable, STALLFS, folder, "-f", "-o",
                               f"direct_io,source={source}"], stdin=subprocess.DEVNULL)
    control = os.path.join(folder, "stall")
    try:
        wait_until(lambda: os.path.exists(control), 10, "the share to be mounted")
        share = Share(control)
        share.stall_from(stall_from)
        yield folder, share
    finally:
        with contextlib.suppress(OSError):
            Share(control).stall_from(-1)
        subprocess.run(["fusermount3", "-u", "-z", folder], capture_output=True)
        try:
            server.wait(10)
        except subprocess.TimeoutExpired:
            server.kill()
            server.wait()


class Share:
    def __init__(self, control):
        self.control = control

    def stall_from(self, offset):
        with open(self.control, "w") as control:
            control.write(f"{offset}\n")

    def waiting_reads(self):
        with open(self.control) as control:
            return int(control.read().split()[1])


def main_thread_ended(pid):
    """The program has returned from its ending steps: its main thread is gone (a zombie
    while another thread still waits in the kernel), or the whole process is."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


def sigterm_ends_it(stall_from, completes):
    def case(desktop):
        with stalling_share(desktop, stall_from) as (folder, share):
            # In the sanitizer build the leak check at exit stops every thread first, which
            # a thread in a FUSE read that gets no answer never allows; the widget tests
            # check the same sound path for leaks with the reads answered.
            desktop.env["ASAN_OPTIONS"] = desktop.env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
            program, window = desktop.launch_active(cwd=folder)
            edit_time_left(desktop, program, window, "0", "1")
            desktop.click_accessible(program.find("push button", "Start"))
            if completes:
                desktop.wait_for_window(program.pid, "All Done!", timeout=6)
            desktop.wait(lambda: share.waiting_reads() > 0, "a read of the chime to wait",
                         timeout=6)
            program.signal(signal.SIGTERM)
            # The opening gives up after two seconds; the ending follows at once.
            desktop.wait(lambda: main_thread_ended(program.pid), "the program to end",
                         timeout=5)
            check(not desktop.program_windows(program.pid), "windows left after the end")
            check(share.waiting_reads() > 0 or not program.running(), "the read stopped waiting")
            share.stall_from(-1)
            check_equal(program.wait_exit(10), 0, "exit code")
    return case


test_sigterm_while_the_opening_of_the_chime_waits = sigterm_ends_it(0, completes=False)
test_sigterm_while_a_read_mid_sound_waits = sigterm_ends_it(64 * 1024, completes=True)


if __name__ == "__main__":
    missing = fuse_missing()
    if missing:
        skip(missing)
    run_cases(sound=True)
