#!/usr/bin/python3
"""Writes the demo statement workbooks from the demo book's CSV files.

demo/securities-statement.xls: the securities statement of every demo account set on
the business date, by asset class and category, with subtotal and total rows.
demo/pnl-statement.xls: the profit-and-loss statement, one row per account set by its
ledger name, summed over the demo month.

Both sheets hold a title in row 1, the headings in row 2 and the records from row 3.
The figures are the book's own, except for what PLANTED below changes, so that each
reconciliation shows a known handful of differences.

Usage: scripts/gen-demo-statements.py [DEMO_DIR]   (default: the repository's demo/)
"""
import csv
import os
import sys
from collections import OrderedDict
from decimal import Decimal

import xlwt

BUSINESS_DATE = "2024-03-29"
PNL_FROM, PNL_TO = "2024-03-01", "2024-03-29"
MEASURES = ["jtzsy", "jgyjzbd", "ktzsy", "kgyjzbd", "ctzsy", "ftzsy",
            "fgyjzbd", "ytzsy", "ygyjzbd", "mrfslxsr", "mchglxzc"]
CAPTIONS = ["交易性金融资产-投资收益", "交易性金融资产-公允价值变动损益",
            "可供出售金融资产-投资收益", "可供出售金融资产-公允价值变动损益",
            "持有至到期投资-投资收益", "交易性金融负债-投资收益",
            "交易性金融负债-公允价值变动损益", "衍生工具-投资收益",
            "衍生工具-公允价值变动损益", "买入返售利息收入", "卖出回购利息支出"]

# What the statements hold that the book does not.
PLANTED = {
    # (asset class, category) -> amounts added to (cost, valuation, interest)
    "securities_changed": {
        ("股票", "深交所A股"): (Decimal("1000.00"), 0, 0),
        ("债券", "可转债"): (0, Decimal("-0.01"), 0),
        ("债券", "国债"): (0, 0, Decimal("12.34")),
    },
    "securities_missing": [("资产支持证券", "ABS优先级")],   # in the book only
    "securities_extra": [(("股票", "港股通"), (Decimal("880000.00"), Decimal("15000.50"), Decimal("0")))],
    # account code -> {measure: amount added}
    "pnl_changed": {"F001": {"jtzsy": Decimal("500.00")}, "F003": {"mrfslxsr": Decimal("-0.01")}},
    "pnl_missing": ["F005"],                                   # in the book only
    "pnl_extra": [("鹏程稳利债券", {"jtzsy": Decimal("12345.67"), "mrfslxsr": Decimal("88.8")})],
    # the statement writes this ledger name in another letter case
    "pnl_renamed": {"F004": "明远abc量化对冲"},
}


def read_csv(path):
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.DictReader(f))


def securities_rows(demo):
    sums = OrderedDict()
    for r in read_csv(os.path.join(demo, "securities.csv")):
        if r["date"] != BUSINESS_DATE:
            continue
        key = (r["asset_class"], r["category"])
        s = sums.setdefault(key, [Decimal(0)] * 3)
        for i, col in enumerate(["cost", "valuation_appreciation", "interest_dividend"]):
            s[i] += Decimal(r[col])
    for key in PLANTED["securities_missing"]:
        sums.pop(key, None)
    for key, add in PLANTED["securities_changed"].items():
        sums[key] = [a + Decimal(b) for a, b in zip(sums[key], add)]
    for key, amounts in PLANTED["securities_extra"]:
        sums[key] = list(amounts)
    # The ledger's own order: shares, bonds, funds, then anything else.
    rank = {"股票": 0, "债券": 1, "基金": 2}
    return sorted(sums.items(), key=lambda kv: (rank.get(kv[0][0], 9), kv[0][0], kv[0][1]))


def with_thousands(d):
    return "{:,.2f}".format(d)


def write_securities(demo):
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("证券对账单")
    sheet.write(0, 0, "金蝶EAS 证券投资对账单 " + BUSINESS_DATE)
    for c, h in enumerate(["资产分类", "类别", "成本", "估值增值", "利息/股息"]):
        sheet.write(1, c, h)
    row = 2
    total = [Decimal(0)] * 3
    rows = securities_rows(demo)
    i = 0
    while i < len(rows):
        asset_class = rows[i][0][0]
        sub = [Decimal(0)] * 3
        while i < len(rows) and rows[i][0][0] == asset_class:
            (_, category), amounts = rows[i]
            sheet.write(row, 0, asset_class)
            sheet.write(row, 1, category)
            # Shares' costs come as text with thousands separators, as some exports write them.
            sheet.write(row, 2, with_thousands(amounts[0]) if asset_class == "股票" else float(amounts[0]))
            sheet.write(row, 3, float(amounts[1]))
            sheet.write(row, 4, float(amounts[2]))
            sub = [a + b for a, b in zip(sub, amounts)]
            row += 1
            i += 1
        sheet.write(row, 0, asset_class)
        sheet.write(row, 1, "小计")
        for c in range(3):
            sheet.write(row, 2 + c, float(sub[c]))
        total = [a + b for a, b in zip(total, sub)]
        row += 1
    sheet.write(row, 0, "合计")
    for c in range(3):
        sheet.write(row, 2 + c, float(total[c]))
    book.save(os.path.join(demo, "securities-statement.xls"))


def write_pnl(demo):
    accounts = read_csv(os.path.join(demo, "accounts.csv"))
    sums = OrderedDict((a["code"], [Decimal(0)] * len(MEASURES)) for a in accounts)
    for r in read_csv(os.path.join(demo, "pnl.csv")):
        if PNL_FROM <= r["date"] <= PNL_TO:
            s = sums[r["account"]]
            for i, m in enumerate(MEASURES):
                s[i] += Decimal(r[m])
    for code, changes in PLANTED["pnl_changed"].items():
        for m, add in changes.items():
            sums[code][MEASURES.index(m)] += add

    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("损益对账单")
    sheet.write(0, 0, "金蝶EAS 损益对账单 {} 至 {}".format(PNL_FROM, PNL_TO))
    sheet.write(1, 0, "账套名称")
    for c, h in enumerate(CAPTIONS):
        sheet.write(1, 1 + c, h)
    row = 2
    lines = []
    for a in accounts:
        if a["code"] in PLANTED["pnl_missing"]:
            continue
        lines.append((PLANTED["pnl_renamed"].get(a["code"], a["ledger_name"]), sums[a["code"]]))
    for name, figures in PLANTED["pnl_extra"]:
        lines.append((name, [figures.get(m, Decimal(0)) for m in MEASURES]))
    for name, figures in lines:
        sheet.write(row, 0, name)
        for c, v in enumerate(figures):
            sheet.write(row, 1 + c, float(v))
        row += 1
    book.save(os.path.join(demo, "pnl-statement.xls"))


def main():
    demo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "demo")
    write_securities(demo)
    write_pnl(demo)


if __name__ == "__main__":
    main()
