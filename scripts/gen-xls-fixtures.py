#!/usr/bin/python3
"""Writes the statement-reader fixtures to tests/fixtures/xls/.

Two writers, so that the reader is not tuned to one: python3-xlwt for most workbooks,
gnumeric's ssconvert (from a .gnumeric file written here) for the ones that need stored
formula results, an Excel 95 workbook and an .xlsx. A few files are broken on purpose.

Usage: scripts/gen-xls-fixtures.py [OUTDIR]   (default tests/fixtures/xls)
"""
import datetime
import os
import struct
import subprocess
import sys
import tempfile
import zlib
from xml.sax.saxutils import escape

import xlwt

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "tests", "fixtures", "xls")


def path(name):
    return os.path.join(OUT, name)


def statement():
    """A securities statement: title in row 1, headings in row 2, every kind of cell."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("对账单")
    iso = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    builtin_date = xlwt.easyxf(num_format_str="M/D/YY")     # built-in format 14
    boxed = xlwt.easyxf("borders: left thin, right thin, top thin, bottom thin")
    ws.write(0, 0, "2024年5月 估值对账单")
    for c, h in enumerate(["资产分类", "业务类别", "成本", "估值增值", "利息/股息"]):
        ws.write(1, c, h)
    rows = {
        2: ["股票", "上海A股", 1234567.89, -2500.5, 0],
        3: ["债券", "国债", 100, 0.1, 1e-6],
        4: ["基金", "ETF", "001234", "1,234.50", 123456789012345],
        # row 5 (sheet row 6) stays empty: a record of empty fields
        6: ["存款", None, 1e15, (datetime.date(2024, 5, 31), iso), True],
        7: ["合计", None, 0.1 + 0.2, (datetime.date(2000, 1, 1), builtin_date), False],
        8: ["其他", "", None, -1234567890123.25, None],
    }
    for r, cells in rows.items():
        for c, v in enumerate(cells):
            if v is None:
                continue
            if isinstance(v, tuple):
                ws.write(r, c, v[0], v[1])
            else:
                ws.write(r, c, v)
    ws.row(8).set_cell_error(4, "#DIV/0!")
    # Formatted blank cells after the last value: no records.
    for r in range(9, 14):
        for c in range(0, 5):
            ws.write(r, c, "", boxed)
    notes = wb.add_sheet("附注")
    notes.write(0, 0, "说明")
    notes.write(0, 1, "金额")
    notes.write(1, 0, "手续费")
    notes.write(1, 1, 12.5)
    notes.write(2, 0, "Note")
    notes.write(2, 1, -3)
    wb.save(path("statement_xlwt.xls"))


def long_sst_text(i):
    """The texts of row i of long_sst_xlwt.xls; the tests rebuild them the same way."""
    return ("条目%04d说明" % i, "item-%04d-" % i + "x" * (i % 50))


def long_sst():
    """Enough unique strings, UTF-16 and compressed, that the shared-string table
    continues over many records, and one string longer than a record."""
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("Sheet1")
    ws.write(0, 0, "中文")
    ws.write(0, 1, "latin")
    for i in range(1, 2001):
        a, b = long_sst_text(i)
        ws.write(i, 0, a)
        ws.write(i, 1, b)
    ws.write(2001, 0, "长" * 9000)
    ws.write(2001, 1, "end")
    wb.save(path("long_sst_xlwt.xls"))


def date1904():
    wb = xlwt.Workbook(encoding="utf-8")
    wb.dates_1904 = True
    ws = wb.add_sheet("Sheet1")
    ws.write(0, 0, "日期")
    ws.write(0, 1, "数")
    ws.write(1, 0, datetime.date(2024, 5, 31), xlwt.easyxf(num_format_str="yyyy-mm-dd"))
    ws.write(1, 1, 1.5)
    wb.save(path("date1904_xlwt.xls"))


def numbers():
    """Doubles over the whole range of magnitudes, integers and dates, for the
    differential test against a second reader (fixed seed: the same file each time)."""
    import random
    rng = random.Random(20240531)
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("numbers")
    iso = xlwt.easyxf(num_format_str="yyyy-mm-dd")
    for r in range(300):
        ws.write(r, 0, rng.uniform(-1, 1) * 10 ** rng.randint(-30, 30))
        ws.write(r, 1, rng.randint(-10 ** 9, 10 ** 9))
        ws.write(r, 2, round(rng.uniform(-1e6, 1e6), rng.randint(0, 6)))
        ws.write(r, 3, datetime.date(1901, 1, 1) + datetime.timedelta(days=rng.randint(0, 60000)), iso)
        ws.write(r, 4, rng.randint(0, 10 ** 6) / 100)
    wb.save(path("numbers_xlwt.xls"))


GNUMERIC = """<?xml version="1.0" encoding="UTF-8"?>
<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">
  <gnm:SheetNameIndex>{names}</gnm:SheetNameIndex>
  <gnm:Sheets>{sheets}</gnm:Sheets>
