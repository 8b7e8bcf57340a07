# SPDX-License-Identifier: GPL-2.0-or-later
"""What the single-instance guard's tests do to the machine around the program: an X
display that accepts connections and never answers, and a home folder on a share whose
.cache never answers."""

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
