# SPDX-License-Identifier: GPL-2.0-or-later
"""Starting under stress or after faults: many copies at once leave one, also while a
stopped process holds the lock (whose level's lock file goes once that process is gone),
and under a umask that leaves the owner no right to write; a copy stopped between its
search and its claim neither runs beside the next copy nor takes its endpoint away; a
copy killed outright, a lock file or endpoint left behind, or another program's socket at
the endpoint's name neither stops the next start nor hangs a later copy; a copy whose key
window is killed makes a new one; with no usable display (also one that accepts and never
answers), or without its program module, a start says so on one line and ends with code
1; and a program whose X display goes away ends instead of hanging."""

import contextlib
import fcntl
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from harness.accessibility import text_of
from harness.checks import check, check_equal, wait_until
from harness.faults import preloaded, silent_display, stop_at_claim_library, wait_stopped
from harness.runner import run_cases
from harness.session import die_with_parent
from harness.steps import copies_at_once_leave_one, listening_at, second_copy_hands_over_at
from harness.x11 import reported_display

KEY_NAME = "arcolino-TApplication-arcolino"
COPIES = 20


def key_path(desktop):
    return os.path.join(desktop.env["XDG_RUNTIME_DIR"], KEY_NAME)


def remove_key_files(desktop):
    for path in (key_path(desktop), key_path(desktop) + ".lock"):
        if os.path.lexists(path):
            os.unlink(path)


def shows_its_window(desktop, program):
    window = program.window()
    desktop.wait_active(window)
    check_equal(text_of(program.find("text", "Minutes")), "20", "Minutes of the new copy")
    return window


def hands_over(desktop, first_pid):
    """A later copy ends with code 0 and the first one is still running."""
    later = desktop.launch()
    check_equal(later.wait_exit(5), 0, "exit code of a later copy")
    check(os.path.exists(f"/proc/{first_pid}"), "the first copy ended")


def twenty_copies_at_once_leave_one(umask=None):
    """Twenty copies started at once leave one; with umask, one that leaves the owner no
    right to write (the lock file is made read-only), run without root's right to ignore
    file modes."""
    def case(desktop):
        changes = {}
        if umask is not None:
            remove_key_files(desktop)
            # Every folder the lock may move on to is new too, so that its lock file is
            # made under the umask as well.
            fresh = tempfile.mkdtemp(dir=desktop.env["HOME"], prefix=f"umask-{umask:o}-")
            os.mkdir(os.path.join(fresh, "home"), 0o700)
            changes = {"TMPDIR": fresh, "HOME": os.path.join(fresh, "home")}
        copies_at_once_leave_one(desktop, [changes] * COPIES, umask=umask)
    return case


test_twenty_copies_at_once_leave_one = twenty_copies_at_once_leave_one()
test_twenty_copies_at_once_leave_one_under_umask_0222 = twenty_copies_at_once_leave_one(0o222)
test_twenty_copies_at_once_leave_one_under_umask_0277 = twenty_copies_at_once_leave_one(0o277)


def test_twenty_copies_at_once_leave_one_while_a_stopped_process_holds_the_lock(desktop):
    remove_key_files(desktop)
    holder = subprocess.Popen([sys.executable, "-c", (
        "import fcntl, sys, time\n"
        f"lock = open({key_path(desktop) + '.lock'!r}, 'wb')\n"
        "fcntl.flock(lock, fcntl.LOCK_EX)\n"
        "print('held', flush=True)\n"
        "time.sleep(120)\n")], stdout=subprocess.PIPE, preexec_fn=die_with_parent)
    try:
        check_equal(holder.stdout.readline(), b"held\n", "the holder's report")
        # As a copy stopped in the middle of its claim would hold it.
        holder.send_signal(signal.SIGSTOP)
        left = copies_at_once_leave_one(desktop, [{}] * COPIES)
    finally:
        holder.kill()
        holder.wait()
    # The level the copies met at, named after the holder, goes with the copy left once
    # the holder is gone.
    level = f"{key_path(desktop)}.lock.{holder.pid}"
    check(os.path.exists(level), f"no lock file {level} was made for the stopped holder")
    left.signal(signal.SIGTERM)
    check_equal(left.wait_exit(5), 0, "exit code of the copy left")
    check(not os.path.exists(level), f"{level} was left behind")


def stopping_library(desktop):
    folder = os.path.join(desktop.env["HOME"], "stopping-library")
    os.makedirs(folder, exist_ok=True)
    return stop_at_claim_library(folder)


