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
        base = {"platform/rtl/a.h": "", "hostapi/h.h": "", "module/common/m.h": "", "refhost/r/r.h": "",
                "tests/t/t.h": "", "bench/b/b.h": ""}
        cases = [
            ("platform/rtl/x.cpp", '#include "hostapi/h.h"\n', "platform/ may not include hostapi/"),
            ("hostapi/x.h", '#include "module/common/m.h"\n', "hostapi/ may not include module/"),
            ("module/common/x.cpp", '#include "refhost/r/r.h"\n', "module/ may not include refhost/"),
            ("refhost/r/x.cpp", '  #  include "module/common/m.h"\n', "refhost/ may not include module/"),
            ("refhost/r/x.cpp", '#include "tests/t/t.h"\n', "refhost/ may not include tests/"),
            ("platform/rtl/x.cpp", '#include "../../bench/b/b.h"\n', "platform/ may not include bench/"),
            ("module/common/x.cpp", "#include <QWidget>\n", "a Qt header in a headless folder"),
        ]
        for rel, text, said in cases:
            with self.subTest(rel=rel, text=text):
                rc, out = run("--source", self.tree({**base, rel: text}))
                self.assertEqual(rc, 1, out)
                self.assertIn(f"{rel}:1: ", out)
                self.assertIn(said, out)

    def test_includes_against_the_sub_layers_are_named(self):
        base = {f"platform/{d}/{d}.h": "" for d in ("rtl", "vcl", "data", "grid", "rx", "qt")}
        base.update({f"module/{d}/{d}.h": "" for d in ("host", "common", "securities", "pnl", "shell")})
        cases = [
            # platform: each step up, a sibling, and a jump over several layers
            ("platform/rtl/x.cpp", '#include "platform/vcl/vcl.h"\n', "platform/rtl/ may not include platform/vcl/"),
            ("platform/vcl/x.cpp", '#include "platform/data/data.h"\n', "platform/vcl/ may not include platform/data/"),
            ("platform/data/x.cpp", '#include "platform/grid/grid.h"\n', "platform/data/ may not include platform/grid/"),
            ("platform/data/x.cpp", '#include "../rx/rx.h"\n', "platform/data/ may not include platform/rx/"),
            ("platform/grid/x.cpp", '#include "platform/rx/rx.h"\n', "platform/grid/ may not include platform/rx/"),
            ("platform/rx/x.cpp", '#include "platform/grid/grid.h"\n', "platform/rx/ may not include platform/grid/"),
            ("platform/grid/x.cpp", '#include "platform/qt/qt.h"\n', "platform/grid/ may not include platform/qt/"),
            ("platform/rtl/x.cpp", '#include "platform/qt/qt.h"\n', "platform/rtl/ may not include platform/qt/"),
            # module: common and host below the views, the views apart, the shell on top
            ("module/common/x.cpp", '#include "module/securities/securities.h"\n',
             "module/common/ may not include module/securities/"),
            ("module/host/x.cpp", '#include "module/common/common.h"\n', "module/host/ may not include module/common/"),
            ("module/securities/x.cpp", '#include "module/pnl/pnl.h"\n',
             "module/securities/ may not include module/pnl/"),
            ("module/pnl/x.cpp", '#include "module/shell/shell.h"\n', "module/pnl/ may not include module/shell/"),
            # a sub-folder nobody placed
            ("platform/extra/x.cpp", '#include "platform/rtl/rtl.h"\n', "platform/extra/ is not in the table of sub-layers"),
            ("module/shell/x.cpp", '#include "module/extra/e.h"\n', "module/extra/ is not in the table of sub-layers"),
        ]
        for rel, text, said in cases:
            with self.subTest(rel=rel, text=text):
                rc, out = run("--source", self.tree({**base, rel: text}))
                self.assertEqual(rc, 1, out)
                self.assertIn(f"{rel}:1: ", out)
                self.assertIn(said, out)

    def test_includes_along_the_sub_layers_pass(self):
        files = {"platform/rtl/a.h": "", "platform/vcl/v.h": '#include "platform/rtl/a.h"\n',
                 "platform/data/d.h": '#include "platform/vcl/v.h"\n#include "platform/rtl/a.h"\n',
                 "platform/grid/g.h": '#include "platform/data/d.h"\n', "platform/rx/r.h": '#include "../data/d.h"\n',
                 "platform/qt/q.cpp": '#include "platform/grid/g.h"\n#include "platform/rx/r.h"\n'
                                      '#include "platform/rtl/a.h"\n#include "q.h"\n',
                 "platform/qt/q.h": "",
                 "module/host/h.h": '#include "platform/rtl/a.h"\n', "module/common/c.h": '#include "module/host/h.h"\n',
                 "module/securities/s.h": '#include "module/common/c.h"\n#include "module/host/h.h"\n',
                 "module/pnl/p.h": '#include "module/common/c.h"\n',
                 "module/shell/w.cpp": '#include "module/securities/s.h"\n#include "module/pnl/p.h"\n'
                                       '#include "module/host/h.h"\n'}
        rc, out = run("--source", self.tree(files))
        self.assertEqual(rc, 0, out)

    def test_includes_along_the_layers_pass(self):
        files = {"platform/rtl/a.h": "", "platform/qt/q.cpp": "#include <QWidget>\n",
                 "hostapi/h.h": '#include "platform/rtl/a.h"\n',
                 "module/common/m.cpp": '#include "hostapi/h.h"\n#include "m.h"\n#include <vector>\n',
                 "module/common/m.h": "", "refhost/r/r.cpp": '#include "hostapi/h.h"\n',
                 "tests/t/t.cpp": '#include "module/common/m.h"\n#include "refhost/r/r.cpp"\n',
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
