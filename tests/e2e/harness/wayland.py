# SPDX-License-Identifier: GPL-2.0-or-later
"""WaylandClient, a bare Wayland client of the test process's own, written to the wire
protocol: it lists a compositor's globals, binds one and sends it requests, and waits for
the compositor to have handled them (wl_display.sync). Enough for the few requests the tests
make themselves, such as KWin's fake input, without a binding library."""

import os
import socket
import struct

from harness.checks import SetupError

_DISPLAY = 1


def _string(text):
    data = text.encode() + b"\0"
    return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)


def fixed(value):
    """A number as the protocol's 24.8 fixed-point type."""
    return int(round(value * 256))


class WaylandClient:
    """A connection to the compositor at path (the socket in the runtime folder)."""

    def __init__(self, path, timeout=10):
        self._socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self._socket.settimeout(timeout)
        try:
            self._socket.connect(path)
        except OSError as error:
            raise SetupError(f"cannot connect to the compositor at {path}: {error}") from None
        self._next_id = 2
        self._buffer = b""
        self.globals = {}  # interface: (name, version)
        self._registry = self._new_id()
        self.request(_DISPLAY, 1, "n", self._registry)  # wl_display.get_registry
        self.roundtrip()

    def _new_id(self):
        new = self._next_id
        self._next_id += 1
        return new

    def request(self, target, opcode, signature, *arguments):
        """Sends request opcode to object target; signature has a letter for each argument:
        u (or n, a new object's id) unsigned, i signed, f fixed, s string."""
        body = b""
        for kind, value in zip(signature, arguments):
            if kind in "un":
                body += struct.pack("=I", value)
            elif kind == "i":
                body += struct.pack("=i", value)
            elif kind == "f":
                body += struct.pack("=i", fixed(value))
            elif kind == "s":
                body += _string(value)
        self._socket.sendall(struct.pack("=II", target, (8 + len(body)) << 16 | opcode) + body)

    def bind(self, interface, version):
        """Binds the compositor's global interface at version; returns the object's id."""
        if interface not in self.globals:
            raise SetupError(f"the compositor offers no {interface}")
        name, offered = self.globals[interface]
        new = self._new_id()
        self.request(self._registry, 0, "usun", name, interface, min(version, offered), new)
        return new

    def roundtrip(self):
        """Waits until the compositor has handled every request sent so far, reading the
        events meanwhile (the registry's globals; a protocol error fails)."""
        callback = self._new_id()
        self.request(_DISPLAY, 0, "n", callback)  # wl_display.sync
        while True:
            target, opcode, body = self._event()
            if target == callback and opcode == 0:
                return
            if target == self._registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack_from("=II", body)
                interface = body[8:8 + length - 1].decode()
                version, = struct.unpack_from("=I", body, 8 + length + (-length % 4))
                self.globals[interface] = (name, version)
            elif target == _DISPLAY and opcode == 0:  # wl_display.error
                _, code, length = struct.unpack_from("=III", body)
                raise AssertionError(f"Wayland protocol error {code}: "
                                     f"{body[12:12 + length - 1].decode(errors='replace')}")

    def _event(self):
        while True:
            if len(self._buffer) >= 8:
                target, header = struct.unpack_from("=II", self._buffer)
                size = header >> 16
                if len(self._buffer) >= size:
                    body, self._buffer = self._buffer[8:size], self._buffer[size:]
                    return target, header & 0xFFFF, body
            data = self._socket.recv(65536)
            if not data:
                raise AssertionError("the compositor closed the connection")
            self._buffer += data

    def close(self):
        self._socket.close()


def socket_path(environment):
    """The compositor's socket for a session environment (XDG_RUNTIME_DIR, WAYLAND_DISPLAY)."""
    display = environment["WAYLAND_DISPLAY"]
    return display if os.path.isabs(display) else \
        os.path.join(environment["XDG_RUNTIME_DIR"], display)


# Linux input event codes of the keys the tests press, by X keysym name.
KEY_CODES = {
    "Escape": 1, "minus": 12, "equal": 13, "BackSpace": 14, "Tab": 15, "Return": 28,
    "Control_L": 29, "semicolon": 39, "apostrophe": 40, "grave": 41, "Shift_L": 42,
    "backslash": 43, "comma": 51, "period": 52, "slash": 53, "Alt_L": 56, "space": 57,
    "KP_Enter": 96, "Home": 102, "Up": 103, "Prior": 104, "Left": 105, "Right": 106,
    "End": 107, "Down": 108, "Next": 109, "Insert": 110, "Delete": 111, "Super_L": 125,
    **{f"F{number}": 58 + number for number in range(1, 11)}, "F11": 87, "F12": 88,
    **{str(digit): 2 + (digit - 1) % 10 for digit in range(10)},
    **{letter: code for row, first in (("qwertyuiop", 16), ("asdfghjkl", 30), ("zxcvbnm", 44))
       for code, letter in enumerate(row, first)},
}
BUTTON_CODES = {1: 0x110, 2: 0x112, 3: 0x111}  # BTN_LEFT, BTN_MIDDLE, BTN_RIGHT


def key_code(name):
    """(evdev key code, needs Shift) of a key named as X names it ("a", "A", "Return")."""
    if name in KEY_CODES:
        return KEY_CODES[name], False
    if len(name) == 1 and name.lower() in KEY_CODES:
        return KEY_CODES[name.lower()], name.isupper()
    raise AssertionError(f"no key code for {name!r}")


def _serve_fake_input(path):
    """Reads commands from the standard input, each answered "ok" once KWin has handled
    it: "move X Y", "button CODE STATE", "key CODE STATE" (STATE 1 pressed, 0 released).
    KWin offers its fake input only to a client it can identify, so this runs as the
    session's own user."""
    import sys
    client = WaylandClient(path)
    device = client.bind("org_kde_kwin_fake_input", 4)
    client.request(device, 0, "ss", "Arcolino end-to-end tests", "to drive the desktop")
    client.roundtrip()
    print("ready", flush=True)
    for line in sys.stdin:
        command, *values = line.split()
        if command == "move":
            client.request(device, 9, "ff", *(float(value) for value in values))
        elif command == "button":
            client.request(device, 2, "uu", *(int(value) for value in values))
        elif command == "key":
            client.request(device, 10, "uu", *(int(value) for value in values))
        client.roundtrip()
        print("ok", flush=True)


if __name__ == "__main__":
    import sys
    _serve_fake_input(sys.argv[1])
