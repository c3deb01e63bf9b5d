#!/usr/bin/python3
"""The Debian package, as a user gets it: cpack builds it from the build folder into a
scratch folder, dpkg-deb unpacks it elsewhere, and the unpacked qvhost runs with a clean
environment (no LD_LIBRARY_PATH, no source tree, nothing on PATH of ours).

Usage: package_test.py CPACK CPACK_CONFIG VERSION [unittest arguments]
"""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

CPACK = None
CONFIG = None
VERSION = None


def check_output(args, **kw):
    return subprocess.run(args, check=True, capture_output=True, text=True, **kw).stdout


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qv-package-")
        cls.addClassCleanup(shutil.rmtree, cls.tmp)   # also when the set-up fails
        out = os.path.join(cls.tmp, "out")
        r = subprocess.run([CPACK, "-G", "DEB", "--config", CONFIG, "-B", out],
                           capture_output=True, text=True)
        assert r.returncode == 0, r.stdout + r.stderr
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb_name = debs[0]
        cls.deb = os.path.join(out, debs[0])
        # Somewhere the package was never meant to be, to show it needs no fixed place.
        cls.root = os.path.join(cls.tmp, "unpacked here")
        check_output(["dpkg-deb", "-x", cls.deb, cls.root])
        cls.qvhost = os.path.join(cls.root, "usr", "bin", "qvhost")
        cls.home = os.path.join(cls.tmp, "home")
        os.mkdir(cls.home)
        cls.env = {"PATH": "/usr/bin:/bin", "HOME": cls.home, "LANG": "C.UTF-8"}

    def run_unpacked(self, args):
        return subprocess.run([self.qvhost] + args, capture_output=True, text=True, env=self.env,
                              cwd=self.home, timeout=300)

    def test_named_versioned_and_depending_as_debian_has_it(self):
        arch = check_output(["dpkg", "--print-architecture"]).strip()
        self.assertEqual(self.deb_name, f"qvhost_{VERSION}-1_{arch}.deb")
        fields = {f: check_output(["dpkg-deb", "-f", self.deb, f]).strip()
                  for f in ("Package", "Version", "Architecture", "Depends")}
        self.assertEqual(fields["Package"], "qvhost")
        self.assertEqual(fields["Version"], f"{VERSION}-1")
        self.assertEqual(fields["Architecture"], arch)
        # Found by dpkg-shlibdeps from what the binaries link; our own libraries are in
        # the package, not a dependency.
        depends = [d.split()[0] for d in fields["Depends"].split(", ")]
        for package in ("libc6", "libstdc++6", "libsqlite3-0", "libpugixml1v5", "libqt6widgets6"):
            self.assertIn(package, depends)
        self.assertTrue(any(d.startswith("libxlsxwriter") for d in depends), depends)
        self.assertFalse([d for d in depends if d.startswith("libqv") or d.startswith("qv")], depends)

    def test_holds_the_host_its_libraries_and_the_demo_data(self):
        files = {os.path.relpath(os.path.join(d, f), self.root)
                 for d, _, fs in os.walk(self.root) for f in fs}
        for f in ("usr/bin/qvhost",
                  "usr/lib/qvhost/qvZizivezidero.so", "usr/lib/qvhost/qvCommon.so",
                  "usr/lib/qvhost/libqvplatform.so", "usr/lib/qvhost/libqvLib.so", "usr/lib/qvhost/libqvfaLib.so",
                  "usr/share/qvhost/demo/accounts.csv", "usr/share/qvhost/demo/securities.csv",
                  "usr/share/qvhost/demo/pnl.csv", "usr/share/qvhost/demo/securities-statement.xls",
                  "usr/share/qvhost/demo/pnl-statement.xls", "usr/share/man/man1/qvhost.1.gz",
                  "usr/share/applications/qvhost.desktop", "usr/share/icons/hicolor/48x48/apps/qvhost.png",
                  "usr/share/icons/hicolor/256x256/apps/qvhost.png"):
            self.assertIn(f, files)
        self.assertFalse([f for f in files if not f.startswith("usr/")], "outside /usr")

    def test_libraries_come_from_the_unpacked_tree(self):
        # A run path into the build folder would make the unpacked host work here and fail
        # on the user's machine: every library of ours must resolve inside the tree.
        for binary in ("usr/bin/qvhost", "usr/lib/qvhost/qvZizivezidero.so", "usr/lib/qvhost/qvCommon.so"):
            listing = check_output(["ldd", os.path.join(self.root, binary)], env=self.env)
            self.assertNotIn("not found", listing, binary)
            ours = [os.path.normpath(line.split("=>")[1].split("(")[0].strip()) for line in listing.splitlines()
                    if "=>" in line and line.strip().startswith(("libqv", "qv"))]
            self.assertTrue(ours, binary + " links none of our libraries?\n" + listing)
            for path in ours:
                self.assertTrue(path.startswith(os.path.join(self.root, "usr/lib/qvhost/")), (binary, path))

    def test_version_runs_unpacked(self):
        r = self.run_unpacked(["--version"])
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(f"qvhost {VERSION}"), r.stdout)
        self.assertIn("\nSQLite ", r.stdout)

    def test_demo_runs_unpacked_from_the_package_data(self):
        demo = os.path.join(self.tmp, "a new folder", "demo")
        r = self.run_unpacked(["demo", "--dir", demo])
        self.assertEqual(r.returncode, 0, r.stdout + r.stderr)
        # The statements come from the package, not from the sources nor a generator.
        self.assertIn("demo statements copied from " + os.path.join(self.root, "usr/share/qvhost/demo"), r.stdout)
        for name in ("securities-reconciliation.xlsx", "pnl-reconciliation.xlsx"):
            path = os.path.join(demo, name)
            self.assertIn("exported to " + path, r.stdout)
            with zipfile.ZipFile(path) as z:
                self.assertIn("xl/worksheets/sheet1.xml", z.namelist(), name)
                self.assertIn("证券对账" if name.startswith("securities") else "损益对账",
                              z.read("xl/workbook.xml").decode("utf-8"), name)


if __name__ == "__main__":
    CPACK, CONFIG, VERSION = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=1)
