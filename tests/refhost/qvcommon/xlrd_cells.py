#!/usr/bin/python3
"""Second opinion for the statement reader's tests: prints every non-empty cell of every
worksheet of an .xls file as text, by python3-xlrd, with the reader's rules (numbers
with 15 significant digits of the exact value, rounded half up, plain for 1e-5 <= |x| and
at most 15 integer digits, "1.5E-7" / "1E15" outside; dates YYYY-MM-DD and HH:MM:SS when
not midnight, a time of day alone HH:MM:SS; TRUE/FALSE; error texts). One line per cell: sheet index, row, column, text (\\, tab and newline escaped).
"""
import sys

from number_text import number_text

import xlrd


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
            if 0 < v < 1 and (hh or mm or ss):
                return "%02d:%02d:%02d" % (hh, mm, ss)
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
