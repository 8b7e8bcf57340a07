# SPDX-License-Identifier: GPL-2.0-or-later
"""The Debian package: built by CPack from this build folder, installed with apt-get,
started from its menu entry, checked against the desktop's validators, and removed again
without leaving a file behind.

It installs into the real system, so it runs only as root where dpkg and apt-get are, never
for an instrumented build, and one run at a time across every build folder of the machine.
Whatever happens, the package is gone again when the test ends.
"""

import contextlib
import fcntl
import os
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import zlib
from xml.etree import ElementTree

import harness
from harness import check, check_equal

PACKAGE = "arcolino"
APP_ID = "io.github.arcolino.Arcolino"
DESKTOP_ENTRY = f"/usr/share/applications/{APP_ID}.desktop"
METAINFO = f"/usr/share/metainfo/{APP_ID}.metainfo.xml"
ICON_SIZES = (32, 48, 64, 128, 256)
TOOLS = ("dpkg", "dpkg-deb", "dpkg-query", "apt-get", "cpack", "desktop-file-validate",
         "appstreamcli")
# Held while a run builds, installs and removes the package; waited for a while when
# another build folder's run holds it.
LOCK_FILE = "/run/lock/arcolino-package-test.lock"
LOCK_WAIT_SECONDS = 100
# Written before installing and removed once the package is gone: a later run that finds
# the package installed together with this mark knows a killed run left it, and removes it.
INSTALLED_MARK = "/var/tmp/arcolino-package-test.installed"
APT = ["apt-get", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=60"]


class Run:
    """What the cases hand on to each other."""
    build_dir = None
    cache = {}
    work = None
    deb = None
    files = None


# --- Set-up and guards ---------------------------------------------------------------


def read_cache(build_dir):
    entries = {}
    with open(os.path.join(build_dir, "CMakeCache.txt"), encoding="utf-8") as cache:
        for line in cache:
            name, sep, value = line.rstrip("\n").partition("=")
            if sep and not name.startswith(("#", "//")):
                entries[name.split(":", 1)[0]] = value
    return entries


def reason_to_skip():
    if os.geteuid() != 0:
        return "installs a package into the system, so it runs only as root"
    missing = [tool for tool in TOOLS if not shutil.which(tool)]
    if missing:
        return "not installed: " + ", ".join(missing)
    for option in ("ARCOLINO_SANITIZE", "ARCOLINO_FUZZ"):
        if Run.cache.get(option, "OFF").upper() in ("ON", "TRUE", "1", "YES"):
            return f"{option} is on in {Run.build_dir}: an instrumented build is not packaged"
    return None


def run(argv, timeout=60, **options):
    """Runs argv, failing with its output when it fails; returns its standard output."""
    done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout,
                          env={**os.environ, "DEBIAN_FRONTEND": "noninteractive"}, **options)
    if done.returncode != 0:
        raise AssertionError(f"{shlex.join(argv)} failed ({done.returncode}):\n"
                             f"{done.stdout}{done.stderr}")
    return done.stdout


@contextlib.contextmanager
def termination_deferred():
    """Holds back an ending signal while dpkg works: a dpkg killed halfway leaves the
    system's package database needing repair. The test ends once dpkg is done."""
    received = []
    previous = signal.signal(signal.SIGTERM, lambda number, _: received.append(number))
    try:
        yield
    finally:
        signal.signal(signal.SIGTERM, previous)
        if received:
            sys.exit(1)


def package_status():
    done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", PACKAGE],
                          capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 else "not-installed"


@contextlib.contextmanager
def exclusive_run():
    with open(LOCK_FILE, "a") as lock:
        deadline = time.monotonic() + LOCK_WAIT_SECONDS
        while True:
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
                break
            except BlockingIOError:
                if time.monotonic() > deadline:
                    raise harness.Skip(f"another run still holds {LOCK_FILE}") from None
                time.sleep(0.5)
        yield


def purge_package():
    if package_status() != "not-installed":
        with termination_deferred():
            subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True, timeout=60)
    if package_status() == "not-installed":
        with contextlib.suppress(FileNotFoundError):
            os.remove(INSTALLED_MARK)


# --- Reading the installed files -----------------------------------------------------


def desktop_entry(path):
    """The keys of the [Desktop Entry] group."""
    entry, group = {}, None
    with open(path, encoding="utf-8") as lines:
        for line in lines:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                entry[key.strip()] = value.strip()
    return entry


