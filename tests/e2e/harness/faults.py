# SPDX-License-Identifier: GPL-2.0-or-later
"""What the single-instance guard's tests do to the machine around the program: an X
display that accepts connections and never answers."""

import contextlib
import socket

from harness.checks import SetupError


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
