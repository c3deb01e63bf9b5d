#pragma once
// The rows the book hands out and takes in, whatever database holds them.
#include <array>
#include <cstdint>

#include "refhost/book/amount.h"

// The eleven profit-and-loss measures, in the order of the view's columns.
inline constexpr std::array<const char*, 11> kPnlMeasureCodes = {
    "jtzsy", "jgyjzbd", "ktzsy", "kgyjzbd", "ctzsy", "ftzsy",
    "fgyjzbd", "ytzsy", "ygyjzbd", "mrfslxsr", "mchglxzc"};
using PnlFigures = std::array<qvbook::Units, kPnlMeasureCodes.size()>;

struct QV_API BookAccountSet {
    String code;
    String name;
    String ledgerName;   // the name the general ledger (and its statement) uses
    String kind;
};

// Own securities figures of one (asset class, category), summed over account sets.
struct QV_API SecuritiesSum {
    String assetClass;
    String category;
    qvbook::Units cost = 0;
    qvbook::Units valuationAppreciation = 0;
    qvbook::Units interestDividend = 0;
};

// The profit-and-loss sums of one account set over a range of days.
struct QV_API PnlAccountSums {
    BookAccountSet set;
    PnlFigures sums{};
};

// One row of the statement store, values as received.
struct QV_API StatementRow {
    int64_t rowNumber = 0;   // l_hh
    String assetClass, category, cost, valuationAppreciation, interestDividend;
};
