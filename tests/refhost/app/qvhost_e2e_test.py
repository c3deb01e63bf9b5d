#!/usr/bin/python3
"""qvhost end to end: a book loaded from docs/examples, both views driven against the
committed example statements, the JSON and the printed grid read back, exit statuses,
and what --version reports.

Usage: qvhost_e2e_test.py QVHOST SOURCE_DIR VERSION --plain|--sanitized --window|--no-window
       [unittest arguments]
"""
import json
import os
import pty
import re
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import unittest
import zipfile

QVHOST = None
SOURCE = None
EXAMPLES = None
VERSION = None
SANITIZED = False
WINDOW = False   # built with the window mode (Qt)


def run(args, env=None, stdout=subprocess.PIPE):
    return subprocess.run([QVHOST] + args, stdout=stdout, stderr=subprocess.PIPE, env=env, timeout=120)


class Host(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="qvhost-e2e-")
        # The views remember their statement folder in the host's settings file.
        cls.env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(cls.tmp, "config"))
        cls.book = os.path.join(cls.tmp, "example.db")
        for args in (["init"],
                     ["import-accounts", os.path.join(EXAMPLES, "accounts.csv")],
                     ["import-securities", os.path.join(EXAMPLES, "securities.csv")],
                     ["import-pnl", os.path.join(EXAMPLES, "pnl.csv")],
                     ["set-date", "2024-06-28"]):
            r = run(["book", args[0], "--book", cls.book] + args[1:], cls.env)
            assert r.returncode == 0, (args, r.stderr.decode())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def qvhost(self, args):
        r = run(args, self.env)
        return r.returncode, r.stdout.decode(), r.stderr.decode()

    def securities(self, *extra, accounts="all", date="2024-06-28"):
        return ["reconcile", "securities", "--book", self.book, "--accounts", accounts, "--date", date,
                "--statement", os.path.join(EXAMPLES, "securities-statement.xls")] + list(extra)

    def pnl(self, *extra, accounts="all"):
        return ["reconcile", "pnl", "--book", self.book, "--accounts", accounts, "--from", "2024-06-01",
                "--to", "2024-06-30", "--statement", os.path.join(EXAMPLES, "pnl-statement.xls")] + list(extra)

    def reconcile_json(self, args):
        code, out, err = self.qvhost(args + ["--json"])
        return code, json.loads(out), err


