# SPDX-License-Identifier: GPL-2.0-or-later
"""The Debian package and the set-up around it: scripts/install-deps waiting for another
package manager; the source archive that the dist target writes; the source and binary
packages that dpkg-buildpackage makes of it and of a checkout of these sources, on which
lintian reports nothing; a second build, in another folder under another umask and time
zone, giving the same binary packages byte for byte; the package installed with apt-get,
hardened, documented, started from its menu entry, checked against the desktop's
validators, and removed again without leaving a file behind. The cases run in the order
they are defined, each on what the ones before made (Run holds it).

It installs into the real system, so it runs only as root where dpkg and apt-get are, never
for an instrumented build, and one run at a time across every build folder of the machine.
Whatever happens, the package is gone again when the test ends, and the package that
install-deps was made to install is back in the state it had.
"""

import contextlib
import fcntl
import gzip
import io
import itertools
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tarfile
import tempfile
import time
from xml.etree import ElementTree

from harness.checks import Skip, check, check_equal
from harness.pixels import read_png, read_xpm
from harness.runner import run_cases, skip
from harness.sound import peak_amplitude
from harness.steps import edit_time_left

PACKAGE = "arcolino"
APP_ID = "io.github.arcolino.Arcolino"
DESKTOP_ENTRY = f"/usr/share/applications/{APP_ID}.desktop"
METAINFO = f"/usr/share/metainfo/{APP_ID}.metainfo.xml"
MANUAL_PAGE = "/usr/share/man/man1/arcolino.1.gz"
DOC = "/usr/share/doc/arcolino"
# Drawn as pixel art for each size (the 32-pixel art is the program's own icon), and
# rendered from the scalable drawing.
PIXEL_ART = {16: "arcolino-16.xpm", 22: "arcolino-22.xpm", 24: "arcolino-24.xpm",
             32: "arcolino.xpm"}
RENDERED_SIZES = (48, 64, 128, 256)
TOOLS = ("dpkg", "dpkg-deb", "dpkg-query", "apt-get", "cmake", "git", "dpkg-buildpackage",
         "dh", "dpkg-architecture", "dpkg-parsechangelog", "desktop-file-validate",
         "appstreamcli", "lintian", "readelf", "man")
# A small package that nothing else needs, which install-deps is made to install while
# another process holds dpkg's lock; only this test's own checks use it.
SETUP_PACKAGE = "desktop-file-utils"
DPKG_LOCKS = ("/var/lib/dpkg/lock-frontend", "/var/lib/dpkg/lock")
LOCK_HELD_SECONDS = 4
# Held while a run builds, installs and removes the package; waited for a while when
# another build folder's run holds it.
LOCK_FILE = "/run/lock/arcolino-package-test.lock"
LOCK_WAIT_SECONDS = 300
# Written before installing and removed once the package is gone: a later run that finds
# the package installed together with this mark knows a killed run left it, and removes it.
INSTALLED_MARK = "/var/tmp/arcolino-package-test.installed"
APT = ["apt-get", "-y", "-q", "--no-install-recommends", "-o", "DPkg::Lock::Timeout=60"]
# The two builds differ in everything that must not reach the package: the folder, the
# umask (of the checkout and of the build), the time zone, and whether the build runs its
# tests (the suite's unit and widget tiers) or is told nocheck, as the build profile too.
PARALLEL = f"parallel={min(8, os.cpu_count() or 1)}"
# As a build daemon builds: nothing of the suite's desktop (its display, session bus or
# sound server) and no home folder.
BUILD_ENVIRONMENT = {"PATH": "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
                     "HOME": "/nonexistent"}
BUILDS = (("first", 0o002, {"TZ": "UTC0", "DEB_BUILD_OPTIONS": PARALLEL,
                             "DEB_BUILD_PROFILES": ""}),
          ("another-build-folder", 0o077, {"TZ": "KIR-14",
                                           "DEB_BUILD_OPTIONS": f"nocheck {PARALLEL}",
                                           "DEB_BUILD_PROFILES": "nocheck"}))


