# SPDX-License-Identifier: GPL-2.0-or-later
"""What scripts/run, scripts/test and scripts/install-deps tell a person who cannot go on:
without a graphical session, run says so before it builds anything; test refuses a preset
without tests before it builds; install-deps refuses in one line on a system without apt and
dpkg, and, missing a package as a user who is not root, says what to run as root when sudo
is not installed or refuses.

Tools that must not be reached (cmake, apt-get) are replaced by stand-ins that note a call;
install-deps is made to miss a package by a dpkg-query stand-in. Nothing is installed.
"""

import os
import shutil
import subprocess
import sys
import tempfile

from harness.checks import check, check_equal
from harness.runner import cases_of, exit_with_report, run_case

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOBODY = 65534
# Enough of a system for install-deps to start and look around, without apt or dpkg.
BASIC_TOOLS = ("bash", "env", "cat", "stat", "sleep", "dirname", "sed")
STAND_IN = """#!/bin/sh
echo "$0 $*" >> {calls}
{behaviour}
"""


class Scene:
    """A folder of tools for PATH, and a log of the stand-ins' calls."""

    def __init__(self, folder):
        self.tools = os.path.join(folder, "tools")
        self.calls = os.path.join(folder, "calls")
        os.makedirs(self.tools)
        os.chmod(folder, 0o755)
        open(self.calls, "w").close()
        os.chmod(self.calls, 0o666)
        for tool in BASIC_TOOLS:
            os.symlink(shutil.which(tool), os.path.join(self.tools, tool))

    def real(self, name):
        os.symlink(shutil.which(name), os.path.join(self.tools, name))

    def stand_in(self, name, behaviour="exit 1"):
        path = os.path.join(self.tools, name)
        with open(path, "w", encoding="utf-8") as script:
            script.write(STAND_IN.format(calls=self.calls, behaviour=behaviour))
        os.chmod(path, 0o755)

    def called(self):
        with open(self.calls, encoding="utf-8") as calls:
            return calls.read()


def run_script(argv, env, as_user=False):
    """Runs argv with exactly env; as_user: as a user who is not root."""
    if as_user and os.geteuid() == 0:
        argv = [shutil.which("setpriv"), f"--reuid={NOBODY}", f"--regid={NOBODY}",
                "--clear-groups", *argv]
    done = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60,
                          stdin=subprocess.DEVNULL)
    return done.returncode, done.stdout + done.stderr


def free_display_number():
    listening = open("/proc/net/unix", encoding="ascii").read()
    return next(number for number in range(90, 200)
                if f"/tmp/.X11-unix/X{number}\n" not in listening
                and not os.path.exists(f"/tmp/.X11-unix/X{number}"))


def test_run_needs_a_graphical_session(scene):
    # cmake is a stand-in: reaching it means the script went on to build.
    scene.stand_in("cmake")
    path = f"{scene.tools}:{os.environ.get('PATH', '/usr/bin:/bin')}"
    sessions = {
        "no display at all": {},
        "an X display no server listens on": {"DISPLAY": f":{free_display_number()}"},
        "a Wayland display without its socket": {"WAYLAND_DISPLAY": "wayland-none",
                                                 "XDG_RUNTIME_DIR": scene.tools},
    }
    for session, variables in sessions.items():
        code, output = run_script([os.path.join(SOURCE_DIR, "scripts", "run")],
                                  {"PATH": path, "HOME": scene.tools, **variables})
        check_equal(code, 1, f"run's exit code with {session}")
        check("needs a graphical session" in output, f"run with {session} said: {output!r}")
        check_equal(scene.called(), "", f"the tools run reached with {session}")


def test_test_refuses_a_preset_without_tests(scene):
    # Every package seems installed, so install-deps lets the script go on; ctest is the real
    # one, which reads the presets; cmake is a stand-in: reaching it means the script builds.
    scene.stand_in("dpkg-query", "echo installed")
    scene.stand_in("apt-get")
    scene.stand_in("cmake")
    scene.real("ctest")
    script = os.path.join(SOURCE_DIR, "scripts", "test")
    for preset in ("release", "fuzz", "bench", "no-such-preset"):
        code, output = run_script([script, preset], {"PATH": scene.tools, "HOME": scene.tools})
        check_equal(code, 2, f"test's exit code for the preset {preset}")
        check(f"the preset '{preset}' has no tests" in output and "debug sanitize" in output,
              f"test {preset} said: {output!r}")
        check(f"{scene.tools}/cmake " not in scene.called(),
              f"test {preset} went on to build: {scene.called()!r}")
    code, output = run_script([script, "sanitize"], {"PATH": scene.tools, "HOME": scene.tools})
    check("has no tests" not in output, f"test sanitize said: {output!r}")
    check(f"{scene.tools}/cmake --preset sanitize" in scene.called(),
          f"test sanitize did not go on to build: {scene.called()!r}")


def test_install_deps_refuses_without_apt(scene):
    code, output = run_script([shutil.which("bash"),
                               os.path.join(SOURCE_DIR, "scripts", "install-deps"), "build"],
                              {"PATH": scene.tools})
    check_equal(code, 1, "install-deps' exit code without apt and dpkg")
    check_equal(len(output.splitlines()), 1, f"lines of its refusal {output!r}")
    check("not a Debian-like system" in output, f"install-deps said: {output!r}")


def test_install_deps_without_sudo(scene):
    # The user is not root; every package seems missing; apt-get must not be reached.
    scene.stand_in("dpkg-query", "echo not-installed")
    scene.stand_in("apt-get")
    sudo = {
        "sudo is not installed": None,
        "sudo refused": "echo 'Sorry, user nobody may not run sudo here.' >&2; exit 1",
    }
    script = os.path.join(SOURCE_DIR, "scripts", "install-deps")
    for says, behaviour in sudo.items():
        if behaviour:
            scene.stand_in("sudo", behaviour)
        code, output = run_script([shutil.which("bash"), script, "build"],
                                  {"PATH": scene.tools, "HOME": "/"}, as_user=True)
        check_equal(code, 1, f"install-deps' exit code when {says}")
        check(says in output and "as root" in output and "apt-get install" in output
              and "qt6-base-dev" in output, f"install-deps, when {says}, said: {output!r}")
        check("apt-get" not in scene.called(), f"apt-get was run: {scene.called()!r}")


def main():
    cases = cases_of(sys.modules[__name__])
    failed = []
    for name, case in cases:
        with tempfile.TemporaryDirectory(prefix="arcolino-setup-") as folder:
            if not run_case(name, case, Scene(folder)):
                failed.append(name)
    exit_with_report(len(cases), failed)


if __name__ == "__main__":
    main()