class Reconcile(Host):
    SEC_DIFFS = ["en_cb_ce", "en_gzzz_ce", "en_lxgx_ce"]
    # (category, cost, valuation, interest differences) in the order the grid shows them.
    SEC_EXPECTED = [
        ("企业债", -300000, 50, -1800.5),
        ("可转债", 0, 0, 0),
        ("国债", 0, 0, -0.005),
        ("小计", -300000, 50, -1800.505),
        ("ETF基金", 5000, 0, 0),
        ("小计", 5000, 0, 0),
        ("上交所A股", 1000, 0, 0),
        ("小计", 1000, 0, 0),
        ("合计", -294000, 50, -1800.505),
    ]

    def sec_rows(self, doc):
        return [(r["texts"]["vc_ywlb"],) + tuple(r["values"][f] for f in self.SEC_DIFFS) for r in doc["rows"]]

    def test_securities_shows_the_planted_differences(self):
        for extra, expected in (
                ([], [e for e in self.SEC_EXPECTED if e[1:] != (0, 0, 0)]),
                (["--all-rows"], self.SEC_EXPECTED)):
            with self.subTest(extra=extra):
                code, doc, err = self.reconcile_json(self.securities(*extra))
                self.assertEqual(code, 0, err)
                self.assertEqual(doc["messages"], [])
                self.assertEqual(self.sec_rows(doc), expected)
                fields = [c["field"] for c in doc["columns"]]
                self.assertEqual(fields, ["vc_ywlb", "en_cb_eas", "en_cb_fa", "en_cb_ce", "en_gzzz_eas", "en_gzzz_fa",
                                          "en_gzzz_ce", "en_lxgx_eas", "en_lxgx_fa", "en_lxgx_ce"])
                self.assertEqual(doc["columns"][1]["title"], "成本|金蝶EAS")
                for r in doc["rows"]:
                    marked = r["texts"]["vc_ywlb"] in ("小计", "合计") or any(r["values"][f] for f in self.SEC_DIFFS)
                    self.assertEqual(r["highlighted"], marked, r["texts"])
        guozhai = next(r for r in doc["rows"] if r["texts"]["vc_ywlb"] == "国债")
        self.assertEqual(guozhai["texts"]["en_lxgx_fa"], "6,600.125")
        self.assertEqual(guozhai["texts"]["en_lxgx_ce"], "-0.005")
        self.assertEqual(guozhai["values"]["en_cb_eas"], 1300000)

    def test_securities_selection_of_account_sets(self):
        # Only A02: its three bond categories against the same statement.
        code, doc, err = self.reconcile_json(self.securities("--all-rows", accounts="A02"))
        self.assertEqual(code, 0, err)
        own = {(r["texts"]["vc_ywlb"], r["values"]["en_cb_fa"]) for r in doc["rows"]}
        self.assertIn(("国债", 500000), own)
        self.assertIn(("合计", 1000000), own)
        self.assertNotIn(("上交所A股", 1200000), own)

    def test_pnl_matches_ledger_names_and_shows_one_sided_rows(self):
        for extra, names in (([], ["示例成长混合", "示例红利指数证券投资基金(LOF),A类", "外部新增账套"]),
                             (["--all-rows"], ["示例成长混合", "示例ABC稳健债券", "示例红利指数证券投资基金(LOF),A类",
                                               "外部新增账套"])):
            with self.subTest(extra=extra):
                code, doc, err = self.reconcile_json(self.pnl(*extra))
                self.assertEqual(code, 0, err)
                self.assertEqual([r["texts"]["vc_name"] for r in doc["rows"]], names)
        rows = {r["texts"]["vc_name"]: r for r in doc["rows"]}
        self.assertEqual(rows["示例成长混合"]["values"]["en_jtzsy_ce"], 100.5)
        self.assertEqual(rows["示例成长混合"]["values"]["en_jtzsy_fa"], 3000.25)   # 2024-05-31 is outside
        self.assertEqual(rows["示例红利指数证券投资基金(LOF),A类"]["values"]["en_ctzsy_ce"], -800)
        self.assertEqual(rows["外部新增账套"]["values"]["en_jtzsy_ce"], 88.8)
        self.assertFalse(rows["示例ABC稳健债券"]["highlighted"])
        self.assertTrue(rows["外部新增账套"]["highlighted"])

    def test_pnl_binary_noise_in_statement_amounts_makes_no_difference(self):
        # A ledger's exported amounts are often sums of doubles, off in the last binary
        # digit (3100.7500000000005 for 3100.75): the comparison must not see it.
        import math
        import xlrd
        import xlwt
        source = xlrd.open_workbook(os.path.join(EXAMPLES, "pnl-statement.xls")).sheet_by_index(0)
        book = xlwt.Workbook(encoding="utf-8")
        sheet = book.add_sheet(source.name)
        noisy = 0
        for r in range(source.nrows):
            for c, v in enumerate(source.row_values(r)):
                if isinstance(v, float) and v != 0:
                    v = math.nextafter(v, math.inf)
                    noisy += 1
                sheet.write(r, c, v)
        self.assertGreater(noisy, 5)
        statement = os.path.join(self.tmp, "pnl-noisy.xls")
        book.save(statement)
        results = []
        for path in (os.path.join(EXAMPLES, "pnl-statement.xls"), statement):
            args = self.pnl("--all-rows")
            args[args.index("--statement") + 1] = path
            code, doc, err = self.reconcile_json(args)
            self.assertEqual(code, 0, err)
            results.append([(r["texts"], r["values"], r["highlighted"]) for r in doc["rows"]])
        self.assertEqual(results[1], results[0])

    def test_failures_exit_1_and_still_print_the_grid(self):
        missing = os.path.join(self.tmp, "no-such.xls")
        not_a_workbook = os.path.join(EXAMPLES, "accounts.csv")
        five_columns = os.path.join(EXAMPLES, "securities-statement.xls")
        cases = [
            (self.securities()[:-1] + [missing], ("财务证券对账", "请选择需要导入的对账单"), "comparison"),
            (self.pnl()[:-1] + [not_a_workbook], ("导入数据", None), "comparison"),
            # the import fails on the missing columns, yet the view goes on to its comparison
            (self.pnl()[:-1] + [five_columns], ("导入对账单数据", "导入对账单数据失败,请检查导入文件是否正确！"), None),
            (self.securities("--module", os.path.join(self.tmp, "none.so")), None, "cannot load the module"),
        ]
        for args, message, error in cases:
            with self.subTest(args=args[-2:]):
                code, doc, err = self.reconcile_json(args)
                self.assertEqual(code, 1, err)
                self.assertIn("columns", doc)
                if message:
                    caption, text = message
                    self.assertEqual(doc["messages"][0]["caption"], caption)
                    if text:
                        self.assertEqual(doc["messages"][0]["text"], text)
                    self.assertIn("[" + caption + "]", err)   # shown on stderr as it happened
                if error:
                    self.assertIn(error, doc["error"])
                    self.assertIn(error, err)
                else:
                    self.assertNotIn("error", doc)

    def test_bad_arguments_exit_2(self):
        cases = [
            ["reconcile", "securities", "--book", self.book, "--date", "2024-06-28", "--statement", "x.xls"],
            self.securities(date="2024-02-30"),
            self.securities(date="28/06/2024"),
            self.securities(accounts="A01,Z99"),
            ["reconcile", "bonds"],
            ["book"],
            ["statement"],
        ]
        for args in cases:
            with self.subTest(args=args):
                code, out, err = self.qvhost(args)
                self.assertEqual(code, 2, err)
                self.assertTrue(err.strip())
        code, out, err = self.qvhost(self.securities(accounts="A01,Z99"))
        self.assertIn("Z99", err)
        # Many unknown codes: the first ten are named, the rest counted, the book's not listed.
        unknown = ["Z%02d" % i for i in range(25)]
        code, out, err = self.qvhost(self.securities(accounts=",".join(["A01"] + unknown)))
        self.assertEqual(code, 2, err)
        self.assertIn(", ".join('"%s"' % c for c in unknown[:10]) + " and 15 more", err)
        self.assertNotIn("Z10", err)
        self.assertNotIn("A02", err)
        # No account set at all is said of the option, before any view is opened.
        for args in (self.securities(accounts=""), self.pnl(accounts=""),
                     ["gui", "--book", self.book, "--reconcile", "securities", "--accounts", "", "--date", "2024-06-28",
                      "--statement", os.path.join(EXAMPLES, "securities-statement.xls")]):
            with self.subTest(args=args[:2]):
                code, out, err = self.qvhost(args)
                self.assertEqual(code, 2, err)
                self.assertIn("--accounts: no account-set code given", err)
                self.assertEqual(out, "")

    def test_help_on_every_command(self):
        for args in (["--help"], ["book", "import-pnl", "--help"], ["reconcile", "pnl", "--help"],
                     ["statement", "--help"], ["demo", "--help"], ["check-answer", "--help"]):
            with self.subTest(args=args):
                code, out, err = self.qvhost(args)
                self.assertEqual(code, 0, err)
                self.assertIn("Usage", out)

    def test_printed_grid(self):
        code, out, err = self.qvhost(self.securities())
        self.assertEqual(code, 0, err)
        lines = out.splitlines()
        for caption in ("类别", "成本", "估值增值", "利息/股息"):
            self.assertIn(caption, lines[0])
        self.assertEqual(lines[1].split(), ["金蝶EAS", "自营", "差额"] * 3)
        self.assertTrue(lines[2].lstrip().startswith("---"))
        body = lines[3:-1]
        self.assertEqual(len(body), 8)
        self.assertTrue(all(line.startswith("* ") for line in body))
        self.assertIn("-1,800.505", body[2])
        self.assertNotIn("\x1b[", out)   # no colour when not on a terminal
        # Columns line up in display cells: every row ends where the rule ends.
        width = lambda s: sum(2 if ord(ch) > 0x2E80 else 1 for ch in s)
        self.assertEqual({width(line) for line in body}, {width(lines[2])})

        # On a terminal the highlighted rows are yellow.
        master, slave = pty.openpty()
        try:
            r = subprocess.run([QVHOST] + self.securities("--all-rows"), stdout=slave, stderr=subprocess.PIPE,
                               env=self.env, timeout=120)
            os.close(slave)
            slave = None
            data = b""
            while True:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                data += chunk
        finally:
            if slave is not None:
                os.close(slave)
            os.close(master)
        self.assertEqual(r.returncode, 0, r.stderr.decode())
        text = data.decode()
        yellow = [line for line in text.splitlines() if "\x1b[30;43m" in line]
        self.assertEqual(len(yellow), 8)
        self.assertFalse(any("可转债" in line for line in yellow))

    def test_export_writes_the_dated_title(self):
        for args, path, title in (
                (self.securities, "sec.xlsx", "财务对账--证券对账[日期：2024-06-28]"),
                (self.pnl, "pnl.xlsx", "财务对账--损益对账[日期：2024-06-01~2024-06-30]")):
            with self.subTest(path=path):
                target = os.path.join(self.tmp, path)
                code, doc, err = self.reconcile_json(args("--export", target))
                self.assertEqual(code, 0, err)
                with zipfile.ZipFile(target) as z:
                    xml = "".join(z.read(n).decode("utf-8") for n in z.namelist() if n.startswith("xl/"))
                self.assertIn(title, xml)


