#pragma once
// What the book asks of the database behind it: its tables read and written in
// whole-set statements, transactions, and the session's statement store. The book
// (book.h) checks and parses; an engine only stores and sums. Amounts are integer
// units throughout. One engine serves one session (one connection).
#include <cstdint>
#include <optional>
#include <vector>

#include "refhost/book/book_types.h"

namespace qvbook {

class BookEngine {
public:
    virtual ~BookEngine() = default;

    virtual int SchemaVersion() = 0;

    // One transaction at a time. A read transaction sees one state of the book from its
    // first read to its end and may write the session's statement store; a write
    // transaction holds the book's write lock from its start. Commit failures throw.
    virtual void Begin(bool write) = 0;
    virtual void Commit() = 0;
    virtual void Rollback() noexcept = 0;

    virtual std::optional<String> BusinessDate() = 0;   // YYYY-MM-DD as stored
    virtual void PutBusinessDate(const String& ymd) = 0;

    virtual void PutAccountSet(const BookAccountSet& set) = 0;   // a known code keeps its kind
    virtual bool HasAccountSet(const String& code) = 0;
    virtual std::vector<BookAccountSet> AccountSets(const String* kind) = 0;   // all when null; code order
    // The codes of `codes` that are no account set of the book, in the given order.
    virtual std::vector<String> UnknownAccountSets(const std::vector<String>& codes) = 0;

    virtual void PutSecurities(const String& account, const String& date, const SecuritiesSum& row) = 0;
    virtual void PutPnl(const String& account, const String& date, const PnlFigures& figures) = 0;

    // Sums over the account sets `codes` (known codes, no repeats), by (asset class,
    // category) in byte order.
    virtual std::vector<SecuritiesSum> SecuritiesSums(const std::vector<String>& codes, const String& date) = 0;
    // One entry per account set of `codes`, in code (byte) order, sums over [from, to].
    virtual std::vector<PnlAccountSums> PnlSums(const std::vector<String>& codes, const String& from,
                                                const String& to) = 0;

    struct Span {
        int64_t count = 0;
        String first, last;
    };
    virtual Span SecuritiesSpan(const String& code) = 0;
    virtual Span PnlSpan(const String& code) = 0;

    // This session's statement store: no other session sees it, and it ends with the session.
    virtual void ClearStatementStore() = 0;
    virtual void AddStatementRow(const StatementRow& row) = 0;
    virtual std::vector<StatementRow> StatementRows() = 0;   // in the order added

    // The record part of the book (records.cpp) speaks its own SQL through this: one
    // statement, parameters ?1.. (SQLite) or $1.. (PostgreSQL) bound as text or NULL,
    // `columns` answer cells per row, each a text or nullopt for NULL.
    using SqlCell = std::optional<String>;
    virtual std::vector<std::vector<SqlCell>> RecordSql(const char* sql, const std::vector<SqlCell>& params,
                                                        int columns) = 0;
    virtual bool OnPostgres() const = 0;
};

}  // namespace qvbook
