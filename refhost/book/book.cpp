#include "refhost/book/book.h"

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "refhost/book/csv_reader.h"
#include "refhost/book/sqlite_db.h"

using namespace qvbook;

namespace {

constexpr const char* kFormatMarker = "qvbook";

// Every version's schema step: kMigrations[v] takes a book from version v to v + 1.
const char* const kMigrations[] = {
    // 0 -> 1: the first schema.
    "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "INSERT INTO meta(key, value) VALUES('format', 'qvbook');"
    "CREATE TABLE account_sets(code TEXT PRIMARY KEY, name TEXT NOT NULL,"
    "  ledger_name TEXT NOT NULL, kind TEXT NOT NULL);"
    "CREATE TABLE securities(account TEXT NOT NULL REFERENCES account_sets(code),"
    "  date TEXT NOT NULL, asset_class TEXT NOT NULL, category TEXT NOT NULL,"
    "  cost INTEGER NOT NULL, valuation_appreciation INTEGER NOT NULL,"
    "  interest_dividend INTEGER NOT NULL,"
    "  PRIMARY KEY(account, date, asset_class, category)) WITHOUT ROWID;"
    "CREATE TABLE pnl(account TEXT NOT NULL REFERENCES account_sets(code), date TEXT NOT NULL,"
    "  jtzsy INTEGER NOT NULL, jgyjzbd INTEGER NOT NULL, ktzsy INTEGER NOT NULL,"
    "  kgyjzbd INTEGER NOT NULL, ctzsy INTEGER NOT NULL, ftzsy INTEGER NOT NULL,"
    "  fgyjzbd INTEGER NOT NULL, ytzsy INTEGER NOT NULL, ygyjzbd INTEGER NOT NULL,"
    "  mrfslxsr INTEGER NOT NULL, mchglxzc INTEGER NOT NULL,"
    "  PRIMARY KEY(account, date)) WITHOUT ROWID;"
    "CREATE TABLE statement_rows(seq INTEGER PRIMARY KEY, l_hh INTEGER NOT NULL,"
    "  vc_zcfl TEXT NOT NULL, vc_ywlb TEXT NOT NULL, vc_cb_eas TEXT NOT NULL,"
    "  vc_gzzz_eas TEXT NOT NULL, vc_lxgx_eas TEXT NOT NULL);",
};
static_assert(std::size(kMigrations) == Book::kSchemaVersion);

[[noreturn]] void RefuseRow(const String& source, const CsvRecord& rec, const String& what) {
    throw EParseError(source + ": line " + std::to_string(rec.line) + ": " + what);
}

String CheckedDate(const String& source, const CsvRecord& rec, const String& text) {
    TDateTime d;
    if (!TryParseYMD(text, d)) RefuseRow(source, rec, "date \"" + text + "\" is not a date YYYY-MM-DD");
    return text;
}

Units CheckedAmount(const String& source, const CsvRecord& rec, const String& column, const String& text) {
    Units u = 0;
    String why;
    if (!ParsePlainAmount(text, u, why))
        RefuseRow(source, rec, column + " \"" + text + "\" is not an amount (" + why + ")");
    return u;
}

String CheckedText(const String& source, const CsvRecord& rec, const String& column, const String& text) {
    if (text.empty()) RefuseRow(source, rec, column + " is empty");
    return text;
}

// The account column of a positions or profit-and-loss row: a code the book already has.
// `known` is "SELECT 1 FROM account_sets WHERE code = ?1", prepared once per file.
String CheckedAccount(SqliteStmt& known, const String& source, const CsvRecord& rec, const String& text) {
    String account = CheckedText(source, rec, "account", text);
    known.Bind(1, account);
    const bool exists = known.Step();
    known.Reset();
    if (!exists) RefuseRow(source, rec, "unknown account set \"" + account + "\"");
    return account;
}

std::vector<String> TrimmedFields(const CsvRecord& rec) {
    std::vector<String> out;
    out.reserve(rec.fields.size());
    for (const String& f : rec.fields) out.push_back(Trim(f));
    return out;
}

}  // namespace

String ReadBookInputFile(const String& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EOSError("cannot read " + path);
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) throw EOSError("cannot read " + path);
    return s.str();
}

Book::Book(const String& path, OpenMode mode) : path_(path) {
    if (mode == OpenMode::ExistingOnly && path != ":memory:" && !FileExists(path))
        throw Exception("there is no book " + path);
    db_ = std::make_unique<SqliteDb>(path, mode == OpenMode::OpenOrCreate);
    OpenSchema();
    db_->Exec("PRAGMA foreign_keys = ON");
}

Book::~Book() {
    try {
        CommitStore();
    } catch (...) {
        // The guard rolls back; a destructor must not throw.
    }
    insertStatementRow_.reset();
    storeTx_.reset();
}

