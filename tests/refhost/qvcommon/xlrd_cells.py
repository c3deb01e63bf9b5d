#!/usr/bin/python3
"""Second opinion for the statement reader's tests: prints every non-empty cell of every
worksheet of an .xls file as text, by python3-xlrd, with the reader's rules (numbers
with 15 significant digits of the exact value, rounded half up, plain for 1e-5 <= |x| and
at most 15 integer digits, "1.5E-7" / "1E15" outside; dates YYYY-MM-DD and HH:MM:SS when
not midnight; TRUE/FALSE; error texts). One line per cell: sheet index, row, column, text (\\, tab and newline escaped).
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
    with decimal.localcontext() as ctx:
        ctx.prec = 15
        ctx.rounding = decimal.ROUND_HALF_UP
        r = +decimal.Decimal(x)          # the exact binary value, rounded once
    sign, digits, exp = r.as_tuple()
    digits = list(digits)
    while len(digits) > 1 and digits[-1] == 0:
        digits.pop()
        exp += 1
    e = exp + len(digits)                # value = 0.<digits> * 10^e
    text = "".join(map(str, digits))
    if -4 <= e <= 15:
        if e <= 0:
            s = "0." + "0" * -e + text
        elif len(text) <= e:
            s = text + "0" * (e - len(text))
        else:
            s = text[:e] + "." + text[e:]
    else:
        s = text[0] + ("." + text[1:] if len(text) > 1 else "") + "E" + ("-" if e - 1 < 0 else "") + str(abs(e - 1))
    return ("-" if sign else "") + s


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
            y, m, d, hh, mm, ss = xlrd.xldate_as_tuple(v, book.datemode)
            if hh or mm or ss:
                return "%04d-%02d-%02d %02d:%02d:%02d" % (y, m, d, hh, mm, ss)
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
