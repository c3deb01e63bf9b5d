/*
 * Generates a repeatable set of account, position and profit-and-loss figures as three CSV texts,
 * then loads them into a book or writes them to disk. Each random figure is a hash of its
 * coordinates (account index, category or measure index, day, and a number marking the use of the
 * draw), so both routes get identical texts. The tables are tied by position: entry n of kHoldings
 * and of kMeasures belongs to entry n of kAccounts.
 */
#include "refhost/book/demo_book.h"

#include <fstream>
#include <vector>

using namespace qvbook;

namespace {

struct DemoAccount {
    const char* code;
    const char* name;
    const char* ledgerName;
};

// Invented funds; the fourth has Latin letters in its name, which its statement writes
// in another letter case.
const DemoAccount kAccounts[] = {
    {"F001", "瀚海稳健增长混合型证券投资基金", "瀚海稳健增长混合"},
    {"F002", "青岚价值精选股票型证券投资基金", "青岚价值精选股票"},
    {"F003", "长澜纯债债券型证券投资基金", "长澜纯债债券"},
    {"F004", "明远ABC量化对冲混合型证券投资基金", "明远ABC量化对冲"},
    {"F005", "星河添利货币市场基金", "星河添利货币"},
};

struct DemoCategory {
    const char* assetClass;
    const char* category;
    int kind;   // 0 shares, 1 bonds (interest accrues), 2 funds
};

// A row's index is also hashed into its figures, so inserting or reordering rows changes both the
// holdings and the amounts; append new ones at the end.
const DemoCategory kCategories[] = {
    {"股票", "上交所A股", 0},   {"股票", "深交所A股", 0},    {"股票", "创业板", 0},    {"股票", "科创板", 0},
    {"债券", "国债", 1},        {"债券", "地方政府债", 1},   {"债券", "企业债", 1},    {"债券", "可转债", 1},
    {"基金", "ETF基金", 2},     {"基金", "货币市场基金", 2}, {"资产支持证券", "ABS优先级", 1},
};

// Which categories (indexes into kCategories) each account set holds.
const std::vector<int> kHoldings[] = {
    {0, 1, 2, 4, 6, 8},
    {0, 1, 2, 3, 8},
    {4, 5, 6, 7, 10},
    {0, 1, 3, 4, 8},
    {4, 5, 9},
};

// Which profit-and-loss measures each account set books (indexes into kPnlMeasureCodes).
const std::vector<int> kMeasures[] = {
    {0, 1, 2, 3, 9},
    {0, 1},
    {0, 1, 2, 3, 4, 9, 10},
    {0, 1, 5, 6, 7, 8, 10},
    {0, 9},
};

// Each step is reversible modulo 2^64, so different inputs never collide here; the unsigned
// arithmetic wraps by design.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// A deterministic draw in [0, range) for the given coordinates.
int64_t Draw(uint64_t a, uint64_t b, uint64_t c, uint64_t d, int64_t range) {
    // Mixing between the coordinates makes their order count: (1, 2) and (2, 1) draw differently.
    // The range must be positive, as it is the divisor.
    uint64_t h = Mix(Mix(Mix(Mix(a) ^ b) ^ c) ^ d);
    return static_cast<int64_t>(h % static_cast<uint64_t>(range));
}

constexpr int64_t kCent = kUnitsPerOne / 100;

std::vector<int> DemoDays() {
    std::vector<int> days;   // weekdays of March 2024 up to the 29th (the 1st is a Friday)
    // Day 1 gives 4, a Friday; day 2 gives 5 and is skipped; day 4 gives 0, a Monday.
    for (int d = 1; d <= 29; ++d)
        if ((d + 3) % 7 < 5) days.push_back(d);   // Monday is 0
    return days;
}

String Day(int d) { return String("2024-03-") + (d < 10 ? "0" : "") + std::to_string(d); }

}  // namespace

