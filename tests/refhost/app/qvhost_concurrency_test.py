#!/usr/bin/python3
"""Several qvhost processes on one book at once: reconciliations side by side, a load
during a reconciliation, a reconciliation killed in the middle of its import. Each
result must be what the same run gives alone.

Usage: qvhost_concurrency_test.py QVHOST [--postgres] [unittest arguments]
With --postgres the book is a database of the tests' PostgreSQL server (QV_PG_TEST_STATE
names the folder of scripts/pg-test-server), otherwise an SQLite file.
"""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import xlwt

QVHOST = None
POSTGRES = False
DATE = "2024-03-29"
PNL_FROM, PNL_TO = "2024-03-01", "2024-03-31"
PNL_CODES = ["jtzsy", "jgyjzbd", "ktzsy", "kgyjzbd", "ctzsy", "ftzsy", "fgyjzbd", "ytzsy", "ygyjzbd",
             "mrfslxsr", "mchglxzc"]
PNL_SETS = 120
CLASSES = ["股票", "债券", "基金", "回购", "权证"]
# A reconciliation's first line on stderr: the wait window's text as its import begins.
IMPORT_STARTED = "... 导入对账单数据开始，请稍候..."


def category(i):
    return "品种%03d" % i


def write_text(path, text):
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def workbook(path, rows):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("对账单")
    ws.write(0, 0, "对账单")
    for r, row in enumerate(rows, start=2):
        for c, v in enumerate(row):
            ws.write(r, c, v)
    wb.save(path)


def securities_statement(path, k, rows):
    # Statement k: its own amounts on every line, so that a row of another statement
    # changes the comparison.
    workbook(path, [[CLASSES[i % len(CLASSES)], category(i % 60), 100 + k * 1000 + i % 7, k, 0.5 * k]
                    for i in range(rows)])


def pnl_statement(path, k):
    workbook(path, [["账套%03d" % i] + [k * 10 + i + m for m in range(11)] for i in range(0, PNL_SETS, 1 + k)])


def pnl_csv(path, amount):
    lines = ["account,date," + ",".join(PNL_CODES)]
    for i in range(PNL_SETS):
        lines.append("P%03d,2024-03-05," % i + ",".join(str(amount + i) for _ in PNL_CODES))
    write_text(path, "\n".join(lines) + "\n")


def shown(record):
    """A record's grid as `reconcile --json` prints it: the visible columns."""
    fields = [c["field"] for c in record["columns"] if c["visible"]]
    return [{"texts": {f: row["texts"][f] for f in fields}, "values": {f: row["values"][f] for f in fields},
             "highlighted": row["highlighted"]} for row in record["grid"]]


def pnl_days_csv(path, amount, descending):
    # Every account set on the days from the 10th on, in key order or against it.
    keys = [(i, day) for i in range(PNL_SETS) for day in range(10, 32)]
    if descending:
        keys.reverse()
    lines = ["account,date," + ",".join(PNL_CODES)]
    lines += ["P%03d,2024-03-%02d," % key + ",".join([str(amount)] * len(PNL_CODES)) for key in keys]
    write_text(path, "\n".join(lines) + "\n")


def writing_to_stderr(pid):
    """Whether process pid waits in a write to its stderr (a pipe)."""
    try:
        with open("/proc/%d/wchan" % pid) as f:
            if "pipe_write" in f.read():
                return True
        # Where the kernel hides the wait channel: a write blocked on descriptor 2 shows
        # as a system call in progress whose first argument is 2.
        with open("/proc/%d/syscall" % pid) as f:
            fields = f.read().split()
        return len(fields) > 1 and fields[0] not in ("running", "-1") and fields[1] == "0x2"
    except OSError:
        return False


def pg_state(name):
    with open(os.path.join(os.environ["QV_PG_TEST_STATE"], name)) as f:
        return f.read().strip()


def pg_admin(sql):
    uri = "postgresql://qvadmin@/postgres?host=%s&port=%s" % (pg_state("host"), pg_state("port"))
    subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql, uri], check=True,
                   stdout=subprocess.DEVNULL)


