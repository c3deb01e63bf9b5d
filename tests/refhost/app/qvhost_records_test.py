#!/usr/bin/python3
"""The record of reconciliations through qvhost: what `reconcile` and an export record,
the records commands, sign-off by a second person, and the PDF sign-off sheet, on a
book made from docs/examples.

Usage: qvhost_records_test.py QVHOST SOURCE_DIR [unittest arguments]
"""
import getpass
import hashlib
import json
import os
import pwd
import re
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import zipfile

QVHOST = None
SOURCE = None
DATE = "2024-06-28"


def examples(name):
    return os.path.join(SOURCE, "docs", "examples", name)


def record_number(stderr):
    found = re.findall(r"对账记录 (\d+)", stderr)
    return int(found[0]) if len(found) == 1 else None


def sheet_texts(path, sheet):
    """The inline and shared texts of one worksheet of an .xlsx, in cell order."""
    with zipfile.ZipFile(path) as z:
        shared = []
        if "xl/sharedStrings.xml" in z.namelist():
            shared = re.findall(r"<t[^>]*>([^<]*)</t>", z.read("xl/sharedStrings.xml").decode())
        xml = z.read("xl/worksheets/sheet%d.xml" % sheet).decode()
    texts = []
    for cell in re.findall(r"<c [^>]*?(?:/>|>.*?</c>)", xml):
        if 't="s"' in cell:
            texts.append(shared[int(re.search(r"<v>(\d+)</v>", cell).group(1))])
        else:
            m = re.search(r"<t[^>]*>([^<]*)</t>", cell)
            if m:
                texts.append(m.group(1))
    return texts


