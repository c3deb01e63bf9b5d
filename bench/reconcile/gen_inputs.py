#!/usr/bin/python3
"""Writes the inputs of the whole-process reconciliation benchmarks into OUTDIR:
  pnl-N/  accounts.csv and pnl.csv of N/2 account sets, statement.xls of N rows
          (the first half named after the account sets' ledger names, the second half
          account sets the book lacks), for N = 65534 and 16384;
  securities/  accounts.csv, securities.csv (40 asset classes of 50 categories) and
          statement.xls of 65,534 rows over the same classes and categories.
Usage: gen_inputs.py OUTDIR"""
import os
import sys

import xlwt

MEASURES = ["jtzsy", "jgyjzbd", "ktzsy", "kgyjzbd", "ctzsy", "ftzsy", "fgyjzbd", "ytzsy", "ygyjzbd",
            "mrfslxsr", "mchglxzc"]
CLASSES = 40
CATEGORIES = 50


def write(path, lines):
    with open(path, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


def workbook(path, rows):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("对账单")
    ws.write(0, 0, "对账单")
    for r, row in enumerate(rows, start=1):
        sheet_row = ws.row(r)
        for c, v in enumerate(row):
            sheet_row.write(c, v)
        if r % 1000 == 0:
            ws.flush_row_data()
    wb.save(path + ".tmp")
    os.replace(path + ".tmp", path)


def pnl(out, rows):
    sets = rows // 2
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "accounts.csv"),
          ["code,name,ledger_name"] + ["P%05d,自营账套%05d,总账账套%05d" % (i, i, i) for i in range(sets)])
    write(os.path.join(out, "pnl.csv"),
          ["account,date," + ",".join(MEASURES)] +
          ["P%05d,2024-03-%02d," % (i, d) + ",".join("%d.%02d" % (i % 9000 + m, d) for m in range(11))
           for i in range(sets) for d in (4, 5)])
    # Every fourth matched account set differs in its first measure.
    matched = [["总账账套%05d" % i] + [(2 * (i % 9000 + m) + 0.09 + (1 if m == 0 and i % 4 == 0 else 0))
                                        for m in range(11)] for i in range(sets)]
    added = [["外部账套%05d" % i] + [float(i % 500 + m) for m in range(11)] for i in range(rows - sets)]
    workbook(os.path.join(out, "statement.xls"), [["账套名称"] + MEASURES] + matched + added)


def securities(out, rows):
    os.makedirs(out, exist_ok=True)
    write(os.path.join(out, "accounts.csv"), ["code,name,ledger_name", "S1,证券账套,证券账套"])
    write(os.path.join(out, "securities.csv"),
          ["account,date,asset_class,category,cost,valuation_appreciation,interest_dividend"] +
          ["S1,2024-03-29,资产类%02d,品种%02d-%02d,%d.5,%d,0.25" % (c, c, k, 1000 + k, k)
           for c in range(CLASSES) for k in range(CATEGORIES)])
    lines = []
    for i in range(rows):
        c, k = i % CLASSES, (i // CLASSES) % CATEGORIES
        lines.append(["资产类%02d" % c, "品种%02d-%02d" % (c, k), 1.5, 0.25 if i % 3 else 0, 0.01])
    workbook(os.path.join(out, "statement.xls"), [["资产分类", "业务类别", "成本", "估值增值", "利息/股息"]] + lines)


def main():
    out = sys.argv[1]
    for rows in (65534, 16384):
        pnl(os.path.join(out, "pnl-%d" % rows), rows)
    securities(os.path.join(out, "securities"), 65534)


if __name__ == "__main__":
    main()
