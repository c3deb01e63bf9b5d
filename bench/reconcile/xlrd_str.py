#!/usr/bin/python3
"""A second reference for reconcile pnl: python3-xlrd opening the workbook and calling
str() on every cell value of its first sheet. Usage: xlrd_str.py FILE.xls"""
import sys

import xlrd


def main():
    b = xlrd.open_workbook(sys.argv[1])
    s = b.sheet_by_index(0)
    cells = [str(s.cell_value(r, c)) for r in range(s.nrows) for c in range(s.ncols)]
    print("cells", len(cells))


if __name__ == "__main__":
    main()