class BookCommands(Host):
    def fresh_book(self, name):
        path = os.path.join(self.tmp, name)
        for args in (["init"], ["import-accounts", os.path.join(EXAMPLES, "accounts.csv")]):
            self.assertEqual(run(["book", args[0], "--book", path] + args[1:], self.env).returncode, 0)
        return path

    def test_a_bad_csv_is_refused_with_its_line_and_loads_nothing(self):
        header = "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
        good = "A01,2024-06-28,股票,上交所A股,100,0,0\n"
        cases = [
            ("import-securities", header + good + "A01,2024-06-28,股票,创业板,12a,0,0\n", "第 3 行"),
            ("import-securities", header + good + "A01,2024-06-28,股票,科创板,1,0,0\nA01,2024-06-31,股票,创业板,1,0,0\n",
             "第 4 行"),
            ("import-securities", header + good + good, "第 3 行"),
            ("import-securities", header + good + "A01,2024-06-28,股票\n", "第 3 行"),
            ("import-securities", "account,date,asset_class\n" + good, "category"),
            ("import-pnl", "account,date,jtzsy\nA01,2024-06-03,1\n", "jgyjzbd"),
            ("import-accounts", "code,name,ledger_name\nB01,新账套,新账套\nB02,\"未闭合,x\n", "第 3 行第 11 列：字段中有换行符 U+000A，或是带引号的字段缺少结束的引号"),
        ]
        for i, (command, text, where) in enumerate(cases):
            with self.subTest(command=command, where=where):
                book = self.fresh_book("bad%d.db" % i)
                csv = os.path.join(self.tmp, "bad%d.csv" % i)
                with open(csv, "w", encoding="utf-8") as f:
                    f.write(text)
                before = self.qvhost(["book", "list", "--book", book])[1]
                code, out, err = self.qvhost(["book", command, "--book", book, csv])
                self.assertEqual(code, 1, err)
                self.assertIn(where, err)
                self.assertIn("中的数据都没有载入", err)
                self.assertEqual(self.qvhost(["book", "list", "--book", book])[1], before)

    def test_book_commands_need_an_existing_book(self):
        missing = os.path.join(self.tmp, "missing.db")
        code, out, err = self.qvhost(["book", "list", "--book", missing])
        self.assertEqual(code, 1)
        self.assertIn("book init", err)
        self.assertFalse(os.path.exists(missing))

    def test_list_shows_what_was_loaded(self):
        code, out, err = self.qvhost(["book", "list", "--book", self.book])
        self.assertEqual(code, 0, err)
        self.assertIn("business date: 2024-06-28", out)
        self.assertIn("示例红利指数证券投资基金(LOF),A类", out)


