# SPDX-License-Identifier: GPL-2.0-or-later
"""A screen reader on the X11 test desktop: OrcaDesktop is the x11.Desktop with orca 43
running on its accessibility bus, speaking through a speech-dispatcher of its own whose
generic module writes each text to a log instead of a voice, on ALSA's null device. What
orca says is read from its debug file, whose "SPEECH OUTPUT:" lines hold each utterance.

orca --replace ends every other orca of the user, and without it orca refuses to start
beside one; so it runs in a process-id namespace of its own, where it sees no other orca,
and leaves alone the orcas of parallel tests and the screen reader of a person at the
machine. orca writes its debug file through Python's buffer, which holds the last lines
back while orca is idle; so the file it is given is a terminal, written out at every line,
whose output a thread of the test copies to orca-debug.txt and reads the utterances from.
speech-dispatcher and orca are stopped with the desktop.
"""

import contextlib
import os
import re
import subprocess
import threading
import tty

from harness.checks import SetupError, Skip, wait_until
from harness.x11 import Desktop

SPEECH_TOOLS = ("orca", "speech-dispatcher", "unshare")
# A process-id namespace, with /proc showing only its processes; as another user than root,
# inside a user namespace that maps the user to itself.
OWN_PROCESS_IDS = ["unshare", "--pid", "--fork", "--mount-proc", "--kill-child"] + (
    ["--map-current-user"] if os.geteuid() != 0 else [])

# The generic module runs a command for each text; this one appends the text to a log. Its
# voice and language are whatever orca asks for: the command ignores both.
SPEECH_MODULE = """GenericExecuteSynth "printf '%s\\\\n' \\'$DATA\\' >> {log}"
AddVoice "en" "MALE1" "logger"
GenericLanguage "en" "english" "utf-8"
"""
SPEECH_DISPATCHER_CONFIG = """AddModule "logger" "sd_generic" "logger.conf"
DefaultModule logger
LanguageDefaultModule "en" "logger"
AudioOutputMethod "alsa"
AudioALSADevice "null"
DisableAutoSpawn
"""
SPEECH_LINE = " - SPEECH OUTPUT: '"
# An utterance in orca's debug file: "12:34:56.789012 - SPEECH OUTPUT: 'text'", then the
# voice as a name, a dictionary or a list; the lines of a text of several lines follow
# indented by 18 characters.
UTTERANCE = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - SPEECH OUTPUT: '(.*?)'"
                       r"(?: voice=\S+)?\s*(?:\{.*\}|\[.*\])?\s*$", re.S)
CONTINUATION = " " * 18


class Utterances:
    """The texts of the SPEECH OUTPUT entries of a debug file fed to it line by line."""

    def __init__(self):
        self.texts = []
        self._entry = None

    def add_line(self, line):
        if self._entry is not None and line.startswith(CONTINUATION):
            self._entry.append(line[len(CONTINUATION):])
            return
        if self._entry is not None:
            match = UTTERANCE.match("\n".join(self._entry))
            if match:
                self.texts.append(match.group(1))
        self._entry = [line] if SPEECH_LINE in line else None


