# SPDX-License-Identifier: GPL-2.0-or-later
"""Sound: the session's own sound server (PulseAudio with a null sink, which plays into
nothing), what is played into it recorded as a wave file, and the loudness of a recording.
SoundServer is the part of a Session that starts and records it."""

import array
import os
import signal
import subprocess
import sys
import wave

from harness.checks import SetupError, check, wait_until

SOUND_TOOLS = ("pulseaudio", "pactl")


def peak_amplitude(path):
    """The largest absolute sample of a 16-bit PCM wave file, from 0.0 to 1.0."""
    with wave.open(path, "rb") as sound:
        check(sound.getsampwidth() == 2, f"{path} is not 16-bit PCM")
        samples = array.array("h", sound.readframes(sound.getnframes()))
    if sys.byteorder == "big":
        samples.byteswap()
    return max((abs(sample) for sample in samples), default=0) / 32768


class SoundServer:
    """A Session's sound server, started when the session is made with sound=True."""

    def _start_sound_server(self):
        runtime = os.path.join(self._temporary, "pulse-runtime")
        os.mkdir(runtime, 0o700)
        sound_env = dict(self.env, XDG_RUNTIME_DIR=runtime)
        sound_env.pop("DISPLAY", None)
        try:
            subprocess.run(["pulseaudio", "-D", "-n", "--exit-idle-time=-1",
                            "--load=module-native-protocol-unix",
                            "--load=module-null-sink sink_name=nullsink",
                            f"--log-target=file:{os.path.join(self._temporary, 'pulseaudio.log')}"],
                           env=sound_env, stdin=subprocess.DEVNULL, capture_output=True,
                           timeout=20, check=True)
            subprocess.run(["pactl", "set-default-sink", "nullsink"], env=sound_env,
                           capture_output=True, timeout=10, check=True)
        except (OSError, subprocess.SubprocessError) as error:
            raise SetupError(f"cannot start the sound server: {error}: "
                             + self._log("pulseaudio.log")) from error
        with open(os.path.join(runtime, "pulse", "pid")) as pid_file:
            self._daemon_pids.append(int(pid_file.read().split()[0]))
        self.env["PULSE_SERVER"] = "unix:" + os.path.join(runtime, "pulse", "native")

    def record_sound(self, path):
        """Starts recording what is played into the null sink; stop with stop_recording."""
        check(self.sound, "the desktop was started without a sound server")
        # Without a short latency the capture of a short sound can come out silent.
        recorder = self._spawn("parecord", ["parecord", "-d", "nullsink.monitor",
                                            "--latency-msec=10", "--file-format=wav", path],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Recording has begun once samples follow the header.
        wait_until(lambda: recorder.poll() is not None or (os.path.exists(path)
                                                           and os.path.getsize(path) > 4096),
                   10, "parecord to start recording")
        check(recorder.poll() is None, f"parecord ended with code {recorder.returncode}")
        return recorder

    @staticmethod
    def stop_recording(recorder):
        recorder.send_signal(signal.SIGINT)
        try:
            recorder.wait(5)
        except subprocess.TimeoutExpired:
            raise AssertionError("parecord did not stop within 5 s") from None
