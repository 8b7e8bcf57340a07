# SPDX-License-Identifier: GPL-2.0-or-later
"""WindowList, what GNOME Shell's and KWin's desktops share in reading their windows: each
desktop lists them itself (windows(), a list of dicts), names a window's title with TITLE
and the one the keyboard goes to with FOCUS, and the rest follows from that."""

from harness.checks import wait_until


class WindowList:
    TITLE = "title"
    FOCUS = "focus"

    def windows(self):
        raise NotImplementedError

    def windows_of(self, pid, title=None):
        return [window for window in self.windows()
                if window["pid"] == pid and (title is None or window[self.TITLE] == title)]

    def wait_for_window(self, pid, title="Arcolino", timeout=10):
        """The first window of process pid with title, once the desktop shows it."""
        def shown():
            return next((window for window in self.windows_of(pid, title)
                         if window["frame"][2] > 0), None)
        return wait_until(shown, timeout, f"a window {title!r} of process {pid}; shown: "
                          f"{self._shown()}")

    def focused_window(self):
        return next((window for window in self.windows() if window[self.FOCUS]), None)

    def wait_focused(self, pid, title="Arcolino", timeout=5):
        def focused():
            window = self.focused_window()
            return window if window and window["pid"] == pid and window[self.TITLE] == title \
                else None
        try:
            return wait_until(focused, timeout, f"window {title!r} of process {pid} to have "
                              f"the keyboard")
        except AssertionError as failure:
            raise AssertionError(f"{failure}; shown: {self._shown()}") from None

    def _shown(self):
        try:
            return [{key: window[key] for key in (self.TITLE, "pid", "client", self.FOCUS,
                                                   "minimized", "demands_attention", "frame")}
                    for window in self.windows()]
        except AssertionError as failure:
            return str(failure)