class Answers(Host):
    def test_statement_json_gives_the_reader_s_records(self):
        code, out, err = self.qvhost(["statement", "--json", os.path.join(EXAMPLES, "securities-statement.xls")])
        self.assertEqual(code, 0, err)
        doc = json.loads(out)
        self.assertEqual(doc["fields"], ["资产分类", "类别", "成本", "估值增值", "利息/股息"])
        self.assertEqual(len(doc["records"]), 8)
        self.assertEqual(doc["records"][3], ["股票", "上交所A股", "1,201,000.00", "35000.5", "0"])
        self.assertEqual(doc["records"][7][:2], ["合计", ""])

        code, out, err = self.qvhost(["statement", "--json", os.path.join(EXAMPLES, "accounts.csv")])
        self.assertEqual(code, 1)
        self.assertTrue(json.loads(out)["error"])

    def test_check_answer(self):
        good = ("<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
                "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
                "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'>"
                "<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
                "<s:AttributeType name='vc_name' rs:number='1' rs:nullable='true'>"
                "<s:datatype dt:type='string' dt:maxLength='100'/></s:AttributeType>"
                "<s:AttributeType name='en_jtzsy_fa' rs:number='2' rs:nullable='true'>"
                "<s:datatype dt:type='float' dt:maxLength='8'/></s:AttributeType>"
                "<s:extends type='rs:rowbase'/></s:ElementType></s:Schema>"
                "<rs:data><z:row vc_name='示例&amp;甲' en_jtzsy_fa='12.5'/><z:row vc_name='乙'/></rs:data></xml>")
        cases = [
            ("good.xml", good.encode(), 0, ["vc_name", "en_jtzsy_fa", "示例&甲", "12.5", "record count 2"]),
            ("cut.xml", good[:300].encode(), 1, ["cut.xml"]),
            ("nul.xml", good.encode()[:40] + b"\0" + good.encode()[40:], 1, ["NUL"]),
        ]
        for name, data, status, expected in cases:
            with self.subTest(name=name):
                path = os.path.join(self.tmp, name)
                with open(path, "wb") as f:
                    f.write(data)
                code, out, err = self.qvhost(["check-answer", path])
                self.assertEqual(code, status, err)
                for text in expected:
                    self.assertIn(text, out if status == 0 else err)


