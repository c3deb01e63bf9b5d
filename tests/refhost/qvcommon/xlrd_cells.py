#!/usr/bin/python3
"""Second opinion for the statement reader's tests: prints every non-empty cell of every
worksheet of an .xls file as text, by python3-xlrd, with the reader's rules (shortest
round-trip numbers, plain for 1e-5 <= |x| < 1e15; dates YYYY-MM-DD; TRUE/FALSE; error
texts). One line per cell: sheet index, row, column, text (\\, tab and newline escaped).
"""
import decimal
import math
import sys

import xlrd


def number_text(x):
    if math.isnan(x) or math.isinf(x):
        return "#NUM!"
    if x == 0:
        return "0"
    d = decimal.Decimal(repr(x))
    if 1e-5 <= abs(x) < 1e15:
        s = format(d, "f")
        if "." in s:
            s = s.rstrip("0").rstrip(".")
        return s
    sign, digits, exp = d.as_tuple()
    digits = list(digits)
    while len(digits) > 1 and digits[-1] == 0:
        digits.pop()
        exp += 1
    e10 = exp + len(digits) - 1
    mant = str(digits[0]) + ("." + "".join(map(str, digits[1:])) if len(digits) > 1 else "")
    return ("-" if sign else "") + mant + "e" + ("-" if e10 < 0 else "+") + "%02d" % abs(e10)


def cell_text(book, cell):
    t, v = cell.ctype, cell.value
    if t in (xlrd.XL_CELL_EMPTY, xlrd.XL_CELL_BLANK):
        return ""
    if t == xlrd.XL_CELL_TEXT:
        return v
    if t == xlrd.XL_CELL_NUMBER:
        return number_text(v)
    if t == xlrd.XL_CELL_DATE:
        try:
            y, m, d = xlrd.xldate_as_tuple(v, book.datemode)[:3]
            return "%04d-%02d-%02d" % (y, m, d)
        except xlrd.XLDateError:
            return number_text(v)
    if t == xlrd.XL_CELL_BOOLEAN:
        return "TRUE" if v else "FALSE"
    if t == xlrd.XL_CELL_ERROR:
        return xlrd.error_text_from_code.get(v, "#ERROR!")
    raise ValueError("unknown cell type %r" % t)


def main():
    book = xlrd.open_workbook(sys.argv[1])
    out = sys.stdout
    for si, sheet in enumerate(book.sheets()):
        for r in range(sheet.nrows):
            for c, cell in enumerate(sheet.row(r)):
                text = cell_text(book, cell)
                if text:
                    text = text.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
                    out.write("%d\t%d\t%d\t%s\n" % (si, r, c, text))


if __name__ == "__main__":
    main()
