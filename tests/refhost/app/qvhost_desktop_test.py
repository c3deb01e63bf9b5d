#!/usr/bin/python3
"""Started from the desktop: the desktop entry is valid and names qvhost's window mode and
icon, and its command, started on an X display with nothing remembered, asks for a book in
its Chinese dialog; once a book was opened, the same command opens it again.

Usage: qvhost_desktop_test.py QVHOST DESKTOP_FILE ICON_DIR [unittest arguments]
The X part is skipped only when the X server, openbox or the X tools are not installed.
"""
import configparser
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x_desktop  # noqa: E402

QVHOST = DESKTOP = ICONS = None
MISSING = x_desktop.missing_tools()
CHOOSER = "电子对账：选择账簿"
WINDOW = "电子对账"


def entry():
    c = configparser.ConfigParser(interpolation=None)
    c.optionxform = str
    c.read(DESKTOP, encoding="utf-8")
    return c["Desktop Entry"]


class Entry(unittest.TestCase):
    @unittest.skipIf(not shutil.which("desktop-file-validate"), "desktop-file-validate is not installed")
    def test_passes_desktop_file_validate(self):
        r = subprocess.run(["desktop-file-validate", DESKTOP], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        self.assertEqual(r.stdout + r.stderr, "", "no warnings either")

    def test_starts_the_window_mode_under_its_name_with_its_icon(self):
        e = entry()
        self.assertEqual(e["Name"], "电子对账")
        self.assertEqual(e["Type"], "Application")
        self.assertEqual(shlex.split(e["Exec"]), ["qvhost", "gui"])
        self.assertEqual(e.get("Terminal"), "false")
        sizes = sorted(int(d.split("x")[0]) for d in os.listdir(ICONS)
                       if os.path.isfile(os.path.join(ICONS, d, "apps", e["Icon"] + ".png")))
        for size in (16, 32, 48, 256):
            self.assertIn(size, sizes)
        with open(os.path.join(ICONS, "48x48", "apps", e["Icon"] + ".png"), "rb") as f:
            head = f.read(24)
        self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")), (48, 48))


@unittest.skipIf(MISSING, f"not installed: {' '.join(MISSING)}")
class FromTheMenu(x_desktop.WindowsOfTheTest, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qvhost-desktop-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        cls.desktop = x_desktop.Desktop()
        cls.addClassCleanup(cls.desktop.close)

    def setUp(self):
        self.home = tempfile.mkdtemp(dir=self.tmp)
        self.config = os.path.join(self.home, ".config")
        # As the desktop starts it: qvhost found on PATH, in the user's home.
        self.env = dict(self.desktop.env, HOME=self.home, XDG_CONFIG_HOME=self.config,
                        PATH=os.path.dirname(QVHOST) + ":/usr/bin:/bin")

    def start(self, args):
        return self.start_window(args, self.env, cwd=self.home)

    def kept_book(self):
        c = configparser.ConfigParser(interpolation=None)
        c.optionxform = str
        c.read(os.path.join(self.config, "qvhost", "qvhost.ini"), encoding="utf-8")
        return c["qvhost"].get("Book") if c.has_section("qvhost") else None

    def test_first_start_asks_for_a_book_in_chinese(self):
        self.assertFalse(os.path.exists(self.config))
        p, w = self.start(shlex.split(entry()["Exec"]))
        self.assertEqual(self.desktop.name(w), CHOOSER)
        self.assertEqual(len(self.desktop.windows_of(p.pid)), 1, "the dialog alone, no window behind it")
        self.close(p, w)   # as 取消: nothing opened, nothing kept
        self.assertIsNone(self.kept_book())

    def test_the_book_last_opened_opens_again(self):
        book = os.path.join(self.home, "账簿.db")
        r = subprocess.run([QVHOST, "book", "init", "--book", book], capture_output=True, text=True, env=self.env)
        self.assertEqual(r.returncode, 0, r.stderr)
        p, w = self.start([QVHOST, "gui", "--book", book])
        self.assertEqual(self.desktop.name(w), WINDOW)
        self.close(p, w)
        self.assertEqual(self.kept_book(), book)
        for _ in range(2):
            p, w = self.start(shlex.split(entry()["Exec"]))
            self.assertEqual(self.desktop.name(w), WINDOW, "the window itself, not the question")
            self.close(p, w)
            self.assertEqual(self.kept_book(), book)


if __name__ == "__main__":
    QVHOST, DESKTOP, ICONS = (os.path.abspath(a) for a in sys.argv[1:4])
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)
