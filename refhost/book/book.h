#pragma once
// The reference host's book: an SQLite file holding the account sets, their securities
// positions and daily profit and loss, the statement store and the business date.
// Amounts are exact integer units (amount.h).
#include <array>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/rtl/datetime.h"
#include "refhost/book/amount.h"
#include "refhost/qvfalib/host_book.h"

namespace qvbook {
class SqliteDb;
class SqliteStmt;
class SqliteTransaction;
}  // namespace qvbook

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

// One row of the statement store, values as received.
struct QV_API StatementRow {
    int64_t rowNumber = 0;   // l_hh
    String assetClass, category, cost, valuationAppreciation, interestDividend;
};

class QV_API Book : public IHostBook {
public:
    static constexpr int kSchemaVersion = 1;
    static constexpr const char* kFundKind = "基金账套";

    enum class OpenMode { OpenOrCreate, ExistingOnly };
    // Opens `path` (":memory:" for a book in memory), creating or migrating the schema.
    // Exception when ExistingOnly and there is no file; EParseError naming the file when
    // it is not an SQLite database, not a book, or a book of a newer version.
    explicit Book(const String& path, OpenMode mode = OpenMode::OpenOrCreate);
    ~Book() override;
    Book(const Book&) = delete;
    Book& operator=(const Book&) = delete;

    const String& Path() const { return path_; }
    int SchemaVersion();

    // IHostBook
    std::vector<AccountSetInfo> AccountSets(const String& kind) override;   // code order
    std::optional<TDateTime> BusinessDate() override;
    void SetBusinessDate(TDateTime date);
    void SetBusinessDate(const String& ymd);   // EParseError unless YYYY-MM-DD, a real date

    // CSV loads (UTF-8, header names in any order). A bad row throws EParseError
    // "<source>: line N: ..." and nothing of the file is loaded. Rows already in the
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
    std::optional<BookAccountSet> FindAccountSet(const String& code);
    // Own securities figures of `codes` on `date` (YYYY-MM-DD), summed per asset class
    // and category, ordered by asset class, then category (byte order).
    std::vector<SecuritiesSum> SecuritiesSums(const std::vector<String>& codes, const String& date);
    // The eleven measures of one account set summed over [from, to] (YYYY-MM-DD).
    PnlFigures PnlSums(const String& code, const String& from, const String& to);

    // The statement store. Writes stay in one open transaction until the store is read
    // or another write comes, so that a whole statement costs one commit.
    void ClearStatementStore();
    void AddStatementRow(const StatementRow& row);
    std::vector<StatementRow> StatementRows();   // in the order added

private:
    void OpenSchema();
    void CommitStore();
    template <class Load>
    size_t LoadInTransaction(Load&& load);

    String path_;
    std::unique_ptr<qvbook::SqliteDb> db_;
    std::unique_ptr<qvbook::SqliteTransaction> storeTx_;
    std::unique_ptr<qvbook::SqliteStmt> insertStatementRow_;
};

// Reads a whole file as bytes; EOSError naming it when it cannot.
QV_API String ReadBookInputFile(const String& path);
