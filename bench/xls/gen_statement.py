#!/usr/bin/python3
"""Writes the benchmark's statement workbook: a title in sheet row 1, headings in row 2
and statement rows up to sheet row 65,535, 12 columns (two texts, ten amounts).
Usage: gen_statement.py OUT.xls"""
import random
import sys

import xlwt

ROWS = 65535          # sheet rows 1..65,535
COLS = 12


def main():
    rng = random.Random(7)
    wb = xlwt.Workbook(encoding="utf-8")
    ws = wb.add_sheet("对账单")
    ws.write(0, 0, "估值对账单")
    heads = ["资产分类", "业务类别"] + ["金额%d" % k for k in range(1, COLS - 1)]
    for c, h in enumerate(heads):
        ws.write(1, c, h)
    classes = ["股票", "债券", "基金", "存款", "回购", "期货"]
    kinds = ["上海A股", "深圳A股", "国债", "企业债", "ETF", "货币基金", "活期", "定期"]
    for r in range(2, ROWS):
        row = ws.row(r)
        row.write(0, classes[r % len(classes)])
        row.write(1, kinds[(r * 7) % len(kinds)] + str(r % 100))
        for c in range(2, COLS):
            row.write(c, round(rng.uniform(-1e7, 1e7), 4))
        if r % 1000 == 0:
            ws.flush_row_data()
    wb.save(sys.argv[1])


if __name__ == "__main__":
    main()