class Run:
    """What the cases hand on to each other."""
    build_dir = None
    source_dir = None
    cache = {}
    work = None
    archive = None
    snapshot = None
    snapshot_files = None
    version = None
    arch = None
    changes = None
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
            return (f"{option} is on in {Run.build_dir}: the package is built and checked by "
                    "the uninstrumented suite")
    return None


def run(argv, timeout=60, env=None, **options):
    """Runs argv, failing with its output when it fails; returns its standard output."""
    done = subprocess.run(argv, capture_output=True, text=True, timeout=timeout,
                          env={**os.environ, "DEBIAN_FRONTEND": "noninteractive", **(env or {})},
                          **options)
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


def package_status_of(name):
    done = subprocess.run(["dpkg-query", "-W", "-f=${db:Status-Status}", name],
                          capture_output=True, text=True)
    return done.stdout.strip() if done.returncode == 0 and done.stdout.strip() else \
        "not-installed"


def package_status():
    return package_status_of(PACKAGE)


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
                    raise Skip(f"another run still holds {LOCK_FILE}") from None
                time.sleep(0.5)
        yield


def purge_package():
    if package_status() != "not-installed":
        with termination_deferred():
            subprocess.run(["dpkg", "--purge", PACKAGE], capture_output=True, timeout=60)
    if package_status() == "not-installed":
        with contextlib.suppress(FileNotFoundError):
            os.remove(INSTALLED_MARK)


# --- Building the package --------------------------------------------------------------


def make_source_archive():
    """Writes the source archive with the dist target of the suite's own build folder;
    returns its path."""
    run(["cmake", "--build", Run.build_dir, "--target", "dist"], timeout=120)
    version = Run.cache.get("CMAKE_PROJECT_VERSION")
    return os.path.join(Run.build_dir, f"{PACKAGE}-{version}.tar.gz")


def tracked_files(source):
    # Run as root in another user's checkout, git would refuse it as not root's own.
    listed = run(["git", "-c", f"safe.directory={os.path.realpath(source)}", "-C", source,
                  "ls-files", "-z"]).split("\0")
    return [name for name in listed if name and os.path.lexists(os.path.join(source, name))]


def checkout(source, names, tree, umask):
    """The files names in source written to tree as a checkout made under umask would have
    them: new files, with modes of that umask."""
    for name in names:
        origin, copy = os.path.join(source, name), os.path.join(tree, name)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        if os.path.islink(origin):
            os.symlink(os.readlink(origin), copy)
            continue
        shutil.copyfile(origin, copy)
        executable = os.stat(origin).st_mode & 0o100
        os.chmod(copy, (0o777 if executable else 0o666) & ~umask)
    for folder, _, _ in os.walk(tree):
        os.chmod(folder, 0o777 & ~umask)


def debian_build(folder, umask, env):
    """Builds the source and binary packages with dpkg-buildpackage, as a Debian maintainer
    does in a checkout beside the upstream archive; returns the path of the .changes and
    what the build wrote."""
    version = Run.version.split("-")[0]
    tree = os.path.join(Run.work, folder, f"{PACKAGE}-{version}")
    checkout(Run.snapshot, Run.snapshot_files, tree, umask)
    shutil.copyfile(Run.archive, os.path.join(os.path.dirname(tree),
                                              f"{PACKAGE}_{version}.orig.tar.gz"))
    started = time.monotonic()
    done = subprocess.run(["dpkg-buildpackage", "-us", "-uc"], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, timeout=600, cwd=tree,
                          umask=umask, env={**BUILD_ENVIRONMENT, **env})
    output = done.stdout
    check_equal(done.returncode, 0, f"dpkg-buildpackage's exit code in {tree}:\n"
                                    f"{output[-5000:]}\n...")
    settings = " ".join(f"{name}={value!r}" for name, value in env.items())
    print(f"built in {tree} with umask {umask:03o}, {settings}, in "
          f"{time.monotonic() - started:.0f} s", flush=True)
    changes = os.path.join(os.path.dirname(tree), f"{PACKAGE}_{Run.version}_{Run.arch}.changes")
    return changes, output


