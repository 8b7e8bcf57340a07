# SPDX-License-Identifier: GPL-2.0-or-later
"""A runtime folder with no free inodes does not switch the single-instance endpoint off:
the lock, or the endpoint alone where the lock file was made before the folder filled up,
moves to the next private folder, and a second start still hands over. The full folder is
a small tmpfs that the test mounts, so the test runs only where it may mount one."""

import errno
import os
import subprocess
import tempfile

from harness.checks import Skip, check
from harness.runner import run_cases, skip
from harness.steps import second_copy_hands_over_at

KEY_NAME = "arcolino-TApplication-arcolino"


def mount_small_tmpfs(folder):
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=64,mode=0700",
                           "tmpfs", folder], capture_output=True, timeout=10)
    if done.returncode != 0:
        raise Skip(f"no tmpfs can be mounted here: {done.stderr.decode().strip()}")


def fill_inodes(folder):
    for index in range(10000):
        try:
            with open(os.path.join(folder, f"filler-{index}"), "wb"):
                pass
        except OSError as error:
            check(error.errno == errno.ENOSPC, f"filling the folder failed with {error}")
            return
    raise AssertionError("the small tmpfs never ran out of inodes")


def hands_over_from(lock_made_before):
    def case(desktop):
        folder = os.path.join(runtime_base, "lock-first" if lock_made_before else "empty")
        os.mkdir(folder, 0o700)
        mount_small_tmpfs(folder)
        try:
            if lock_made_before:
                with open(os.path.join(folder, KEY_NAME + ".lock"), "wb"):
                    pass
            fill_inodes(folder)
            temporary = tempfile.mkdtemp(dir=runtime_base)
            env = {"XDG_RUNTIME_DIR": folder, "TMPDIR": temporary, "DISPLAY": None,
                   "QT_QPA_PLATFORM": "offscreen"}
            endpoint = os.path.join(temporary, f"arcolino-{os.geteuid()}", KEY_NAME)
            second_copy_hands_over_at(desktop, endpoint, env)
            desktop.stop_programs()
        finally:
            subprocess.run(["umount", "-l", folder], capture_output=True, timeout=10)
    return case


test_a_full_folder_moves_the_lock_and_endpoint_on = hands_over_from(lock_made_before=False)
test_a_folder_full_after_its_lock_moves_the_endpoint_on = hands_over_from(lock_made_before=True)


runtime_base = None

if __name__ == "__main__":
    if os.geteuid() != 0:
        skip("a tmpfs can be mounted only as root")
    runtime_base = tempfile.mkdtemp(prefix="arcolino-full-")
    probe = os.path.join(runtime_base, "probe")
    os.mkdir(probe)
    try:
        mount_small_tmpfs(probe)
        subprocess.run(["umount", "-l", probe], capture_output=True, timeout=10)
    except Skip as reason:
        skip(reason)
    try:
        run_cases()
    finally:
        subprocess.run(["rm", "-rf", runtime_base])