def read_png(path):
    """(width, height, rows of RGBA tuples) of an 8-bit RGBA PNG."""
    with open(path, "rb") as png:
        data = png.read()
    check(data[:8] == b"\x89PNG\r\n\x1a\n", f"{path} is not a PNG")
    offset, idat, header = 8, b"", None
    while offset < len(data):
        length, kind = struct.unpack(">I4s", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        offset += 12 + length
    width, height, depth, colour_type, _, _, interlace = header
    check((depth, colour_type, interlace) == (8, 6, 0), f"{path}: not 8-bit RGBA: {header}")
    raw, stride, rows, previous = zlib.decompress(idat), width * 4, [], bytearray(width * 4)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - 4] if i >= 4 else 0
            up, corner = previous[i], previous[i - 4] if i >= 4 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                guess = left + up - corner
                nearest = min((abs(guess - left), 0, left), (abs(guess - up), 1, up),
                              (abs(guess - corner), 2, corner))[2]
                line[i] = (line[i] + nearest) & 255
        rows.append([tuple(line[x * 4:x * 4 + 4]) for x in range(width)])
        previous = line
    return width, height, rows


def read_xpm(path):
    """Rows of RGBA tuples of a one-character-per-pixel XPM with #RRGGBB or None colours."""
    with open(path, encoding="ascii") as xpm:
        strings = [line.split('"')[1] for line in xpm if line.count('"') >= 2]
    width, height, count, _ = (int(field) for field in strings[0].split())
    colours = {}
    for line in strings[1:1 + count]:
        value = line.split()[-1]
        colours[line[0]] = (0, 0, 0, 0) if value == "None" else \
            tuple(int(value[i:i + 2], 16) for i in (1, 3, 5)) + (255,)
    rows = [[colours[pixel] for pixel in row] for row in strings[1 + count:1 + count + height]]
    check(all(len(row) == width for row in rows), f"{path}: rows are not {width} wide")
    return rows


def comparable(pixel):
    # A fully transparent pixel has no colour worth comparing.
    return (0, 0, 0, 0) if pixel[3] == 0 else pixel


# --- The cases -----------------------------------------------------------------------


def package_builds_with_its_fields(desktop):
    run(["cpack", "-G", "DEB", "-B", Run.work], timeout=120, cwd=Run.build_dir)
    debs = [name for name in os.listdir(Run.work) if name.endswith(".deb")]
    check_equal(len(debs), 1, f"packages written into {Run.work} ({debs})")
    Run.deb = os.path.join(Run.work, debs[0])
    fields = {name: run(["dpkg-deb", "-f", Run.deb, name]).strip()
              for name in ("Package", "Version", "Section", "Depends", "Recommends",
                           "Maintainer")}
    check_equal(fields["Package"], PACKAGE, "Package")
    version = Run.cache.get("CMAKE_PROJECT_VERSION")
    check(fields["Version"].split("-")[0] == version,
          f"Version {fields['Version']!r} is not the project's {version!r}")
    check(fields["Section"] in ("utils", "x11"), f"Section {fields['Section']!r}")
    depends = [alternative.strip().split(" ")[0] for alternative in fields["Depends"].split(",")]
    # The libraries come from dpkg-shlibdeps, the fonts are named by hand.
    for needed in ("fonts-liberation", "libqt6widgets6", "libqt6gui6", "libpulse0",
                   "libsndfile1"):
        check(needed in depends, f"Depends lacks {needed}: {fields['Depends']}")
    check("pulseaudio | pipewire-pulse" in fields["Recommends"],
          f"no sound server in Recommends: {fields['Recommends']}")
    check("@" in fields["Maintainer"], f"Maintainer without an address: {fields['Maintainer']}")


def package_installs(desktop):
    check(Run.deb, "no package was built")
    with open(INSTALLED_MARK, "w", encoding="utf-8") as mark:
        mark.write(f"{os.getpid()} {Run.build_dir}\n")
    with termination_deferred():
        run([*APT, "install", Run.deb], timeout=120)
    check_equal(package_status(), "installed", "package status after apt-get install")
    listed = run(["dpkg-query", "-L", PACKAGE]).split("\n")
    Run.files = [path for path in listed if path and not os.path.isdir(path)]
    for path in (DESKTOP_ENTRY, METAINFO, "/usr/bin/arcolino", "/usr/share/arcolino/tada.wav",
                 f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg",
                 *(f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
                   for size in ICON_SIZES)):
        check(path in Run.files, f"the package does not install {path}")