int Book::SchemaVersion() {
    SqliteStmt q(*db_, "PRAGMA user_version");
    q.Step();
    return static_cast<int>(q.Int(0));
}

void Book::OpenSchema() {
    int version = 0;
    int64_t tables = 0;
    try {
        version = SchemaVersion();
        SqliteStmt q(*db_, "SELECT count(*) FROM sqlite_master");
        q.Step();
        tables = q.Int(0);
    } catch (const EDatabaseError&) {
        if (db_->LastErrorCode() == SQLITE_NOTADB)
            throw EParseError(path_ + " is not a book: the file is not an SQLite database");
        throw;
    }
    if (tables != 0 || version != 0) {
        bool marked = false;
        SqliteStmt hasMeta(*db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
        if (hasMeta.Step()) {
            SqliteStmt format(*db_, "SELECT value FROM meta WHERE key = 'format'");
            marked = format.Step() && format.Text(0) == kFormatMarker;
        }
        if (!marked || version == 0)
            throw EParseError(path_ + " is not a book: an SQLite database without the book's tables");
        if (version > kSchemaVersion)
            throw EParseError(path_ + " is a book of version " + std::to_string(version) +
                              ", newer than this host reads (up to version " +
                              std::to_string(kSchemaVersion) + ")");
    }
    if (version == kSchemaVersion) return;
    SqliteTransaction tx(*db_);
    for (int v = version; v < kSchemaVersion; ++v) db_->Exec(kMigrations[v]);
    // The pragma takes no bound parameter; the value is our own constant.
    db_->Exec(("PRAGMA user_version = " + std::to_string(kSchemaVersion)).c_str());
    tx.Commit();
}

void Book::CommitStore() {
    if (!storeTx_) return;
    insertStatementRow_.reset();
    std::unique_ptr<SqliteTransaction> tx = std::move(storeTx_);
    tx->Commit();
}

std::vector<AccountSetInfo> Book::AccountSets(const String& kind) {
    std::vector<AccountSetInfo> out;
    SqliteStmt q(*db_, "SELECT code, name FROM account_sets WHERE kind = ?1 ORDER BY code");
    q.Bind(1, kind);
    while (q.Step()) out.push_back(AccountSetInfo{q.Text(0), q.Text(1)});
    return out;
}

std::optional<TDateTime> Book::BusinessDate() {
    SqliteStmt q(*db_, "SELECT value FROM meta WHERE key = 'business_date'");
    if (!q.Step()) return std::nullopt;
    TDateTime d;
    if (!TryParseYMD(q.Text(0), d))
        throw EParseError(path_ + ": the business date \"" + q.Text(0) + "\" is not a date");
    return d;
}

void Book::SetBusinessDate(TDateTime date) {
    CommitStore();
    SqliteStmt q(*db_, "INSERT INTO meta(key, value) VALUES('business_date', ?1)"
                       " ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    q.Bind(1, FormatYMD(date)).Run();
}

void Book::SetBusinessDate(const String& ymd) {
    TDateTime d;
    if (!TryParseYMD(ymd, d)) throw EParseError("\"" + ymd + "\" is not a date YYYY-MM-DD");
    SetBusinessDate(d);
}

template <class Load>
size_t Book::LoadInTransaction(Load&& load) {
    CommitStore();
    SqliteTransaction tx(*db_);
    size_t n = load();
    tx.Commit();
    return n;
}

size_t Book::ImportAccounts(std::string_view csv, const String& source) {
    std::vector<CsvRecord> rows = ReadCsvTable(csv, {"code", "name", "ledger_name"}, source);
    return LoadInTransaction([&] {
        SqliteStmt put(*db_, "INSERT INTO account_sets(code, name, ledger_name, kind) VALUES(?1, ?2, ?3, ?4)"
                             " ON CONFLICT(code) DO UPDATE SET name = excluded.name,"
                             " ledger_name = excluded.ledger_name");
        std::set<String> seen;
        for (const CsvRecord& rec : rows) {
            std::vector<String> f = TrimmedFields(rec);
            String code = CheckedText(source, rec, "code", f[0]);
            // Account-set codes travel comma-separated in a query's parameter text.
            if (code.find(',') != String::npos) RefuseRow(source, rec, "code \"" + code + "\" holds a comma");
            if (!seen.insert(code).second) RefuseRow(source, rec, "account set \"" + code + "\" appears twice");
            put.Bind(1, code)
                .Bind(2, CheckedText(source, rec, "name", f[1]))
                .Bind(3, CheckedText(source, rec, "ledger_name", f[2]))
                .Bind(4, kFundKind)
                .Run();
        }
        return rows.size();
    });
}

size_t Book::ImportSecurities(std::string_view csv, const String& source) {
    std::vector<CsvRecord> rows = ReadCsvTable(
        csv, {"account", "date", "asset_class", "category", "cost", "valuation_appreciation", "interest_dividend"},
        source);
    return LoadInTransaction([&] {
        SqliteStmt known(*db_, "SELECT 1 FROM account_sets WHERE code = ?1");
        SqliteStmt put(*db_,
                       "INSERT INTO securities(account, date, asset_class, category, cost,"
                       " valuation_appreciation, interest_dividend) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                       " ON CONFLICT(account, date, asset_class, category) DO UPDATE SET cost = excluded.cost,"
                       " valuation_appreciation = excluded.valuation_appreciation,"
                       " interest_dividend = excluded.interest_dividend");
        std::set<std::array<String, 4>> seen;
        for (const CsvRecord& rec : rows) {
            std::vector<String> f = TrimmedFields(rec);
            String account = CheckedAccount(known, source, rec, f[0]);
            String date = CheckedDate(source, rec, f[1]);
            String assetClass = CheckedText(source, rec, "asset_class", f[2]);
            String category = CheckedText(source, rec, "category", f[3]);
            // These two words name the subtotal and total rows of the answers.
            if (category == "小计" || category == "合计")
                RefuseRow(source, rec, "category \"" + category + "\" is reserved for subtotal and total rows");
            if (!seen.insert({account, date, assetClass, category}).second)
                RefuseRow(source, rec, "the same account, date, asset class and category appear twice");
            put.Bind(1, account)
                .Bind(2, date)
                .Bind(3, assetClass)
                .Bind(4, category)
                .Bind(5, CheckedAmount(source, rec, "cost", f[4]))
                .Bind(6, CheckedAmount(source, rec, "valuation_appreciation", f[5]))
                .Bind(7, CheckedAmount(source, rec, "interest_dividend", f[6]))
                .Run();
        }
        return rows.size();
    });
}

size_t Book::ImportPnl(std::string_view csv, const String& source) {
    std::vector<String> columns = {"account", "date"};
    for (const char* m : kPnlMeasureCodes) columns.emplace_back(m);
    std::vector<CsvRecord> rows = ReadCsvTable(csv, columns, source);
    return LoadInTransaction([&] {
        SqliteStmt known(*db_, "SELECT 1 FROM account_sets WHERE code = ?1");
        SqliteStmt put(*db_,
                       "INSERT OR REPLACE INTO pnl(account, date, jtzsy, jgyjzbd, ktzsy, kgyjzbd, ctzsy,"
                       " ftzsy, fgyjzbd, ytzsy, ygyjzbd, mrfslxsr, mchglxzc)"
                       " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)");
        std::set<std::pair<String, String>> seen;
        for (const CsvRecord& rec : rows) {
            std::vector<String> f = TrimmedFields(rec);
            String account = CheckedAccount(known, source, rec, f[0]);
            String date = CheckedDate(source, rec, f[1]);
            if (!seen.insert({account, date}).second)
                RefuseRow(source, rec, "account set \"" + account + "\" on " + date + " appears twice");
            put.Bind(1, account).Bind(2, date);
            for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m)
                put.Bind(static_cast<int>(m) + 3, CheckedAmount(source, rec, kPnlMeasureCodes[m], f[m + 2]));
            put.Run();
        }
        return rows.size();
    });
}

size_t Book::ImportAccountsFile(const String& path) { return ImportAccounts(ReadBookInputFile(path), path); }
size_t Book::ImportSecuritiesFile(const String& path) { return ImportSecurities(ReadBookInputFile(path), path); }
size_t Book::ImportPnlFile(const String& path) { return ImportPnl(ReadBookInputFile(path), path); }

std::vector<BookAccountSet> Book::AllAccountSets() {
    std::vector<BookAccountSet> out;
    SqliteStmt q(*db_, "SELECT code, name, ledger_name, kind FROM account_sets ORDER BY code");
    while (q.Step()) out.push_back(BookAccountSet{q.Text(0), q.Text(1), q.Text(2), q.Text(3)});
    return out;
}

std::optional<BookAccountSet> Book::FindAccountSet(const String& code) {
    SqliteStmt q(*db_, "SELECT code, name, ledger_name, kind FROM account_sets WHERE code = ?1");
    q.Bind(1, code);
    if (!q.Step()) return std::nullopt;
    return BookAccountSet{q.Text(0), q.Text(1), q.Text(2), q.Text(3)};
}

std::vector<SecuritiesSum> Book::SecuritiesSums(const std::vector<String>& codes, const String& date) {
    // Summed here rather than in one IN (...) query: the list of codes stays a bound
    // parameter per call, and std::map orders by bytes as SQLite's BINARY does.
    std::map<std::pair<String, String>, SecuritiesSum> sums;
    SqliteStmt q(*db_, "SELECT asset_class, category, cost, valuation_appreciation, interest_dividend"
                       " FROM securities WHERE account = ?1 AND date = ?2");
    for (const String& code : codes) {
        q.Bind(1, code).Bind(2, date);
        while (q.Step()) {
            SecuritiesSum& s = sums[{q.Text(0), q.Text(1)}];
            s.assetClass = q.Text(0);
            s.category = q.Text(1);
            if (!AddUnits(s.cost, q.Int(2), s.cost) ||
                !AddUnits(s.valuationAppreciation, q.Int(3), s.valuationAppreciation) ||
                !AddUnits(s.interestDividend, q.Int(4), s.interestDividend))
                throw EDatabaseError("账簿“" + path_ + "”中的金额合计超出范围");
        }
        q.Reset();
    }
    std::vector<SecuritiesSum> out;
    out.reserve(sums.size());
    for (auto& [key, s] : sums) out.push_back(std::move(s));
    return out;
}

PnlFigures Book::PnlSums(const String& code, const String& from, const String& to) {
    // SQLite's SUM of integers is exact and raises an error on overflow.
    SqliteStmt q(*db_,
                 "SELECT COALESCE(SUM(jtzsy), 0), COALESCE(SUM(jgyjzbd), 0), COALESCE(SUM(ktzsy), 0),"
                 " COALESCE(SUM(kgyjzbd), 0), COALESCE(SUM(ctzsy), 0), COALESCE(SUM(ftzsy), 0),"
                 " COALESCE(SUM(fgyjzbd), 0), COALESCE(SUM(ytzsy), 0), COALESCE(SUM(ygyjzbd), 0),"
                 " COALESCE(SUM(mrfslxsr), 0), COALESCE(SUM(mchglxzc), 0)"
                 " FROM pnl WHERE account = ?1 AND date BETWEEN ?2 AND ?3");
    q.Bind(1, code).Bind(2, from).Bind(3, to);
    PnlFigures out{};
    if (q.Step())
        for (size_t m = 0; m < out.size(); ++m) out[m] = q.Int(static_cast<int>(m));
    return out;
}

void Book::ClearStatementStore() {
    CommitStore();
    storeTx_ = std::make_unique<SqliteTransaction>(*db_);
    db_->Exec("DELETE FROM statement_rows");
}

void Book::AddStatementRow(const StatementRow& row) {
    if (!storeTx_) storeTx_ = std::make_unique<SqliteTransaction>(*db_);
    if (!insertStatementRow_)
        insertStatementRow_ = std::make_unique<SqliteStmt>(
            *db_, "INSERT INTO statement_rows(l_hh, vc_zcfl, vc_ywlb, vc_cb_eas, vc_gzzz_eas, vc_lxgx_eas)"
                  " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    insertStatementRow_->Bind(1, row.rowNumber)
        .Bind(2, row.assetClass)
        .Bind(3, row.category)
        .Bind(4, row.cost)
        .Bind(5, row.valuationAppreciation)
        .Bind(6, row.interestDividend)
        .Run();
}

std::vector<StatementRow> Book::StatementRows() {
    CommitStore();
    std::vector<StatementRow> out;
    SqliteStmt q(*db_, "SELECT l_hh, vc_zcfl, vc_ywlb, vc_cb_eas, vc_gzzz_eas, vc_lxgx_eas"
                       " FROM statement_rows ORDER BY seq");
    while (q.Step()) out.push_back(StatementRow{q.Int(0), q.Text(1), q.Text(2), q.Text(3), q.Text(4), q.Text(5)});
    return out;
}

String Book::List() {
    std::ostringstream out;
    std::optional<TDateTime> date = BusinessDate();
    out << "book " << path_ << " (version " << SchemaVersion() << ")\n";
    out << "business date: " << (date ? FormatYMD(*date) : String("(not set)")) << "\n";
    std::vector<BookAccountSet> sets = AllAccountSets();
    out << "account sets: " << sets.size() << "\n";
    SqliteStmt sec(*db_, "SELECT count(*), min(date), max(date) FROM securities WHERE account = ?1");
    SqliteStmt pnl(*db_, "SELECT count(*), min(date), max(date) FROM pnl WHERE account = ?1");
    auto span = [](SqliteStmt& q, const String& code, const char* what) {
        q.Bind(1, code);
        q.Step();
        std::ostringstream s;
        s << q.Int(0) << " " << what;
        if (q.Int(0) > 0) s << " " << q.Text(1) << ".." << q.Text(2);
        q.Reset();
        return s.str();
    };
    for (const BookAccountSet& a : sets) {
        out << "  " << a.code << "  " << a.name << "  ledger: " << a.ledgerName << "  kind: " << a.kind << "\n";
        out << "      " << span(sec, a.code, "securities rows") << "; " << span(pnl, a.code, "profit-and-loss days")
            << "\n";
    }
    return out.str();
}
