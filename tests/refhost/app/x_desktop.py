"""A desktop for qvhost's window tests: an X server of its own (Xvfb, on a display number it
chooses itself) with openbox managing its windows, and the X tools that look at them and
act on them as a user's window manager would.
"""
import os
import re
import shutil
import struct
import subprocess
import time

TOOLS = ("Xvfb", "openbox", "xdotool", "wmctrl", "xprop", "xwininfo", "xwd")


def missing_tools():
    return [t for t in TOOLS if not shutil.which(t)]


def wait_for(what, timeout=20.0, step=0.05):
    """The first true answer of `what()`, or None after `timeout` seconds."""
    end = time.monotonic() + timeout
    while True:
        answer = what()
        if answer:
            return answer
        if time.monotonic() > end:
            return None
        time.sleep(step)


class Desktop:
    def __init__(self, width=1600, height=1000, window_manager=True):
        read, write = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{width}x{height}x24",
                                      "-nolisten", "tcp"], pass_fds=(write,),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        if not number:
            self.xvfb.kill()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.wm = None
        if window_manager:
            self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if not wait_for(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.x(["xprop", "-root"])):
                self.close()
                raise RuntimeError("openbox did not start")

    def close(self):
        for p in (self.wm, self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def x(self, args):
        r = subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=30)
        return r.stdout

    def windows_of(self, pid):
        """The visible top-level windows of process `pid`."""
        return self.x(["xdotool", "search", "--onlyvisible", "--pid", str(pid)]).split()

    def managed_window(self, process, timeout=30.0):
        """The visible window of `process` once the window manager has framed it."""
        def framed():
            if process.poll() is not None:
                raise AssertionError(f"the program ended with status {process.returncode} before showing a window")
            for w in self.windows_of(process.pid):
                if "_NET_FRAME_EXTENTS(CARDINAL)" in self.x(["xprop", "-id", w, "_NET_FRAME_EXTENTS"]):
                    return w
            return None
        return wait_for(framed, timeout)

    def geometry(self, window):
        """(x, y, width, height) of the client area, on the screen."""
        text = self.x(["xwininfo", "-id", window])
        def field(name):
            return int(re.search(name + r":\s+(-?\d+)", text).group(1))
        return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"), field("Height"))

    def settled_geometry(self, window, timeout=10.0):
        """The geometry once it has stayed the same for a moment (the window manager may
        still be configuring a window it has just mapped)."""
        last = [None]
        def steady():
            now = self.geometry(window)
            same = now == last[0]
            last[0] = now
            return now if same else None
        return wait_for(steady, timeout, step=0.25)

    def pixels(self, window):
        """The window's client area as drawn on the screen: rows of (r, g, b)."""
        d = subprocess.run(["xwd", "-id", window, "-silent"], env=self.env, capture_output=True, timeout=30).stdout
        header = struct.unpack(">25I", d[:100])
        header_size, width, height = header[0], header[4], header[5]
        bits, line, colours = header[11], header[12], header[19]
        step = bits // 8
        start = header_size + colours * 12
        rows = []
        for y in range(height):
            row = d[start + y * line:start + y * line + width * step]
            # Little-endian pixels: blue, green, red.
            rows.append([(row[x * step + 2], row[x * step + 1], row[x * step]) for x in range(width)])
        return rows

    def maximised(self, window):
        state = self.x(["xprop", "-id", window, "_NET_WM_STATE"])
        return "_NET_WM_STATE_MAXIMIZED_VERT" in state and "_NET_WM_STATE_MAXIMIZED_HORZ" in state

    def name(self, window):
        """The window's title (_NET_WM_NAME), as the title bar shows it."""
        r = subprocess.run(["xprop", "-id", window, "_NET_WM_NAME"], capture_output=True, timeout=30,
                           env=dict(self.env, LC_ALL="C.UTF-8"))
        text = r.stdout.decode("utf-8", "replace")
        m = re.search(r'= "(.*)"', text)
        if not m:
            return ""
        # Characters xprop does not print come as octal escapes of their UTF-8 bytes.
        raw = re.sub(rb"\\([0-7]{3})", lambda b: bytes([int(b.group(1), 8)]), m.group(1).encode("utf-8"))
        return raw.decode("utf-8", "replace")

    def toggle_maximised(self, window):
        self.x(["wmctrl", "-i", "-r", window, "-b", "toggle,maximized_vert,maximized_horz"])

    def move_resize(self, window, x, y, width, height):
        self.x(["wmctrl", "-i", "-r", window, "-e", f"0,{x},{y},{width},{height}"])

    def close_window(self, window):
        """Closes as the window's close button does: the window manager asks the program."""
        self.x(["wmctrl", "-i", "-c", window])


class WindowsOfTheTest:
    """For a unittest.TestCase with a Desktop in `self.desktop`: starts a program whose window
    the window manager maps, and closes that window as a user would."""

    def start_window(self, args, env, cwd=None):
        p = subprocess.Popen(args, env=env, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                             text=True)
        self.addCleanup(lambda: p.poll() is not None or (p.kill(), p.wait()))
        w = self.desktop.managed_window(p)
        self.assertIsNotNone(w, "no window came up")
        return p, w

    def close(self, p, w):
        self.desktop.close_window(w)
        try:
            err = p.communicate(timeout=30)[1]
        except subprocess.TimeoutExpired:
            p.kill()
            self.fail("the window did not close")
        self.assertEqual(p.returncode, 0, err)