def test_a_copy_stopped_at_its_claim_does_not_run_beside_the_next(desktop):
    """A copy stopped between its search and its claim holds the lock with its window
    still marked Starting: the next copy, which goes past the stopped holder, hands over to
    it instead of running beside it, and the stopped copy runs on once continued."""
    remove_key_files(desktop)
    held = desktop.launch(changes=preloaded(stopping_library(desktop), desktop.env))
    wait_stopped(held.process, "the first copy")
    try:
        later = desktop.launch()
        check_equal(later.wait_exit(5), 0, "exit code of the copy started beside the stopped one")
    finally:
        held.signal(signal.SIGCONT)
    desktop.wait_active(held.window())
    check(held.running(), "the copy continued has ended")


def test_a_copy_stopped_at_its_claim_does_not_take_the_endpoint(desktop):
    """A copy held up before it listens at the endpoint (past the lock's patience) finds,
    once it goes on, the copy that claimed meanwhile, and hands over to it instead of
    taking its endpoint away; a later copy still finds that one."""
    remove_key_files(desktop)
    offscreen = {"QT_QPA_PLATFORM": "offscreen", "DISPLAY": None}
    held = desktop.launch(changes={**offscreen,
                                   **preloaded(stopping_library(desktop), desktop.env)})
    wait_stopped(held.process, "the first copy")
    try:
        claimed = desktop.launch(changes=offscreen)
        desktop.wait(lambda: not claimed.running() or listening_at(key_path(desktop)),
                     "the copy started beside the stopped one to listen", timeout=10)
        check(claimed.running(), "the copy started beside the stopped one ended")
    finally:
        held.signal(signal.SIGCONT)
    check_equal(held.wait_exit(5), 0, "exit code of the copy continued")
    later = desktop.launch(changes=offscreen)
    check_equal(later.wait_exit(5), 0, "exit code of a later copy")
    check(claimed.running(), "the copy that claimed has ended")


def key_windows(desktop, pid):
    """The program's unmapped application windows among the root's children."""
    from Xlib import X
    found = []
    for window in desktop.root.query_tree().children:
        with contextlib.suppress(Exception):
            if (window.get_wm_class() or ("", ""))[1] == "TApplication" \
                    and desktop.window_pid(window.id) == pid \
                    and window.get_attributes().map_state == X.IsUnmapped:
                found.append(window.id)
    return found


def test_a_killed_key_window_is_made_again(desktop):
    first = desktop.launch()
    window = shows_its_window(desktop, first)
    [key] = desktop.wait(lambda: key_windows(desktop, first.pid), "the application window")
    subprocess.run(["xkill", "-id", str(key)], env=desktop.env, check=True, timeout=10,
                   stdout=subprocess.DEVNULL)
    killed = time.monotonic()
    # The server may give the new window the id of the old one: the hand-over shows it.
    desktop.wait(lambda: [found for found in key_windows(desktop, first.pid)
                          if desktop.title(found) == "Arcolino"],
                 "an application window titled Arcolino", timeout=10)
    print(f"a new application window {1000 * (time.monotonic() - killed):.0f} ms after xkill",
          flush=True)
    other = desktop.create_window(("editor", "Editor"), "Another program", mapped=True)
    desktop.wait_active(other.id)
    hands_over(desktop, first.pid)
    desktop.wait_active(window)
    desktop.destroy_window(other)


def test_a_killed_copy_does_not_stop_the_next(desktop):
    killed = desktop.launch()
    killed.window()
    killed.signal(signal.SIGKILL)
    check_equal(killed.wait_exit(5), -signal.SIGKILL, "end of the killed copy")
    desktop.pump(0)
    following = desktop.launch()
    shows_its_window(desktop, following)
    hands_over(desktop, following.pid)


def test_stale_lock_and_endpoint_files_do_not_block(desktop):
    remove_key_files(desktop)
    stale_socket(key_path(desktop))
    program = desktop.launch()
    shows_its_window(desktop, program)
    hands_over(desktop, program.pid)


def test_a_lock_held_by_a_hung_process_only_delays_start_up(desktop):
    remove_key_files(desktop)
    with open(key_path(desktop) + ".lock", "wb") as held:
        # As a copy stopped in the middle of its claim would hold it, for good.
        fcntl.flock(held, fcntl.LOCK_EX)
        program = desktop.launch()
        program.window(timeout=15)
    shows_its_window(desktop, program)
    hands_over(desktop, program.pid)