class XlsxStatements(Host):
    """The example statements saved as .xlsx (cells and number formats taken over from
    the .xls) read and reconcile as the .xls do, in both views."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        import openpyxl
        import xlrd
        cls.xlsx = {}
        for name in ("securities-statement", "pnl-statement"):
            book = xlrd.open_workbook(os.path.join(EXAMPLES, name + ".xls"), formatting_info=True)
            wb = openpyxl.Workbook()
            wb.remove(wb.active)
            for sheet in book.sheets():
                ws = wb.create_sheet(sheet.name)
                for r in range(sheet.nrows):
                    for c in range(sheet.ncols):
                        cell = sheet.cell(r, c)
                        if cell.ctype in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK) or cell.value == "":
                            continue
                        out = ws.cell(r + 1, c + 1, cell.value)
                        fmt = book.format_map[book.xf_list[cell.xf_index].format_key].format_str
                        if cell.ctype in (xlrd.XL_CELL_NUMBER, xlrd.XL_CELL_DATE) and fmt != "General":
                            out.number_format = fmt
            cls.xlsx[name] = os.path.join(cls.tmp, name + ".xlsx")
            wb.save(cls.xlsx[name])

    def test_statement_command_reads_the_xlsx_as_the_xls(self):
        for name, path in self.xlsx.items():
            with self.subTest(name=name):
                code, out, err = self.qvhost(["statement", "--json", path])
                self.assertEqual(code, 0, err)
                code, ref, err = self.qvhost(["statement", "--json", os.path.join(EXAMPLES, name + ".xls")])
                self.assertEqual(code, 0, err)
                self.assertEqual(json.loads(out), json.loads(ref))
                self.assertTrue(json.loads(out)["records"])

    def test_both_views_reconcile_the_xlsx_as_the_xls(self):
        for args in (self.securities("--all-rows"), self.pnl("--all-rows")):
            name = os.path.splitext(os.path.basename(args[-2]))[0]
            with self.subTest(view=args[1]):
                code, ref, err = self.reconcile_json(args)
                self.assertEqual(code, 0, err)
                code, doc, err = self.reconcile_json(args[:-2] + [self.xlsx[name], "--all-rows"])
                self.assertEqual(code, 0, err)
                self.assertEqual(doc["messages"], [])
                self.assertEqual(doc["columns"], ref["columns"])
                self.assertEqual(doc["rows"], ref["rows"])
                self.assertTrue(doc["rows"])


class Demo(Host):
    def test_demo_reconciles_both_views_and_exports(self):
        demo = os.path.join(self.tmp, "demo")
        os.mkdir(demo)
        for name in ("securities-statement.xls", "pnl-statement.xls"):
            shutil.copy(os.path.join(SOURCE, "demo", name), demo)
        code, out, err = self.qvhost(["demo", "--dir", demo])
        self.assertEqual(code, 0, err)
        self.assertIn("== 证券对账", out)
        self.assertIn("== 损益对账", out)
        self.assertIn("港股通", out)        # a category the statement has and the book lacks
        self.assertIn("鹏程稳利债券", out)   # an account set the statement has and the book lacks
        for name in ("securities-reconciliation.xlsx", "pnl-reconciliation.xlsx"):
            self.assertTrue(zipfile.is_zipfile(os.path.join(demo, name)), name)

    def test_demo_adds_only_the_missing_statements(self):
        def read(*path):
            with open(os.path.join(*path), "rb") as f:
                return f.read()
        committed = os.path.join(SOURCE, "demo")
        fresh = os.path.join(self.tmp, "fresh", "demo")
        code, out, err = self.qvhost(["demo", "--dir", fresh])
        self.assertEqual(code, 0, err)
        # From the build's data folder beside the program, as an installed qvhost has it.
        beside = os.path.normpath(os.path.join(os.path.dirname(QVHOST), "..", "share", "qvhost", "demo"))
        self.assertIn("demo statements copied from " + beside + "\n", out)
        # A statement the user already keeps there stays as it is.
        mine = os.path.join(self.tmp, "mine")
        os.mkdir(mine)
        shutil.copy(os.path.join(EXAMPLES, "pnl-statement.xls"), mine)
        self.qvhost(["demo", "--dir", mine])
        self.assertEqual(read(mine, "pnl-statement.xls"), read(EXAMPLES, "pnl-statement.xls"))
        for folder in (fresh, mine):
            self.assertEqual(read(folder, "securities-statement.xls"), read(committed, "securities-statement.xls"))
        self.assertEqual(read(fresh, "pnl-statement.xls"), read(committed, "pnl-statement.xls"))


class BuiltFiles(unittest.TestCase):
    """The program and its libraries carry no path of the tree they were built in, and
    find what they need relative to the program wherever it is."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="qvhost-moved-")
        self.addCleanup(shutil.rmtree, self.tmp)

    def built_files(self):
        bindir = os.path.dirname(QVHOST)
        return [QVHOST] + sorted(os.path.join(bindir, n) for n in os.listdir(bindir) if n.endswith(".so"))

    def test_no_path_of_the_source_or_build_tree(self):
        if SANITIZED:
            self.skipTest("the sanitizers keep every instrumented source's path for their reports; "
                          "the program that ships is built without them")
        trees = {SOURCE, os.path.realpath(SOURCE), os.path.dirname(os.path.dirname(QVHOST))}
        files = self.built_files()
        self.assertTrue(any(f.endswith("qvZizivezidero.so") for f in files), files)
        for path in files:
            with open(path, "rb") as f:
                data = f.read()
            for tree in trees:
                with self.subTest(file=os.path.basename(path), tree=tree):
                    at = data.find(tree.encode())
                    self.assertEqual(at, -1, "found at offset %d: %r" % (at, data[max(at - 40, 0):at + 80]))

    def test_a_moved_program_finds_its_demo_statements_beside_it(self):
        moved = os.path.join(self.tmp, "moved")
        os.makedirs(os.path.join(moved, "bin"))
        for path in self.built_files():
            shutil.copy2(path, os.path.join(moved, "bin"))
        program = os.path.join(moved, "bin", os.path.basename(QVHOST))
        data = os.path.join(moved, "share", "qvhost", "demo")
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(self.tmp, "config"))

        def demo(folder):
            r = subprocess.run([program, "demo", "--dir", os.path.join(self.tmp, folder)], capture_output=True,
                               text=True, env=env, timeout=120)
            return r.returncode, r.stdout, r.stderr

        # Nothing beside it: the statements are missing, and nothing else makes them.
        code, out, err = demo("first")
        self.assertEqual(code, 1, err)
        self.assertIn("securities-statement.xls is not installed in " + data, err)
        self.assertFalse(os.path.exists(os.path.join(self.tmp, "first", "securities-statement.xls")))

        os.makedirs(data)
        for name in ("securities-statement.xls", "pnl-statement.xls"):
            shutil.copy(os.path.join(SOURCE, "demo", name), data)
        code, out, err = demo("second")
        self.assertEqual(code, 0, err)
        self.assertIn("demo statements copied from " + data + "\n", out)
        for name in ("securities-reconciliation.xlsx", "pnl-reconciliation.xlsx"):
            self.assertTrue(zipfile.is_zipfile(os.path.join(self.tmp, "second", name)), name)


