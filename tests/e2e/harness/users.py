# SPDX-License-Identifier: GPL-2.0-or-later
"""SessionUser: an unprivileged system user for one desktop, for compositors that refuse to
run as root (sway, GNOME Shell) and for running a desktop as a person logs into it.

Each user is made for one test process and named after it (arcoe2e-<pid>-<random>), so the
suites of several test processes and of other build trees on one machine never share or
remove each other's user. Its comment field records the creating process's id and start
time: a user whose creator is gone (a test killed with SIGKILL, which no teardown follows)
is removed by the next run that makes one, while a user whose creator still runs is never
touched. remove() ends the user's processes and deletes it; a Session calls it when its
desktop is taken down, also when the test fails or ctest's time-out sends SIGTERM.
"""

import contextlib
import os
import pwd
import secrets
import signal
import subprocess
import time

from harness.checks import SetupError

PREFIX = "arcoe2e-"
COMMENT = "arcolino end-to-end session"


def _start_time(pid):
    """The start time of process pid (clock ticks after boot), or None if it is gone."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return int(stat.read().rsplit(b")", 1)[1].split()[19])
    except (OSError, IndexError, ValueError):
        return None


def _processes_of(uid):
    """The live processes of uid (zombies, which only wait to be reaped, left out)."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            with contextlib.suppress(OSError, IndexError):
                if os.stat(f"/proc/{entry}").st_uid != uid:
                    continue
                with open(f"/proc/{entry}/stat", "rb") as stat:
                    if stat.read().rsplit(b")", 1)[1].split()[0] != b"Z":
                        yield int(entry)


def _run(argv):
    """Runs a user database tool, retrying while another one holds its lock."""
    for _ in range(50):
        done = subprocess.run(argv, capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        # 10 (useradd, userdel): the user database is locked by another run for a moment.
        if done.returncode != 10:
            return done
        time.sleep(0.1)
    return done


class SessionUser:
    """A user of its own for one desktop; see the module's description."""

    def __init__(self):
        self._remove_abandoned()
        self.name = f"{PREFIX}{os.getpid()}-{secrets.token_hex(2)}"
        comment = f"{COMMENT} {os.getpid()} {_start_time(os.getpid())}"
        done = _run(["useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent",
                     "--shell", "/usr/sbin/nologin", "--comment", comment, self.name])
        if done.returncode != 0:
            raise SetupError(f"cannot create the session user {self.name}: "
                             + done.stderr.decode(errors="replace").strip())
        entry = pwd.getpwnam(self.name)
        self.uid, self.gid = entry.pw_uid, entry.pw_gid

    def popen_options(self):
        """What subprocess.Popen and run take to run a process as this user."""
        return dict(user=self.uid, group=self.gid, extra_groups=[])

    def processes(self):
        return list(_processes_of(self.uid))

    def remove(self):
        """Ends every process of the user (SIGTERM, then SIGKILL after 2 s) and deletes it."""
        _end_processes(self.uid)
        done = _run(["userdel", self.name])
        if done.returncode not in (0, 6):  # 6: already gone
            raise SetupError(f"cannot remove the session user {self.name}: "
                             + done.stderr.decode(errors="replace").strip())

    @staticmethod
    def _remove_abandoned():
        """Removes the session users whose creating process has ended."""
        for entry in pwd.getpwall():
            if not entry.pw_name.startswith(PREFIX) or not entry.pw_gecos.startswith(COMMENT):
                continue
            fields = entry.pw_gecos[len(COMMENT):].split()
            if len(fields) == 2 and fields[0].isdigit() and \
                    str(_start_time(int(fields[0]))) == fields[1]:
                continue  # its test still runs
            _end_processes(entry.pw_uid)
            _run(["userdel", entry.pw_name])


def _end_processes(uid):
    deadline = time.monotonic() + 2
    while True:
        left = list(_processes_of(uid))
        if not left:
            return
        for pid in left:
            with contextlib.suppress(ProcessLookupError, PermissionError):
                os.kill(pid, signal.SIGTERM if time.monotonic() < deadline else signal.SIGKILL)
        if time.monotonic() > deadline + 3:
            return
        time.sleep(0.05)
