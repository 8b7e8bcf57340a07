#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A small GTK 3 window that starts a command when its button is clicked, as a desktop's
launcher does: through GTK's launch context, so that the command gets the activation token
(DESKTOP_STARTUP_ID, and XDG_ACTIVATION_TOKEN where GLib sets it) that the compositor hands
out for the click, with the click's seat serial. The button fills the window, so that a
click anywhere inside it starts the command. It also stands for an ordinary GTK window of the
desktop, beside which the program's own windows can be looked at.

    gtklauncher.py [--title TITLE] [--size WIDTHxHEIGHT] COMMAND [ARGUMENT...]

It writes "shown" to the standard output once the window is first painted, so that a click
can be aimed at it; then each start as "launched", and a failure as "failed: ...".
"""

import argparse
import shlex
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gio, Gtk  # noqa: E402 - after the versions are chosen


def launch(button, command):
    context = button.get_display().get_app_launch_context()
    context.set_timestamp(Gtk.get_current_event_time())
    try:
        info = Gio.AppInfo.create_from_commandline(
            shlex.join(command), "arcolino-e2e-launcher",
            Gio.AppInfoCreateFlags.SUPPORTS_STARTUP_NOTIFICATION)
        info.launch([], context)
        print("launched", flush=True)
    except Exception as error:  # noqa: BLE001 - said on the output, the window stays
        print(f"failed: {error}", flush=True)


def watch_painting(window, _):
    """Says "shown" after the first frame painted once the window is mapped."""
    clock = window.get_window().get_frame_clock()
    said = []

    def painted(*_):
        if not said:
            said.append(True)
            print("shown", flush=True)
    clock.connect("after-paint", painted)
    window.queue_draw()
    return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--title", default="Launcher")
    parser.add_argument("--size", default="320x200")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    options = parser.parse_args()
    if not options.command:
        parser.error("no command to start")
    width, height = (int(value) for value in options.size.split("x"))
    window = Gtk.Window(title=options.title)
    window.set_default_size(width, height)
    button = Gtk.Button(label=f"Start {options.command[0].rsplit('/', 1)[-1]}")
    button.connect("clicked", launch, options.command)
    window.connect("map-event", watch_painting)
    button.connect("enter-notify-event", lambda *_: print("pointer in", flush=True) and False)
    button.connect("button-press-event", lambda *_: print("pressed", flush=True) and False)
    window.add(button)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