class Concurrency(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qvhost-concurrency-")
        cls.book = os.path.join(cls.tmp, "book.db")
        if POSTGRES:
            cls.database = "qvt_concurrency_%d" % os.getpid()
            pg_admin("CREATE DATABASE " + cls.database)
            cls.book = "postgresql://qvadmin@/%s?host=%s&port=%s" % (cls.database, pg_state("host"),
                                                                      pg_state("port"))
        accounts = ["code,name,ledger_name", "S1,证券账套,证券账套"]
        accounts += ["P%03d,自营%03d,账套%03d" % (i, i, i) for i in range(PNL_SETS)]
        write_text(os.path.join(cls.tmp, "accounts.csv"), "\n".join(accounts) + "\n")
        sec = ["account,date,asset_class,category,cost,valuation_appreciation,interest_dividend"]
        sec += ["S1,%s,%s,%s,%d,1,0" % (DATE, CLASSES[i % len(CLASSES)], category(i), 1000 + i) for i in range(0, 60, 2)]
        write_text(os.path.join(cls.tmp, "securities.csv"), "\n".join(sec) + "\n")
        cls.pnl_old = os.path.join(cls.tmp, "pnl-old.csv")
        cls.pnl_new = os.path.join(cls.tmp, "pnl-new.csv")
        pnl_csv(cls.pnl_old, 100)
        pnl_csv(cls.pnl_new, 5000)
        for args in (["init"], ["import-accounts", os.path.join(cls.tmp, "accounts.csv")],
                     ["import-securities", os.path.join(cls.tmp, "securities.csv")],
                     ["import-pnl", cls.pnl_old], ["set-date", DATE]):
            r = cls.run_host(["book", args[0], "--book", cls.book] + args[1:])
            assert r.returncode == 0, (args, r.stderr)
        cls.sec_statements = []
        cls.pnl_statements = []
        for k in range(4):
            path = os.path.join(cls.tmp, "securities-%d.xls" % k)
            securities_statement(path, k, 1500 + 100 * k)
            cls.sec_statements.append(path)
            path = os.path.join(cls.tmp, "pnl-%d.xls" % k)
            pnl_statement(path, k)
            cls.pnl_statements.append(path)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)
        if POSTGRES:
            pg_admin("DROP DATABASE IF EXISTS %s WITH (FORCE)" % cls.database)

    @classmethod
    def env(cls, name):
        # A settings folder per process: the views remember their statement folder there.
        return dict(os.environ, XDG_CONFIG_HOME=os.path.join(cls.tmp, "config-" + name))

    @classmethod
    def run_host(cls, args, name="book"):
        return subprocess.run([QVHOST] + args, capture_output=True, text=True, env=cls.env(name), timeout=600)

    @classmethod
    def start(cls, args, name):
        # Output to files: a process must never wait for its reader to empty a pipe.
        out = open(os.path.join(cls.tmp, name + ".out"), "w+", encoding="utf-8")
        err = open(os.path.join(cls.tmp, name + ".err"), "w+", encoding="utf-8")
        proc = subprocess.Popen([QVHOST] + args, stdout=out, stderr=err, env=cls.env(name))
        proc.files = (out, err)
        return proc

    @staticmethod
    def collect(proc, timeout=600):
        proc.wait(timeout=timeout)
        texts = []
        for f in proc.files:
            f.seek(0)
            texts.append(f.read())
            f.close()
        return texts

    def securities(self, statement):
        return ["reconcile", "securities", "--book", self.book, "--accounts", "S1", "--date", DATE,
                "--statement", statement, "--all-rows", "--json"]

    def pnl(self, statement):
        return ["reconcile", "pnl", "--book", self.book, "--accounts", "all", "--from", PNL_FROM, "--to", PNL_TO,
                "--statement", statement, "--all-rows", "--json"]

    def records(self):
        r = self.run_host(["records", "list", "--book", self.book, "--json"])
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def record(self, number):
        r = self.run_host(["records", "show", str(number), "--book", self.book, "--json"])
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def finished(self, proc):
        out, err = self.collect(proc)
        self.assertEqual(proc.returncode, 0, err)
        return json.loads(out)

    def alone(self, args):
        r = self.run_host(args, "alone")
        self.assertEqual(r.returncode, 0, r.stderr)
        return json.loads(r.stdout)

    def test_reconciliations_at_once_each_give_their_result_alone(self):
        runs = [self.securities(s) for s in self.sec_statements] + [self.pnl(s) for s in self.pnl_statements]
        expected = [self.alone(args) for args in runs]
        # The statements differ, so that a mixture cannot look like one of them.
        self.assertEqual(len({json.dumps(e, sort_keys=True) for e in expected}), len(runs))
        for attempt in range(2):
            before = len(self.records())
            procs = [self.start(args, "p%d" % i) for i, args in enumerate(runs)]
            numbers = []
            for i, proc in enumerate(procs):
                with self.subTest(attempt=attempt, run=runs[i][1], statement=os.path.basename(runs[i][-3])):
                    out, err = self.collect(proc)
                    self.assertEqual(proc.returncode, 0, err)
                    self.assertEqual(json.loads(out), expected[i])
                    # Each run left one record, and its grid is the run's own.
                    found = re.findall(r"对账记录 (\d+)", err)
                    self.assertEqual(len(found), 1, err)
                    numbers.append(int(found[0]))
                    record = self.record(numbers[-1])
                    self.assertEqual(record["statement"]["path"], runs[i][-3])
                    self.assertEqual(shown(record), expected[i]["rows"])
            self.assertEqual(len(set(numbers)), len(runs))
            self.assertEqual(len(self.records()), before + len(runs))

    def test_a_load_during_reconciliations_is_seen_whole_or_not_at_all(self):
        statement = self.pnl_statements[1]
        try:
            old = self.alone(self.pnl(statement))
            self.assertEqual(self.run_host(["book", "import-pnl", "--book", self.book, self.pnl_new]).returncode, 0)
            new = self.alone(self.pnl(statement))
            self.assertNotEqual(old, new)
            seen = []
            for _ in range(3):
                readers = [self.start(self.pnl(statement), "r%d" % i) for i in range(4)]
                # Loads swap every account set's figures between the two versions, each
                # load in one transaction, while the readers query.
                loads = 0
                while any(p.poll() is None for p in readers):
                    path = self.pnl_old if loads % 2 == 0 else self.pnl_new
                    r = self.run_host(["book", "import-pnl", "--book", self.book, path])
                    self.assertEqual(r.returncode, 0, r.stderr)
                    loads += 1
                seen += [self.finished(p) for p in readers]
            for doc in seen:
                self.assertIn(doc, (old, new))
        finally:
            self.run_host(["book", "import-pnl", "--book", self.book, self.pnl_old])

    def test_a_load_does_not_wait_for_an_import(self):
        args = self.securities(self.sec_statements[1])
        expected = self.alone(args)
        pnl_old = self.alone(self.pnl(self.pnl_statements[0]))
        proc = self.start_held_in_import(args)
        try:
            # Held in its import, the reconciliation holds no lock that a load waits for.
            r = self.run_host(["book", "import-pnl", "--book", self.book, self.pnl_new])
            self.assertEqual(r.returncode, 0, r.stderr)
            self.assertNotEqual(self.alone(self.pnl(self.pnl_statements[0])), pnl_old)
        finally:
            out, err = self.release(proc)
            self.run_host(["book", "import-pnl", "--book", self.book, self.pnl_old])
        self.assertEqual(proc.returncode, 0, err)
        self.assertEqual(json.loads(out), expected)

    def test_a_reconciliation_killed_during_its_import_leaves_nothing_behind(self):
        expected = self.alone(self.securities(self.sec_statements[2]))
        records = self.records()
        proc = self.start_held_in_import(self.securities(self.sec_statements[3]))
        proc.send_signal(signal.SIGKILL)
        out, _ = self.release(proc)
        self.assertEqual(proc.returncode, -signal.SIGKILL)
        self.assertEqual(out, "")
        self.assertEqual(self.records(), records)
        self.assertEqual(self.alone(self.securities(self.sec_statements[2])), expected)

    def start_held_in_import(self, args):
        """Starts a reconciliation that stops in its import until release(): its stderr is
        a pipe already full, so its first line there, the wait window's text that the
        import begins with, cannot be written. No timing decides where it stops."""
        r = self.run_host(args + ["--no-record"], "alone")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr.split("\n")[0], IMPORT_STARTED)
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        filled = 0
        for chunk in (4096, 1):
            try:
                while True:
                    filled += os.write(write_end, b"x" * chunk)
            except BlockingIOError:
                pass
        os.set_blocking(write_end, True)
        out = open(os.path.join(self.tmp, "held.out"), "w+", encoding="utf-8")
        proc = subprocess.Popen([QVHOST] + args, stdout=out, stderr=write_end, env=self.env("held"))
        os.close(write_end)
        proc.held = (out, read_end, filled)
        deadline = time.monotonic() + 600
        while not writing_to_stderr(proc.pid):
            if proc.poll() is not None or time.monotonic() > deadline:
                proc.kill()
                self.release(proc)
                self.fail("the run never came to its import (exit %s)" % proc.returncode)
            time.sleep(0.01)
        return proc

    @staticmethod
    def release(proc):
        """Empties the held run's stderr, waits for its end; its stdout and stderr."""
        out, read_end, filled = proc.held
        with os.fdopen(read_end, "rb") as f:
            err = f.read()[filled:].decode("utf-8")
        proc.wait(timeout=600)
        out.seek(0)
        text = out.read()
        out.close()
        return text, err

    def test_loads_of_the_same_keys_in_opposite_order_go_one_after_the_other(self):
        statement = self.pnl_statements[0]
        files = []
        for amount, descending in ((7, False), (9, True)):
            path = os.path.join(self.tmp, "pnl-days-%d.csv" % amount)
            pnl_days_csv(path, amount, descending)
            files.append(path)
        whole = []
        for path in files:
            r = self.run_host(["book", "import-pnl", "--book", self.book, path])
            self.assertEqual(r.returncode, 0, r.stderr)
            whole.append(self.alone(self.pnl(statement)))
        self.assertNotEqual(whole[0], whole[1])
        for round in range(20):
            loads = [self.start(["book", "import-pnl", "--book", self.book, path], "load%d" % i)
                     for i, path in enumerate(files)]
            for proc in loads:
                out, err = self.collect(proc)
                self.assertEqual(proc.returncode, 0, "round %d: %s" % (round, err))
            # Whichever came last, the book holds its file whole.
            self.assertIn(self.alone(self.pnl(statement)), whole, "round %d" % round)

    def test_a_lock_kept_past_the_busy_timeout_fails_a_load_naming_the_book(self):
        expected = self.alone(self.pnl(self.pnl_statements[0]))
        if POSTGRES:
            # Another load holds the book's write lock for longer than the timeout: it is
            # itself held up by a row that a session keeps locked.
            holder = subprocess.Popen(
                ["psql", "-X", "-q", "-A", "-t", "-v", "ON_ERROR_STOP=1", self.book], stdin=subprocess.PIPE,
                stdout=subprocess.PIPE, text=True)
            holder.stdin.write("BEGIN;\nSELECT 1 FROM pnl WHERE account = 'P000' AND date = '2024-03-05' FOR UPDATE;\n"
                               "\\echo locked\n")
            holder.stdin.flush()
            self.assertEqual(holder.stdout.readline().strip(), "1")
        else:
            # Another program holds the book's write lock for longer than the timeout.
            holder = subprocess.Popen(
                ["/usr/bin/python3", "-c",
                 "import sqlite3, sys\n"
                 "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
                 "c.execute('BEGIN IMMEDIATE')\n"
                 "print('locked', flush=True)\n"
                 "sys.stdin.readline()\n", self.book],
                stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        first = None
        try:
            self.assertEqual(holder.stdout.readline().strip(), "locked")
            if POSTGRES:
                first = self.start(["book", "import-pnl", "--book", self.book, self.pnl_new], "first-load")
                self.wait_for_a_load_waiting_on_a_row()
            started = time.monotonic()
            r = subprocess.run([QVHOST, "book", "import-pnl", "--book", self.book, self.pnl_new],
                               capture_output=True, text=True, env=self.env("busy"), timeout=60)
            waited = time.monotonic() - started
            self.assertEqual(r.returncode, 1, r.stderr)
            self.assertIn(self.database if POSTGRES else self.book, r.stderr)
            self.assertIn("正被另一个程序占用，等待 5 秒后仍未能访问", r.stderr)
            self.assertGreater(waited, 4.5)
            # Readers go on meanwhile, and see nothing of either load (without a record: on
            # a file that is a write, and would wait for the lock too).
            self.assertEqual(self.alone(self.pnl(self.pnl_statements[0]) + ["--no-record"]), expected)
        finally:
            holder.communicate("ROLLBACK;\n" if POSTGRES else "\n")
            if first:
                _, first_err = self.collect(first)
        if first:
            # The load that held the lock goes on once the row is free.
            self.assertEqual(first.returncode, 0, first_err)
            self.assertNotEqual(self.alone(self.pnl(self.pnl_statements[0])), expected)
            self.assertEqual(self.run_host(["book", "import-pnl", "--book", self.book, self.pnl_old]).returncode, 0)
        # Nothing of the refused load is in the book.
        self.assertEqual(self.alone(self.pnl(self.pnl_statements[0])), expected)

    def wait_for_a_load_waiting_on_a_row(self):
        uri = "postgresql://qvadmin@/postgres?host=%s&port=%s" % (pg_state("host"), pg_state("port"))
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            r = subprocess.run(["psql", "-X", "-A", "-t", "-c",
                                "SELECT count(*) FROM pg_stat_activity WHERE datname = '%s'"
                                " AND application_name = 'qvhost' AND wait_event_type = 'Lock'" % self.database, uri],
                               capture_output=True, text=True, check=True)
            if r.stdout.strip() != "0":
                return
            time.sleep(0.05)
        self.fail("the first load never came to the locked row")

if __name__ == "__main__":
    QVHOST = sys.argv.pop(1)
    if len(sys.argv) > 1 and sys.argv[1] == "--postgres":
        POSTGRES = bool(sys.argv.pop(1))
    unittest.main()