class LoadedLibraries(Host):
    """A batch command loads no Qt library, nor the window library that brings Qt in; a
    command that draws (the PDF sheet) or reports Qt's version loads both, and without
    the window library says which file it could not open while the batch commands run."""

    QT_OWN = {"qvhost_window.so", "libqvplatform_qt.so"}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for _ in range(2):   # records 1 and 2
            r = run(["reconcile", "pnl", "--book", cls.book, "--accounts", "all", "--from", "2024-06-01",
                     "--to", "2024-06-30", "--statement", os.path.join(EXAMPLES, "pnl-statement.xls")], cls.env)
            assert r.returncode == 0, r.stderr.decode()

    def loaded(self, args, program=None):
        """The exit status, stderr and the file names of every shared object the run
        initialised, as the dynamic loader reports them (dlopen()ed ones included)."""
        with tempfile.TemporaryDirectory(prefix="qvhost-ld-") as d:
            env = dict(self.env, LD_DEBUG="libs", LD_DEBUG_OUTPUT=os.path.join(d, "ld"))
            r = subprocess.run([program or QVHOST] + args, capture_output=True, env=env, timeout=120)
            names = set()
            for log in os.listdir(d):
                with open(os.path.join(d, log), errors="replace") as f:
                    names.update(os.path.basename(m.group(1))
                                 for m in re.finditer(r"calling init: (\S+)", f.read()))
        return r.returncode, r.stderr.decode(), names

    def qt_of(self, names):
        return sorted(n for n in names if n.startswith("libQt") or n in self.QT_OWN)

    def test_batch_commands_load_no_qt_and_the_pdf_sheet_does(self):
        answer = os.path.join(self.tmp, "answer.xml")
        with open(answer, "w") as f:
            f.write("<xml></xml>")
        batch = [
            (["book", "import-pnl", "--book", self.book, os.path.join(EXAMPLES, "pnl.csv")], 0),
            (["book", "list", "--book", self.book], 0),
            (["statement", "--json", os.path.join(EXAMPLES, "pnl-statement.xls")], 0),
            (["check-answer", answer], 1),
            (self.securities(), 0),
            (self.pnl("--json"), 0),
            (self.pnl("--export", os.path.join(self.tmp, "pnl-export.xlsx")), 0),
            (["records", "list", "--book", self.book], 0),
            (["records", "show", "2", "--book", self.book, "--json"], 0),
            (["records", "compare", "2", "1", "--book", self.book], 0),
            (["records", "sign", "2", "--book", self.book], 1),   # the preparer may not sign
            (["demo", "--dir", os.path.join(self.tmp, "demo")], 0),
        ]
        for args, status in batch:
            with self.subTest(command=" ".join(args[:2])):
                code, err, names = self.loaded(args)
                self.assertEqual(code, status, err)
                self.assertIn("libqvplatform.so", names)   # the loader's report was read
                self.assertEqual(self.qt_of(names), [], err)
        if not WINDOW:
            return
        pdf = os.path.join(self.tmp, "sheet.pdf")
        for args in (["records", "report", "2", "--book", self.book, "--pdf", pdf], ["--version"]):
            with self.subTest(command=" ".join(args[:2])):
                code, err, names = self.loaded(args)
                self.assertEqual(code, 0, err)
                self.assertIn("qvhost_window.so", names)
                self.assertIn("libQt6Gui.so.6", names)
        with open(pdf, "rb") as f:
            self.assertEqual(f.read(5), b"%PDF-")

    def test_without_the_window_library_the_window_says_why_and_batch_commands_run(self):
        if not WINDOW:
            self.skipTest("built without the window mode")
        moved = os.path.join(self.tmp, "no-window")
        os.makedirs(moved, exist_ok=True)
        bindir = os.path.dirname(QVHOST)
        for name in os.listdir(bindir):
            if name.endswith(".so") and name != "qvhost_window.so":
                shutil.copy2(os.path.join(bindir, name), moved)
        program = shutil.copy2(QVHOST, moved)
        missing = "无法打开窗口模式的库“" + os.path.join(moved, "qvhost_window.so") + "”"
        png, pdf = os.path.join(self.tmp, "none.png"), os.path.join(self.tmp, "none.pdf")
        cases = [
            (["gui", "--book", self.book, "--screenshot", png], 1),
            (["records", "report", "1", "--book", self.book, "--pdf", pdf], 1),
            (["statement", "--json", os.path.join(EXAMPLES, "pnl-statement.xls")], 0),
            (["records", "show", "1", "--book", self.book], 0),
        ]
        for args, status in cases:
            with self.subTest(command=" ".join(args[:2])):
                code, err, names = self.loaded(args, program)
                self.assertEqual(code, status, err)
                self.assertEqual(self.qt_of(names), [])
                if status:
                    self.assertIn("qvhost: " + missing, err)
        self.assertFalse(os.path.exists(png))
        self.assertFalse(os.path.exists(pdf))
        r = subprocess.run([program, "--version"], capture_output=True, text=True, env=self.env, timeout=120)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertIn("\nQt: none (" + missing, r.stdout)