def listed_files(changes):
    """The paths of the files a .changes lists (its Files field)."""
    with open(changes, encoding="utf-8") as text:
        after = text.read().split("\nFiles:\n", 1)[1].splitlines()
    names = [line.split()[-1] for line in itertools.takewhile(
        lambda line: line.startswith(" "), after)]
    return [os.path.join(os.path.dirname(changes), name) for name in names]


def file_times(deb):
    """The modification times of the files in the package's data archive."""
    tar = subprocess.run(["dpkg-deb", "--fsys-tarfile", deb], capture_output=True, check=True)
    with tarfile.open(fileobj=io.BytesIO(tar.stdout)) as archive:
        return {member.name: member.mtime for member in archive.getmembers()}


def differing_files(first, second):
    """The package-relative paths whose bytes differ between two packages."""
    trees = []
    for deb in (first, second):
        tree = tempfile.mkdtemp(prefix="unpacked-", dir=Run.work)
        run(["dpkg-deb", "-R", deb, tree])
        trees.append(tree)
    paths = set()
    for tree in trees:
        for folder, _, names in os.walk(tree):
            paths.update(os.path.relpath(os.path.join(folder, name), tree) for name in names)

    def content(tree, path):
        with contextlib.suppress(FileNotFoundError), open(os.path.join(tree, path), "rb") as file:
            return file.read()
        return None

    return sorted(path for path in paths if content(trees[0], path) != content(trees[1], path))


# --- Holding dpkg's lock ---------------------------------------------------------------

LOCK_HOLDER = """
import fcntl, sys
locks = [open(path, "a") for path in sys.argv[1:]]
for lock in locks:
    fcntl.lockf(lock, fcntl.LOCK_EX)
print("locked", flush=True)
sys.stdin.read()
"""