class OrcaDesktop(Desktop):
    """The X11 Desktop with orca on its accessibility bus; see the module's description."""

    tools = Desktop.tools + SPEECH_TOOLS

    def __init__(self, sound=False, monitors=None):
        super().__init__(sound=sound, monitors=monitors)
        self._heard = Utterances()
        self._terminal = self._terminal_reader = None
        self._copier = None
        self.debug_file = self.speech_log = None

    # -- set-up and teardown

    def _require_tools(self):
        super()._require_tools()
        try:
            probe = subprocess.run(OWN_PROCESS_IDS + ["true"], capture_output=True, timeout=15)
            refusal = probe.stderr.decode(errors="replace").strip() if probe.returncode else ""
        except (OSError, subprocess.SubprocessError) as error:
            refusal = str(error)
        if refusal:
            raise Skip(f"orca needs a process-id namespace of its own, and none can be made "
                       f"here: {refusal}")

    def _start(self):
        super()._start()
        self._start_speech_dispatcher()
        self._start_orca()

    def _start_speech_dispatcher(self):
        folder = os.path.join(self._temporary, "speech")
        os.makedirs(os.path.join(folder, "modules"))
        self.speech_log = os.path.join(folder, "spoken.log")
        with open(os.path.join(folder, "speechd.conf"), "w") as config:
            config.write(SPEECH_DISPATCHER_CONFIG)
        with open(os.path.join(folder, "modules", "logger.conf"), "w") as module:
            module.write(SPEECH_MODULE.format(log=self.speech_log))
        socket = os.path.join(folder, "speechd.sock")
        self.env["SPEECHD_ADDRESS"] = f"unix_socket:{socket}"
        self._spawn("speech-dispatcher",
                    ["speech-dispatcher", "--run-single", "--timeout", "0", "--config-dir",
                     folder, "--socket-path", socket, "--log-dir", folder,
                     "--pid-file", os.path.join(folder, "pid")],
                    stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "speech-dispatcher.log"), "wb"))
        wait_until(lambda: os.path.exists(socket) or self._died("speech-dispatcher"), 15,
                   "speech-dispatcher to listen")
        self._died("speech-dispatcher", fail=True)

    def _start_orca(self):
        self.debug_file = os.path.join(self._temporary, "orca-debug.txt")
        terminal = self._copy_terminal_to(self.debug_file)
        self._spawn("orca", OWN_PROCESS_IDS + ["orca", "--replace", "--debug-file", terminal],
                    stdout=subprocess.DEVNULL,
                    stderr=open(os.path.join(self._temporary, "orca.log"), "wb"))
        try:
            self.wait_heard(lambda heard: "Screen reader on." in heard, "that it is on",
                            timeout=30)
        except AssertionError as failure:
            self._died("orca", fail=True)
            raise SetupError(f"{failure}: {self._log('orca.log')}") from None

    def _copy_terminal_to(self, path):
        """A terminal whose output a thread copies to path and reads the utterances from, as
        it comes; returns its name."""
        self._terminal_reader, self._terminal = os.openpty()
        tty.setraw(self._terminal)

        def copy():
            pending = b""
            with open(path, "ab", buffering=0) as copied:
                while True:
                    try:
                        chunk = os.read(self._terminal_reader, 65536)
                    except OSError:
                        return
                    if not chunk:
                        return
                    copied.write(chunk)
                    *lines, pending = (pending + chunk).split(b"\n")
                    for line in lines:
                        self._heard.add_line(line.decode(errors="replace"))
        self._copier = threading.Thread(target=copy, name="orca debug copy", daemon=True)
        self._copier.start()
        return os.ttyname(self._terminal)

    def _stop(self):
        super()._stop()
        # With orca ended and this side closed too, the copy reads the terminal's end.
        for descriptor in (self._terminal, self._terminal_reader):
            if descriptor is not None:
                with contextlib.suppress(OSError):
                    os.close(descriptor)
        self._terminal = self._terminal_reader = None
        if self._copier:
            self._copier.join(5)

    # -- what orca says

    def spoken(self):
        """Every text orca has spoken so far, in order."""
        return list(self._heard.texts)

    def mark(self):
        """A place in what orca has spoken, for spoken_since() and wait_heard()."""
        return len(self._heard.texts)

    def spoken_since(self, mark):
        return self.spoken()[mark:]

    def wait_heard(self, predicate, what, since=0, timeout=10):
        """Waits until predicate holds on the list of texts orca has spoken since the mark
        since; returns that list. Fails with the last of them."""
        def heard():
            texts = self.spoken_since(since)
            return texts if predicate(texts) else None
        try:
            return self.wait(heard, f"orca to say {what}", timeout)
        except AssertionError as failure:
            raise AssertionError(f"{failure}; heard {self.spoken_since(since)[-15:]}") from None
