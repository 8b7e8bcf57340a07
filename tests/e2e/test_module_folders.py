# SPDX-License-Identifier: GPL-2.0-or-later
"""The program opens its modules only from its own folders: the build tree's, for the build
tree's executable, however it is started, and the installation's for every other. A module
planted where the start's name points (beside a link to the program in a folder that others
may write, in the folder that `exec -a` names, or beside a copy of the program under a
folder open to all) is never opened: a start through a link or another name opens the
build's modules, a copy elsewhere ends with the module error naming the installation's
folder, whatever lies beside it. The planted modules are copies of the build's own, so that a copy that opened one
would run as if nothing were wrong: which file is mapped tells them apart."""

import os
import re
import shutil
import socket
import subprocess
import tempfile

from harness.checks import check, check_equal
from harness.runner import run_cases

PROGRAM_MODULE = "arcolino-program.so"
ACTIVATION_MODULE = "arcolino-activation.so"
MODULE_ERROR = re.compile(r"Exception ModuleError in module \S+ at [0-9A-F]{16}\. The program "
                          r"module cannot be loaded: (/\S*)/arcolino-program\.so .*\.")


def build_folder():
    return os.path.dirname(os.path.realpath(os.environ["ARCOLINO_BINARY"]))


def plant(folder, name):
    """A copy of the build's module name in folder, as another user could put there."""
    os.makedirs(folder, exist_ok=True)
    return shutil.copy(os.path.join(build_folder(), name), os.path.join(folder, name))


def shared_folder(desktop, name, mode):
    """A folder of mode that others may write to, as a group's folder or /tmp are."""
    folder = tempfile.mkdtemp(prefix=f"{name}-", dir=desktop.env["HOME"])
    os.chmod(folder, mode)
    return folder


def mapped_modules(pid, name):
    with open(f"/proc/{pid}/maps") as maps:
        return {line.split(maxsplit=5)[5].strip() for line in maps
                if line.rstrip().endswith("/" + name)}


def opens_the_builds_program_module(desktop, *arguments, **options):
    """Starts the program so; its window shows and its program module is the build's."""
    program, _ = desktop.launch_active(*arguments, **options)
    check_equal(mapped_modules(program.pid, PROGRAM_MODULE),
                {os.path.join(build_folder(), PROGRAM_MODULE)}, "the program module mapped")


def test_a_link_to_the_program_opens_the_builds_modules(desktop):
    """A link kept in a group's folder (mode 2775), beside which another member of the group
    has planted a program module."""
    folder = shared_folder(desktop, "group", 0o2775)
    link = os.path.join(folder, "arcolino")
    os.symlink(os.environ["ARCOLINO_BINARY"], link)
    plant(folder, PROGRAM_MODULE)
    opens_the_builds_program_module(desktop, binary=link)


def test_a_link_alone_opens_the_builds_modules(desktop):
    folder = shared_folder(desktop, "links", 0o755)
    link = os.path.join(folder, "arcolino")
    os.symlink(os.environ["ARCOLINO_BINARY"], link)
    opens_the_builds_program_module(desktop, binary=link)


def test_another_name_opens_the_builds_modules(desktop):
    """`exec -a` names a folder that holds a planted program module."""
    folder = shared_folder(desktop, "named", 0o1777)
    plant(folder, PROGRAM_MODULE)
    opens_the_builds_program_module(desktop, "-c", 'exec -a "$0" "$1"',
                                    os.path.join(folder, "arcolino"),
                                    os.environ["ARCOLINO_BINARY"], binary="/bin/bash")


def a_copy_elsewhere_opens_nothing_planted(copy_folder, planted_folder):
    """A copy of the program in copy_folder (below a folder open to all, mode 1777), with a
    program module planted in planted_folder (both relative to the open folder): the copy
    is not the build tree's executable, so it looks in the installation's folder only."""
    def case(desktop):
        shared = shared_folder(desktop, "sticky", 0o1777)
        folder = os.path.normpath(os.path.join(shared, copy_folder))
        os.makedirs(folder, 0o700, exist_ok=True)
        copy = shutil.copy(os.environ["ARCOLINO_BINARY"], os.path.join(folder, "arcolino"))
        plant(os.path.normpath(os.path.join(shared, planted_folder)), PROGRAM_MODULE)
        program = desktop.launch(binary=copy, stderr=subprocess.PIPE)
        try:
            _, errors = program.process.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            # Where the installation's folder holds this very build, the copy runs with it.
            mapped = mapped_modules(program.pid, PROGRAM_MODULE)
            check(mapped and all(not path.startswith(shared) for path in mapped),
                  f"the copy mapped {mapped}")
            return
        lines = errors.decode(errors="replace").splitlines()
        check_equal(program.process.returncode, 1, "exit code of the copy")
        found = len(lines) == 1 and MODULE_ERROR.fullmatch(lines[0])
        check(found, f"the standard error is not the one-line module error: {lines}")
        check(not found.group(1).startswith(shared), f"the copy looked in {found.group(1)}")
    return case


test_a_copy_in_a_private_folder_opens_no_module_planted_in_lib_arcolino = (
    a_copy_elsewhere_opens_nothing_planted("private", "lib/arcolino"))
test_a_copy_in_a_folder_open_to_all_opens_no_module_planted_beside_it = (
    a_copy_elsewhere_opens_nothing_planted(".", "."))


def fake_compositor(desktop):
    """A socket where WAYLAND_DISPLAY points that takes connections and never answers: the
    front takes the session for a Wayland one, so a copy that hands over asks for an
    activation token through the activation module (and waits for it in vain)."""
    name = "fake-compositor"
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    path = os.path.join(desktop.env["XDG_RUNTIME_DIR"], name)
    if os.path.lexists(path):
        os.unlink(path)
    listener.bind(path)
    listener.listen(16)
    return listener, {"WAYLAND_DISPLAY": name, "QT_QPA_PLATFORM": "xcb",
                      "XDG_ACTIVATION_TOKEN": None, "DESKTOP_STARTUP_ID": None}


def test_a_second_start_under_another_name_opens_the_builds_activation_module(desktop):
    listener, session = fake_compositor(desktop)
    try:
        desktop.launch_active(changes=session)
        folder = shared_folder(desktop, "named", 0o1777)
        plant(folder, ACTIVATION_MODULE)
        # The dynamic loader names every file it opens.
        second = desktop.launch("-c", 'exec -a "$0" "$1"', os.path.join(folder, "arcolino"),
                                os.environ["ARCOLINO_BINARY"], binary="/bin/bash",
                                changes={**session, "LD_DEBUG": "files"}, stderr=subprocess.PIPE)
        _, report = second.process.communicate(timeout=10)
        check_equal(second.process.returncode, 0, "exit code of the second copy")
        opened = {match.group(1) for match in
                  re.finditer(r"file=(\S*/" + re.escape(ACTIVATION_MODULE) + r") \[0\];",
                              report.decode(errors="replace"))}
        check_equal(opened, {os.path.join(build_folder(), ACTIVATION_MODULE)},
                    "the activation modules opened by the second copy")
    finally:
        listener.close()


if __name__ == "__main__":
    run_cases()
