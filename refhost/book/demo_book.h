#pragma once
// The demo book: five fund account sets, the weekdays of March 2024 with their
// securities positions and daily profit and loss, and the business date. The same
// figures are written as the book's CSV files, from which the demo statements are made
// (scripts/gen-demo-statements.py), so that both sides agree but for what is planted.
#include "refhost/book/book.h"

inline constexpr const char* kDemoBusinessDate = "2024-03-29";   // the securities reconciliation date
inline constexpr const char* kDemoPnlFrom = "2024-03-01";
inline constexpr const char* kDemoPnlTo = "2024-03-29";

struct QV_API DemoBookCsv {
    String accounts;     // code,name,ledger_name
    String securities;   // account,date,asset_class,category,cost,valuation_appreciation,interest_dividend
    String pnl;          // account,date,<the eleven measures>
};

// The same texts on every call.
QV_API DemoBookCsv MakeDemoBookCsv();
// Loads the demo figures into `book` through its CSV loads and sets the business date.
QV_API void BuildDemoBook(Book& book);
// Writes accounts.csv, securities.csv and pnl.csv into `dir` (EOSError when it cannot).
QV_API void WriteDemoBookCsv(const String& dir);
