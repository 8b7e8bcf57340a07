# SPDX-License-Identifier: GPL-2.0-or-later
"""A module file that the program cannot use is refused before it is mapped, with the module
error: a program module cut short (the dynamic loader would map what is no longer there
and die of SIGBUS) or of another build ends the start with the one-line module error and
exit code 1; a sound module cut short is the sound device error at the completion. And the
installed tree opens its modules from the installation's folder, which is fixed when the
program is configured: an installation under another prefix stops with the reason.

The program runs in a mount namespace of its own, in which the file under test is
bind-mounted over the build's module (or the installed tree over its prefix); everything
outside it sees the build as it is. The test needs unshare(1) and a mount namespace (root,
or user namespaces)."""

import os
import re
import shutil
import struct
import subprocess
import tempfile

from harness.checks import check, check_equal
from harness.runner import run_cases, skip
from harness.steps import edit_time_left

IDENTITY_SECTION = b".arcolino.build"
MODULE_ERROR = re.compile(r"Exception ModuleError in module arcolino at [0-9A-F]{16}\. The "
                          r"program module cannot be loaded: (.*)\.")
BIND_AND_RUN = 'set -e; while [ "$1" != -- ]; do mount --bind "$1" "$2"; shift 2; done; ' \
               'shift; exec "$@"'


def namespace_command():
    """unshare's options for a mount namespace of this process's own."""
    if os.geteuid() == 0:
        return ["unshare", "--mount", "--propagation", "private"]
    return ["unshare", "--user", "--map-root-user", "--mount", "--propagation", "private"]


def namespaces_missing():
    if not shutil.which("unshare"):
        return "not installed: unshare"
    tried = subprocess.run([*namespace_command(), "--", "/bin/true"], capture_output=True)
    if tried.returncode != 0:
        return f"no mount namespace can be made: {tried.stderr.decode().strip()}"
    return None


def build_folder():
    return os.path.dirname(os.path.realpath(os.environ["ARCOLINO_BINARY"]))


def module_path(name):
    return os.path.join(build_folder(), name)


def launch_with(desktop, bindings, binary=None, **options):
    """Starts the program in a mount namespace where each (file, over) of bindings has file
    bind-mounted over the path over."""
    pairs = [path for binding in bindings for path in binding]
    return desktop.launch(*namespace_command()[1:], "--", "/bin/sh", "-c", BIND_AND_RUN, "sh",
                          *pairs, "--", binary or os.environ["ARCOLINO_BINARY"],
                          binary=shutil.which("unshare"), **options)


def scratch(desktop, name, content):
    path = os.path.join(tempfile.mkdtemp(prefix="module-", dir=desktop.env["HOME"]), name)
    with open(path, "wb") as file:
        file.write(content)
    return path


def module_bytes(name):
    with open(module_path(name), "rb") as file:
        return file.read()


def with_another_identity(content):
    """The module's bytes with the build identity it carries changed in its first letter,
    as a module of another build of the same size would carry."""
    check(content[:6] == b"\x7fELF\x02\x01", "the module is not a 64-bit little-endian ELF file")
    section_table, = struct.unpack_from("<Q", content, 0x28)
    entry_size, count, names_index = struct.unpack_from("<HHH", content, 0x3A)

    def section(index):
        name, _, _, _, offset, size = struct.unpack_from("<IIQQQQ", content,
                                                         section_table + index * entry_size)
        return name, offset, size
    names = section(names_index)[1]
    for index in range(count):
        name, offset, size = section(index)
        if content[names + name:].split(b"\0", 1)[0] == IDENTITY_SECTION:
            changed = bytearray(content)
            changed[offset] = ord("9") if content[offset] != ord("9") else ord("8")
            return bytes(changed), content[offset:offset + size].split(b"\0", 1)[0].decode()
    raise AssertionError("the module carries no build identity")


def failed_start(program):
    """The exit code and the lines of the standard error of a start that must end; None
    and no lines when it is still running after 10 s."""
    try:
        _, errors = program.process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        program.stop()
        return None, []
    return program.process.returncode, errors.decode(errors="replace").splitlines()


def module_error(program):
    """The reason of the one-line module error that the start must end with, with code 1."""
    code, lines = failed_start(program)
    check_equal(code, 1, f"exit code (standard error: {lines})")
    found = len(lines) == 1 and MODULE_ERROR.fullmatch(lines[0])
    check(found, f"the standard error is not the one-line module error: {lines}")
    return found.group(1)


