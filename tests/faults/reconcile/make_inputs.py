#!/usr/bin/python3
"""Writes the inputs of the reconcile fault table into OUTDIR: a small book's CSV files
and the statement workbooks that must work (no records; 65,534 data rows with cells
beyond column IU; a small one for a path with Chinese characters and blanks).

Usage: make_inputs.py OUTDIR
"""
import os
import sys

import xlwt

OUT = sys.argv[1]
HEAD = ["资产分类", "业务类别", "成本", "估值增值", "利息/股息"]


def sheet(name):
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("对账单")
    ws.write(0, 0, "2024年3月 估值对账单")
    for c, h in enumerate(HEAD):
        ws.write(1, c, h)
    return wb, ws


def write(name, text):
    with open(os.path.join(OUT, name), "w", encoding="utf-8") as f:
        f.write(text)


write("accounts.csv", "code,name,ledger_name\nA1,瀚海稳健增长混合型证券投资基金,瀚海稳健增长混合\n")
write("securities.csv",
      "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
      "A1,2024-03-29,股票,上交所A股,1000,0,0\n"
      "A1,2024-03-29,债券,国债,100.5,-2.25,1\n")

# A heading row and nothing else: the comparison runs on an empty statement.
wb, _ = sheet("empty")
wb.save(os.path.join(OUT, "no-records.xls"))

# Every sheet row after the headings holds a record, up to the last row an .xls has;
# the query's range (A2:IU65535) ends one row earlier and one column before IV.
wb, ws = sheet("big")
for r in range(2, 65536):
    ws.write(r, 0, "股票")
    ws.write(r, 1, "上交所A股")
    ws.write(r, 2, 1)
    ws.write(r, 3, 0)
    ws.write(r, 4, 0)
    ws.write(r, 255, 999999)   # column IV
wb.save(os.path.join(OUT, "65534-rows.xls"))

wb, ws = sheet("small")
for r, row in enumerate([["股票", "上交所A股", 65533, 0, 0], ["债券", "国债", 100.5, -2.25, 1]], start=2):
    for c, v in enumerate(row):
        ws.write(r, c, v)
folder = os.path.join(OUT, "对账 单 2024")
os.makedirs(folder, exist_ok=True)
wb.save(os.path.join(folder, "证券 对账单.xls"))
