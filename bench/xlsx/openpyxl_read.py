#!/usr/bin/python3
"""The comparison reader: python3-openpyxl in read-only mode reading every cell of the
first worksheet as text, as the statement reader hands cells on.
Usage: openpyxl_read.py FILE.xlsx"""
import sys

import openpyxl


def main():
    wb = openpyxl.load_workbook(sys.argv[1], read_only=True, data_only=True)
    ws = wb.worksheets[0]
    rows = cells = 0
    for row in ws.iter_rows(values_only=True):
        texts = ["" if v is None else str(v) for v in row]
        rows += 1
        cells += len(texts)
    print("rows %d cells %d" % (rows, cells))


if __name__ == "__main__":
    main()