DemoBookCsv MakeDemoBookCsv() {
    DemoBookCsv out;
    out.accounts = "code,name,ledger_name\n";
    for (const DemoAccount& a : kAccounts)
        out.accounts += String(a.code) + "," + a.name + "," + a.ledgerName + "\n";

    std::vector<int> days = DemoDays();
    out.securities = "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n";
    for (size_t a = 0; a < std::size(kAccounts); ++a) {
        for (int c : kHoldings[a]) {
            const DemoCategory& cat = kCategories[c];
            // A position of 5 to 300 million that drifts day by day.
            int64_t cost = (5'000'000 + Draw(a, c, 0, 1, 295'000'000)) * kUnitsPerOne + Draw(a, c, 0, 2, 100) * kCent;
            // Running total over one position's days, so a bond's row holds all interest since the
            // first listed day; weekends add nothing.
            int64_t accrued = 0;
            for (size_t k = 0; k < days.size(); ++k) {
                int day = days[k];
                // The first day keeps the base cost; later days move it by up to a million either
                // way, plus 0 to 99 cents.
                if (k > 0) cost += (Draw(a, c, day, 3, 2'000'001) - 1'000'000) * kUnitsPerOne + Draw(a, c, day, 4, 100) * kCent;
                // between -8% and +12% of the cost, to the cent
                int64_t pct = Draw(a, c, day, 5, 2001) - 800;   // in 0.01 %
                // Dividing first keeps the product small; the last division and multiplication cut
                // off what lies below a cent.
                int64_t valuation = cost / 10000 * pct / kCent * kCent;
                int64_t interest = 0;
                // The rate is drawn with 0 as the day, so it is fixed per position: a draw of 7
                // gives 32, or 3.2% a year.
                if (cat.kind == 1) {
                    // bonds accrue 2.5% to 5.4% a year, day by day, to four decimals
                    accrued += cost / 1000 * (25 + Draw(a, c, 0, 6, 30)) / 365 / 10 * 10;
                    interest = accrued;
                } else if (cat.kind == 0 && Draw(a, c, day, 7, 10) == 0) {
                    // About one day in ten pays up to 49,999.99, which is not carried into the
                    // next day.
                    interest = Draw(a, c, day, 8, 5'000'000) * kCent;
                }
                out.securities += String(kAccounts[a].code) + "," + Day(day) + "," + cat.assetClass + "," +
                                  cat.category + "," + FormatUnits(cost) + "," + FormatUnits(valuation) + "," +
                                  FormatUnits(interest) + "\n";
            }
        }
    }

    out.pnl = "account,date";
    for (const char* m : kPnlMeasureCodes) out.pnl += String(",") + m;
    out.pnl += "\n";
    for (size_t a = 0; a < std::size(kAccounts); ++a) {
        for (int day : days) {
            out.pnl += String(kAccounts[a].code) + "," + Day(day);
            for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m) {
                bool booked = false;
                for (int x : kMeasures[a]) booked = booked || x == static_cast<int>(m);
                int64_t v = 0;
                if (booked) {
                    bool expense = m == 10;   // interest on repurchase agreements is an expense, stays positive
                    int64_t cents = Draw(a, m, day, 9, 80'000'000);
                    // Income runs from -300,000.00 to 499,999.99, the expense from 0 to 99,999.99;
                    // unbooked measures are written as zero.
                    v = (expense ? cents / 8 : cents - 30'000'000) * kCent;
                }
                out.pnl += "," + FormatUnits(v);
            }
            out.pnl += "\n";
        }
    }
    return out;
}

void BuildDemoBook(Book& book) {
    DemoBookCsv csv = MakeDemoBookCsv();
    // Accounts go first because the other two texts refer to their codes.
    book.ImportAccounts(csv.accounts, "demo accounts");
    book.ImportSecurities(csv.securities, "demo securities");
    book.ImportPnl(csv.pnl, "demo profit and loss");
    book.SetBusinessDate(String(kDemoBusinessDate));
}

void WriteDemoBookCsv(const String& dir) {
    DemoBookCsv csv = MakeDemoBookCsv();
    for (const auto& [name, text] : {std::pair<const char*, const String&>{"accounts.csv", csv.accounts},
                                     {"securities.csv", csv.securities},
                                     {"pnl.csv", csv.pnl}}) {
        String path = dir + "/" + name;
        // Binary mode keeps line ends as they are on every platform.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
        // Closing flushes the buffer, so a full disk may show only after this; hence the test
        // follows it.
        out.close();
        if (!out) throw EOSError("cannot write " + path);
    }
}