def test_a_program_module_cut_short_is_the_module_error(desktop):
    """Cut where the dynamic loader would die of SIGBUS, and at the file's ends."""
    content = module_bytes("arcolino-program.so")
    wrong = []
    for cut in (4096, 65536, 190_000, len(content) // 2, len(content) - 1, 64, 0):
        cut_copy = scratch(desktop, "arcolino-program.so", content[:cut])
        program = launch_with(desktop, [(cut_copy, module_path("arcolino-program.so"))],
                              stderr=subprocess.PIPE)
        code, lines = failed_start(program)
        reason = "is not a module" if cut < 4 else f"is cut short: its headers name parts " \
                                                   f"beyond its {cut} bytes"
        found = len(lines) == 1 and MODULE_ERROR.fullmatch(lines[0])
        if code != 1 or not found or reason not in found.group(1):
            wrong.append(f"cut at {cut}: exit code {code}, {lines}")
    check(not wrong, "not the module error with code 1 and the reason:\n" + "\n".join(wrong))


def test_a_program_module_of_another_build_is_the_module_error(desktop):
    other, identity = with_another_identity(module_bytes("arcolino-program.so"))
    program = launch_with(desktop, [(scratch(desktop, "arcolino-program.so", other),
                                     module_path("arcolino-program.so"))],
                          stderr=subprocess.PIPE)
    reason = module_error(program)
    expected = f"is of another build of the program ({'9' if identity[0] != '9' else '8'}" \
               f"{identity[1:]}) than this one ({identity})"
    check(expected in reason, f"the error does not say {expected!r}: {reason!r}")


def test_a_sound_module_cut_short_is_the_sound_error_at_the_completion(desktop):
    content = module_bytes("arcolino-sound.so")
    cut_copy = scratch(desktop, "arcolino-sound.so", content[:len(content) // 3])
    program = launch_with(desktop, [(cut_copy, module_path("arcolino-sound.so"))])
    window = program.window()
    desktop.wait_active(window)
    edit_time_left(desktop, program, window, "0", "1")
    desktop.click_accessible(program.find("push button", "Start"))
    box = desktop.wait_for_window(program.pid, "Arcolino", exclude=[window], timeout=6)
    desktop.wait_active(box)
    expected = f"The sound output cannot be loaded: {module_path('arcolino-sound.so')} is cut " \
               f"short: its headers name parts beyond its {len(content) // 3} bytes"
    desktop.wait(lambda: [node for node in desktop.find_accessibles(program.accessible_root(),
                                                                    role="label")
                          if expected in node.name], f"a label reading {expected!r}")
    check(program.running(), "the program ended")


def installed_tree(desktop):
    """The build installed under DESTDIR; returns (its prefix, where it is staged)."""
    build = os.path.dirname(build_folder())
    with open(os.path.join(build, "CMakeCache.txt")) as cache:
        prefix = re.search(r"^CMAKE_INSTALL_PREFIX:PATH=(.*)$", cache.read(), re.M).group(1)
    stage = tempfile.mkdtemp(prefix="stage-", dir=desktop.env["HOME"])
    subprocess.run(["cmake", "--install", build], env={**os.environ, "DESTDIR": stage},
                   check=True, capture_output=True, timeout=120)
    check(os.path.isdir(prefix), f"the prefix {prefix} is not a folder to mount over")
    return prefix, stage + prefix


def test_the_installed_tree_opens_its_modules_from_the_installations_folder(desktop):
    prefix, staged = installed_tree(desktop)
    program = launch_with(desktop, [(staged, prefix)],
                          binary=os.path.join(prefix, "bin", "arcolino"),
                          cwd=os.path.join(staged, "share", "arcolino"))
    window = program.window()
    desktop.wait_active(window)
    edit_time_left(desktop, program, window, "0", "1")
    desktop.click_accessible(program.find("push button", "Start"))
    desktop.wait_for_window(program.pid, "All Done!", timeout=6)


def test_an_installation_under_another_prefix_stops_with_the_reason(desktop):
    build = os.path.dirname(build_folder())
    elsewhere = tempfile.mkdtemp(prefix="elsewhere-", dir=desktop.env["HOME"])
    done = subprocess.run(["cmake", "--install", build, "--prefix", elsewhere],
                          capture_output=True, text=True, timeout=120)
    check(done.returncode != 0, "the installation under another prefix went through")
    check(f"configure it with -DCMAKE_INSTALL_PREFIX={elsewhere}" in " ".join(done.stderr.split()),
          f"the installation did not say why: {done.stderr!r}")
    installed = [os.path.join(folder, name) for folder, _, names in os.walk(elsewhere)
                 for name in names]
    check(not any(path.endswith(("/arcolino", ".so")) for path in installed),
          f"installed all the same: {installed}")


if __name__ == "__main__":
    missing = namespaces_missing()
    if missing:
        skip(missing)
    run_cases(sound=True)
