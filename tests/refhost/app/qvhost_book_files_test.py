#!/usr/bin/python3
"""qvhost's book files as people share them, in real processes: a book in a shared
folder that another user may read but not write, files that are no book, control
characters on their way in and out, and a load of a million rows in bounded memory.

Usage: qvhost_book_files_test.py QVHOST SOURCE_DIR --plain|--sanitized [unittest arguments]
(--sanitized: qvhost is built with AddressSanitizer, whose shadow memory and quarantine
make its peak no measure of the load's own.)
"""
import datetime
import json
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest

QVHOST = None
EXAMPLES = None
SANITIZED = False
SETPRIV = "/usr/bin/setpriv"
PG_STATE = os.environ.get("QV_PG_TEST_STATE")   # the tests' PostgreSQL server, under ctest
OWNER, READER = 4711, 65534   # two users, neither root: the book's owner and a reader


def run(host, args, uid=None, env=None, stdin=None):
    prefix = [] if uid is None else [SETPRIV, "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "--"]
    r = subprocess.run(prefix + [host] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                       input=stdin, timeout=600)
    return r.returncode, r.stdout.decode("utf-8", "replace"), r.stderr.decode("utf-8", "replace")


def pnl_args(book):
    return ["reconcile", "pnl", "--book", book, "--accounts", "all", "--from", "2024-06-01", "--to", "2024-06-30",
            "--statement", os.path.join(EXAMPLES, "pnl-statement.xls"), "--json"]


class Scratch(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qvhost-book-files-")
        os.chmod(cls.tmp, 0o755)
        cls.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(cls.tmp, "config"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def load_examples(self, book, uid=None, env=None):
        for args in (["init"], ["import-accounts", os.path.join(EXAMPLES, "accounts.csv")],
                     ["import-pnl", os.path.join(EXAMPLES, "pnl.csv")], ["set-date", "2024-06-28"]):
            code, _, err = run(self.host, ["book", args[0], "--book", book] + args[1:], uid, env or self.env)
            self.assertEqual(code, 0, (args, err))


@unittest.skipUnless(os.geteuid() == 0 and os.path.exists(SETPRIV), "needs root to run as two other users")
class SharedBook(Scratch):
    """The owner loads, another user reads; neither stops the other."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # The other users may not reach the build folder (a clone in root's home is mode
        # 700): they run a copy of qvhost with the libraries and the module beside it.
        hostdir = os.path.join(cls.tmp, "host")
        os.mkdir(hostdir)
        os.chmod(hostdir, 0o755)
        bindir = os.path.dirname(QVHOST)
        for name in os.listdir(bindir):
            if name == "qvhost" or name.endswith(".so"):
                shutil.copy2(os.path.join(bindir, name), hostdir)
        cls.host = os.path.join(hostdir, "qvhost")
        cls.envs = {}
        for uid in (OWNER, READER):
            config = os.path.join(cls.tmp, "config-%d" % uid)
            os.mkdir(config)
            os.chown(config, uid, uid)
            cls.envs[uid] = dict(os.environ, XDG_CONFIG_HOME=config, HOME=config)

    def folder(self, name, sticky):
        path = os.path.join(self.tmp, name)
        os.mkdir(path)
        if sticky:
            os.chmod(path, 0o1777)      # a shared folder everyone may create files in
        else:
            os.chown(path, OWNER, OWNER)
            os.chmod(path, 0o755)       # the owner's folder, which the reader may only read
        return path

    def as_user(self, uid, args):
        return run(self.host, args, uid, self.envs[uid])

    def assert_only_the_owner_s_files(self, folder):
        strangers = [(n, os.stat(os.path.join(folder, n)).st_uid) for n in sorted(os.listdir(folder))
                     if os.stat(os.path.join(folder, n)).st_uid != OWNER]
        self.assertEqual(strangers, [])

    def test_a_reader_lists_and_reconciles_and_leaves_nothing_that_stops_the_owner(self):
        for name, sticky in (("sticky", True), ("owners", False)):
            with self.subTest(folder=name):
                folder = self.folder(name, sticky)
                book = os.path.join(folder, "book.db")
                self.load_examples(book, OWNER, self.envs[OWNER])
                code, out, err = self.as_user(READER, ["book", "list", "--book", book])
                self.assertEqual(code, 0, err)
                self.assertIn("account sets: 3", out)
                # A reader cannot add to the record of reconciliations: it reconciles without one,
                # and a run that would record is told so, its grid printed all the same.
                code, out, err = self.as_user(READER, pnl_args(book) + ["--no-record"])
                self.assertEqual(code, 0, err)
                self.assertIn("示例成长混合", [r["texts"]["vc_name"] for r in json.loads(out)["rows"]])
                code, recorded, err = self.as_user(READER, pnl_args(book))
                self.assertEqual(code, 1)
                self.assertIn("对账记录未能保存：没有写入账簿“%s”的权限" % book, err)
                self.assertEqual(recorded, out)
                # A load by the reader is refused for the cause it has.
                code, _, err = self.as_user(READER, ["book", "import-pnl", "--book", book,
                                                     os.path.join(EXAMPLES, "pnl.csv")])
                self.assertEqual(code, 1)
                self.assertIn("没有写入账簿“%s”的权限" % book, err)
                self.assertNotIn("只读", err)
                self.assert_only_the_owner_s_files(folder)
                for args in (["import-pnl", os.path.join(EXAMPLES, "pnl.csv")], ["set-date", "2024-06-27"]):
                    code, _, err = self.as_user(OWNER, ["book", args[0], "--book", book] + args[1:])
                    self.assertEqual(code, 0, err)
                code, out, err = self.as_user(READER, ["book", "list", "--book", book])
                self.assertIn("business date: 2024-06-27", out, err)

    def test_a_reader_shares_the_log_of_an_owner_who_has_the_book_open(self):
        folder = self.folder("open", True)
        book = os.path.join(folder, "book.db")
        self.load_examples(book, OWNER, self.envs[OWNER])
        # The owner's session commits into the log and keeps the book open.
        holder = subprocess.Popen(
            [SETPRIV, "--reuid=%d" % OWNER, "--regid=%d" % OWNER, "--clear-groups", "--", "/usr/bin/python3", "-c",
             "import sqlite3, sys\n"
             "c = sqlite3.connect(sys.argv[1]); c.execute('PRAGMA wal_autocheckpoint = 0')\n"
             "c.execute(\"UPDATE meta SET value = '2024-06-26' WHERE key = 'business_date'\"); c.commit()\n"
             "print('held', flush=True); sys.stdin.readline(); c.close()\n", book],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=self.envs[OWNER])
        try:
            self.assertEqual(holder.stdout.readline(), b"held\n")
            self.assertGreater(os.path.getsize(book + "-wal"), 0)
            code, out, err = self.as_user(READER, ["book", "list", "--book", book])
            self.assertEqual(code, 0, err)
            self.assertIn("business date: 2024-06-26", out)   # only in the owner's log yet
            code, _, err = self.as_user(READER, pnl_args(book) + ["--no-record"])
            self.assertEqual(code, 0, err)
            self.assert_only_the_owner_s_files(folder)
        finally:
            holder.communicate(b"\n", timeout=60)
        code, _, err = self.as_user(OWNER, ["book", "set-date", "--book", book, "2024-06-28"])
        self.assertEqual(code, 0, err)
        self.assert_only_the_owner_s_files(folder)


class NotABook(Scratch):
    """Only `book init` makes a book; nothing else touches a file that is none."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = QVHOST

    def test_every_other_command_refuses_an_empty_or_foreign_file_and_leaves_it_as_it_was(self):
        folder = os.path.join(self.tmp, "files")
        os.mkdir(folder)
        empty = os.path.join(folder, "empty.db")
        open(empty, "wb").close()
        text = os.path.join(folder, "notes.db")
        with open(text, "wb") as f:
            f.write("这不是账簿，只是一段足够长、可以被当作数据库打开来看的文字。\n".encode() * 8)
        foreign = os.path.join(folder, "foreign.db")
        db = sqlite3.connect(foreign)
        db.execute("CREATE TABLE t(x)")
        db.execute("INSERT INTO t VALUES (1)")
        db.commit()
        db.close()
        commands = (["book", "list"], ["book", "set-date", "2024-06-28"],
                    ["book", "import-accounts", os.path.join(EXAMPLES, "accounts.csv")],
                    ["book", "import-pnl", os.path.join(EXAMPLES, "pnl.csv")])
        for path in (empty, text, foreign):
            with open(path, "rb") as f:
                before = f.read()
            for args in commands + (pnl_args(path),):
                with self.subTest(file=os.path.basename(path), command=args[:2]):
                    if args[0] == "reconcile":
                        code, _, err = run(self.host, args, env=self.env)
                    else:
                        code, _, err = run(self.host, args[:2] + ["--book", path] + args[2:], env=self.env)
                    self.assertEqual(code, 1, err)
                    self.assertIn("不是账簿", err)
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), before)
                    self.assertEqual(sorted(os.listdir(folder)), ["empty.db", "foreign.db", "notes.db"])
        code, _, err = run(self.host, ["book", "init", "--book", empty], env=self.env)
        self.assertEqual(code, 0, err)
        code, out, err = run(self.host, ["book", "list", "--book", empty], env=self.env)
        self.assertEqual(code, 0, err)
        self.assertIn("account sets: 0", out)


class Texts(Scratch):
    """Control characters are refused on the way in and escaped on the way out."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = QVHOST

    def test_a_control_character_is_refused_at_the_load_with_its_place(self):
        book = os.path.join(self.tmp, "texts.db")
        self.load_examples(book)
        before = run(self.host, ["book", "list", "--book", book], env=self.env)[1]
        for name, place in (("新\x1b[2J账套", "第 3 行第 6 列：含有控制字符 U+001B"),
                            ("新\x00账套", "第 3 行第 6 列：含有控制字符 U+0000"),
                            ("新\u009b账套", "第 3 行第 6 列：含有控制字符 U+009B")):
            with self.subTest(place=place):
                csv = os.path.join(self.tmp, "accounts-bad.csv")
                with open(csv, "w", encoding="utf-8") as f:
                    f.write("code,name,ledger_name\nB01,好账套,好账套\nB02,%s,新账套\n" % name)
                code, _, err = run(self.host, ["book", "import-accounts", "--book", book, csv], env=self.env)
                self.assertEqual(code, 1)
                self.assertIn(csv + " " + place, err)
                self.assertNotIn("\x1b", err)
                self.assertEqual(run(self.host, ["book", "list", "--book", book], env=self.env)[1], before)

    def test_book_list_shows_control_characters_escaped(self):
        # A book written before texts were checked at the door may hold them.
        book = os.path.join(self.tmp, "old.db")
        self.load_examples(book)
        db = sqlite3.connect(book)
        db.execute("UPDATE account_sets SET name = ? WHERE code = 'A01'", ("旧\x1b]0;标题\x07账套\u0085",))
        db.commit()
        db.close()
        code, out, err = run(self.host, ["book", "list", "--book", book], env=self.env)
        self.assertEqual(code, 0, err)
        self.assertIn("旧\\x1b]0;标题\\x07账套\\u0085", out)
        for raw in ("\x1b", "\x07", "\u0085"):
            self.assertNotIn(raw, out)


def pg_uri(db):
    def state(name):
        with open(os.path.join(PG_STATE, name)) as f:
            return f.read().strip()
    return "postgresql://qvadmin@/%s?host=%s&port=%s" % (db, state("host"), state("port"))


def psql(sql):
    subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql, pg_uri("postgres")], check=True,
                   stdout=subprocess.DEVNULL)


class MillionRows(Scratch):
    """A load holds a batch, not the file, and still loads all of it or nothing, on
    either engine."""

    ROWS = 1000000
    ACCOUNTS = 400
    PEAK = 200 * 1024 * 1024

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.host = QVHOST
        cls.books = [os.path.join(cls.tmp, "big.db")]
        cls.pg_db = None
        if PG_STATE:
            cls.pg_db = "qvt_million_%d" % os.getpid()
            psql("CREATE DATABASE %s" % cls.pg_db)
            cls.books.append(pg_uri(cls.pg_db))

    @classmethod
    def tearDownClass(cls):
        if cls.pg_db:
            psql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % cls.pg_db)
        super().tearDownClass()

    def test_a_million_row_load_peaks_below_200_mb_and_is_whole_or_nothing(self):
        accounts = os.path.join(self.tmp, "big-accounts.csv")
        with open(accounts, "w") as f:
            f.write("code,name,ledger_name\n")
            for a in range(self.ACCOUNTS):
                f.write("F%04d,基金%04d,总账基金%04d\n" % (a, a, a))
        days = self.ROWS // self.ACCOUNTS
        header = "account,date,jtzsy,jgyjzbd,ktzsy,kgyjzbd,ctzsy,ftzsy,fgyjzbd,ytzsy,ygyjzbd,mrfslxsr,mchglxzc\n"
        dates = [(datetime.date(2000, 1, 3) + datetime.timedelta(days=d)).isoformat() for d in range(days)]

        def write(path, last):
            with open(path, "w") as f:
                f.write(header)
                for a in range(self.ACCOUNTS):
                    code = "F%04d" % a
                    f.writelines("%s,%s,1.5,-2,3.25,0,0,0,0,0,0,100000.12345,-7\n" % (code, d) for d in dates)
                f.write(last)

        good = os.path.join(self.tmp, "big-pnl.csv")
        write(good, "")
        bad = os.path.join(self.tmp, "big-pnl-bad.csv")
        # The same rows once more, and a last row that is wrong.
        write(bad, "F0000,2030-01-01,1,1,1,1,1,1,1,1,1,1,x\n")
        for book in self.books:
            for args in (["init"], ["import-accounts", accounts]):
                code, _, err = run(self.host, ["book", args[0], "--book", book] + args[1:], env=self.env)
                self.assertEqual(code, 0, err)
            for path, status in ((good, 0), (bad, 1)):
                with self.subTest(book=book.split("?")[0], file=os.path.basename(path)):
                    before = run(self.host, ["book", "list", "--book", book], env=self.env)[1]
                    proc = subprocess.Popen([self.host, "book", "import-pnl", "--book", book, path],
                                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=self.env)
                    err = proc.stderr.read().decode()
                    _, wait_status, usage = os.wait4(proc.pid, 0)
                    self.assertEqual(os.waitstatus_to_exitcode(wait_status), status, err)
                    if not SANITIZED:
                        self.assertLessEqual(usage.ru_maxrss * 1024, self.PEAK, "peak RSS %d kB" % usage.ru_maxrss)
                    after = run(self.host, ["book", "list", "--book", book], env=self.env)[1]
                    if status == 0:
                        self.assertIn("%d profit-and-loss days %s..%s" % (days, dates[0], dates[-1]), after)
                    else:
                        self.assertIn("第 %d 行" % (self.ROWS + 2), err)
                        self.assertEqual(after, before)


if __name__ == "__main__":
    QVHOST = os.path.abspath(sys.argv[1])
    SANITIZED = sys.argv[3] == "--sanitized"
    # The other users may not reach the source tree either (a clone in root's home is
    # mode 700): they read a copy of the example files in a folder everyone may read.
    shared_examples = tempfile.mkdtemp(prefix="qvhost-book-files-examples-")
    os.chmod(shared_examples, 0o755)
    EXAMPLES = os.path.join(shared_examples, "examples")
    shutil.copytree(os.path.join(os.path.abspath(sys.argv[2]), "docs", "examples"), EXAMPLES)
    os.chmod(EXAMPLES, 0o755)
    for name in os.listdir(EXAMPLES):
        os.chmod(os.path.join(EXAMPLES, name), 0o644)
    try:
        outcome = unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=1, exit=False)
    finally:
        shutil.rmtree(shared_examples)
    sys.exit(0 if outcome.result.wasSuccessful() else 1)
