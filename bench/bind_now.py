#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What resolving every symbol at start-up (-z now, ARCOLINO_BIND_NOW) costs the program.

    bench/bind_now.py [--rounds 30] [--raw]

Builds the release program twice, with ARCOLINO_BIND_NOW on and off (build/bindnow-on,
build/bindnow-off), and measures both alternately, one after the other in every round (the
order swapped each round), on one private desktop (the Desktop of tests/e2e/harness/session.py):

  start-up           exec to the main window mapped and viewable (woken by X events)
  start-up, instr.   instructions from exec to one second after the window is viewable
  hand-over, instr.  instructions of a second copy, from exec to its exit, while a first
                     copy runs

Instructions, the dynamic loader's included, are counted by valgrind's callgrind in the
first INSTRUCTION_ROUNDS rounds: the load of a shared machine does not change them, where
it moves a timing by more than the few symbols' binding costs. (The hand-over's own time is
not shown: it falls into two groups, 16 and 33 ms, by when the first copy answers.)

Prints the median of the rounds for each build and the difference. A measurement, never
a pass/fail: nothing in the test suite runs this.
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
import harness.x11 as harness  # noqa: E402 - found through the path above

INSTRUCTION_ROUNDS = 3
BUILDS = {"now": ("ON", os.path.join(ROOT, "build", "bindnow-on")),
          "lazy": ("OFF", os.path.join(ROOT, "build", "bindnow-off"))}


def build(option, folder):
    subprocess.run(["cmake", "-S", ROOT, "-B", folder, "-G", "Ninja",
                    "-DCMAKE_BUILD_TYPE=Release", "-DBUILD_TESTING=OFF",
                    f"-DARCOLINO_BIND_NOW={option}"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "src", "arcolino")


def quiet_env(desktop):
    env = dict(desktop.env)
    env.pop("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", None)
    return env


def start_up(desktop, binary, run_dir):
    started = time.monotonic()
    process = subprocess.Popen([binary], cwd=run_dir, env=quiet_env(desktop),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    desktop.wait(lambda: desktop.program_windows(process.pid, "Arcolino"),
                 "the main window", timeout=15)
    seconds = time.monotonic() - started
    process.kill()
    process.wait(5)
    desktop.pump(0.3)
    return seconds


COUNTED = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]


def collected(report):
    return int([line for line in report.splitlines() if "Collected :" in line][-1]
               .split(":")[-1])


def start_up_instructions(desktop, binary, run_dir):
    process = subprocess.Popen([*COUNTED, binary], cwd=run_dir, env=quiet_env(desktop),
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, text=True)
    desktop.wait(lambda: desktop.program_windows(process.pid, "Arcolino"),
                 "the main window", timeout=120)
    desktop.pump(1.0)
    process.terminate()
    _, report = process.communicate(timeout=60)
    desktop.pump(0.3)
    return collected(report)


def hand_over_instructions(desktop, binary, run_dir):
    done = subprocess.run([*COUNTED, binary], cwd=run_dir, env=quiet_env(desktop),
                          capture_output=True, text=True, check=True, timeout=120)
    return collected(done.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=30)
    parser.add_argument("--raw", action="store_true", help="print every round's figures")
    options = parser.parse_args()
    binaries = {name: build(option, folder) for name, (option, folder) in BUILDS.items()}
    run_dir = os.path.join(BUILDS["now"][1], "run")
    figures = {name: {"start-up": [], "start-up, instr.": [], "hand-over, instr.": []}
               for name in BUILDS}
    with harness.Desktop() as desktop:
        for round_number in range(options.rounds):
            names = list(BUILDS) if round_number % 2 == 0 else list(reversed(BUILDS))
            for name in names:
                figures[name]["start-up"].append(start_up(desktop, binaries[name], run_dir))
            if round_number >= INSTRUCTION_ROUNDS:
                continue
            for name in names:
                figures[name]["start-up, instr."].append(
                    start_up_instructions(desktop, binaries[name], run_dir))
            first = subprocess.Popen([binaries["now"]], cwd=run_dir, env=quiet_env(desktop),
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            desktop.wait(lambda: desktop.program_windows(first.pid, "Arcolino"),
                         "the first copy's window", timeout=15)
            for name in names:
                figures[name]["hand-over, instr."].append(
                    hand_over_instructions(desktop, binaries[name], run_dir))
            first.kill()
            first.wait(5)
    if options.raw:
        print(figures)
    print(f"median of {options.rounds} alternating rounds ({INSTRUCTION_ROUNDS} for the "
          "instructions)")
    for figure, unit, scale in (("start-up", "ms", 1000), ("start-up, instr.", "M", 1e-6),
                                ("hand-over, instr.", "M", 1e-6)):
        now, lazy = (statistics.median(figures[name][figure]) * scale for name in BUILDS)
        print(f"{figure:18} now {now:8.2f} {unit}   lazy {lazy:8.2f} {unit}   "
              f"now - lazy {now - lazy:+7.2f} {unit} ({(now - lazy) / lazy:+.1%})")


if __name__ == "__main__":
    main()
