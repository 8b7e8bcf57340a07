# SPDX-License-Identifier: GPL-2.0-or-later
"""Another local user cannot switch the single-instance guard off. With no usable
XDG_RUNTIME_DIR, the copies meet in arcolino-<uid> in the temporary folder; when another
user has made that name first (a folder, a file or a link), they meet in a folder under the
user's home instead, and keep to one copy; where no folder can be had at all, a start says
so on the standard error and runs. The other user is one the test creates (useradd), so
the test runs as root only."""

import os
import pwd
import shutil
import socket
import subprocess
import tempfile
import time

from harness.checks import SetupError, Skip, check, check_equal
from harness.runner import run_cases, skip
from harness.steps import copies_at_once_leave_one, second_copy_hands_over_at

KEY_NAME = "arcolino-TApplication-arcolino"


class Squatter:
    """A second local user, made for this run and removed after it."""

    def __init__(self):
        self.name = f"arcosq{os.getpid()}"
        for attempt in range(20):
            # Another useradd may hold the lock of the user database for a moment.
            done = subprocess.run(["useradd", "--system", "--no-create-home", "--shell",
                                   "/usr/sbin/nologin", self.name], capture_output=True)
            if done.returncode == 0:
                break
            time.sleep(0.2)
        else:
            raise SetupError(f"useradd failed: {done.stderr.decode().strip()}")
        self.uid = pwd.getpwnam(self.name).pw_uid

    def run(self, *command):
        subprocess.run(["runuser", "-u", self.name, "--", *command], check=True, timeout=10)

    def remove(self):
        subprocess.run(["userdel", self.name], capture_output=True, timeout=30)


def require_root():
    if os.geteuid() != 0:
        raise Skip("a second local user can be made only as root")
    missing = [tool for tool in ("useradd", "userdel", "runuser") if not shutil.which(tool)]
    if missing:
        raise Skip("not installed: " + ", ".join(missing))


squatter = None
shared = None  # the shared temporary folder of this run, sticky and open to all, as /tmp


def squat(kind):
    """The other user takes the name of this user's folder in the temporary folder."""
    target = os.path.join(shared, f"arcolino-{os.geteuid()}")
    if os.path.lexists(target):
        subprocess.run(["rm", "-rf", target], check=True)
    if kind == "folder":
        squatter.run("mkdir", "-m", "0777", target)
    elif kind == "file":
        squatter.run("touch", target)
    else:
        own = os.path.join(shared, f"{squatter.name}-own")
        if not os.path.isdir(own):
            squatter.run("mkdir", "-m", "0777", own)
        squatter.run("ln", "-s", own, target)
    return target


def environment(desktop, **changes):
    home = os.path.join(desktop.env["HOME"], "home-of-the-user")
    os.makedirs(home, 0o700, exist_ok=True)
    return {"XDG_RUNTIME_DIR": None, "TMPDIR": shared, "HOME": home, **changes}


def home_folder(env):
    return os.path.join(env["HOME"], ".cache", f"arcolino-{socket.gethostname()}")


def without_display(env):
    return dict(env, DISPLAY=None, QT_QPA_PLATFORM="offscreen")


def endpoint_keeps_to_one_copy(kind):
    def case(desktop):
        target = squat(kind)
        env = without_display(environment(desktop))
        second_copy_hands_over_at(desktop, os.path.join(home_folder(env), KEY_NAME), env)
        if os.path.isdir(target):
            check_equal(os.listdir(target), [], "what the copies put into the other user's folder")
    return case


test_endpoint_keeps_to_one_copy_beside_another_users_folder = endpoint_keeps_to_one_copy("folder")
test_endpoint_keeps_to_one_copy_beside_another_users_file = endpoint_keeps_to_one_copy("file")
test_endpoint_keeps_to_one_copy_beside_another_users_link = endpoint_keeps_to_one_copy("link")


def test_x11_copies_at_once_leave_one(desktop):
    squat("folder")
    env = environment(desktop)
    copies_at_once_leave_one(desktop, [env] * 20)


def test_without_any_folder_a_start_says_so_and_runs(desktop):
    squat("file")
    env = without_display(environment(desktop, HOME="/nonexistent"))
    program = desktop.launch(changes=env, stderr=subprocess.PIPE)
    time.sleep(1)
    check(program.running(), "the program did not run")
    program.stop()
    errors = program.process.stderr.read().decode(errors="replace")
    check("cannot keep to one copy" in errors, f"the standard error says: {errors!r}")


def set_up():
    global squatter, shared
    require_root()
    squatter = Squatter()
    base = tempfile.mkdtemp(prefix="arcolino-shared-")
    os.chmod(base, 0o755)
    shared = os.path.join(base, "tmp")
    os.mkdir(shared)
    os.chmod(shared, 0o1777)
    return base


if __name__ == "__main__":
    try:
        base = set_up()
    except Skip as reason:
        skip(reason)
    try:
        run_cases()
    finally:
        squatter.remove()
        subprocess.run(["rm", "-rf", base])