</gnm:Workbook>
"""


def gnumeric(sheets):
    """sheets: [(name, {(row, col): value})]; a text starting with '=' is a formula,
    a str is text, a float a number."""
    names = "".join("<gnm:SheetName>%s</gnm:SheetName>" % escape(n) for n, _ in sheets)
    out = []
    for name, cells in sheets:
        xml = []
        for (r, c), v in sorted(cells.items()):
            if isinstance(v, str) and v.startswith("="):
                xml.append('<gnm:Cell Row="%d" Col="%d">%s</gnm:Cell>' % (r, c, escape(v)))
            elif isinstance(v, str):
                xml.append('<gnm:Cell Row="%d" Col="%d" ValueType="60">%s</gnm:Cell>' % (r, c, escape(v)))
            else:
                xml.append('<gnm:Cell Row="%d" Col="%d" ValueType="40">%r</gnm:Cell>' % (r, c, v))
        max_row = max(r for r, _ in cells)
        max_col = max(c for _, c in cells)
        out.append("<gnm:Sheet><gnm:Name>%s</gnm:Name><gnm:MaxCol>%d</gnm:MaxCol><gnm:MaxRow>%d</gnm:MaxRow>"
                   "<gnm:Cells>%s</gnm:Cells></gnm:Sheet>" % (escape(name), max_col, max_row, "".join(xml)))
    return GNUMERIC.format(names=names, sheets="".join(out))


def ssconvert(source_xml, target, export_type):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "source.gnumeric")
        with open(src, "w", encoding="utf-8") as f:
            f.write(source_xml)
        subprocess.run(["ssconvert", "--export-type=" + export_type, src, target], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def formulas():
    """Formulas whose results are stored: numbers, texts (STRING records), booleans,
    errors and the empty text."""
    cells = {
        (0, 0): "项目", (0, 1): "数值", (0, 2): "公式数", (0, 3): "公式文本", (0, 4): "其他",
        (1, 0): "手续费", (1, 1): 21.5, (1, 2): "=B2*2", (1, 3): '="小计："&A2', (1, 4): "=B2>1",
        (2, 0): "利息", (2, 1): 0.25, (2, 2): "=1/0", (2, 3): '=""', (2, 4): "=NA()",
        (3, 0): "合计", (3, 1): 1e-7, (3, 2): "=SUM(B2:B3)", (3, 3): "=A3", (3, 4): "=B2<1",
    }
    ssconvert(gnumeric([("报表", cells)]), path("formulas_ssconvert.xls"), "Gnumeric_Excel:excel_biff8")


def excel95():
    """An Excel 5.0/95 workbook: 8-bit texts in the workbook's code page."""
    cells = {
        (0, 0): "Name", (0, 1): "Amount",
        (1, 0): "Café", (1, 1): 12.5,
        (2, 0): "Müller", (2, 1): "=B2*4",
        (3, 0): "Total", (3, 1): '="€"&"x"',
    }
    ssconvert(gnumeric([("Sheet1", cells), ("Second", {(0, 0): "x", (1, 0): 1.0})]),
              path("excel95_ssconvert.xls"), "Gnumeric_Excel:excel_biff7")


def xlsx_renamed():
    ssconvert(gnumeric([("Sheet1", {(0, 0): "a", (1, 0): 1.0})]), path("xlsx_renamed.xls"), "Gnumeric_Excel:xlsx")


def broken():
    with open(path("statement_xlwt.xls"), "rb") as f:
        data = f.read()
    with open(path("truncated.xls"), "wb") as f:
        f.write(data[: len(data) // 2])
    with open(path("empty.xls"), "wb"):
        pass

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 0, 0, 0, 0)) + \
        chunk(b"IDAT", zlib.compress(b"\x00\x00")) + chunk(b"IEND", b"")
    with open(path("png_renamed.xls"), "wb") as f:
        f.write(png)


def main():
    os.makedirs(OUT, exist_ok=True)
    statement()
    long_sst()
    date1904()
    numbers()
    formulas()
    excel95()
    xlsx_renamed()
    broken()


if __name__ == "__main__":
    main()