class Records(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qvhost-records-")
        os.chmod(cls.tmp, 0o777)
        cls.book = os.path.join(cls.tmp, "book.db")
        cls.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(cls.tmp, "config"))
        # Another user may not reach the build folder (a clone in root's home is mode 700):
        # he runs a copy of qvhost with its libraries and the module beside it.
        cls.shared_host = os.path.join(cls.tmp, "host")
        os.mkdir(cls.shared_host)
        os.chmod(cls.shared_host, 0o755)
        bindir = os.path.dirname(QVHOST)
        for name in os.listdir(bindir):
            if name == "qvhost" or name.endswith(".so"):
                shutil.copy2(os.path.join(bindir, name), cls.shared_host)
        for args in (["init"], ["import-accounts", examples("accounts.csv")],
                     ["import-securities", examples("securities.csv")], ["import-pnl", examples("pnl.csv")],
                     ["set-date", DATE]):
            r = cls.run_host(["book", args[0], "--book", cls.book] + args[1:])
            assert r.returncode == 0, (args, r.stderr)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    @classmethod
    def run_host(cls, args, user=None):
        cmd = [QVHOST] + args
        if user:
            cmd = ["setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups", "--",
                   os.path.join(cls.shared_host, "qvhost")] + args
        return subprocess.run(cmd, capture_output=True, text=True, env=cls.env, timeout=300)

    def securities(self, *extra):
        return ["reconcile", "securities", "--book", self.book, "--accounts", "all", "--date", DATE,
                "--statement", examples("securities-statement.xls")] + list(extra)

    def pnl(self, *extra):
        return ["reconcile", "pnl", "--book", self.book, "--accounts", "A01,A02,A03", "--from", "2024-06-01",
                "--to", "2024-06-30", "--statement", examples("pnl-statement.xls")] + list(extra)

    def ok(self, args, **kw):
        r = self.run_host(args, **kw)
        self.assertEqual(r.returncode, 0, r.stderr)
        return r

    def records(self, *extra):
        return json.loads(self.ok(["records", "list", "--book", self.book, "--json"] + list(extra)).stdout)

    def show(self, number):
        return json.loads(self.ok(["records", "show", str(number), "--book", self.book, "--json"]).stdout)

    def reconciled(self, args):
        r = self.ok(args)
        number = record_number(r.stderr)
        self.assertIsNotNone(number, r.stderr)
        return r, number

    def test_a_run_is_recorded_whole_whatever_the_filter_shows(self):
        shown, number = self.reconciled(self.pnl("--json"))
        everything = json.loads(self.ok(self.pnl("--all-rows", "--json", "--no-record")).stdout)
        rec = self.show(number)
        fields = [c["field"] for c in rec["columns"] if c["visible"]]
        self.assertEqual(fields, [c["field"] for c in everything["columns"]])
        grid = [{"texts": {f: r["texts"][f] for f in fields}, "values": {f: r["values"][f] for f in fields},
                 "highlighted": r["highlighted"]} for r in rec["grid"]]
        # Every row, not only the three the difference filter left on screen.
        self.assertEqual(grid, everything["rows"])
        self.assertLess(len(json.loads(shown.stdout)["rows"]), len(grid))
        with open(examples("pnl-statement.xls"), "rb") as f:
            data = f.read()
        self.assertEqual(rec["statement"]["sha256"], hashlib.sha256(data).hexdigest())
        self.assertEqual(rec["statement"]["size"], len(data))
        self.assertEqual(rec["statement"]["name"], "pnl-statement.xls")
        self.assertEqual((rec["view"], rec["accounts"], rec["from"], rec["to"]),
                         ("pnl", ["A01", "A02", "A03"], "2024-06-01", "2024-06-30"))
        self.assertEqual((rec["login"], rec["role"], rec["machine"]),
                         (pwd.getpwuid(os.geteuid()).pw_name, "", socket.gethostname()))
        self.assertEqual((rec["rows"], rec["rows_with_differences"]), (4, 3))
        sums = {s["field"]: s["sum"] for s in rec["sums"]}
        self.assertEqual(sums["en_jtzsy_ce"], 189.3)   # 100.50 + 88.80
        self.assertEqual(sums["en_ctzsy_ce"], -800)
        self.assertEqual(sum(abs(v) for k, v in sums.items() if k not in ("en_jtzsy_ce", "en_ctzsy_ce")), 0)
        self.assertEqual([m["statement_name"] for m in rec["likely_matches"]], ["外部新增账套"])
        self.assertIsNone(rec["signoff"])
        self.assertLessEqual(rec["started"], rec["finished"])
        # The printed form: the same grid as reconcile prints, after the record's facts.
        text = self.ok(["records", "show", str(number), "--book", self.book]).stdout
        table = self.ok(self.pnl("--all-rows", "--no-record")).stdout
        self.assertTrue(text.endswith(table), text)
        self.assertIn("对账单SHA-256：" + rec["statement"]["sha256"], text)

    def test_a_renamed_fund_shows_as_a_likely_match(self):
        # 示例红利指数 lost its statement row and the statement has a name one edit from
        # it; a name near 示例成长混合, which its own statement row took, has no likely match.
        import xlwt
        path = os.path.join(self.tmp, "renamed.xls")
        wb = xlwt.Workbook(encoding="utf-8")
        ws = wb.add_sheet("对账单")
        ws.write(0, 0, "对账单")
        for r, name in enumerate(["示例成长混合", "示例ABC稳健债券", "示例红利指救", "示例成长混合Ⅱ"], start=2):
            ws.write(r, 0, name)
            for c in range(1, 12):
                ws.write(r, c, 1.0)
        wb.save(path)
        _, number = self.reconciled(self.pnl()[:-1] + [path])
        self.assertEqual([(m["statement_name"], m["ledger_names"]) for m in self.show(number)["likely_matches"]],
                         [("示例红利指救", ["示例红利指数"]), ("示例成长混合Ⅱ", [])])

    def test_no_record_and_runs_that_never_compared_leave_nothing(self):
        before = self.records()
        r = self.ok(self.securities("--no-record"))
        self.assertNotIn("对账记录", r.stderr)
        r = self.run_host(self.securities()[:-1] + [os.path.join(self.tmp, "missing.xls")])
        self.assertEqual(r.returncode, 1)
        self.assertNotIn("对账记录 ", r.stderr)
        self.assertEqual(self.records(), before)

    def test_an_export_records_its_run_once_and_carries_the_number(self):
        before = len(self.records())
        out = os.path.join(self.tmp, "export.xlsx")
        _, number = self.reconciled(self.securities("--export", out))
        self.assertEqual(len(self.records()), before + 1)
        rec = self.show(number)
        self.assertEqual(sheet_texts(out, 2), ["对账记录编号", str(number), "对账单SHA-256", rec["statement"]["sha256"]])
        with zipfile.ZipFile(out) as z:
            self.assertIn('name="对账记录"', z.read("xl/workbook.xml").decode())
        # The grid sheet is the one an export without a record writes.
        plain = os.path.join(self.tmp, "plain.xlsx")
        self.ok(self.securities("--export", plain, "--no-record"))
        self.assertEqual(sheet_texts(out, 1), sheet_texts(plain, 1))
        with zipfile.ZipFile(plain) as z:
            self.assertNotIn("xl/worksheets/sheet2.xml", z.namelist())

    def test_a_record_that_cannot_be_written_is_reported_and_the_output_stays(self):
        expected = self.ok(self.securities("--no-record")).stdout
        before = self.records()
        holder = sqlite3.connect(self.book, isolation_level=None, timeout=1)
        holder.execute("BEGIN IMMEDIATE")
        try:
            r = self.run_host(self.securities())
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertIn("对账记录未能保存", r.stderr)
        self.assertEqual(r.stdout, expected)
        self.assertEqual(self.records(), before)

    def test_compare_tells_a_changed_figure_from_a_changed_statement(self):
        _, first = self.reconciled(self.pnl("--json"))
        _, same = self.reconciled(self.pnl("--json"))
        changed = os.path.join(self.tmp, "pnl-change.csv")
        with open(examples("pnl.csv"), encoding="utf-8") as f:
            header = f.readline().strip()
        codes = header.split(",")[2:]
        with open(changed, "w", encoding="utf-8") as f:
            f.write(header + "\nA01,2024-06-30," + ",".join("50" if c == "jtzsy" else "0" for c in codes) + "\n")
        try:
            self.ok(["book", "import-pnl", "--book", self.book, changed])
            _, second = self.reconciled(self.pnl("--json"))
        finally:
            with open(changed, "w", encoding="utf-8") as f:
                f.write(header + "\nA01,2024-06-30," + ",".join("0" for _ in codes) + "\n")
            self.ok(["book", "import-pnl", "--book", self.book, changed])
        c = json.loads(self.ok(["records", "compare", str(second), str(first), "--book", self.book, "--json"]).stdout)
        self.assertEqual((c["before"], c["after"]), (first, second))
        self.assertEqual((c["statement_changed"], c["figures_changed"]), (False, True))
        self.assertEqual((c["appeared"], c["gone"]), ([], []))
        self.assertEqual(len(c["changed"]), 1)
        self.assertIn("示例成长混合", c["changed"][0]["key"])
        self.assertEqual([(m["field"], m["before"], m["after"]) for m in c["changed"][0]["measures"]],
                         [("en_jtzsy_ce", 100.5, 50.5)])
        text = self.ok(["records", "compare", str(second), str(first), "--book", self.book]).stdout
        self.assertIn("账簿数据：不同", text)
        self.assertIn("100.50 -> 50.50", text)
        # Two runs on the same figures and statement: nothing changed.
        c = json.loads(self.ok(["records", "compare", str(same), str(first), "--book", self.book, "--json"]).stdout)
        self.assertEqual((c["statement_changed"], c["figures_changed"], c["changed"]), (False, False, []))
        # Records of the two views are not compared; a missing record is named.
        _, sec = self.reconciled(self.securities())
        for args in (["records", "compare", str(sec), str(first)], ["records", "compare", str(sec + 50), str(first)]):
            r = self.run_host(args + ["--book", self.book])
            self.assertEqual(r.returncode, 1)
            self.assertRegex(r.stderr, "不是同一种对账|没有第")

    def test_the_list_is_newest_first_with_its_filters(self):
        _, a = self.reconciled(self.securities())
        _, b = self.reconciled(self.pnl())
        numbers = [r["number"] for r in self.records()]
        self.assertEqual(numbers, sorted(numbers, reverse=True))
        self.assertEqual([r["number"] for r in self.records("--view", "pnl")][0], b)
        self.assertEqual([r["number"] for r in self.records("--view", "securities", "--from", DATE, "--to", DATE)][0], a)
        self.assertNotIn(b, [r["number"] for r in self.records("--accounts", "A04")])
        text = self.ok(["records", "list", "--book", self.book, "--view", "pnl"]).stdout
        line = next(l for l in text.splitlines() if l.split() and l.split()[0] == str(b))
        for part in ("损益对账", "A01,A02,A03", "2024-06-01 ~ 2024-06-30", "pnl-statement.xls", "未签核"):
            self.assertIn(part, line)
        self.assertEqual(self.run_host(["records", "list", "--book", self.book, "--view", "cash"]).returncode, 2)

    def test_a_second_person_signs_once_and_the_preparer_is_refused(self):
        _, number = self.reconciled(self.securities())
        r = self.run_host(["records", "sign", str(number), "--book", self.book, "--note", "自己签"])
        self.assertEqual(r.returncode, 1)
        self.assertIn("签核人不能是对账人", r.stderr)
        # The signer is whoever runs the command; there is no option to name one.
        r = self.run_host(["records", "sign", str(number), "--book", self.book, "--signer", "someone"])
        self.assertEqual(r.returncode, 2)
        if os.geteuid() != 0:
            self.skipTest("signing as another login needs a second user")
        for suffix in ("", "-wal", "-shm"):
            if os.path.exists(self.book + suffix):
                os.chmod(self.book + suffix, 0o666)
        self.ok(["records", "sign", str(number), "--book", self.book, "--note", "核对无误"], user="nobody")
        rec = self.show(number)
        self.assertEqual((rec["signoff"]["signer"], rec["signoff"]["note"]), ("nobody", "核对无误"))
        r = self.run_host(["records", "sign", str(number), "--book", self.book], user="nobody")
        self.assertEqual(r.returncode, 1)
        self.assertIn("已经签核", r.stderr)
        self.assertEqual(self.show(number)["signoff"]["note"], "核对无误")

    def test_the_report_is_an_a4_sheet_in_chinese_written_in_one_piece(self):
        _, number = self.reconciled(self.pnl())
        rec = self.show(number)
        folder = os.path.join(self.tmp, "reports")
        os.makedirs(folder, exist_ok=True)
        pdf = os.path.join(folder, "sheet.pdf")
        with open(pdf, "w") as f:
            f.write("an older file")
        self.ok(["records", "report", str(number), "--book", self.book, "--pdf", pdf])
        self.assertEqual(os.listdir(folder), ["sheet.pdf"])
        info = subprocess.run(["pdfinfo", pdf], capture_output=True, text=True, check=True).stdout
        self.assertRegex(info, r"Page size:\s+595(\.\d+)? x 84[12](\.\d+)? pts \(A4\)")
        text = subprocess.run(["pdftotext", "-layout", pdf, "-"], capture_output=True, text=True, check=True).stdout
        flat = re.sub(r"\s+", "", text)
        for part in ("财务对账--损益对账[日期：2024-06-01~2024-06-30]", "A01，A02，A03", "pnl-statement.xls",
                     rec["statement"]["sha256"], "账簿装载序号", "有差异的行数", "示例成长混合", "外部新增账套",
                     "(LOF),A类", "对账人", rec["login"], "签核人", "____"):
            self.assertIn(re.sub(r"\s+", "", part), flat, part)
        # Without --all-rows the rows without differences are left out.
        self.assertNotIn("示例ABC稳健债券", flat)
        every = os.path.join(folder, "all.pdf")
        self.ok(["records", "report", str(number), "--book", self.book, "--pdf", every, "--all-rows"])
        self.assertIn("示例ABC稳健债券", re.sub(r"\s+", "", subprocess.run(
            ["pdftotext", every, "-"], capture_output=True, text=True, check=True).stdout))
        # A page as a picture: drawn, with ink on it.
        subprocess.run(["pdftoppm", "-png", "-r", "50", "-f", "1", "-l", "1", pdf, os.path.join(folder, "page")],
                       check=True)
        png = [f for f in os.listdir(folder) if f.startswith("page")]
        self.assertEqual(len(png), 1)
        self.assertGreater(os.path.getsize(os.path.join(folder, png[0])), 5000)
        # A folder that is not there: refused, nothing written.
        r = self.run_host(["records", "report", str(number), "--book", self.book, "--pdf",
                           os.path.join(self.tmp, "no-such-folder", "x.pdf")])
        self.assertEqual(r.returncode, 1)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "no-such-folder")))


if __name__ == "__main__":
    QVHOST = sys.argv.pop(1)
    SOURCE = sys.argv.pop(1)
    unittest.main()
