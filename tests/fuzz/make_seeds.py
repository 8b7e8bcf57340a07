#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Writes the hand-made seeds of the fuzz corpora into corpus/<target>/, each named by the
SHA-1 of its content. Inputs that once made a target fail are kept next to them by
scripts/fuzz; this script never removes anything."""

import hashlib
import pathlib
import struct

HERE = pathlib.Path(__file__).resolve().parent


def strtoint_seeds():
    texts = ["0", "  -2147483648", "2147483647", "2147483648", "-2147483649", "$FFFFFFFF",
             "0x1aF", "X7fffffff", "$100000000", "0x", "x", "+", "-", "", " 12 ", "+007",
             "0X00000000000000FF", "\uff11\uff12", "1\u0000", "'%1'"]
    seeds = [text.encode("utf-8") for text in texts]
    # Read as UTF-16 code units, these are " -42" and "$Ff".
    seeds += [" -42".encode("utf-16-le"), "$Ff".encode("utf-16-le")]
    return seeds


def percentage_seeds():
    def division(left, run, quotient=0.0):
        return struct.pack("<iid", left, run, quotient)

    def text_of(quotient):
        return struct.pack("<iid", 0, 1, quotient)

    def near_half(whole, scale, steps):
        return struct.pack("<iidibb", 0, 1, 0.0, whole, scale, steps)

    return [
        # Halves held just below or above, and the 18-digit rounding that makes a half.
        division(9, 120), division(3, 120), division(15, 120), division(54, 1200),
        division(1194, 1200), division(600003, 600),
        # Zero run time, negative shares, the largest magnitudes.
        division(0, 0), division(5, 0), division(-7, 3), division(-2147483648, -1),
        division(2147483647, 1), division(1, -2147483648),
        # Around the exponent form and the carry into it, tiny and huge values.
        text_of(99999.995), text_of(99999.994999), text_of(0.005), text_of(0.0049999999),
        text_of(166666.6667), text_of(-1234567.89), text_of(1e300), text_of(5e-324),
        text_of(-0.0), struct.pack("<iiQ", 0, 1, 0x7FF8000000000000),
        struct.pack("<iiQ", 0, 1, 0xFFF0000000000000),
        # Quotients a few units in the last place from a half: (whole + 0.5) x 10^scale.
        near_half(7, 0, 0), near_half(7, 0, -1), near_half(9999999, 0, 1),
        near_half(12345675, 0, 0), near_half(99999999, 3, -2),
    ]


def riff(chunks):
    body = b"WAVE" + b"".join(chunks)
    return b"RIFF" + struct.pack("<I", len(body)) + body


def chunk(name, data, size=None):
    size = len(data) if size is None else size
    return name + struct.pack("<I", size) + data + (b"\0" if len(data) % 2 else b"")


def fmt(tag, channels, rate, bits, extra=b"", align=None):
    align = align or max(1, channels * bits // 8)
    data = struct.pack("<HHIIHH", tag, channels, rate, rate * align, align, bits) + extra
    return chunk(b"fmt ", data)


def soundfile_seeds():
    pcm16 = struct.pack("<4h", 0, 12000, -12000, 0)
    return [
        riff([fmt(1, 1, 8000, 16), chunk(b"data", pcm16)]),
        riff([fmt(3, 2, 44100, 32), chunk(b"data", struct.pack("<4f", 0.0, 0.5, -0.5, 1.0))]),
        riff([fmt(1, 1, 11025, 8), chunk(b"data", bytes([128, 200, 56, 128]))]),
        # IMA ADPCM: one block of 4 bytes of header and 4 of samples.
        riff([fmt(0x11, 1, 8000, 4, struct.pack("<HH", 2, 9), align=8),
              chunk(b"data", bytes([0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78]))]),
        # A data chunk that claims more than the file holds.
        riff([fmt(1, 1, 8000, 16), chunk(b"data", pcm16, size=1 << 30)]),
        # Channel counts and rates that the sound output does not take.
        riff([fmt(1, 0, 8000, 16), chunk(b"data", pcm16)]),
        riff([fmt(1, 40, 8000, 16), chunk(b"data", pcm16 * 10)]),
        riff([fmt(1, 1, 0, 16), chunk(b"data", pcm16)]),
        riff([fmt(1, 1, 0x7FFFFFFF, 16), chunk(b"data", pcm16)]),
        # Broken headers: no fmt chunk, a cut-off file, not a sound at all, nothing.
        riff([chunk(b"data", pcm16)]),
        riff([fmt(1, 1, 8000, 16)])[:30],
        b"RIFF",
        b"Time's up!\n",
        b"",
    ]


def write(target, seeds):
    folder = HERE / "corpus" / target
    folder.mkdir(parents=True, exist_ok=True)
    for seed in seeds:
        (folder / hashlib.sha1(seed).hexdigest()).write_bytes(seed)


if __name__ == "__main__":
    write("fuzz_strtoint", strtoint_seeds())
    write("fuzz_percentage", percentage_seeds())
    write("fuzz_soundfile", soundfile_seeds())