@contextlib.contextmanager
def dpkg_lock_held():
    """Holds dpkg's locks as a running dpkg or apt does (fcntl locks) in another process,
    until the block ends; yields that process."""
    holder = subprocess.Popen([sys.executable, "-c", LOCK_HOLDER, *DPKG_LOCKS],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        check_equal(holder.stdout.readline().strip(), "locked", "the lock holder's answer")
        yield holder
    finally:
        holder.kill()
        holder.wait(timeout=10)


@contextlib.contextmanager
def setup_package_restored():
    """Removes SETUP_PACKAGE for the block, and puts back afterwards the state it had:
    installed or not, and marked as installed automatically or by hand."""
    was_installed = package_status_of(SETUP_PACKAGE) == "installed"
    automatic = SETUP_PACKAGE in run(["apt-mark", "showauto", SETUP_PACKAGE]).split()
    try:
        if was_installed:
            with termination_deferred():
                run(["dpkg", "--remove", SETUP_PACKAGE], timeout=120)
        yield
    finally:
        with termination_deferred():
            installed = package_status_of(SETUP_PACKAGE) == "installed"
            if was_installed and not installed:
                run([*APT, "install", SETUP_PACKAGE], timeout=300)
            elif installed and not was_installed:
                run(["dpkg", "--remove", SETUP_PACKAGE], timeout=120)
            if was_installed and automatic:
                run(["apt-mark", "auto", SETUP_PACKAGE])


# --- Reading ELF files -------------------------------------------------------------------


def is_elf(path):
    with open(path, "rb") as file:
        return file.read(4) == b"\x7fELF"


def is_shared_object(path):
    return re.search(r"\.so(\.[0-9]+)*$", path) is not None


def imported_symbols(path):
    """The names of the dynamic symbols the file takes from elsewhere."""
    names = set()
    for line in run(["readelf", "--dyn-syms", "--wide", path]).splitlines():
        fields = line.split()
        if len(fields) >= 8 and fields[6] == "UND":
            names.add(fields[7].split("@")[0])
    return names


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


def shown(image, x, y):
    """The colour and opacity at (x, y); None where the pixel is fully transparent, whose
    colour is not worth comparing."""
    pixel = image.rgba(x, y)
    return None if pixel[3] == 0 else pixel


# --- The cases -----------------------------------------------------------------------


def test_install_deps_waits_for_the_package_lock(desktop):
    script = os.path.join(Run.source_dir, "scripts", "install-deps")
    with setup_package_restored():
        check(package_status_of(SETUP_PACKAGE) != "installed", f"{SETUP_PACKAGE} is not removed")
        with dpkg_lock_held() as holder:
            installing = subprocess.Popen([script, "test"], stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True,
                                          env={**os.environ, "LC_ALL": "C"})
            time.sleep(LOCK_HELD_SECONDS)
            waited = installing.poll() is None
        try:
            output, _ = installing.communicate(timeout=300)
        finally:
            if installing.poll() is None:
                installing.kill()
        print(output)
        check(waited, f"install-deps ended ({installing.returncode}) while the lock was held")
        check_equal(installing.returncode, 0, "install-deps' exit code")
        check(f"waiting for another package manager to finish: process {holder.pid}" in output,
              "install-deps did not say whom it waits for")
        # apt's own progress is shown, not silenced.
        check(re.search(rf"^Setting up {re.escape(SETUP_PACKAGE)} ", output, re.MULTILINE),
              f"apt's progress for {SETUP_PACKAGE} is not shown")
        check_equal(package_status_of(SETUP_PACKAGE), "installed",
                    f"{SETUP_PACKAGE} after install-deps")


def test_source_archive_holds_the_tracked_files(desktop):
    Run.archive = make_source_archive()
    # The tracked files as the archive took them, for both builds, whatever is edited later.
    Run.snapshot_files = tracked_files(Run.source_dir)
    Run.snapshot = os.path.join(Run.work, "snapshot")
    checkout(Run.source_dir, Run.snapshot_files, Run.snapshot, 0o022)
    version = Run.cache.get("CMAKE_PROJECT_VERSION")
    with tarfile.open(Run.archive) as archive:
        members = archive.getmembers()
    top = f"{PACKAGE}-{version}"
    outside = [member.name for member in members
               if member.name != top and not member.name.startswith(f"{top}/")]
    check(not outside, f"members outside {top}/: {outside[:5]}")
    packed = {member.name.split("/", 1)[1] for member in members
              if member.isfile() or member.issym()}
    # The Debian packaging travels apart from the upstream archive, in the debian.tar.
    expected = {name for name in Run.snapshot_files if not name.startswith("debian/")}
    check_equal(sorted(expected - packed), [], "tracked files missing from the archive")
    check_equal(sorted(packed - expected), [], "files in the archive that git does not track")


def test_package_builds_with_its_fields(desktop):
    check(Run.archive, "no source archive was written")
    changelog = os.path.join(Run.source_dir, "debian", "changelog")
    Run.version = run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"]).strip()
    Run.arch = run(["dpkg-architecture", "-qDEB_HOST_ARCH"]).strip()
    Run.changes, output = debian_build(*BUILDS[0])
    # The build runs the unit and widget tiers (debian/rules), and they pass.
    summary = re.search(r"^100% tests passed, 0 tests failed out of (\d+)$", output, re.MULTILINE)
    check(summary and int(summary.group(1)) > 0,
          "the build ran no tests, or not all passed:\n" + output[-3000:])
    print(summary.group(0), flush=True)
    upstream, arch = Run.version.split("-")[0], Run.arch
    check_equal(sorted(os.path.basename(path) for path in listed_files(Run.changes)),
                sorted([f"{PACKAGE}_{upstream}.orig.tar.gz", f"{PACKAGE}_{Run.version}.dsc",
                        f"{PACKAGE}_{Run.version}.debian.tar.xz",
                        f"{PACKAGE}_{Run.version}_{arch}.buildinfo",
                        f"{PACKAGE}_{Run.version}_{arch}.deb",
                        f"{PACKAGE}-dbgsym_{Run.version}_{arch}.deb"]),
                "the source and binary packages the .changes lists")
    Run.deb = os.path.join(os.path.dirname(Run.changes), f"{PACKAGE}_{Run.version}_{arch}.deb")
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


def test_lintian_reports_nothing(desktop):
    check(Run.changes, "no package was built")
    # The information tags and the overrides with their reasons are shown for the record:
    # the information that a module calls nothing that libc has a checked variant of comes
    # and goes with the code.
    done = subprocess.run(["lintian", "--pedantic", "--display-info", "--show-overrides",
                           "--tag-display-limit", "0", Run.changes],
                          capture_output=True, text=True, timeout=300)
    print(done.stdout)
    check_equal(done.returncode, 0, f"lintian's exit code ({done.stderr.strip()})")
    reported = [line for line in done.stdout.splitlines() if re.match(r"[EWP]: ", line)]
    check(not reported, "lintian --pedantic reports:\n" + "\n".join(reported))


def test_second_build_gives_the_same_bytes(desktop):
    check(Run.changes, "no package was built")
    times = set(file_times(Run.deb).values())
    # Every file is newer than the changelog's newest entry, whose date dpkg-buildpackage
    # gives the build as SOURCE_DATE_EPOCH.
    check_equal(len(times), 1, "the number of distinct file times in the package")
    changelog = os.path.join(Run.source_dir, "debian", "changelog")
    epoch = int(run(["dpkg-parsechangelog", "-l", changelog, "-S", "Timestamp"]))
    check_equal(times.pop(), epoch, "the files' time against the changelog's date")
    second, _ = debian_build(*BUILDS[1])
    for first_deb in (path for path in listed_files(Run.changes) if path.endswith(".deb")):
        second_deb = os.path.join(os.path.dirname(second), os.path.basename(first_deb))
        with open(first_deb, "rb") as first_bytes, open(second_deb, "rb") as second_bytes:
            same = first_bytes.read() == second_bytes.read()
        check(same, f"{first_deb} and {second_deb} differ in: "
                    f"{differing_files(first_deb, second_deb)}")


def test_package_installs(desktop):
    check(Run.deb, "no package was built")
    with open(INSTALLED_MARK, "w", encoding="utf-8") as mark:
        mark.write(f"{os.getpid()} {Run.build_dir}\n")
    with termination_deferred():
        run([*APT, "install", Run.deb], timeout=120)
    check_equal(package_status(), "installed", "package status after apt-get install")
    listed = run(["dpkg-query", "-L", PACKAGE]).split("\n")
    Run.files = [path for path in listed if path and not os.path.isdir(path)]
    icons = [f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
             for size in (*PIXEL_ART, *RENDERED_SIZES)]
    # The modules are the program's own, in a folder of its own in the library folder.
    multiarch = run(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]).strip()
    modules = [f"/usr/lib/{multiarch}/arcolino/arcolino-{name}.so"
               for name in ("program", "sound", "activation")]
    for path in (DESKTOP_ENTRY, METAINFO, "/usr/bin/arcolino", "/usr/share/arcolino/tada.wav",
                 f"/usr/share/icons/hicolor/scalable/apps/{APP_ID}.svg", MANUAL_PAGE,
                 f"{DOC}/copyright", f"{DOC}/changelog.Debian.gz", *icons, *modules):
        check(path in Run.files, f"the package does not install {path}")


