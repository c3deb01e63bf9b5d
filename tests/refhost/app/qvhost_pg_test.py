#!/usr/bin/python3
"""qvhost on a shared book in PostgreSQL: every command as on an SQLite book with the
same output, the faults a server brings (down, a refused login, a role without the
right to load) each with its message and exit 1, and several processes at once.

Needs the tests' server: QV_PG_TEST_STATE names the folder of scripts/pg-test-server.
Usage: qvhost_pg_test.py QVHOST SOURCE_DIR [unittest arguments]
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest
import urllib.parse

QVHOST = None
SOURCE = None
EXAMPLES = None
STATE = os.environ.get("QV_PG_TEST_STATE")


def state(name):
    if not STATE:
        raise RuntimeError("QV_PG_TEST_STATE is not set: run through ctest or start scripts/pg-test-server")
    with open(os.path.join(STATE, name)) as f:
        return f.read().strip()


def uri(user, db):
    return "postgresql://%s@/%s?host=%s&port=%s" % (user, db, state("host"), state("port"))


def psql(sql, db="postgres"):
    subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", sql, uri("qvadmin", db)],
                   check=True, stdout=subprocess.DEVNULL)


def run(args, env=None, timeout=120):
    r = subprocess.run([QVHOST] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=timeout)
    return r.returncode, r.stdout.decode(), r.stderr.decode()


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class SharedBook(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qvhost-pg-")
        cls.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(cls.tmp, "config"))
        cls.env.pop("PGPASSWORD", None)
        cls.db = "qvt_e2e_%d" % os.getpid()
        psql("CREATE DATABASE %s TEMPLATE template0 LOCALE_PROVIDER icu ICU_LOCALE 'zh-CN' LOCALE 'C.UTF-8'" % cls.db)
        cls.roles = ["qvt_e2e_load_%d" % os.getpid(), "qvt_e2e_rec_%d" % os.getpid()]
        for r in cls.roles:
            psql("CREATE ROLE %s LOGIN PASSWORD 'pw-%s'" % (r, r))
        cls.pg = uri("qvadmin", cls.db)
        cls.sqlite = os.path.join(cls.tmp, "example.db")
        for book in (cls.pg, cls.sqlite):
            cls.load(book, cls.env)
        subprocess.run(["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-v", "loader=" + cls.roles[0],
                        "-v", "reconciler=" + cls.roles[1], "-f", os.path.join(SOURCE, "docs", "pg-roles.sql"),
                        cls.pg], check=True, stdout=subprocess.DEVNULL)

    @classmethod
    def load(cls, book, env):
        for args in (["init"],
                     ["import-accounts", os.path.join(EXAMPLES, "accounts.csv")],
                     ["import-securities", os.path.join(EXAMPLES, "securities.csv")],
                     ["import-pnl", os.path.join(EXAMPLES, "pnl.csv")],
                     ["set-date", "2024-06-28"]):
            code, _, err = run(["book", args[0], "--book", book] + args[1:], env)
            assert code == 0, (book, args, err)

    @classmethod
    def tearDownClass(cls):
        psql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % cls.db)
        for r in cls.roles:
            psql("DROP ROLE IF EXISTS %s" % r)
        shutil.rmtree(cls.tmp)

    def as_role(self, index):
        return uri(self.roles[index], self.db), dict(self.env, PGPASSWORD="pw-" + self.roles[index])

    def securities(self, book, *extra):
        return ["reconcile", "securities", "--book", book, "--accounts", "all", "--date", "2024-06-28",
                "--statement", os.path.join(EXAMPLES, "securities-statement.xls"), "--json"] + list(extra)

    def pnl(self, book, *extra):
        return ["reconcile", "pnl", "--book", book, "--accounts", "all", "--from", "2024-06-01", "--to", "2024-06-30",
                "--statement", os.path.join(EXAMPLES, "pnl-statement.xls"), "--json"] + list(extra)

    def listing(self, book, env=None):
        code, out, err = run(["book", "list", "--book", book], env or self.env)
        self.assertEqual(code, 0, err)
        return out.split("\n", 1)[1]   # the first line names the book

    def test_every_command_gives_the_same_output_on_both_engines(self):
        self.assertEqual(self.listing(self.pg), self.listing(self.sqlite))
        for make in (self.securities, self.pnl):
            code_pg, out_pg, err_pg = run(make(self.pg), self.env)
            code_sq, out_sq, err_sq = run(make(self.sqlite), self.env)
            # The record's number depends on the runs each book has seen before.
            err_pg, err_sq = (re.sub(r"对账记录 \d+", "对账记录 N", e) for e in (err_pg, err_sq))
            self.assertEqual((code_pg, out_pg, err_pg), (code_sq, out_sq, err_sq))
            self.assertTrue(json.loads(out_pg)["rows"], out_pg)
        # The printed table, not only the JSON.
        texts = [run(self.securities(b)[:-1] + ["--all-rows"], self.env)[1] for b in (self.pg, self.sqlite)]
        self.assertEqual(texts[0], texts[1])

    def test_the_window_shows_the_same_on_both_engines(self):
        if run(["gui", "--help"], self.env)[0] != 0:
            self.skipTest("qvhost was built without the window mode")
        env = dict(self.env, QT_QPA_PLATFORM="offscreen")
        shots = []
        for name, book in (("pg", self.pg), ("sqlite", self.sqlite)):
            shot = os.path.join(self.tmp, "window-%s.png" % name)
            code, _, err = run(["gui", "--book", book, "--screenshot", shot, "--reconcile", "securities",
                                "--accounts", "all", "--date", "2024-06-28",
                                "--statement", os.path.join(EXAMPLES, "securities-statement.xls")], env)
            self.assertEqual(code, 0, err)
            with open(shot, "rb") as f:
                shots.append(f.read())
        self.assertEqual(shots[0], shots[1])

    def test_demo_builds_its_book_in_a_database(self):
        db = self.db + "_demo"
        psql("CREATE DATABASE %s" % db)
        try:
            for book in (uri("qvadmin", db), os.path.join(self.tmp, "demo", "demo.db")):
                code, out, err = run(["demo", "--dir", os.path.join(self.tmp, "demo"), "--book", book], self.env,
                                     timeout=300)
                self.assertEqual(code, 0, err)
                self.assertIn("损益对账", out)
            self.assertEqual(self.listing(uri("qvadmin", db)), self.listing(os.path.join(self.tmp, "demo", "demo.db")))
        finally:
            psql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % db)

    def test_a_server_that_is_down_is_named_and_every_command_exits_1(self):
        port = closed_port()
        book = "postgresql://someone@127.0.0.1:%d/ledger?connect_timeout=5" % port
        for args in (["book", "list", "--book", book], ["book", "import-pnl", "--book", book,
                                                        os.path.join(EXAMPLES, "pnl.csv")],
                     self.securities(book)):
            code, out, err = run(args, self.env)
            self.assertEqual(code, 1, (args, out, err))
            self.assertIn("127.0.0.1:%d" % port, err)
            self.assertIn("服务器未运行或无法到达", err)

    def test_a_refused_login_names_the_target_and_never_the_password(self):
        book, env = self.as_role(1)
        env["PGPASSWORD"] = "not-the-Pw-42"
        for args in (["book", "list", "--book", book], self.pnl(book)):
            code, out, err = run(args, env)
            self.assertEqual(code, 1, err)
            self.assertIn("拒绝了身份验证", err)
            self.assertIn(self.db, err)
            self.assertNotIn("not-the-Pw-42", out + err)
        code, out, err = run(["book", "list", "--book", "postgresql://%s:pw-secret@/%s?host=%s&port=%s" %
                              (self.roles[1], self.db, state("host"), state("port"))], self.env)
        self.assertEqual(code, 1)
        self.assertIn("PGPASSWORD", err)
        self.assertNotIn("pw-secret", out + err)

    def test_a_password_written_as_the_database_is_refused_before_connecting(self):
        for nested in ("postgresql://%s:pw-secret@/%s" % (self.roles[1], self.db),
                       "user=%s password=pw-secret dbname=%s" % (self.roles[1], self.db)):
            book = uri(self.roles[1], self.db) + "&dbname=" + urllib.parse.quote(nested, safe="")
            for args in (["book", "list", "--book", book], self.pnl(book)):
                code, out, err = run(args, self.env)
                self.assertEqual(code, 1, err)
                self.assertIn("不得写密码", err)
                self.assertNotIn("pw-secret", out + err)

    def test_output_names_the_book_as_libpq_reports_it_never_as_given(self):
        book, env = self.as_role(0)
        for args in (["book", "list"], ["book", "import-pnl", "--book", book, os.path.join(EXAMPLES, "pnl.csv")],
                     ["book", "set-date", "--book", book, "2024-06-28"]):
            if "--book" not in args:
                args = args + ["--book", book]
            code, out, err = run(args, env)
            self.assertEqual(code, 0, err)
            self.assertNotIn(book, out + err)
            self.assertNotIn("host=", out + err)
            self.assertIn("数据库 %s（用户 %s）" % (self.db, self.roles[0]), out.splitlines()[0])

    def test_a_password_file_and_a_service_file_log_in_without_a_password_anywhere_else(self):
        role = self.roles[1]
        passfile = os.path.join(self.tmp, "pgpass")
        with open(passfile, "w") as f:
            f.write("*:*:%s:%s:pw-%s\n" % (self.db, role, role))
        os.chmod(passfile, 0o600)
        servicefile = os.path.join(self.tmp, "pg_service.conf")
        with open(servicefile, "w") as f:
            f.write("[ledger]\nhost=%s\nport=%s\ndbname=%s\nuser=%s\n" % (state("host"), state("port"), self.db, role))
        env = dict(self.env, PGPASSFILE=passfile, PGSERVICEFILE=servicefile)
        expected = self.listing(self.pg)
        self.assertEqual(self.listing(uri(role, self.db), env), expected)
        self.assertEqual(self.listing("postgresql:///?service=ledger", env), expected)

    def test_the_reconciling_role_reconciles_and_may_not_load(self):
        book, env = self.as_role(1)
        before = self.listing(self.pg)
        self.assertEqual(run(self.securities(book), env)[:2], run(self.securities(self.pg), self.env)[:2])
        for args in (["import-pnl", os.path.join(EXAMPLES, "pnl.csv")], ["set-date", "2024-07-01"]):
            code, _, err = run(["book", args[0], "--book", book] + args[1:], env)
            self.assertEqual(code, 1, err)
            self.assertIn("没有这项操作的权限", err)
        self.assertEqual(self.listing(self.pg), before)
        # The loading role may.
        book, env = self.as_role(0)
        code, _, err = run(["book", "import-pnl", "--book", book, os.path.join(EXAMPLES, "pnl.csv")], env)
        self.assertEqual(code, 0, err)
        self.assertEqual(self.listing(self.pg), before)

    def test_a_bad_row_loads_nothing_of_its_file(self):
        bad = os.path.join(self.tmp, "bad-pnl.csv")
        with open(os.path.join(EXAMPLES, "pnl.csv"), encoding="utf-8") as f:
            lines = f.read().splitlines()
        lines.append("A01,2024-06-10," + ",".join(["1"] * 10 + ["x"]))
        with open(bad, "w", encoding="utf-8") as f:
            f.write("\n".join(lines) + "\n")
        before = self.listing(self.pg)
        code, _, err = run(["book", "import-pnl", "--book", self.pg, bad], self.env)
        self.assertEqual(code, 1)
        self.assertIn("第 %d 行" % len(lines), err)
        self.assertEqual(self.listing(self.pg), before)

    def test_reconciliations_at_once_each_equal_their_run_alone(self):
        # Each securities run its own statement, so that a row of another session's
        # import in this session's store changes its comparison.
        import xlwt
        runs = []
        for k in range(4):
            path = os.path.join(self.tmp, "securities-%d.xls" % k)
            wb = xlwt.Workbook(encoding="utf-8")
            ws = wb.add_sheet("对账单")
            ws.write(0, 0, "对账单 %d" % k)
            for r in range(400):
                for c, v in enumerate(["股票", "品种%03d" % (r % 50 + k), 1000 + k * 100 + r, k, 0.5 * k]):
                    ws.write(r + 2, c, v)
            wb.save(path)
            args = self.securities(self.pg)
            args[args.index("--statement") + 1] = path
            runs.append(args)
        runs += [self.pnl(self.pg), self.pnl(self.pg, "--all-rows")]
        alone = [run(a, self.env)[:2] for a in runs]
        self.assertEqual(len({out for _, out in alone[:4]}), 4)
        procs = [subprocess.Popen([QVHOST] + a, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env)
                 for a in runs]
        for i, p in enumerate(procs):
            out, err = p.communicate(timeout=120)
            self.assertEqual((p.returncode, out.decode()), alone[i], err.decode())

    def test_a_connection_lost_in_the_middle_of_an_import_is_shown_and_leaves_nothing(self):
        import xlwt
        big = os.path.join(self.tmp, "securities-big.xls")
        wb = xlwt.Workbook(encoding="utf-8")
        ws = wb.add_sheet("对账单")
        ws.write(0, 0, "对账单")
        for r in range(60000):
            for c, v in enumerate(["股票", "品种%05d" % r, 1000 + r, 1, 0.5]):
                ws.write(r + 2, c, v)
        wb.save(big)
        args = self.securities(self.pg)
        args[args.index("--statement") + 1] = big
        alone = run(args, self.env)
        self.assertEqual(alone[0], 0, alone[2])
        # The server itself watches for the session's first statement rows and cuts it
        # off then: a watcher outside would be too slow to catch the import.
        watcher = subprocess.Popen(
            ["psql", "-X", "-q", "-v", "ON_ERROR_STOP=1", "-c", "SET statement_timeout = '120s'", "-c",
             "DO $$ BEGIN LOOP PERFORM pg_stat_clear_snapshot();"
             " PERFORM pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = '%s'"
             " AND application_name = 'qvhost' AND query LIKE 'COPY pg_temp.statement_rows%%';"
             " EXIT WHEN FOUND; PERFORM pg_sleep(0.001); END LOOP; END $$" % self.db, uri("qvadmin", "postgres")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run([QVHOST] + args, stdout=out, stderr=err, env=self.env, timeout=300).returncode
            out.seek(0)
            err.seek(0)
            shown = out.read().decode() + err.read().decode()
        _, werr = watcher.communicate(timeout=150)
        self.assertEqual(watcher.returncode, 0, werr.decode())
        self.assertEqual(code, 1, shown[-2000:])
        self.assertIn("连接中断", shown)
        self.assertIn(self.db, shown)
        # The next session's comparison holds only its own statement.
        self.assertEqual(run(args, self.env)[:2], alone[:2])

    def test_a_load_during_reconciliations_is_seen_whole_or_not_at_all(self):
        changed = os.path.join(self.tmp, "pnl-changed.csv")
        with open(os.path.join(EXAMPLES, "pnl.csv"), encoding="utf-8") as f:
            header, *rows = f.read().splitlines()
        # Every row of the file grows by the same amount in its first measure.
        out_rows = []
        for r in rows:
            cells = r.split(",")
            cells[2] = str(float(cells[2]) + 1000)
            out_rows.append(",".join(cells))
        with open(changed, "w", encoding="utf-8") as f:
            f.write("\n".join([header] + out_rows) + "\n")
        db = self.db + "_load"
        psql("CREATE DATABASE %s" % db)
        try:
            book = uri("qvadmin", db)
            self.load(book, self.env)
            old = run(self.pnl(book), self.env)[1]
            self.assertEqual(run(["book", "import-pnl", "--book", book, changed], self.env)[0], 0)
            new = run(self.pnl(book), self.env)[1]
            self.assertNotEqual(old, new)
            self.assertEqual(run(["book", "import-pnl", "--book", book, os.path.join(EXAMPLES, "pnl.csv")],
                                 self.env)[0], 0)
            readers = [subprocess.Popen([QVHOST] + self.pnl(book), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=self.env) for _ in range(4)]
            code, _, err = run(["book", "import-pnl", "--book", book, changed], self.env)
            self.assertEqual(code, 0, err)
            for p in readers:
                out, err = p.communicate(timeout=120)
                self.assertEqual(p.returncode, 0, err.decode())
                self.assertIn(out.decode(), (old, new))
        finally:
            psql("DROP DATABASE IF EXISTS %s WITH (FORCE)" % db)


if __name__ == "__main__":
    QVHOST, SOURCE = sys.argv[1], sys.argv[2]
    EXAMPLES = os.path.join(SOURCE, "docs", "examples")
    unittest.main(argv=[sys.argv[0]] + sys.argv[3:])
