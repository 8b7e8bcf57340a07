#!/usr/bin/python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A file system that stops answering, for the tests of a sound file on a share that
stalls. Mounted in the foreground as

    stallfs.py MOUNTPOINT -f -o direct_io,source=FILE

it shows FILE's bytes as MOUNTPOINT/tada.wav and one control file, MOUNTPOINT/stall.
Writing a byte offset to stall makes every read of tada.wav that reaches past that offset
wait, for as long as the control says so; writing -1 answers them all again. Reading stall
gives the offset and the number of reads waiting. Only reads
wait: looking the file up, opening, closing and the control file always answer, as on a
share whose data has stopped coming. direct_io hands every read of the program to this
server as it was made, without the kernel's read-ahead, so the offset is exact.

With -o stall_lookups=NAME[:NAME...], looking up one of those names at the top also
waits while a stall is set (and then finds nothing), as a home folder on a share that
stops answering does for whoever opens its .cache."""

import errno
import stat
import sys
import threading

import fuse

fuse.fuse_python_api = (0, 2)

SOUND = "/tada.wav"
CONTROL = "/stall"


class StallFS(fuse.Fuse):
    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.source = None
        self.stall_lookups = ""
        self.stall_from = -1
        self.waiting = 0
        self.changed = threading.Condition()

    def load(self):
        with open(self.source, "rb") as source:
            self.sound = source.read()

    def getattr(self, path):
        attributes = fuse.Stat(st_nlink=1, st_uid=0, st_gid=0)
        if path == "/":
            attributes.st_mode = stat.S_IFDIR | 0o755
            attributes.st_nlink = 2
        elif path == SOUND:
            attributes.st_mode = stat.S_IFREG | 0o644
            attributes.st_size = len(self.sound)
        elif path == CONTROL:
            attributes.st_mode = stat.S_IFREG | 0o600
            attributes.st_size = 0
        else:
            if path[1:] in self.stall_lookups.split(":"):
                self.wait_while_stalled()
            return -errno.ENOENT
        return attributes

    def wait_while_stalled(self):
        with self.changed:
            self.waiting += 1
            self.changed.wait_for(lambda: self.stall_from < 0)
            self.waiting -= 1

    def readdir(self, path, offset):
        for name in (".", "..", SOUND[1:], CONTROL[1:]):
            yield fuse.Direntry(name)

    def open(self, path, flags):
        return 0 if path in (SOUND, CONTROL) else -errno.ENOENT

    def truncate(self, path, size):
        return 0 if path == CONTROL else -errno.EACCES

    def read(self, path, size, offset):
        if path == CONTROL:
            with self.changed:
                state = f"{self.stall_from} {self.waiting}\n"
            return state.encode()[offset:offset + size]
        if path != SOUND:
            return -errno.ENOENT
        with self.changed:
            self.waiting += 1
            self.changed.wait_for(lambda: self.stall_from < 0 or offset + size <= self.stall_from)
            self.waiting -= 1
        return self.sound[offset:offset + size]

    def write(self, path, data, offset):
        if path != CONTROL:
            return -errno.EACCES
        try:
            value = int(data.decode().strip())
        except ValueError:
            return -errno.EINVAL
        with self.changed:
            self.stall_from = value
            self.changed.notify_all()
        return len(data)


def main():
    server = StallFS(usage=__doc__, dash_s_do="setsingle")
    server.parser.add_option(mountopt="source", metavar="FILE", help="the file shown as tada.wav")
    server.parser.add_option(mountopt="stall_lookups", metavar="NAMES",
                             help="names whose lookup waits while a stall is set")
    server.parse(values=server, errex=1)
    if not server.source:
        sys.exit("stallfs: -o source=FILE is needed")
    server.load()
    server.multithreaded = True
    server.main()


if __name__ == "__main__":
    main()