def test_programs_are_hardened(desktop):
    check(Run.files, "the package is not installed")
    elf_files = [path for path in Run.files if not os.path.islink(path) and is_elf(path)]
    check("/usr/bin/arcolino" in elf_files, f"the program is not among the ELF files {elf_files}")
    imported, faults = set(), []
    for path in elf_files:
        dynamic = run(["readelf", "--dynamic", "--wide", path])
        segments = run(["readelf", "--program-headers", "--wide", path])
        # "(FLAGS) BIND_NOW" and "(FLAGS_1) Flags: NOW PIE", as readelf shows them.
        flags = " ".join(line.split(")", 1)[1].replace("Flags:", "")
                         for line in dynamic.splitlines() if "(FLAGS" in line).split()
        symbols = imported_symbols(path)
        imported |= symbols
        checked = sorted(name for name in symbols if name.endswith("_chk"))
        print(f"{path}: flags {' '.join(flags)}; GNU_RELRO {'GNU_RELRO' in segments}; "
              f"checked calls {' '.join(checked)}")
        if "GNU_RELRO" not in segments:
            faults.append(f"{path}: no GNU_RELRO segment")
        if "BIND_NOW" not in flags and "NOW" not in flags:
            faults.append(f"{path}: not linked with -z now")
        if not is_shared_object(path) and "PIE" not in flags:
            faults.append(f"{path}: not a position-independent executable")
    check(not faults, "; ".join(faults))
    check("__stack_chk_fail" in imported, "no stack protector (__stack_chk_fail) in any file")
    fortified = sorted(name for name in imported
                       if re.fullmatch(r"__\w+_chk", name) and name != "__stack_chk_fail")
    check(fortified, "no fortified libc call (__*_chk) in any file")


