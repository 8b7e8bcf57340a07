# SPDX-License-Identifier: GPL-2.0-or-later
"""The test desktop itself: X server and window manager, the accessibility bus, the
sound server with its null sink, and a teardown that leaves no process behind."""

import array
import math
import os
import subprocess
import sys
import wave

from harness import accessibility
from harness.checks import check, check_equal
from harness.runner import run_cases
from harness.sound import peak_amplitude
from harness.x11 import SCREEN_HEIGHT, SCREEN_WIDTH


def test_screen_and_window_manager(desktop):
    geometry = desktop.root.get_geometry()
    check_equal((geometry.width, geometry.height), (SCREEN_WIDTH, SCREEN_HEIGHT),
                "screen size")
    window = desktop.create_window(("e2e", "Other"), "Another program", mapped=True)
    left, right, top, bottom = desktop.frame_extents(window.id)
    check(top > 0, f"openbox drew no title bar: frame extents {left, right, top, bottom}")
    desktop.wait_active(window.id)
    desktop.destroy_window(window)


def test_accessibility_bus(desktop):
    desktop_accessible = accessibility.pyatspi.Registry.getDesktop(0)
    check(desktop_accessible is not None, "no AT-SPI desktop on the accessibility bus")
    check_equal(desktop_accessible.getRoleName(), "desktop frame", "role of the AT-SPI desktop")


def write_tone(path, seconds=0.5, frequency=440, level=0.5):
    rate = 44100
    samples = array.array("h", (int(level * 32767 * math.sin(2 * math.pi * frequency * i / rate))
                                for i in range(int(rate * seconds))))
    if sys.byteorder == "big":
        samples.byteswap()
    with wave.open(path, "wb") as tone:
        tone.setnchannels(1)
        tone.setsampwidth(2)
        tone.setframerate(rate)
        tone.writeframes(samples.tobytes())


def test_sound_reaches_the_null_sink(desktop):
    tone = os.path.join(desktop._temporary, "tone.wav")
    write_tone(tone)
    capture = os.path.join(desktop._temporary, "capture.wav")
    recorder = desktop.record_sound(capture)
    subprocess.run(["paplay", tone], env=desktop.env, timeout=15, check=True)
    # The capture lags the sink; stopping right after the sound would cut its end off.
    size_after_sound = os.path.getsize(capture) + 2 * 44100 * 2 * 2
    desktop.wait(lambda: os.path.getsize(capture) > size_after_sound,
                 "the capture to run on for two seconds", timeout=10)
    desktop.stop_recording(recorder)
    peak = peak_amplitude(capture)
    check(peak > 0.25, f"the null sink's monitor recorded silence (peak {peak:.4f})")


def test_daemons_are_known(desktop):
    # The session bus and the sound server detach from the test; teardown finds them by
    # the mark in their environment.
    known = desktop.leftover_processes()
    for pid in desktop._daemon_pids:
        check(pid in known, f"daemon {pid} is not among the desktop's processes {known}")


def nothing_left_running_after_teardown(desktop):
    left = desktop.leftover_processes()
    check(not left, f"processes left running after teardown: {left}")


if __name__ == "__main__":
    run_cases(sound=True, after=nothing_left_running_after_teardown)
