#!/usr/bin/python3
"""What an export does to the files around it, with real qvhost processes: exports aimed
at the book, the statement and the settings file by other paths; a disk that fills up;
a second user id who may not write the file he is given.

Usage: qvhost_files_test.py QVHOST SOURCE_DIR [unittest arguments]
"""
import os
import pwd
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

QVHOST = None
EXAMPLES = None
UNFINISHED = ".unfinished-export-"


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Files(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qvhost-files-")
        os.chmod(cls.tmp, 0o755)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def setUp(self):
        self.dir = tempfile.mkdtemp(dir=self.tmp)
        os.chmod(self.dir, 0o755)
        self.config = os.path.join(self.dir, "config")
        self.ini = os.path.join(self.config, "qvhost", "qvhost.ini")
        os.makedirs(os.path.dirname(self.ini))
        with open(self.ini, "w") as f:
            f.write("[qvhost]\n")
        self.statement = os.path.join(self.dir, "statement.xls")
        shutil.copy(os.path.join(EXAMPLES, "securities-statement.xls"), self.statement)
        self.book = self.make_book(os.path.join(self.dir, "book.db"))

    def run_qvhost(self, args, user=None, config=None):
        env = dict(os.environ, XDG_CONFIG_HOME=config or self.config)
        command = [QVHOST] + args
        if user is not None:
            env["HOME"] = self.dir
            command = ["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid, "--clear-groups", "--"] + command
        r = subprocess.run(command, capture_output=True, env=env, timeout=120)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def make_book(self, path):
        for args in (["init"], ["import-accounts", os.path.join(EXAMPLES, "accounts.csv")],
                     ["import-securities", os.path.join(EXAMPLES, "securities.csv")], ["set-date", "2024-06-28"]):
            code, out, err = self.run_qvhost(["book", args[0], "--book", path] + args[1:])
            self.assertEqual(code, 0, err)
        return path

    def export(self, target, user=None, book=None, config=None, extra=()):
        return self.run_qvhost(["reconcile", "securities", "--book", book or self.book, "--accounts", "all",
                                "--date", "2024-06-28", "--statement", self.statement, "--export", target] + list(extra),
                               user, config)

    def unfinished(self, folder):
        return [n for n in os.listdir(folder) if UNFINISHED in n]

    def second_user(self):
        """A user id other than ours that can run qvhost, or a skip saying why there is none."""
        if os.geteuid() != 0:
            self.skipTest("running as a second user needs root (setpriv)")
        if not shutil.which("setpriv"):
            self.skipTest("setpriv is not installed")
        user = pwd.getpwnam("nobody")
        code, out, err = self.run_qvhost(["--version"], user)
        if code != 0:
            self.skipTest("nobody cannot run %s: %s" % (QVHOST, err.strip()))
        return user

    def test_an_export_never_replaces_the_book_the_statement_or_the_settings(self):
        os.link(self.book, os.path.join(self.dir, "book-by-another-name.db"))
        os.symlink(self.statement, os.path.join(self.dir, "statement.xlsx"))
        cases = [
            (self.book, self.book, "正在使用的账簿"),
            (os.path.join(self.dir, "book-by-another-name.db"), self.book, "正在使用的账簿"),
            (os.path.join(self.dir, "statement.xlsx"), self.statement, "正在对账的对账单"),
            (os.path.join(self.config, "qvhost", "..", "qvhost", "qvhost.ini"), self.ini, "主机的设置文件"),
        ]
        for target, kept, what in cases:
            with self.subTest(target=os.path.relpath(target, self.dir)):
                before = read(kept)
                # The run's record is a write of the book of its own: kept out, so that the
                # book's bytes tell whether the export touched it.
                code, out, err = self.export(target, extra=["--no-record"])
                self.assertEqual(code, 1, err)
                self.assertIn("不能导出到“%s”：这是%s，导出不能覆盖它" % (target, what), err)
                self.assertEqual(read(kept), before)
                self.assertEqual(self.unfinished(self.dir), [])
        code, out, err = self.run_qvhost(["book", "list", "--book", self.book])
        self.assertEqual(code, 0, err)

    def test_a_full_disk_keeps_the_earlier_export(self):
        disk = os.path.join(self.dir, "disk")
        os.mkdir(disk)
        r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", disk], capture_output=True, text=True)
        if r.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: " + (r.stderr.strip() or "mount failed"))
        self.addCleanup(subprocess.run, ["umount", disk], capture_output=True)
        target = os.path.join(disk, "2024-06-28.xlsx")
        code, out, err = self.export(target)
        self.assertEqual(code, 0, err)
        earlier = read(target)
        # Fill what is left of the disk.
        fd = os.open(os.path.join(disk, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"\0" * 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        code, out, err = self.export(target)
        self.assertEqual(code, 1, err)
        self.assertIn("不能导出到“%s”：磁盘已满" % target, err)
        self.assertEqual(read(target), earlier)
        self.assertEqual(self.unfinished(disk), [])
        # Only qvhost's own words: nothing the export library prints for itself.
        self.assertNotIn("[ERROR]", err)
        self.assertNotIn("workbook_close", err)

    def test_a_file_another_user_may_not_write_is_refused_and_kept(self):
        user = self.second_user()
        # A folder both may write, without the sticky bit: nothing but permissions
        # keeps the second user from removing the first one's export.
        shared = os.path.join(self.dir, "shared")
        os.mkdir(shared)
        os.chmod(shared, 0o777)
        target = os.path.join(shared, "2024-06-28.xlsx")
        code, out, err = self.export(target)
        self.assertEqual(code, 0, err)
        earlier, mode = read(target), os.stat(target).st_mode

        own = os.path.join(self.dir, "theirs")
        os.mkdir(own)
        book = shutil.copy(self.book, own)
        config = os.path.join(own, "config")
        for path in (own, book):
            os.chown(path, user.pw_uid, user.pw_gid)
        code, out, err = self.export(target, user, book, config)
        self.assertEqual(code, 1, err)
        self.assertIn("不能导出到“%s”：没有访问权限" % target, err)
        self.assertEqual(read(target), earlier)
        self.assertEqual((os.stat(target).st_mode, os.stat(target).st_uid), (mode, os.getuid()))
        self.assertEqual(self.unfinished(shared), [])

    def test_a_settings_file_the_user_may_not_write_is_reported_and_kept(self):
        user = self.second_user()
        own = os.path.join(self.dir, "theirs")
        settings = os.path.join(own, "config", "qvhost")
        os.makedirs(settings)
        book = shutil.copy(self.book, own)
        for folder, _, names in os.walk(own):
            for path in [folder] + [os.path.join(folder, n) for n in names]:
                os.chown(path, user.pw_uid, user.pw_gid)
        # The user's own folder, and in it a settings file he may only read.
        ini = os.path.join(settings, "qvhost.ini")
        with open(ini, "w") as f:
            f.write("; kept by the administrator\n[qvhost]\nExportDir=/srv/exports\n")
        os.chmod(ini, 0o644)
        before, inode = read(ini), os.stat(ini).st_ino

        target = os.path.join(own, "2024-06-28.xlsx")
        code, out, err = self.export(target, user, book, os.path.join(own, "config"))
        self.assertTrue(zipfile.is_zipfile(target), err)
        self.assertIn("不能保存设置文件“%s”：没有写入它的权限" % ini, err)
        self.assertIn("导出的文件夹没有记住", err)
        self.assertEqual(code, 1, err)   # shown to the user, so not a clean run
        self.assertEqual((read(ini), os.stat(ini).st_ino), (before, inode))
        self.assertEqual([n for n in os.listdir(settings) if n.startswith(".qvhost.ini.") and
                          n != ".qvhost.ini.lock"], [])


if __name__ == "__main__":
    QVHOST = os.path.abspath(sys.argv[1])
    EXAMPLES = os.path.join(os.path.abspath(sys.argv[2]), "docs", "examples")
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:], verbosity=1)