# --- The endpoint, which a copy without X11 uses -----------------------------------------


def launch_without_display(desktop):
    environment = dict(desktop.env, QT_QPA_PLATFORM="offscreen")
    environment.pop("DISPLAY", None)
    return subprocess.Popen([os.environ["ARCOLINO_BINARY"]], env=environment,
                            cwd=os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd(),
                            stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                            preexec_fn=die_with_parent)


def ended_within(process, seconds):
    try:
        return process.wait(seconds)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise AssertionError(f"copy {process.pid} still running after {seconds} s") from None


def endpoint_case(prepare):
    """Prepares the key path, starts a copy on the endpoint, which must take over the
    name and keep running, and checks that a second copy hands over to it at once."""
    def case(desktop):
        remove_key_files(desktop)
        prepare(key_path(desktop))
        second_copy_hands_over_at(desktop, key_path(desktop),
                                  {"QT_QPA_PLATFORM": "offscreen", "DISPLAY": None})
    return case


def stale_socket(path):
    """A lock file, and a socket whose listener is gone, as a killed copy leaves them."""
    stale = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    stale.bind(path)
    stale.close()
    with open(path + ".lock", "wb"):
        pass


test_the_endpoint_replaces_a_stale_socket = endpoint_case(stale_socket)


def foreign_file(path):
    with open(path, "w") as file:
        file.write("not a socket\n")


test_the_endpoint_replaces_a_file_that_is_not_a_socket = endpoint_case(foreign_file)


def test_a_foreign_listener_that_never_answers_does_not_hang_a_copy(desktop):
    remove_key_files(desktop)
    foreign = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    foreign.bind(key_path(desktop))
    foreign.listen(1)
    try:
        # Another program of this user listens there and never accepts or reads: it is
        # taken for a running copy, and the start ends at once.
        check_equal(ended_within(launch_without_display(desktop), 5), 0, "exit code")
    finally:
        foreign.close()
        remove_key_files(desktop)


# --- Starts that fail: no usable display, no program module ------------------------------

APPLICATION_ERROR = re.compile(r"Exception DisplayError in module arcolino at [0-9A-F]{16}\. "
                               r"No display can be opened: .*\.")


def failed_start(desktop, runtime_name, changes, **options):
    """Starts a copy, with changes and a runtime folder of its own, that must end with code
    1 (not a signal: no abort, no core dump). Returns the lines of its standard error and
    what it left in the runtime folder."""
    runtime = os.path.join(desktop.env["HOME"], runtime_name)
    os.makedirs(runtime, 0o700, exist_ok=True)
    program = desktop.launch(changes={**changes, "XDG_RUNTIME_DIR": runtime},
                             stderr=subprocess.PIPE, **options)
    try:
        _, errors = program.process.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        program.stop()
        raise AssertionError("the start did not end") from None
    check_equal(program.process.returncode, 1, "exit code")
    return errors.decode(errors="replace").splitlines(), os.listdir(runtime)


def without_a_display(environment, mentions):
    """A start with no display it can use: one line in the "Application Error" form on
    the standard error, naming the display; exit code 1; nothing made in the runtime
    folder."""
    def case(desktop):
        lines, left = failed_start(desktop, "runtime-without-display",
                                   {"DISPLAY": None, "WAYLAND_DISPLAY": None,
                                    "QT_QPA_PLATFORM": None, **environment})
        check(len(lines) == 1 and APPLICATION_ERROR.fullmatch(lines[0]),
              f"the standard error is not one line of the Application Error form: {lines}")
        check(mentions in lines[0], f"the message does not name {mentions!r}: {lines[0]}")
        check(not left, f"left in the runtime folder: {left}")
    return case


test_no_display_and_no_wayland_display = without_a_display({}, "DISPLAY is not set")
test_a_dead_display = without_a_display({"DISPLAY": ":65000"}, "DISPLAY=:65000")
test_wayland_with_no_compositor = without_a_display({"WAYLAND_DISPLAY": "wayland-none"},
                                                    "wayland-none")


def test_a_display_that_never_answers(desktop):
    """A server that accepts the connection and never answers, as a stopped X server
    does: the start gives up after its bound, with the same line and code 1."""
    with silent_display() as display:
        started = time.monotonic()
        without_a_display({"DISPLAY": display}, f"DISPLAY={display}")(desktop)
        print(f"a start on a display that never answers ended after "
              f"{time.monotonic() - started:.2f} s", flush=True)


