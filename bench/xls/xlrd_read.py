#!/usr/bin/python3
"""The benchmark's second reader: python3-xlrd reading A2:L65535 of the first sheet,
every cell to text with the statement reader's rules. Usage: xlrd_read.py FILE.xls"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "refhost", "qvcommon"))
import xlrd  # noqa: E402
from xlrd_cells import cell_text  # noqa: E402


def main():
    book = xlrd.open_workbook(sys.argv[1])
    sheet = book.sheet_by_index(0)
    texts = 0
    for r in range(1, sheet.nrows):
        for cell in sheet.row(r):
            if cell_text(book, cell):
                texts += 1
    print("rows", sheet.nrows - 1, "texts", texts)


if __name__ == "__main__":
    main()
