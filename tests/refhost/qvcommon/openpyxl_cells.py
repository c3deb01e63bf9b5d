#!/usr/bin/python3
"""Second opinion for the .xlsx reader's tests: prints every non-empty cell of every
worksheet of an .xlsx file as text, by python3-openpyxl, with the reader's rules
(shortest round-trip numbers, plain for 1e-5 <= |x| < 1e15; dates YYYY-MM-DD; TRUE and
FALSE; error texts; _xHHHH_ escapes decoded). One line per cell: sheet index, row,
column, text (\\, tab and newline escaped).
"""
import datetime
import decimal
import math
import re
import sys

import openpyxl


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


ESCAPE = re.compile("_x([0-9A-Fa-f]{4})_")


def text(v):
    # openpyxl leaves ST_Xstring escapes in place; the reader decodes them.
    return ESCAPE.sub(lambda m: chr(int(m.group(1), 16)), v)


def cell_text(cell):
    v = cell.value
    if v is None:
        return ""
    if cell.data_type == "e":
        return str(v)
    if isinstance(v, bool):
        return "TRUE" if v else "FALSE"
    if isinstance(v, (datetime.datetime, datetime.date)):
        return "%04d-%02d-%02d" % (v.year, v.month, v.day)
    if isinstance(v, (int, float)):
        return number_text(float(v))
    return text(str(v))


def main():
    wb = openpyxl.load_workbook(sys.argv[1], data_only=True)
    out = sys.stdout
    for si, ws in enumerate(wb.worksheets):
        for row in ws.iter_rows():
            for cell in row:
                t = cell_text(cell)
                if t:
                    t = t.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n")
                    out.write("%d\t%d\t%d\t%s\n" % (si, cell.row - 1, cell.column - 1, t))


if __name__ == "__main__":
    main()
