#!/usr/bin/python3
"""The manual page qvhost(1) as `man -l` shows it: every command the program's help lists,
at any depth, with each of its options.

Usage: qvhost_manual_test.py QVHOST PAGE [unittest arguments]
"""
import os
import re
import shutil
import subprocess
import sys
import unittest

QVHOST = None
PAGE = None


def commands(path=()):
    """{command path: [long option names]} from the program's own --help, depth first."""
    out = subprocess.run([QVHOST] + list(path) + ["--help"], capture_output=True, text=True, check=True).stdout
    section = None
    names, options = [], []
    for line in out.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            section = line
        elif section == "Subcommands:" and (m := re.match(r"^  (\S+)", line)):
            names.append(m.group(1))
        elif section == "Options:":
            options += [o for o in re.findall(r"--[a-z][a-z-]*", line.split("  ")[1] if line.startswith("  ") else "")
                        if o != "--help"]
    found = {path: options}
    for n in names:
        found.update(commands(path + (n,)))
    return found


@unittest.skipIf(not shutil.which("man"), "man is not installed")
class Manual(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        env = dict(os.environ, MANWIDTH="200", LANG="C.UTF-8")
        r = subprocess.run(["man", "-l", PAGE], capture_output=True, text=True, env=env)
        assert r.returncode == 0, r.stderr
        # Without a terminal man prints plain text; whatever emphasis is left goes.
        cls.page = re.sub(r".\x08", "", r.stdout)

    def test_shows_every_command_with_its_options(self):
        found = commands()
        self.assertIn(("book", "init"), found)
        self.assertIn(("reconcile", "pnl"), found)
        for path, options in found.items():
            if not path:
                continue
            with self.subTest(command=" ".join(path)):
                heading = re.search(r"^ +qvhost " + re.escape(" ".join(path)) + r"$", self.page, re.M)
                self.assertIsNotNone(heading, "no heading for the command")
                # The command's own part: up to the next command's heading.
                part = self.page[heading.end():]
                next_heading = re.search(r"^ {1,4}qvhost \S", part, re.M)
                part = part[:next_heading.start()] if next_heading else part
                for option in options:
                    self.assertRegex(part, r"(^|\s|,)" + re.escape(option) + r"\b", option)

    def test_names_the_program_and_its_top_level_options(self):
        self.assertRegex(self.page, re.compile(r"^NAME\n +qvhost - \S", re.M))
        for option in commands()[()]:
            self.assertIn(option, self.page.split("COMMANDS")[0])


if __name__ == "__main__":
    QVHOST, PAGE = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=1)
