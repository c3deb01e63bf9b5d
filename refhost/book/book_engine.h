#pragma once
// What the book asks of the database behind it: its tables read and written in
// whole-set statements, transactions, and the session's statement store. The book
// (book.h) checks and parses; an engine only stores and sums. Amounts are integer
// units throughout. One engine serves one session (one connection).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "refhost/book/book_types.h"
#include "refhost/qvfalib/host_book.h"

namespace qvbook {

// How long a write waits for the book's write lock that another session holds.
inline constexpr int kBusyTimeoutMs = 5000;

// The book's write lock was not had within kBusyTimeoutMs: another session keeps it.
class QV_API EBookBusy : public EDatabaseError {
    using EDatabaseError::EDatabaseError;
};

// The one text of that refusal, whatever the engine; `book` names the book for people.
inline String BookBusyMessage(const String& book) {
    return "账簿 " + book + " 正被另一个程序占用，等待 " + std::to_string(kBusyTimeoutMs / 1000) +
           " 秒后仍未能访问；本次操作未做任何更改，请稍后再试";
}

// A transaction of the engine's connection, begun when it is made. Commit() may throw,
// and the transaction is then rolled back; the destructor rolls back what was not
// committed and never throws.
class QV_API EngineTransaction {
public:
    virtual ~EngineTransaction() = default;
    virtual void Commit() = 0;
};

// One row of a positions load, and one of a profit-and-loss load.
struct SecuritiesEntry {
    String account, date;
    SecuritiesSum figures;
};
struct PnlEntry {
    String account, date;
    PnlFigures figures{};
};

class BookEngine {
public:
    virtual ~BookEngine() = default;

    // The book for people: the file, or the server, port, database and user as libpq
    // reports them (never the connection string as given).
    virtual String Name() const = 0;
    virtual int SchemaVersion() = 0;

    // One transaction at a time. A read transaction sees one state of the book from its
    // first read to its end; a write transaction holds the book's write lock from its
    // start (EBookBusy when another session keeps it past kBusyTimeoutMs).
    virtual std::unique_ptr<EngineTransaction> Begin(bool write) = 0;

    virtual std::optional<String> BusinessDate() = 0;   // YYYY-MM-DD as stored
    virtual void PutBusinessDate(const String& ymd) = 0;

    // Rows whose key the book holds replace it (an account set keeps its kind). No key
    // appears twice in one call.
    virtual void PutAccountSets(std::span<const BookAccountSet> sets) = 0;
    virtual void PutSecurities(std::span<const SecuritiesEntry> rows) = 0;
    virtual void PutPnl(std::span<const PnlEntry> rows) = 0;

    virtual std::vector<BookAccountSet> AccountSets(const String* kind) = 0;   // all when null; code order
    virtual BookLedgerNames LedgerNames() = 0;   // every account set's, code order
    virtual size_t CountAccountSets() = 0;
    // The codes and names of the account sets of `kind`, in code order: what a selector lists.
    virtual std::vector<AccountSetInfo> AccountSetNames(const String& kind) = 0;
    // The codes of `codes` that are no account set of the book, in the given order.
    virtual std::vector<String> UnknownAccountSets(const std::vector<String>& codes) = 0;

    // Sums over the account sets `codes` (known codes, no repeats), by (asset class,
    // category) in byte order.
    virtual std::vector<SecuritiesSum> SecuritiesSums(const std::vector<String>& codes, const String& date) = 0;
    // One entry per account set of `codes`, in code (byte) order, sums over [from, to],
    // each given to `each` as it is complete (valid during the call only).
    virtual void PnlSums(const std::vector<String>& codes, const String& from, const String& to,
                         const std::function<void(const PnlAccountSums&)>& each) = 0;

    struct Span {
        int64_t count = 0;
        String first, last;
    };
    virtual Span SecuritiesSpan(const String& code) = 0;
    virtual Span PnlSpan(const String& code) = 0;

    // This session's statement store: no other session sees it, and it ends with the
    // session. It is no part of the book's transactions: called outside them only.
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