def menu_entry_starts_it_in_the_data_folder(desktop):
    check(Run.files, "the package is not installed")
    entry = desktop_entry(DESKTOP_ENTRY)
    command = [word for word in shlex.split(entry["Exec"]) if not word.startswith("%")]
    binary = command[0] if os.path.isabs(command[0]) else shutil.which(command[0])
    check(binary in Run.files, f"Exec {entry['Exec']!r} is not the installed program")
    folder = entry.get("Path")
    check(folder, "the entry names no Path to start the program in")
    chime = os.path.join(folder, "tada.wav")
    check(chime in Run.files, f"the Path {folder!r} does not hold the installed tada.wav")
    check(harness.peak_amplitude(chime) > 0.1, f"{chime} is silent")

    program = desktop.launch(*command[1:], cwd=folder, binary=binary)
    window = program.window()
    check_equal(desktop.title(window), "Arcolino", "window title")
    check_equal(os.readlink(f"/proc/{program.pid}/cwd"), folder, "the program's current folder")
    wm_class = (desktop.property(window, "WM_CLASS") or "").split("\0")
    check(len(wm_class) >= 2 and wm_class[1] == entry.get("StartupWMClass"),
          f"WM_CLASS {wm_class} does not match StartupWMClass {entry.get('StartupWMClass')!r}")
    icon = entry.get("Icon")
    check_equal(icon, APP_ID, "Icon")


def entry_and_metainfo_validate(desktop):
    check(Run.files, "the package is not installed")
    run(["desktop-file-validate", DESKTOP_ENTRY])
    run(["appstreamcli", "validate", "--no-net", "--no-color", METAINFO])
    component = ElementTree.parse(METAINFO).getroot()
    check_equal(component.findtext("launchable[@type='desktop-id']"), f"{APP_ID}.desktop",
                "the metainfo's launchable")
    release = component.find("releases/release")
    check_equal(release.get("version") if release is not None else None,
                Run.cache.get("CMAKE_PROJECT_VERSION"), "the metainfo's newest release")


def icons_are_the_pixel_art_without_blur(desktop):
    check(Run.files, "the package is not installed")
    art = read_xpm(os.path.join(Run.cache["arcolino_SOURCE_DIR"], "resources", "arcolino.xpm"))
    for size in ICON_SIZES:
        path = f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
        width, height, rows = read_png(path)
        check_equal((width, height), (size, size), f"size of {path}")
        # Nearest neighbour: every pixel is the art's pixel it falls on, nothing blended.
        wrong = [(x, y) for y in range(size) for x in range(size)
                 if comparable(rows[y][x]) != comparable(art[y * 32 // size][x * 32 // size])]
        check(not wrong, f"{path}: {len(wrong)} pixels are not the art's, first at {wrong[:3]}")


def removal_leaves_no_file(desktop):
    check(Run.files, "the package was not installed")
    with termination_deferred():
        run([*APT, "remove", PACKAGE], timeout=120)
    check(package_status() in ("not-installed", "config-files"),
          f"status after apt-get remove: {package_status()}")
    left = [path for path in Run.files if os.path.lexists(path)]
    check(not left, f"files left after removal: {left}")


def main():
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    run_dir = os.environ.get("ARCOLINO_RUN_DIR") or os.getcwd()
    Run.build_dir = os.path.dirname(os.path.abspath(run_dir))
    Run.cache = read_cache(Run.build_dir)
    reason = reason_to_skip()
    if reason:
        print(f"SKIPPED: {reason}", flush=True)
        sys.exit(harness.SKIPPED)
    try:
        with exclusive_run():
            if package_status() != "not-installed":
                if not os.path.exists(INSTALLED_MARK):
                    raise harness.Skip(f"{PACKAGE} is installed on this system already, not "
                                       "by this test: it is left alone")
                print("removing the package an interrupted run left installed", flush=True)
                purge_package()
            with tempfile.TemporaryDirectory(prefix="arcolino-package-") as work:
                os.chmod(work, 0o755)  # apt reads the package as its own user
                Run.work = work
                try:
                    harness.run_cases([
                        ("package builds with its fields", package_builds_with_its_fields),
                        ("package installs", package_installs),
                        ("menu entry starts it in the data folder",
                         menu_entry_starts_it_in_the_data_folder),
                        ("entry and metainfo validate", entry_and_metainfo_validate),
                        ("icons are the pixel art without blur",
                         icons_are_the_pixel_art_without_blur),
                    ], after=("removal leaves no file", removal_leaves_no_file))
                finally:
                    purge_package()
    except harness.Skip as skipped:
        print(f"SKIPPED: {skipped}", flush=True)
        sys.exit(harness.SKIPPED)


if __name__ == "__main__":
    main()
