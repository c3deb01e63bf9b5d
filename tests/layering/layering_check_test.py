#!/usr/bin/python3
"""The layering check on small planted trees and on real libraries given the wrong layer.

  layering_check_test.py CHECK LIBQVPLATFORM LIBQVFALIB MODULE BIN_DIR
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK, PLATFORM_LIB, FALIB, MODULE, BIN_DIR = sys.argv[1:6]
del sys.argv[1:6]


def run(*args):
    p = subprocess.run([sys.executable, CHECK, *args], capture_output=True, text=True)
    return p.returncode, p.stdout


class IncludeTest(unittest.TestCase):
    def tree(self, files):
        root = tempfile.mkdtemp()
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w") as f:
                f.write(text)
        return root

    def test_includes_against_the_layers_are_named(self):
        base = {"platform/rtl/a.h": "", "hostapi/h.h": "", "module/m/m.h": "", "refhost/r/r.h": "",
                "tests/t/t.h": "", "bench/b/b.h": ""}
        cases = [
            ("platform/rtl/x.cpp", '#include "hostapi/h.h"\n', "platform/ may not include hostapi/"),
            ("hostapi/x.h", '#include "module/m/m.h"\n', "hostapi/ may not include module/"),
            ("module/m/x.cpp", '#include "refhost/r/r.h"\n', "module/ may not include refhost/"),
            ("refhost/r/x.cpp", '  #  include "module/m/m.h"\n', "refhost/ may not include module/"),
            ("refhost/r/x.cpp", '#include "tests/t/t.h"\n', "refhost/ may not include tests/"),
            ("platform/rtl/x.cpp", '#include "../../bench/b/b.h"\n', "platform/ may not include bench/"),
            ("module/m/x.cpp", "#include <QWidget>\n", "a Qt header in a headless folder"),
        ]
        for rel, text, said in cases:
            with self.subTest(rel=rel, text=text):
                rc, out = run("--source", self.tree({**base, rel: text}))
                self.assertEqual(rc, 1, out)
                self.assertIn(f"{rel}:1: ", out)
                self.assertIn(said, out)

    def test_includes_along_the_layers_pass(self):
        files = {"platform/rtl/a.h": "", "platform/qt/q.cpp": "#include <QWidget>\n",
                 "hostapi/h.h": '#include "platform/rtl/a.h"\n',
                 "module/m/m.cpp": '#include "hostapi/h.h"\n#include "m.h"\n#include <vector>\n',
                 "module/m/m.h": "", "refhost/r/r.cpp": '#include "hostapi/h.h"\n',
                 "tests/t/t.cpp": '#include "module/m/m.h"\n#include "refhost/r/r.cpp"\n',
                 "bench/b/b.cpp": '#include "tests/t/t.cpp"\n'}
        rc, out = run("--source", self.tree(files))
        self.assertEqual(rc, 0, out)


class LibraryTest(unittest.TestCase):
    def test_needed_entries_against_the_layers_are_named(self):
        empty = tempfile.mkdtemp()
        cases = [
            # libqvfaLib.so needs libqvLib.so, a host library, which a platform library may not.
            (["--lib", "platform=" + FALIB, "--lib", "host=" + PLATFORM_LIB],
             "libqvfaLib.so (platform) needs libqvplatform.so (host)"),
            # The module needs libqvfaLib.so: allowed from the host, not from another module.
            (["--lib", "module=" + MODULE, "--lib", "module=" + FALIB],
             "qvZizivezidero.so (module) needs libqvfaLib.so (module)"),
            # A NEEDED file of the build folder that is no product library.
            (["--lib", "module=" + MODULE, "--bin-dir", BIN_DIR],
             "qvZizivezidero.so (module) needs libqvplatform.so, which is no product library"),
        ]
        for args, said in cases:
            with self.subTest(said=said):
                rc, out = run("--source", empty, *args)
                self.assertEqual(rc, 1, out)
                self.assertIn(said, out)

    def test_the_real_layers_pass(self):
        qvlib = os.path.join(os.path.dirname(FALIB), "libqvLib.so")
        rc, out = run("--source", tempfile.mkdtemp(), "--lib", "platform=" + PLATFORM_LIB, "--lib", "host=" + qvlib,
                      "--lib", "host=" + FALIB, "--lib", "module=" + MODULE, "--bin-dir", BIN_DIR)
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
