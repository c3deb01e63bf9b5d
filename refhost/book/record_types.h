#pragma once
// The record of one completed reconciliation, as the book keeps it: what was reconciled
// against what, in which state of the book, by whom, and every row of the comparison.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/rtl/variant.h"
#include "refhost/book/amount.h"

struct QV_API RecordColumn {
    String field;
    String title;        // the whole title, "|" between its lines
    int align = 0;       // 0 left, 1 right, 2 centre
    bool visible = true;
    // A numeric field: its cells' texts are kept as their values and made again from
    // them as the field makes them (with `format`, its display format, when it has one).
    bool numeric = false;
    String format;
};

struct QV_API RecordHeaderCell {
    String text;
    int row = 0, column = 0, span = 1;
};

struct QV_API RecordCell {
    String text;    // as the grid showed it
    Variant value;  // the value beneath it (null or empty for none)
};

struct QV_API RecordRow {
    bool highlighted = false;
    std::vector<RecordCell> cells;   // one per column
};

// Every row of the comparison (whatever the difference filter showed), every column.
struct QV_API RecordGrid {
    std::vector<RecordColumn> columns;
    std::vector<std::vector<RecordHeaderCell>> header;
    std::vector<RecordRow> rows;
};

// The sum of one measure's differences over the detail rows.
struct QV_API RecordSum {
    String field, title;
    qvbook::Units sum = 0;
};

// A statement name that matched no account set, with the book's closest ledger names.
struct QV_API LikelyMatch {
    String statementName;
    std::vector<String> ledgerNames;
};

struct QV_API RecordSignoff {
    String signer, role, machine, signedAt, note;
};

struct QV_API ReconciliationRecord {
    int64_t id = 0;
    String view;                      // "securities" or "pnl"
    std::vector<String> accounts;     // account-set codes
    String dateFrom, dateTo;          // YYYY-MM-DD; the same date twice for securities
    String statementPath, statementName, statementMtime, statementSha256;
    int64_t statementSize = 0;
    int64_t loadSerial = 0;           // the book's load serial of the figures reconciled
    String login, role, machine;      // role: the PostgreSQL session's, "" on SQLite
    String started, finished;         // UTC, YYYY-MM-DDTHH:MM:SSZ
    String hostVersion, hostCommit;
    int64_t rowCount = 0, diffCount = 0;
    std::vector<RecordSum> sums;
    std::vector<LikelyMatch> matches;
    String encodedMatches;            // when set, the matches as stored (record_codec.h), instead of `matches`
    RecordGrid grid;                  // empty in a list's entries
    // When set, the grid as stored (record_codec.h), in pieces one after the other, instead of `grid`.
    std::vector<String> encodedGrid;
    std::optional<RecordSignoff> signoff;
};

struct QV_API RecordFilter {
    String view;                      // "" for both
    std::vector<String> accounts;     // records whose account sets include every one of these
    String from, to;                  // records whose dates lie within [from, to] ("" open)
};

// A record or sign-off the book refuses; the text is for the user.
class QV_API ERecordRefused : public Exception {
    using Exception::Exception;
};