class Version(unittest.TestCase):
    def test_version_names_the_build_and_the_libraries_it_runs_with(self):
        outputs = []
        for flag in ("--version", "-V"):
            r = run([flag])
            self.assertEqual(r.returncode, 0, r.stderr.decode())
            outputs.append(r.stdout.decode())
        self.assertEqual(outputs[0], outputs[1])
        first, *rest = outputs[0].splitlines()
        m = re.fullmatch(r"qvhost (\S+)(?: \(commit ([0-9a-f]{12})(?:, with uncommitted changes)?\))?", first)
        self.assertIsNotNone(m, first)
        self.assertEqual(m.group(1), VERSION)
        if shutil.which("git"):
            top = subprocess.run(["git", "-C", SOURCE, "rev-parse", "--show-toplevel"],
                                 capture_output=True, text=True)
            checkout = top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(SOURCE)
            if checkout:
                self.assertIsNotNone(m.group(2), "built from a checkout, but no commit: " + first)
                known = subprocess.run(["git", "-C", SOURCE, "cat-file", "-e", m.group(2) + "^{commit}"])
                self.assertEqual(known.returncode, 0, "not a commit of the checkout: " + m.group(2))
            else:
                self.assertIsNone(m.group(2), first)
        libraries = dict(line.split(" ", 1) for line in rest)
        # Python's sqlite3 module runs with the same system library.
        self.assertEqual(libraries.get("SQLite"), sqlite3.sqlite_version, rest)
        if WINDOW:
            self.assertRegex(libraries.get("Qt", ""), r"^6\.\d+\.\d+$", rest)
        else:
            self.assertTrue(libraries.get("Qt:", "").startswith("none"), rest)
        self.assertRegex(libraries.get("libxlsxwriter", ""), r"^\d+\.\d+\.\d+$", rest)


