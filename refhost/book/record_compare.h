#pragma once
// What changed from one record to a later one of the same view: rows whose differences
// changed, rows that appeared or went, and whether the statement or the book's figures
// are others. Rows are matched by their texts outside the measures (asset class and
// category, or the account set's names); a key that repeats is told apart by its turn.
#include "refhost/book/record_types.h"

struct QV_API RecordMeasureChange {
    String field, title;
    Variant before, after;         // the differences, as values
    String beforeText, afterText;  // and as the grid showed them
};

struct QV_API RecordRowChange {
    std::vector<String> key;       // the key columns' texts
    std::vector<RecordMeasureChange> measures;   // only those that changed (or all, for a row that came or went)
};

struct QV_API RecordComparison {
    int64_t before = 0, after = 0;   // record numbers
    bool statementChanged = false;   // another SHA-256
    bool figuresChanged = false;     // another load serial
    std::vector<String> keyTitles;
    std::vector<RecordRowChange> changed, appeared, gone;
};

// ERecordRefused when the two are records of different views.
QV_API RecordComparison CompareRecords(const ReconciliationRecord& before, const ReconciliationRecord& after);

// The view's name on screen: 证券对账 or 损益对账.
QV_API String RecordViewTitle(const String& view);
// The columns that key a row: the text fields (vc_...), visible or not.
QV_API std::vector<size_t> RecordKeyColumns(const RecordGrid& grid);
// The difference columns (..._ce).
QV_API std::vector<size_t> RecordDifferenceColumns(const RecordGrid& grid);

// A record's facts for people, one (name, value) a line: what `records show` prints
// above the grid, and the window beside it.
QV_API std::vector<std::pair<String, String>> RecordFacts(const ReconciliationRecord& record);
// What changed, for people: what `records compare` prints.
QV_API String ComparisonText(const RecordComparison& c);
