# SPDX-License-Identifier: GPL-2.0-or-later
"""What the single-instance guard's tests do to the machine around the program: an X
display that accepts connections and never answers, a home folder on a share whose
.cache never answers, a copy stopped between its search and its claim, copies started at
the same instant, a launch that runs as root without root's right to ignore file modes,
and what the copies leave in a folder."""

import contextlib
import os
import shutil
import socket
import subprocess
import tempfile

from harness.checks import SetupError, Skip, wait_until
from harness.session import die_with_parent

SUPPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir, "support")
STALLFS = os.path.join(SUPPORT, "stallfs.py")
STOP_AT_CLAIM = os.path.join(SUPPORT, "stopatclaim.c")
KEY_NAME = "arcolino-TApplication-arcolino"


@contextlib.contextmanager
def silent_display():
    """A DISPLAY ("127.0.0.1:N") whose server accepts every connection and never says a
    word, as a stopped X server does. TCP, so that no X server of another test can meet
    it at a local socket."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        for number in range(200, 1200):
            try:
                listener.bind(("127.0.0.1", 6000 + number))
                break
            except OSError:
                continue
        else:
            raise SetupError("no free X display number for a silent server")
        listener.listen(128)
        yield f"127.0.0.1:{number}"
    finally:
        listener.close()


def stopped(pid):
    """Whether process pid is stopped (state T), as the guard reads it in /proc."""
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0] in (b"T", b"t")
    except OSError:
        return False


def stop_at_claim_library(folder):
    """Builds tests/support/stopatclaim.c into folder and returns the library, for
    LD_PRELOAD: a copy started with it stops itself just before it claims."""
    compiler = shutil.which("cc") or shutil.which("gcc")
    if not compiler:
        raise Skip("no C compiler to build the stopping library with")
    library = os.path.join(folder, "stopatclaim.so")
    subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", library, STOP_AT_CLAIM, "-ldl"],
                   check=True, timeout=60)
    return library


def preloaded(library, environment):
    """Changes that preload library into a copy (also under the address sanitizer, which
    must otherwise come first)."""
    changes = {"LD_PRELOAD": library}
    if "ASAN_OPTIONS" in environment:
        changes["ASAN_OPTIONS"] = environment["ASAN_OPTIONS"] + ":verify_asan_link_order=0"
    return changes


def without_root_overrides():
    """The command that runs the rest of a command line as root without the capabilities
    by which root reads and writes whatever the file modes say (empty for another user,
    whom the modes bind anyway)."""
    if os.geteuid() != 0:
        return []
    setpriv = shutil.which("setpriv")
    if not setpriv:
        raise Skip("not installed: setpriv (util-linux)")
    return [setpriv, "--inh-caps=-all", "--bounding-set=-dac_override,-dac_read_search", "--"]


def with_umask(mask):
    """For Popen's preexec_fn: the umask given, and the end with the test's process."""
    def prepare():
        os.umask(mask)
        die_with_parent()
    return prepare


class StalledHome:
    """A home folder on a FUSE share (tests/support/stallfs.py) whose .cache never
    answers, as a share that stops answering: looking that name up waits until the share
    is taken down. Use as a context manager; path is the home folder."""

    def __init__(self, base):
        if not os.path.exists("/dev/fuse") or not shutil.which("fusermount3"):
            raise Skip("no FUSE here (/dev/fuse, fusermount3)")
        self.path = tempfile.mkdtemp(dir=base, prefix="stalled-home-")
        self._source = os.path.join(base, "stalled-home-source")
        with open(self._source, "wb"):
            pass
        self._server = None

    def __enter__(self):
        self._server = subprocess.Popen(
            ["/usr/bin/python3", STALLFS, self.path, "-f", "-o",
             f"source={self._source},stall_lookups=.cache"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=die_with_parent)
        wait_until(lambda: os.path.ismount(self.path) or self._server.poll() is not None, 10,
                   "the stalling share to be mounted")
        if self._server.poll() is not None:
            raise SetupError(f"stallfs.py ended with code {self._server.returncode}")
        with open(os.path.join(self.path, "stall"), "w") as control:
            control.write("0\n")
        return self

    def __exit__(self, *exc):
        # A lookup that has reached the server waits for it whatever signal comes; the
        # server's end fails every one still waiting, so nothing stays stuck.
        self._server.kill()
        self._server.wait(5)
        subprocess.run(["fusermount3", "-u", "-z", self.path], capture_output=True, timeout=10)
        with contextlib.suppress(OSError):
            os.rmdir(self.path)
        return False


class StartingGate:
    """Copies started at once, to the millisecond: each is launched through a shell that
    waits at a FIFO, and opening the gate lets every one of them go on to exec the
    program."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "starting-gate")
        os.mkfifo(self.path, 0o666)

    def command(self, argv):
        """argv, waiting at the gate first; the process keeps its id through the exec."""
        return ["-c", 'cat "$0" >/dev/null; exec "$@"', self.path, *argv]

    def open(self, waiting):
        """Once every one of the processes waiting (Programs) sits at the gate, lets them
        all go."""
        wait_until(lambda: all(_waits_at_fifo(program.pid) for program in waiting), 10,
                   "every copy to wait at the starting gate")
        # Opened, then closed at once: every reader waiting sees the end at the same time.
        with open(self.path, "w"):
            pass


def _waits_at_fifo(pid):
    """Whether pid (the gate's shell) waits in its cat, to open the FIFO or read it."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as children:
            kids = children.read().split()
        for kid in kids:
            with open(f"/proc/{kid}/wchan") as wchan:
                if wchan.read() in ("wait_for_partner", "pipe_read", "pipe_wait"):
                    return True
    except OSError:
        pass
    return False


def made_by_the_program(folder, keep_locks=True):
    """What lies in folder other than the base lock files, which stay by design."""
    return sorted(name for name in os.listdir(folder)
                  if not (keep_locks and name.endswith(".lock")))


def wait_stopped(process, what, timeout=10):
    wait_until(lambda: stopped(process.pid) or process.poll() is not None, timeout,
               f"{what} to stop itself at its claim")
    if process.poll() is not None:
        raise AssertionError(f"{what} ended with code {process.returncode} before its claim")
