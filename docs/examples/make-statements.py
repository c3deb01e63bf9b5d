#!/usr/bin/python3
"""Writes the two example statement workbooks beside this script.

securities-statement.xls (2024-06-28, every account set), against the book of
accounts.csv and securities.csv:
  股票/上交所A股   cost 1,000.00 more than the book (written as text with separators)
  债券/国债        interest 6600.12 where the book has 6600.125
  债券/企业债      missing from the statement
  基金/ETF基金     only in the statement
  债券/可转债      equal on both sides
pnl-statement.xls (2024-06-01 .. 2024-06-30), against pnl.csv:
  示例成长混合     jtzsy 100.50 more than the book
  示例abc稳健债券  equal, the ledger name in another letter case
  示例红利指数     missing from the statement
  外部新增账套     only in the statement

Sheet row 1 holds a title, row 2 the headings, the records start in row 3.
"""
import os

import xlwt

HERE = os.path.dirname(os.path.abspath(__file__))


def securities():
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("证券对账单")
    sheet.write(0, 0, "金蝶EAS 证券投资对账单 2024-06-28")
    rows = [
        ["资产分类", "类别", "成本", "估值增值", "利息/股息"],
        ["债券", "国债", 1300000, -900.25, 6600.12],
        ["债券", "可转债", 200000, 1000, 300],
        ["债券", "小计", 1500000, 99.75, 6900.12],
        ["股票", "上交所A股", "1,201,000.00", 35000.5, 0],
        ["股票", "小计", 1201000, 35000.5, 0],
        ["基金", "ETF基金", 5000, 0, 0],
        ["基金", "小计", 5000, 0, 0],
        ["合计", "", 2706000, 35100.25, 6900.12],
    ]
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row):
            sheet.write(r, c, v)
    book.save(os.path.join(HERE, "securities-statement.xls"))


def pnl():
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("损益对账单")
    sheet.write(0, 0, "金蝶EAS 损益对账单 2024-06-01 至 2024-06-30")
    head = ["账套名称", "交易性金融资产-投资收益", "交易性金融资产-公允价值变动损益",
            "可供出售金融资产-投资收益", "可供出售金融资产-公允价值变动损益",
            "持有至到期投资-投资收益", "交易性金融负债-投资收益",
            "交易性金融负债-公允价值变动损益", "衍生工具-投资收益",
            "衍生工具-公允价值变动损益", "买入返售利息收入", "卖出回购利息支出"]
    rows = [
        head,
        ["示例成长混合", 3100.75, 100.5, 0, 0, 0, 0, 0, 0, 0, 75.125, 0],
        ["示例abc稳健债券", 500, 0, 120, -30, 0, 0, 0, 0, 0, 0, 10],
        ["外部新增账套", 88.8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0],
    ]
    for r, row in enumerate(rows, start=1):
        for c, v in enumerate(row):
            sheet.write(r, c, v)
    book.save(os.path.join(HERE, "pnl-statement.xls"))


if __name__ == "__main__":
    securities()
    pnl()
