#!/usr/bin/python3
"""qvhost's window under a real window manager (openbox on an Xvfb display of the test's
own): it comes back where and as large as it was left, start after start, maximised with
its normal geometry kept, back on the screen when it was left off it, and at its first
start large enough for both views.

Usage: qvhost_window_wm_test.py QVHOST [unittest arguments]
Skipped only when the X server, openbox or the X tools are not installed.
"""
import configparser
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import x_desktop  # noqa: E402

QVHOST = None
# The window's client size at its first start: the tree (185) beside the larger of the
# views' design sizes in each direction (securities 1086 x 586, profit and loss 979 x 692),
# below the host's menu bar (22).
FIRST_START = (185 + 1086, 692 + 22)


MISSING = x_desktop.missing_tools()


class OnADesktop(x_desktop.WindowsOfTheTest, unittest.TestCase):
    """qvhost gui started and closed on a desktop of SCREEN's size, with a settings folder
    of each test's own."""
    SCREEN = (1600, 1000)

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qvhost-wm-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)
        cls.book = os.path.join(cls.tmp, "book.db")
        r = subprocess.run([QVHOST, "book", "init", "--book", cls.book], capture_output=True, text=True)
        assert r.returncode == 0, r.stderr
        cls.desktop = x_desktop.Desktop(*cls.SCREEN)
        cls.addClassCleanup(cls.desktop.close)

    def setUp(self):
        self.config = tempfile.mkdtemp(dir=self.tmp)
        self.ini = os.path.join(self.config, "qvhost", "qvhost.ini")

    def start(self):
        return self.start_window([QVHOST, "gui", "--book", self.book],
                                 dict(self.desktop.env, XDG_CONFIG_HOME=self.config))

    def write_ini(self, x, y, width, height, maximised):
        os.makedirs(os.path.dirname(self.ini), exist_ok=True)
        with open(self.ini, "w") as f:
            f.write(f"[qvhost]\nWindowLeft={x}\nWindowTop={y}\nWindowWidth={width}\nWindowHeight={height}\n"
                    f"WindowMaximized={1 if maximised else 0}\n")

    def kept(self):
        c = configparser.ConfigParser()
        c.optionxform = str
        c.read(self.ini, encoding="utf-8")
        s = c["qvhost"]
        return (int(s["WindowLeft"]), int(s["WindowTop"]), int(s["WindowWidth"]), int(s["WindowHeight"]),
                s["WindowMaximized"] == "1")


@unittest.skipIf(MISSING, f"not installed: {' '.join(MISSING)}")
class WindowUnderAWindowManager(OnADesktop):
    def test_ten_starts_come_back_where_the_window_was_left(self):
        # Each start is moved and resized by the window manager, as a user drags it, and
        # the next start must come back exactly there.
        self.write_ini(200, 150, 1200, 700, False)
        expected = (200, 150, 1200, 700)
        for n in range(10):
            with self.subTest(start=n + 1):
                p, w = self.start()
                self.assertEqual(self.desktop.settled_geometry(w), expected)
                self.assertFalse(self.desktop.maximised(w))
                self.desktop.move_resize(w, 60 + 37 * n, 40 + 23 * n, 1000 + 11 * n, 620 + 7 * n)
                moved = self.desktop.settled_geometry(w)
                self.assertNotEqual(moved, expected, "the window manager did not move the window")
                self.close(p, w)
                self.assertEqual(self.kept(), moved + (False,))
                expected = moved

    def test_maximised_close_and_start_comes_back_maximised_with_its_normal_size(self):
        normal = (240, 160, 1180, 720)
        self.write_ini(*normal, False)
        p, w = self.start()
        self.assertEqual(self.desktop.settled_geometry(w), normal)
        self.desktop.toggle_maximised(w)
        self.assertTrue(x_desktop.wait_for(lambda: self.desktop.maximised(w)))
        self.close(p, w)
        self.assertEqual(self.kept(), normal + (True,))

        for n in range(2):
            with self.subTest(start=n + 1):
                p, w = self.start()
                self.assertTrue(x_desktop.wait_for(lambda: self.desktop.maximised(w), 5),
                                "the window manager does not hold the window as maximised")
                _, _, width, height = self.desktop.settled_geometry(w)
                self.assertGreater(width, normal[2])
                self.assertGreater(height, normal[3])
                self.close(p, w)
                self.assertEqual(self.kept(), normal + (True,))
        # Un-maximised, it goes back to the normal geometry, and is kept so.
        p, w = self.start()
        self.assertTrue(x_desktop.wait_for(lambda: self.desktop.maximised(w), 5))
        self.desktop.toggle_maximised(w)
        self.assertTrue(x_desktop.wait_for(lambda: not self.desktop.maximised(w)))
        self.assertEqual(self.desktop.settled_geometry(w), normal)
        self.close(p, w)
        self.assertEqual(self.kept(), normal + (False,))

    def test_a_place_off_every_screen_comes_back_on_one(self):
        screen_w, screen_h = self.SCREEN
        for x, y in ((5000, 200), (-3000, -2000), (300, screen_h + 50)):
            with self.subTest(left=x, top=y):
                self.write_ini(x, y, 900, 600, False)
                p, w = self.start()
                gx, gy, gw, gh = self.desktop.settled_geometry(w)
                self.assertEqual((gw, gh), (900, 600))
                self.assertTrue(0 <= gx and gx + gw <= screen_w and 0 <= gy and gy + gh <= screen_h,
                                (gx, gy, gw, gh))
                self.close(p, w)

    def test_first_start_shows_both_views_whole(self):
        p, w = self.start()
        _, _, width, height = self.desktop.settled_geometry(w)
        self.assertEqual((width, height), FIRST_START)
        self.assertFalse(self.desktop.maximised(w))
        # Laid out for that size: the grid's empty body reaches the right and bottom edges,
        # beyond the design size (862 x 466).
        rows = self.desktop.pixels(w)
        body = rows[300][600]
        for x, y in ((width - 30, 300), (600, height - 40)):
            self.assertEqual(rows[y][x], body, f"at {x},{y}: not the grid")
        self.close(p, w)
        self.assertEqual(self.kept()[2:], FIRST_START + (False,))


@unittest.skipIf(MISSING, f"not installed: {' '.join(MISSING)}")
class FirstStartOnASmallScreen(OnADesktop):
    """A screen that cannot hold the first start's size: the window starts maximised."""
    SCREEN = (1024, 768)

    def test_first_start_is_maximised(self):
        p, w = self.start()
        self.assertTrue(x_desktop.wait_for(lambda: self.desktop.maximised(w), 5))
        self.close(p, w)
        self.assertTrue(self.kept()[4])


if __name__ == "__main__":
    QVHOST = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)