class Pictures(Host):
    """qvhost gui --screenshot with a popup drawn over the window: the picture is the
    window's size, and asking for a message that the run never shows is an error."""

    def test_popup_pictures(self):
        broken = os.path.join(self.tmp, "broken.xls")
        with open(broken, "wb") as f:
            f.write(b"not a workbook\n")
        good = os.path.join(EXAMPLES, "securities-statement.xls")
        env = dict(self.env, QT_QPA_PLATFORM="offscreen",
                   LSAN_OPTIONS="suppressions=" + os.path.join(SOURCE, "tests", "platform", "qt", "lsan.supp"))
        for popup, statement, status, said in (("message", broken, 0, "不能读取对账单"),
                                                ("selector", good, 0, None),
                                                ("message", good, 1, "showed no message")):
            with self.subTest(popup=popup, statement=os.path.basename(statement)):
                png = os.path.join(self.tmp, "shot.png")
                if os.path.exists(png):
                    os.remove(png)
                r = run(["gui", "--book", self.book, "--screenshot", png, "--screenshot-popup", popup,
                         "--reconcile", "securities", "--accounts", "all", "--date", "2024-06-28",
                         "--statement", statement], env)
                err = r.stderr.decode()
                self.assertEqual(r.returncode, status, err)
                if said:
                    self.assertIn(said, err)
                if status == 0:
                    with open(png, "rb") as f:
                        head = f.read(24)
                    self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
                    # The first start's size: the tree beside the larger views' design sizes,
                    # below the host's menu bar.
                    self.assertEqual((int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")),
                                     (185 + 1086, 692 + 22))
                else:
                    self.assertFalse(os.path.exists(png))


if __name__ == "__main__":
    QVHOST, SOURCE, VERSION = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
    SANITIZED = sys.argv[4] == "--sanitized"
    WINDOW = sys.argv[5] == "--window"
    EXAMPLES = os.path.join(SOURCE, "docs", "examples")
    unittest.main(argv=[sys.argv[0]] + sys.argv[6:], verbosity=1)
