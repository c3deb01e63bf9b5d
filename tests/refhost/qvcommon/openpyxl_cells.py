#!/usr/bin/python3
"""Second opinion for the .xlsx reader's tests: prints every non-empty cell of every
worksheet of an .xlsx file as text, by python3-openpyxl, with the reader's rules
(numbers with 15 significant digits of the exact value, rounded half up, plain for
1e-5 <= |x| and at most 15 integer digits, "1.5E-7" / "1E15" outside; dates YYYY-MM-DD and
HH:MM:SS when not midnight, to the nearest second, and alone for a time of day; TRUE and FALSE; error texts; _xHHHH_
escapes decoded). One line per cell: sheet index, row,
column, text (\\, tab and newline escaped).
"""
import datetime
import re
import sys

from number_text import number_text

import openpyxl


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
    if isinstance(v, datetime.datetime):
        if v.microsecond >= 500000:
            v += datetime.timedelta(seconds=1)
        v = v.replace(microsecond=0)
        if v.hour or v.minute or v.second:
            return "%04d-%02d-%02d %02d:%02d:%02d" % (v.year, v.month, v.day, v.hour, v.minute, v.second)
        return "%04d-%02d-%02d" % (v.year, v.month, v.day)
    if isinstance(v, datetime.time):
        secs = round(v.hour * 3600 + v.minute * 60 + v.second + v.microsecond / 1e6)
        if secs and secs < 86400:
            return "%02d:%02d:%02d" % (secs // 3600, secs // 60 % 60, secs % 60)
        return "1900-01-01" if secs else "1899-12-30"   # rounded to the next day, or midnight of day 0
    if isinstance(v, datetime.date):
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
