# SPDX-License-Identifier: GPL-2.0-or-later
"""A private desktop for driving the real program as a person would, for the end-to-end
tests (and the benchmarks' desktops). Each test imports what it uses from:

- checks: check, check_equal, the bounded wait_until, and the errors that end a test as
  failed (SetupError) or skipped (Skip, exit code SKIPPED);
- session: Session, a private home, runtime folder, session bus, accessibility bus and
  sound server, the processes started for it (taken down again), and Program, a launched
  copy of the program; the base of every desktop, X11 or Wayland;
- x11: Desktop, a Session on its own X server (Xvfb) with a window manager (openbox):
  windows and frames read through X, keys and clicks sent through XTEST, the screen's
  pixels captured;
- weston, sway, gnome, kwin: the Wayland desktops, one module each (WaylandDesktop,
  SwayDesktop, GnomeDesktop, KWinDesktop), each a Session on its compositor, and
  WaylandSessionDesktop, the X11 Desktop with a weston beside it; windowlist: WindowList,
  what the GNOME and KWin desktops share in reading their windows;
- foreground: the cases of the program coming forward and of its modal windows, made for
  one desktop kind each (native or Xwayland) and shared by GNOME's and KWin's tests;
- faults: what the single-instance tests do to the machine around the program (a display
  that never answers, a stalled home folder, a stopped copy, copies started at one instant);
- orca: OrcaDesktop, the X11 Desktop with the screen reader orca on its accessibility bus,
  and what orca says;
- users: SessionUser, the user of its own that a desktop runs as when the tests run as root;
- dbus, wayland: the test process's own session-bus connection, and a bare Wayland client;
- accessibility: the controls read through AT-SPI (states, text, values, extents);
- pixels: Image, PNG files written and read, the gauge's colours;
- titlebar: the title bar of the program's own, read through AT-SPI and on weston's screen;
- sound: what is played recorded from the sound server's null sink, and its loudness;
- steps: what several tests do with the program: start a copy, start copies at once, edit
  the time left;
- runner: run_cases, the small runner the test files use, which runs each function a file
  binds to a name starting with test_.
"""
