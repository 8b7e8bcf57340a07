# SPDX-License-Identifier: GPL-2.0-or-later
"""The program's controls as a screen reader sees them: the session's accessibility bus,
each program's AT-SPI application, and its accessibles found by role and name, with their
states, text, values and places on the screen, and buttons pressed and texts written through
it where no seat can type or click. Accessibility is the part of a Session that
starts the bus and finds the accessibles."""

import contextlib
import os
import subprocess

from harness.checks import SetupError, check, wait_until

AT_SPI_BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# pyatspi reads the bus address from the environment when it is imported, so the
# import waits until the session has started the buses and set the environment.
pyatspi = None


class Accessibility:
    """A Session's accessibility bus, and the accessibles of the programs on it."""

    def _start_accessibility_bus(self):
        self._spawn("at-spi-bus-launcher", [AT_SPI_BUS_LAUNCHER, "--launch-immediately"],
                    stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "at-spi-bus-launcher.log"), "wb"))
        from gi.repository import Gio, GLib
        bus = Gio.DBusConnection.new_for_address_sync(
            self.env["DBUS_SESSION_BUS_ADDRESS"],
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT
            | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
        appeared = []
        loop = GLib.MainLoop()

        def on_appeared(*_):
            appeared.append(True)
            loop.quit()

        watch = Gio.bus_watch_name_on_connection(bus, "org.a11y.Bus", Gio.BusNameWatcherFlags.NONE,
                                                 on_appeared, None)
        timeout = GLib.timeout_add(15000, loop.quit)
        loop.run()
        Gio.bus_unwatch_name(watch)
        if not appeared:
            self._died("at-spi-bus-launcher", fail=True)
            raise SetupError("the accessibility bus launcher did not appear on the session bus "
                             "within 15 s")
        GLib.source_remove(timeout)
        reply = bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                              GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, 15000, None)
        address = reply.unpack()[0]
        bus.close_sync(None)
        if not address:
            raise SetupError("the accessibility bus has no address")
        # This process's AT-SPI client goes straight to this desktop's bus.
        os.environ["AT_SPI_BUS_ADDRESS"] = address

    @staticmethod
    def _import_pyatspi():
        global pyatspi
        import pyatspi as module
        pyatspi = module

    @staticmethod
    def registered_application(pid):
        """The AT-SPI application of process pid, or None while it has not registered."""
        desktop = pyatspi.Registry.getDesktop(0)
        desktop.clearCache()
        for index in range(desktop.childCount):
            with contextlib.suppress(Exception):
                child = desktop.getChildAtIndex(index)
                if child is not None and child.get_process_id() == pid:
                    return child
        return None

    def accessible_application(self, pid, timeout=10):
        """The AT-SPI application of process pid, once it has registered."""
        return wait_until(lambda: self.registered_application(pid), timeout,
                          f"process {pid} on the accessibility bus")

    def find_accessible(self, root, role, name, showing=True):
        """The first accessible under root with the role name (e.g. "push button") and
        accessible name, optionally only among those showing; None if there is none."""
        found = self.find_accessibles(root, role, name, showing)
        return found[0] if found else None

    def find_accessibles(self, root, role=None, name=None, showing=True):
        root.clearCache()
        found = []

        def visit(node, depth):
            if node is None or depth > 30:
                return
            with contextlib.suppress(Exception):
                if ((role is None or node.getRoleName() == role)
                        and (name is None or node.name == name)
                        and (not showing or "showing" in states(node))):
                    found.append(node)
                for index in range(node.childCount):
                    visit(node.getChildAtIndex(index), depth + 1)
        visit(root, 0)
        return found


def states(accessible):
    """The accessible's state names, e.g. {"showing", "focused", "active"}."""
    accessible.clearCache()
    return {str(pyatspi.StateType(int(state))).removeprefix("STATE_").lower().replace("_", "-")
            for state in accessible.getState().getStates()}


def labelled_by(accessible):
    """The names of what labels the accessible, as a screen reader takes its name from."""
    accessible.clearCache()
    return [relation.getTarget(index).name for relation in accessible.getRelationSet()
            if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY
            for index in range(relation.getNTargets())]


def text_of(accessible):
    accessible.clearCache()
    text = accessible.queryText()
    return text.getText(0, text.characterCount)


def value_of(accessible):
    accessible.clearCache()
    return accessible.queryValue().currentValue


def extents(accessible):
    """(x, y, width, height) on the screen."""
    accessible.clearCache()
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def relative_extents(window, accessible):
    """The accessible's extents relative to the top-left corner of window (an accessible)."""
    x, y, width, height = extents(accessible)
    window_x, window_y, _, _ = extents(window)
    return x - window_x, y - window_y, width, height


def press(accessible):
    """Presses a button by its accessible action, as a screen reader's user does."""
    action = accessible.queryAction()
    names = [action.getName(index) for index in range(action.nActions)]
    check("Press" in names, f"{describe(accessible)} offers only {names}")
    action.doAction(names.index("Press"))


def write(program, name, text):
    """Sets a time box's text through its accessible text, which Qt 6.4 accepts also while
    the box is read-only: without a seat this stands in for the paused look's editing."""
    box = program.find("text", name)
    box.queryEditableText().setTextContents(text)
    wait_until(lambda: text_of(box) == text, 5, f"{name} to read {text!r}")


def describe(accessible):
    with contextlib.suppress(Exception):
        return f"{accessible.getRoleName()} {accessible.name!r}"
    return repr(accessible)
