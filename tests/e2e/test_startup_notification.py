# SPDX-License-Identifier: GPL-2.0-or-later
"""Launch feedback on X11: a copy started by a launcher (DESKTOP_STARTUP_ID) ends the
launcher's startup sequence with a "remove" message on the root window, the first copy once
its main window maps, a second copy when it hands over; the second copy passes the time of
the user's request in the id on, and the first copy asks the window manager for its
activation with that time."""

import itertools

from harness.checks import check, check_equal
from harness.runner import run_cases

BEGIN, MORE = "_NET_STARTUP_INFO_BEGIN", "_NET_STARTUP_INFO"
numbers = itertools.count(1)


def startup_messages(desktop):
    """The startup-notification messages seen on the root window so far, as texts: each
    begins with a _NET_STARTUP_INFO_BEGIN piece from its sender and ends at a NUL."""
    begin, more = desktop.atom(BEGIN), desktop.atom(MORE)
    open_messages, finished = {}, []
    for event in desktop.client_messages:
        if event.client_type not in (begin, more):
            continue
        sender = event.window.id
        if event.client_type == begin:
            open_messages[sender] = b""
        elif sender not in open_messages:
            continue
        text = open_messages[sender] + bytes(event.data[1])
        if b"\0" in text:
            finished.append(text.split(b"\0", 1)[0].decode(errors="replace"))
            del open_messages[sender]
        else:
            open_messages[sender] = text
    return finished


def wait_for_message(desktop, message):
    desktop.wait(lambda: message in startup_messages(desktop), f"the message {message!r} "
                 f"(seen: {startup_messages(desktop)})")


def server_time(desktop):
    """The X server's time now, from the notice of a property change."""
    from Xlib import X, Xatom
    probe = desktop.create_window(("probe", "Probe"), "probe")
    probe.change_property(desktop.atom("_ARCOLINO_E2E_PROBE"), Xatom.STRING, 8, b"now")
    desktop.display.sync()
    try:
        while True:
            event = desktop.display.next_event()
            if event.type == X.MapNotify and event.event == desktop.root:
                desktop.mapped.append(event.window.id)
            elif event.type == X.PropertyNotify and event.window.id == probe.id:
                return event.time
    finally:
        desktop.destroy_window(probe)


def launched_with_id(desktop, startup_id):
    return desktop.launch(env=dict(desktop.env, DESKTOP_STARTUP_ID=startup_id))


def test_first_copy_ends_its_sequence_when_it_maps(desktop):
    startup_id = f"arcolino-e2e-{next(numbers)}_TIME0"
    program = launched_with_id(desktop, startup_id)
    program.window()
    wait_for_message(desktop, f"remove: ID={startup_id}")


def test_second_copy_ends_its_sequence_and_passes_the_time_on(desktop):
    program, window = desktop.launch_active()
    other = desktop.create_window(("editor", "Editor"), "Another program", mapped=True)
    desktop.wait_active(other.id)
    launched = server_time(desktop)
    startup_id = f"launcher/arcolino/{next(numbers)}_TIME{launched}"
    second = launched_with_id(desktop, startup_id)
    check_equal(second.wait_exit(5), 0, "exit code of the second copy")
    wait_for_message(desktop, f"remove: ID={startup_id}")
    desktop.wait_active(window)
    requests = [list(event.data[1])[:2] for event in desktop.client_messages
                if event.client_type == desktop.atom("_NET_ACTIVE_WINDOW")
                and event.window.id == window]
    check([2, launched] in requests, f"the first copy asked for activation with {requests}, "
          f"not as a pager at the launch time {launched}")
    desktop.destroy_window(other)


if __name__ == "__main__":
    run_cases()
