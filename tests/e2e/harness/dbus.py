# SPDX-License-Identifier: GPL-2.0-or-later
"""Bus, the test process's own connection to a desktop's session bus (Gio), for the
compositors that are read and driven over D-Bus (GNOME Shell and mutter, KWin): calls with
a time-out, with Unix descriptors passed along, and names owned, for a service that lets in
only callers owning a name it trusts."""

from harness.checks import SetupError


def _gio():
    from gi.repository import Gio, GLib
    return Gio, GLib


class Bus:
    """A connection to the bus at address, closed with close()."""

    def __init__(self, address):
        Gio, _ = _gio()
        try:
            self.connection = Gio.DBusConnection.new_for_address_sync(
                address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
                | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        except Exception as error:  # noqa: BLE001 - GLib.Error, said as a set-up failure
            raise SetupError(f"cannot connect to the session bus {address}: {error}") from None

    def call(self, service, path, interface, method, signature=None, arguments=(),
             reply=None, timeout=10, fds=()):
        """Calls method and returns its reply unpacked to a tuple. signature is the GVariant
        type of the arguments, e.g. "(bbs)"; fds, descriptors passed with the call (the
        arguments name them by their index, type "h")."""
        Gio, GLib = _gio()
        parameters = GLib.Variant(signature, tuple(arguments)) if signature else None
        reply_type = GLib.VariantType(reply) if reply else None
        try:
            if fds:
                fd_list = Gio.UnixFDList.new()
                for fd in fds:
                    fd_list.append(fd)
                result, _ = self.connection.call_with_unix_fd_list_sync(
                    service, path, interface, method, parameters, reply_type,
                    Gio.DBusCallFlags.NONE, int(timeout * 1000), fd_list, None)
            else:
                result = self.connection.call_sync(service, path, interface, method, parameters,
                                                   reply_type, Gio.DBusCallFlags.NONE,
                                                   int(timeout * 1000), None)
        except GLib.Error as error:
            raise AssertionError(f"{service} {path} {interface}.{method}: {error.message}") \
                from None
        return result.unpack() if result is not None else ()

    def has_owner(self, name):
        return self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "NameHasOwner", "(s)", (name,), "(b)")[0]

    def own(self, name):
        """Takes name on the bus (DBUS_NAME_FLAG_DO_NOT_QUEUE); fails if another owns it."""
        code, = self.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                          "RequestName", "(su)", (name, 4), "(u)")
        if code not in (1, 4):  # primary owner, or already owner
            raise SetupError(f"cannot own {name} on the session bus (RequestName: {code})")

    def close(self):
        if self.connection is not None:
            try:
                self.connection.close_sync(None)
            except Exception:  # noqa: BLE001, S110 - the bus may be gone already
                pass
            self.connection = None
