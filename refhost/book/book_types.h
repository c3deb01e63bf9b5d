#pragma once
// The rows the book hands out and takes in, whatever database holds them.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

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

// Every account set's code and ledger name, in code order, one after the other in one
// text: what the record's likely matches compare, tens of thousands of sets read without
// an allocation apiece.
struct QV_API BookLedgerNames {
    String text;
    std::vector<size_t> ends;   // per set: where its code ends in `text`, then where its ledger name does
    size_t Size() const { return ends.size() / 2; }
    std::string_view Code(size_t i) const { return Piece(2 * i); }
    std::string_view LedgerName(size_t i) const { return Piece(2 * i + 1); }
    void Add(std::string_view code, std::string_view ledgerName) {
        text += code;
        ends.push_back(text.size());
        text += ledgerName;
        ends.push_back(text.size());
    }

private:
    std::string_view Piece(size_t k) const {
        const size_t start = k == 0 ? 0 : ends[k - 1];
        return std::string_view(text).substr(start, ends[k] - start);
    }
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