def test_a_platform_that_fails_after_the_check_is_an_application_error(desktop):
    """A platform with no display server passes the front's check; its failure in the
    toolkit ends the program as the same one-line error with code 1, never an abort, and
    the copy's endpoint goes with it (the lock file stays, as it always does)."""
    lines, left = failed_start(desktop, "runtime-of-a-failing-platform",
                               {"DISPLAY": None, "QT_QPA_PLATFORM": "linuxfb:fb=/nonexistent"})
    check(re.fullmatch(r"Exception DisplayError in module arcolino at [0-9A-F]{16}\. The "
                       r'display platform "linuxfb:fb=/nonexistent" failed \(display not set\): '
                       r".*\.", lines[-1]), f"the last line of the standard error: {lines[-1]!r}")
    left = [name for name in left if not name.endswith(".lock")]
    check(not left, f"left in the runtime folder: {left}")


def test_a_program_module_that_cannot_be_loaded_is_an_application_error(desktop):
    """A copy whose program module is missing (its executable copied alone into a folder
    of its own) says so on one line in the "Application Error" form and ends with code 1,
    its claim released: its endpoint goes, the lock file stays."""
    folder = os.path.join(desktop.env["HOME"], "executable-alone")
    os.makedirs(folder, exist_ok=True)
    lines, left = failed_start(desktop, "runtime-without-the-module",
                               {"DISPLAY": None, "QT_QPA_PLATFORM": "offscreen"},
                               binary=shutil.copy(os.environ["ARCOLINO_BINARY"], folder))
    check(len(lines) == 1 and re.fullmatch(
        r"Exception ModuleError in module arcolino at [0-9A-F]{16}\. The program module cannot "
        r"be loaded: .*arcolino-program\.so.*\.", lines[0]),
        f"the standard error is not one line of the Application Error form: {lines}")
    left = [name for name in left if not name.endswith(".lock")]
    check(not left, f"left in the runtime folder: {left}")


# --- The display going away -------------------------------------------------------------


def start_private_x_server():
    """An Xvfb of its own, so that killing it leaves the test's desktop alone."""
    reader, writer = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(writer), "-screen", "0", "640x480x24",
                               "-nolisten", "tcp"], pass_fds=(writer,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              preexec_fn=die_with_parent)
    os.close(writer)
    try:
        display = reported_display(reader)
    finally:
        os.close(reader)
    # Reported as it starts to serve; a client of the test's own is let in first, so that a
    # program started on it meets a server that answers.
    wait_until(lambda: answers(display), 10, f"the private X server at {display} to answer")
    return server, display


def answers(display_name):
    from Xlib import display as xdisplay, error
    try:
        xdisplay.Display(display_name).close()
        return True
    except (error.DisplayError, ConnectionError):
        return False


def mapped_title_on(display_name, title):
    from Xlib import X, display as xdisplay
    connection = xdisplay.Display(display_name)
    try:
        for window in connection.screen().root.query_tree().children:
            if (window.get_attributes().map_state == X.IsViewable
                    and window.get_wm_name() == title):
                return True
        return False
    finally:
        connection.close()


def test_ends_when_its_display_goes_away(desktop):
    server, display = start_private_x_server()
    program = None
    try:
        environment = dict(desktop.env, DISPLAY=display)
        # Its own runtime folder, so that the copy on the desktop's display is not found.
        runtime = os.path.join(desktop.env["HOME"], "other-runtime")
        os.makedirs(runtime, 0o700, exist_ok=True)
        environment["XDG_RUNTIME_DIR"] = runtime
        program = subprocess.Popen([os.environ["ARCOLINO_BINARY"]], env=environment,
                                   cwd=os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd(),
                                   stdin=subprocess.DEVNULL, preexec_fn=die_with_parent)
        wait_until(lambda: program.poll() is not None
                           or mapped_title_on(display, "Arcolino"), 10,
                           "the main window on the private display")
        check(program.poll() is None, f"the program ended with code {program.returncode}")
        server.kill()
        server.wait()
        gone = time.monotonic()
        code = ended_within(program, 5)
        print(f"the program ended {time.monotonic() - gone:.2f} s after its display went "
              f"away, with exit code {code}", flush=True)
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait()
        if server.poll() is None:
            server.kill()
            server.wait()


if __name__ == "__main__":
    run_cases()
