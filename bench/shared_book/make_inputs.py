#!/usr/bin/python3
"""Writes the shared-book benchmark's inputs into OUTDIR: a book's CSV files and two
statements of 65,534 rows each.

- securities: about 40 asset classes with their categories on 2024-03-29 for one account
  set; the statement holds a row for each book row, the rest new categories.
- profit and loss: 32,767 account sets with a day each in March 2024; the statement's
  65,534 rows name those 32,767 ledger names (matched) and as many unknown ones (added).

Usage: make_inputs.py OUTDIR
"""
import os
import sys

import xlwt

OUT = sys.argv[1]
ROWS = 65534
SETS = 32767
PNL_CODES = ["jtzsy", "jgyjzbd", "ktzsy", "kgyjzbd", "ctzsy", "ftzsy", "fgyjzbd", "ytzsy", "ygyjzbd",
             "mrfslxsr", "mchglxzc"]
CLASSES = ["资产类%02d" % i for i in range(40)]


def write(name, lines):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def workbook(name, rows):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("对账单")
    ws.write(0, 0, "2024年3月 对账单")
    for r, row in enumerate(rows, start=2):
        for c, v in enumerate(row):
            ws.write(r, c, v)
    wb.save(os.path.join(OUT, name))


accounts = ["code,name,ledger_name", "S1,证券账套,证券账套"]
accounts += ["P%05d,自营账套%05d,总账账套%05d" % (i, i, i) for i in range(SETS)]
write("accounts.csv", accounts)

# Book side of the securities: 2,000 categories spread over the 40 classes.
sec = ["account,date,asset_class,category,cost,valuation_appreciation,interest_dividend"]
for i in range(2000):
    sec.append("S1,2024-03-29,%s,品种%05d,%d.25,%d,0.5" % (CLASSES[i % 40], i, 1000 + i, i % 13))
write("securities.csv", sec)
workbook("securities-65534.xls",
         [[CLASSES[i % 40], "品种%05d" % i, 1000 + i + (0.01 if i % 97 == 0 else 0), i % 13, 0.5]
          for i in range(ROWS)])

pnl = ["account,date," + ",".join(PNL_CODES)]
for i in range(SETS):
    pnl.append("P%05d,2024-03-15," % i + ",".join(str(i % 1000 + m) for m in range(11)))
write("pnl.csv", pnl)
rows = [["总账账套%05d" % i] + [i % 1000 + m for m in range(11)] for i in range(SETS)]
rows += [["外部账套%05d" % i] + [1.5] * 11 for i in range(ROWS - SETS)]
workbook("pnl-65534.xls", rows)
