#pragma once
// The reference host's book: the account sets, their securities positions and daily
// profit and loss, and the business date, in an SQLite file or a PostgreSQL database
// (book_engine.h says what a database behind it does), and the statement store of this
// session. Amounts are
// exact integer units (amount.h). One Book is one session; several processes may share
// one file. Every call on the figures runs in a transaction of its own, or in the
// caller's BookTransaction, and none outlives its call.
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/rtl/datetime.h"
#include "refhost/book/amount.h"
#include "refhost/book/book_types.h"
#include "refhost/book/record_types.h"
#include "refhost/qvfalib/host_book.h"

namespace qvbook {
class BookEngine;
class CsvTable;
class EngineTransaction;
}  // namespace qvbook

class QV_API Book : public IHostBook {
public:
    static constexpr int kSchemaVersion = 2;
    static constexpr const char* kFundKind = "基金账套";

    enum class OpenMode { OpenOrCreate, ExistingOnly };
    // Opens `path` (":memory:" for a book in memory), creating or migrating the schema.
    // Exception when ExistingOnly and there is no file; EParseError naming the file when
    // it is not an SQLite database, not a book, or a book of a newer version.
    // A postgresql:// or postgres:// URI opens the book in that PostgreSQL database
    // (pg_book_engine.h), where ExistingOnly refuses a database without a book.
    explicit Book(const String& path, OpenMode mode = OpenMode::OpenOrCreate);
    ~Book() override;
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    const String& Path() const { return path_; }
    // The book for messages: the file, or on a server the server, port, database and
    // user (the connection string as given is never shown).
    String Name() const;
    int SchemaVersion();

    // IHostBook
    std::vector<AccountSetInfo> AccountSets(const String& kind) override;   // code order
    std::optional<TDateTime> BusinessDate() override;
    void SetBusinessDate(TDateTime date);
    void SetBusinessDate(const String& ymd);   // EParseError unless YYYY-MM-DD, a real date

    // CSV loads (UTF-8, header names in any order), read row by row. A bad row, or a
    // field holding a control character, throws EParseError "<source> 第 N 行..." and
    // nothing of the file is loaded. Rows already in the
    // book with the same key are replaced. Answer the number of rows loaded.
    size_t ImportAccounts(std::string_view csv, const String& source);     // code,name,ledger_name
    size_t ImportSecurities(std::string_view csv, const String& source);   // account,date,asset_class,...
    size_t ImportPnl(std::string_view csv, const String& source);          // account,date,<eleven measures>
    // The same from a file (EOSError when it cannot be read).
    size_t ImportAccountsFile(const String& path);
    size_t ImportSecuritiesFile(const String& path);
    size_t ImportPnlFile(const String& path);

    // A text for people: the business date and every account set with what it holds.
    String List();

    std::vector<BookAccountSet> AllAccountSets();                    // code order
    BookLedgerNames LedgerNames();                                   // every set's code and ledger name, code order
    // The codes of `codes` that are no account set of the book, in the given order.
    std::vector<String> UnknownAccountSets(const std::vector<String>& codes);
    // Own securities figures of `codes` (no repeats) on `date` (YYYY-MM-DD), summed per
    // asset class and category, ordered by asset class, then category (byte order).
    std::vector<SecuritiesSum> SecuritiesSums(const std::vector<String>& codes, const String& date);
    // The eleven measures of each account set of `codes` (no repeats) summed over
    // [from, to] (YYYY-MM-DD), in code (byte) order; unknown codes are left out.
    std::vector<PnlAccountSums> PnlSums(const std::vector<String>& codes, const String& from, const String& to);
    // The same, each account set's entry given to `each` as it is read (valid during the
    // call only), for a reader that keeps the figures in a form of its own.
    void PnlSums(const std::vector<String>& codes, const String& from, const String& to,
                 const std::function<void(const PnlAccountSums&)>& each);
    // The same for one account set (zeros when it has no figures).
    PnlFigures PnlSums(const String& code, const String& from, const String& to);

    // This session's statement store: other sessions on the same file never see it,
    // and it ends with the Book. It is no part of the book's transactions: called inside
    // a BookTransaction, these throw.
    void ClearStatementStore();
    void AddStatementRow(const StatementRow& row);
    std::vector<StatementRow> StatementRows();   // in the order added

    // The record of reconciliations (records.cpp). Every figure load advances the load
    // serial; the figures read last (by SecuritiesSums or PnlSums) come with the serial
    // and the time of their read.
    int64_t LoadSerial();
    struct FiguresRead {
        int64_t loadSerial = 0;
        String at;   // UTC, YYYY-MM-DDTHH:MM:SSZ
    };
    const std::optional<FiguresRead>& LastFiguresRead() const { return lastRead_; }
    // On: a profit-and-loss load (PnlSums) of every account set of the book keeps their
    // codes and ledger names as it reads them, for the run's record, which then need not
    // read them again. Off by default (a window's loads are seldom recorded).
    void KeepLedgerNamesRead(bool on) { keepLedgerNames_ = on; }
    // Those of the last load, when it kept them; the book forgets them.
    std::optional<BookLedgerNames> TakeLedgerNamesRead() { return std::exchange(ledgerNamesRead_, std::nullopt); }
    // The login of this process, the PostgreSQL session's role ("" on SQLite), the machine.
    String Login();
    String SessionRole();
    static String MachineName();
    // Stores `record` (its id and signoff ignored) and answers its number. EDatabaseError
    // when it cannot be written.
    int64_t AddRecord(ReconciliationRecord record);   // by value: its stored grid is moved, not copied
    // Newest first, without their grids, sums and likely matches.
    std::vector<ReconciliationRecord> ListRecords(const RecordFilter& filter);
    std::optional<ReconciliationRecord> FindRecord(int64_t id);   // with its grid
    // The sign-off of this login (role) with `note`; ERecordRefused for a record that is
    // not there, is signed already, or was prepared by the signer.
    RecordSignoff SignRecord(int64_t id, const String& note);

private:
    void NoteFiguresRead();
    std::optional<FiguresRead> lastRead_;
    bool keepLedgerNames_ = false;
    std::optional<BookLedgerNames> ledgerNamesRead_;
    friend class BookTransaction;
    template <class Load>
    size_t LoadInTransaction(Load&& load);
    size_t LoadAccounts(qvbook::CsvTable& table);
    size_t LoadSecurities(qvbook::CsvTable& table);
    size_t LoadPnl(qvbook::CsvTable& table);
    void OutsideTransactions() const;

    String path_;
    std::unique_ptr<qvbook::BookEngine> engine_;
    bool inTransaction_ = false;
};

// Runs the calls on `book` made while it lives in one transaction of the book's engine,
// rolled back unless Commit() is called. Read: the calls see one state of the book,
// whatever other processes load meanwhile. Write: the book's write lock is had from the
// start (EBookBusy naming the book when another process keeps it past the busy
// timeout). Inside another guard it is a no-op and the outer guard decides.
class QV_API BookTransaction {
public:
    enum class Kind { Read, Write };
    BookTransaction(Book& book, Kind kind);
    ~BookTransaction();   // rolls back what was not committed; never throws
    BookTransaction(const BookTransaction&) = delete;
    BookTransaction& operator=(const BookTransaction&) = delete;
    void Commit();   // a failed commit throws, and the transaction is rolled back

private:
    Book& book_;
    std::unique_ptr<qvbook::EngineTransaction> tx_;   // null inside another guard
};

// Reads a whole file as bytes; EOSError naming it when it cannot.
QV_API String ReadBookInputFile(const String& path);