def test_documentation_is_in_place(desktop):
    check(Run.files, "the package is not installed")
    with open(f"{DOC}/copyright", encoding="utf-8") as file:
        copyright_text = file.read()
    check(copyright_text.startswith(
        "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"),
        "the copyright file is not machine-readable (DEP-5)")
    check(re.search(r"^Files: \*\n(?:.+\n)*License: GPL-2\+$", copyright_text, re.MULTILINE),
          "the copyright file gives the sources no GPL-2+ licence")
    check("/usr/share/common-licenses/GPL-2" in copyright_text,
          "the copyright file does not point at the licence's text")

    with open(f"{DOC}/changelog.Debian.gz", "rb") as file:
        header = file.read(10)
    # gzip -n: no file name (flag 8) and no time in the header, so builds stay identical.
    check(header[3] & 8 == 0 and header[4:8] == b"\0\0\0\0",
          f"changelog.Debian.gz holds a name or a time: {header!r}")
    with gzip.open(f"{DOC}/changelog.Debian.gz", "rt", encoding="utf-8") as file:
        first = file.readline()
    version = run(["dpkg-query", "-W", "-f=${Version}", PACKAGE])
    check(first.startswith(f"{PACKAGE} ({version}) "),
          f"the changelog's newest entry {first!r} is not version {version}")

    check_equal(run(["man", "-w", PACKAGE]).strip(), MANUAL_PAGE, "the page man finds")
    done = subprocess.run(["man", "--warnings", "-l", MANUAL_PAGE], capture_output=True,
                          text=True, timeout=60,
                          env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
    check_equal((done.returncode, done.stderr), (0, ""), "man's exit code and warnings")
    page = " ".join(done.stdout.split())
    folder = desktop_entry(DESKTOP_ENTRY).get("Path")
    for says in ("arcolino - countdown timer", "SYNOPSIS arcolino DESCRIPTION", "EXIT STATUS",
                 "./tada.wav", f"{folder}/tada.wav"):
        check(says in page, f"the manual page does not say {says!r}:\n{done.stdout}")


def test_menu_entry_starts_it_in_the_data_folder(desktop):
    check(Run.files, "the package is not installed")
    entry = desktop_entry(DESKTOP_ENTRY)
    command = [word for word in shlex.split(entry["Exec"]) if not word.startswith("%")]
    binary = command[0] if os.path.isabs(command[0]) else shutil.which(command[0])
    check(binary in Run.files, f"Exec {entry['Exec']!r} is not the installed program")
    folder = entry.get("Path")
    check(folder, "the entry names no Path to start the program in")
    chime = os.path.join(folder, "tada.wav")
    check(chime in Run.files, f"the Path {folder!r} does not hold the installed tada.wav")
    check(peak_amplitude(chime) > 0.1, f"{chime} is silent")

    program = desktop.launch(*command[1:], cwd=folder, binary=binary)
    window = program.window()
    check_equal(desktop.title(window), "Arcolino", "window title")
    check_equal(os.readlink(f"/proc/{program.pid}/cwd"), folder, "the program's current folder")
    wm_class = (desktop.property(window, "WM_CLASS") or "").split("\0")
    check(len(wm_class) >= 2 and wm_class[1] == entry.get("StartupWMClass"),
          f"WM_CLASS {wm_class} does not match StartupWMClass {entry.get('StartupWMClass')!r}")
    icon = entry.get("Icon")
    check_equal(icon, APP_ID, "Icon")


def test_installed_program_finds_its_sound_module(desktop):
    """A run's completion loads the sound module from where the package put it: the
    completion window shows, not the error box of a sound output that cannot be loaded."""
    check(Run.files, "the package is not installed")
    modules = [path for path in Run.files if path.endswith("/arcolino/arcolino-sound.so")]
    check(modules, "the package does not install the sound module")
    program, window = desktop.launch_active(cwd="/usr/share/arcolino", binary="/usr/bin/arcolino")
    edit_time_left(desktop, program, window, "0", "1")
    desktop.click_accessible(program.find("push button", "Start"))
    desktop.wait_for_window(program.pid, "All Done!", timeout=6)


def validate_desktop_entry(path):
    """Runs desktop-file-validate on the entry. Before version 0.27 it knows desktop entries
    up to their version 1.4 only, and takes the keys of 1.5 for errors: then the entry less
    those keys is validated, and they are checked here."""
    entry = desktop_entry(path)
    # One main window: a shell offers no "New Window" for the program.
    newer_keys = {"Version": "1.5", "SingleMainWindow": "true"}
    for key, value in newer_keys.items():
        check_equal(entry.get(key), value, f"the entry's {key}")
    validator = run(["dpkg-query", "-W", "-f=${Version}", "desktop-file-utils"])
    knows_newer_keys = subprocess.run(["dpkg", "--compare-versions", validator, "ge",
                                       "0.27"]).returncode == 0
    if not knows_newer_keys:
        older = os.path.join(Run.work, os.path.basename(path))
        with open(path, encoding="utf-8") as text, open(older, "w", encoding="utf-8") as copy:
            copy.writelines(line for line in text
                            if line.split("=", 1)[0].strip() not in newer_keys)
        path = older
    run(["desktop-file-validate", path])


def test_entry_and_metainfo_validate(desktop):
    check(Run.files, "the package is not installed")
    validate_desktop_entry(DESKTOP_ENTRY)
    run(["appstreamcli", "validate", "--no-net", "--no-color", METAINFO])
    component = ElementTree.parse(METAINFO).getroot()
    check_equal(component.findtext("launchable[@type='desktop-id']"), f"{APP_ID}.desktop",
                "the metainfo's launchable")
    check_equal(component.findtext("project_license"), "GPL-2.0-or-later",
                "the metainfo's project licence")
    check_equal(component.findtext("metadata_license"), "CC0-1.0",
                "the metainfo's metadata licence")
    release = component.find("releases/release")
    check_equal(release.get("version") if release is not None else None,
                Run.cache.get("CMAKE_PROJECT_VERSION"), "the metainfo's newest release")


def test_icons_have_their_sizes(desktop):
    check(Run.files, "the package is not installed")
    resources = os.path.join(Run.source_dir, "resources")
    for size in (*PIXEL_ART, *RENDERED_SIZES):
        path = f"/usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"
        icon = read_png(path)
        check(icon.alpha is not None, f"{path} is not RGBA")
        check_equal((icon.width, icon.height), (size, size), f"size of {path}")
        if size in PIXEL_ART:
            art = read_xpm(os.path.join(resources, PIXEL_ART[size]))
            wrong = [(x, y) for y in range(size) for x in range(size)
                     if shown(icon, x, y) != (art[y][x] and art[y][x] + (255,))]
            check(not wrong, f"{path}: {len(wrong)} pixels are not the art's, first at {wrong[:3]}")
        else:
            # Rendered, not enlarged pixels: the outline is smoothed into the background.
            check(any(0 < alpha < 255 for alpha in icon.alpha),
                  f"{path} has no smoothed edge: not rendered from the drawing")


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
    Run.source_dir = Run.cache.get("arcolino_SOURCE_DIR")
    reason = reason_to_skip()
    if reason:
        skip(reason)
    try:
        with exclusive_run():
            if package_status() != "not-installed":
                if not os.path.exists(INSTALLED_MARK):
                    raise Skip(f"{PACKAGE} is installed on this system already, not "
                                       "by this test: it is left alone")
                print("removing the package an interrupted run left installed", flush=True)
                purge_package()
            with tempfile.TemporaryDirectory(prefix="arcolino-package-") as work:
                os.chmod(work, 0o755)  # apt reads the package as its own user
                Run.work = work
                try:
                    run_cases(after=removal_leaves_no_file)
                finally:
                    purge_package()
    except Skip as skipped:
        skip(skipped)


if __name__ == "__main__":
    main()
