#include "refhost/book/sqlite_book_engine.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <numeric>
#include <string_view>
#include <vector>

#include "refhost/book/pnl_columns.h"
#include "refhost/book/record_schema.h"
#include "refhost/book/sqlite_db.h"

namespace qvbook {

namespace {

constexpr const char* kFormatMarker = "qvbook";

// Every version's schema step: Migrations()[v] takes a book from version v to v + 1.
const std::vector<String>& Migrations() {
    static const std::vector<String> steps = {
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
        "CREATE TABLE pnl(account TEXT NOT NULL REFERENCES account_sets(code), date TEXT NOT NULL, " +
            PnlColumns("@ INTEGER NOT NULL") + ", PRIMARY KEY(account, date)) WITHOUT ROWID;",
        // 1 -> 2: the record of reconciliations.
        kSqliteRecordsMigration,
    };
    return steps;
}

const String& PutPnlSql() {
    static const String sql = "INSERT INTO pnl(account, date, " + PnlColumns("@") + ") VALUES(?1, ?2, " +
                              PnlColumns("?#", ", ", 3) + ") ON CONFLICT(account, date) DO UPDATE SET " +
                              PnlColumns("@ = excluded.@");
    return sql;
}

// The rows of the chosen account sets within the range, each account set's rows
// together and in code order (the code list's index is walked in order), one row with
// nulls for an account set without any. The sums are made by the caller: SQLite's SUM
// costs about as much again as the join.
const String& PnlRowsSql() {
    static const String sql =
        "SELECT a.code, a.name, a.ledger_name, a.kind, " + PnlColumns("p.@") +
        " FROM account_sets a LEFT JOIN pnl p ON p.account = a.code AND p.date BETWEEN ?2 AND ?3"
        " WHERE a.code IN (SELECT value FROM json_each(?1)) ORDER BY a.code";
    return sql;
}

// The same rows for every account set, for a list that names most of them: walking the
// code index from end to end and passing over the few unlisted ones costs less than a
// look-up of each listed code (and the list's unpacking into a temporary index).
const String& PnlAllRowsSql() {
    static const String sql =
        "SELECT a.code, a.name, a.ledger_name, a.kind, " + PnlColumns("p.@") +
        " FROM account_sets a LEFT JOIN pnl p ON p.account = a.code AND p.date BETWEEN ?1 AND ?2 ORDER BY a.code";
    return sql;
}

// The names in code order (SQLite's for text: bytes, then length), as they are when the
// sets were loaded in that order.
BookLedgerNames InCodeOrder(BookLedgerNames names) {
    const size_t n = names.Size();
    bool ordered = true;
    for (size_t i = 1; i < n && ordered; ++i) ordered = names.Code(i - 1) < names.Code(i);
    if (ordered) return names;
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t{0});
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return names.Code(a) < names.Code(b); });
    BookLedgerNames out;
    out.text.reserve(names.text.size());
    out.ends.reserve(names.ends.size());
    for (const size_t i : order) out.Add(names.Code(i), names.LedgerName(i));
    return out;
}

// The session's statement store: a temporary table lives and dies with its connection,
// so no other session's import reaches it and nothing of a dead session is left.
constexpr const char* kStatementStore =
    "CREATE TEMP TABLE IF NOT EXISTS statement_rows(seq INTEGER PRIMARY KEY, l_hh INTEGER NOT NULL,"
    "  vc_zcfl TEXT NOT NULL, vc_ywlb TEXT NOT NULL, vc_cb_eas TEXT NOT NULL,"
    "  vc_gzzz_eas TEXT NOT NULL, vc_lxgx_eas TEXT NOT NULL)";

// A list of codes as one bound parameter: a JSON array that json_each unpacks.
String JsonArray(const std::vector<String>& items) {
    String out = "[";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (char c : items[i]) {
            const auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out += '\\';
                out += c;
            } else if (u < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", u);
                out += buf;
            } else {
                out += c;
            }
        }
        out += '"';
    }
    return out + "]";
}

// Whether this user may write the book: the file, and the folder its write-ahead log
// and index are made in. A user who may not is a reader of the book.
bool MayWrite(const String& path) {
    if (path == ":memory:" || !FileExists(path)) return true;
    const size_t slash = path.rfind('/');
    const String folder = slash == String::npos ? String(".") : slash == 0 ? String("/") : path.substr(0, slash);
    return ::access(path.c_str(), W_OK) == 0 && ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool IsEmptyFile(const String& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_size == 0;
}

SqliteDb OpenDb(const String& path, bool create) {
    if (MayWrite(path)) return SqliteDb(path, create);
    return SqliteDb(path, SqliteDb::ReadOnly{});
}

class SqliteBookEngine final : public BookEngine {
public:
    SqliteBookEngine(const String& path, bool create, int schemaVersion)
        : db_(OpenDb(path, create)), path_(path) {
        OpenSchema(create, schemaVersion);
        db_.Exec("PRAGMA foreign_keys = ON");
        db_.Exec("PRAGMA temp_store = MEMORY");
        db_.Exec(kStatementStore);
    }

    String Name() const override { return path_; }

    int SchemaVersion() override {
        auto q = db_.Use("PRAGMA user_version");
        q->Step();
        return static_cast<int>(q->Int(0));
    }

    std::unique_ptr<EngineTransaction> Begin(bool write) override {
        return std::make_unique<SqliteTransaction>(db_, write ? SqliteTransaction::Kind::Write
                                                              : SqliteTransaction::Kind::Read);
    }

    std::optional<String> BusinessDate() override {
        auto q = db_.Use("SELECT value FROM meta WHERE key = 'business_date'");
        if (!q->Step()) return std::nullopt;
        return q->Text(0);
    }

    void PutBusinessDate(const String& ymd) override {
        db_.Use("INSERT INTO meta(key, value) VALUES('business_date', ?1)"
                " ON CONFLICT(key) DO UPDATE SET value = excluded.value")
            ->Bind(1, ymd)
            .Run();
    }

    void PutAccountSets(std::span<const BookAccountSet> sets) override {
        auto q = db_.Use("INSERT INTO account_sets(code, name, ledger_name, kind) VALUES(?1, ?2, ?3, ?4)"
                         " ON CONFLICT(code) DO UPDATE SET name = excluded.name, ledger_name = excluded.ledger_name");
        for (const BookAccountSet& set : sets)
            q->Bind(1, set.code).Bind(2, set.name).Bind(3, set.ledgerName).Bind(4, set.kind).Run();
    }

    std::vector<BookAccountSet> AccountSets(const String* kind) override {
        std::vector<BookAccountSet> out;
        auto q = db_.Use("SELECT code, name, ledger_name, kind FROM account_sets"
                         " WHERE ?1 IS NULL OR kind = ?1 ORDER BY code");
        if (kind) q->Bind(1, *kind);
        while (q->Step()) out.push_back(BookAccountSet{q->Text(0), q->Text(1), q->Text(2), q->Text(3)});
        return out;
    }

    BookLedgerNames LedgerNames() override {
        // In the table's order, put in code order here when it is not: a walk of the
        // code's index would look up every set's row besides.
        BookLedgerNames read;
        auto q = db_.Use("SELECT code, ledger_name FROM account_sets");
        while (q->Step()) read.Add(q->TextView(0), q->TextView(1));
        return InCodeOrder(std::move(read));
    }

    size_t CountAccountSets() override { return static_cast<size_t>(AccountSetCount()); }

    std::vector<AccountSetInfo> AccountSetNames(const String& kind) override {
        std::vector<AccountSetInfo> out;
        auto q = db_.Use("SELECT code, name FROM account_sets WHERE kind = ?1 ORDER BY code");
        q->Bind(1, kind);
        while (q->Step()) out.push_back(AccountSetInfo{q->Text(0), q->Text(1)});
        return out;
    }

    std::vector<String> UnknownAccountSets(const std::vector<String>& codes) override {
        std::vector<String> out;
        auto q = db_.Use("SELECT j.value FROM json_each(?1) AS j"
                         " WHERE NOT EXISTS (SELECT 1 FROM account_sets a WHERE a.code = j.value)"
                         " ORDER BY j.key");
        q->Bind(1, JsonArray(codes));
        while (q->Step()) out.push_back(q->Text(0));
        return out;
    }

    void PutSecurities(std::span<const SecuritiesEntry> rows) override {
        auto q = db_.Use("INSERT INTO securities(account, date, asset_class, category, cost,"
                         " valuation_appreciation, interest_dividend) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)"
                         " ON CONFLICT(account, date, asset_class, category) DO UPDATE SET cost = excluded.cost,"
                         " valuation_appreciation = excluded.valuation_appreciation,"
                         " interest_dividend = excluded.interest_dividend");
        for (const SecuritiesEntry& row : rows)
            q->Bind(1, row.account)
                .Bind(2, row.date)
                .Bind(3, row.figures.assetClass)
                .Bind(4, row.figures.category)
                .Bind(5, row.figures.cost)
                .Bind(6, row.figures.valuationAppreciation)
                .Bind(7, row.figures.interestDividend)
                .Run();
    }

    void PutPnl(std::span<const PnlEntry> rows) override {
        auto q = db_.Use(PutPnlSql().c_str());
        for (const PnlEntry& row : rows) {
            q->Bind(1, row.account).Bind(2, row.date);
            for (size_t m = 0; m < row.figures.size(); ++m) q->Bind(static_cast<int>(m) + 3, row.figures[m]);
            q->Run();
        }
    }

    std::vector<SecuritiesSum> SecuritiesSums(const std::vector<String>& codes, const String& date) override {
        std::vector<SecuritiesSum> out;
        // SQLite's SUM of integers is exact and fails on overflow.
        auto q = db_.Use("SELECT asset_class, category, SUM(cost), SUM(valuation_appreciation),"
                         " SUM(interest_dividend) FROM securities"
                         " WHERE account IN (SELECT value FROM json_each(?1)) AND date = ?2"
                         " GROUP BY asset_class, category ORDER BY asset_class, category");
        q->Bind(1, JsonArray(codes)).Bind(2, date);
        try {
            while (q->Step()) out.push_back(SecuritiesSum{q->Text(0), q->Text(1), q->Int(2), q->Int(3), q->Int(4)});
        } catch (const EDatabaseError& e) {
            RefuseOverflow(e);
        }
        return out;
    }

    void PnlSums(const std::vector<String>& codes, const String& from, const String& to,
                 const std::function<void(const PnlAccountSums&)>& each) override {
        // The walk is taken when the list names at least half as many codes as the book
        // holds. It meets the account sets in code order (bytes compared as SQLite's
        // BINARY compares them, as a string_view does), so the listed codes, in the same
        // order, are gone through once beside it.
        std::vector<std::string_view> listed;
        const bool walk = codes.size() * 2 >= static_cast<size_t>(AccountSetCount());
        if (walk) {
            listed.assign(codes.begin(), codes.end());
            if (!std::is_sorted(listed.begin(), listed.end())) std::sort(listed.begin(), listed.end());
        }
        size_t next = 0;
        auto isListed = [&](std::string_view code) {
            while (next < listed.size() && listed[next] < code) ++next;
            return next < listed.size() && listed[next] == code;
        };
        auto q = db_.Use(walk ? PnlAllRowsSql().c_str() : PnlRowsSql().c_str());
        if (walk) q->Bind(1, from).Bind(2, to);
        else q->Bind(1, JsonArray(codes)).Bind(2, from).Bind(3, to);
        // One entry, its texts' storage reused from account set to account set.
        PnlAccountSums current;
        bool any = false;
        while (q->Step()) {
            if (!any || q->TextView(0) != current.set.code) {
                if (walk && !isListed(q->TextView(0))) continue;
                if (any) each(current);
                any = true;
                current.set.code.assign(q->TextView(0));
                current.set.name.assign(q->TextView(1));
                current.set.ledgerName.assign(q->TextView(2));
                current.set.kind.assign(q->TextView(3));
                current.sums.fill(0);
            }
            // A null (no row in the range) reads as 0.
            PnlFigures& sums = current.sums;
            for (size_t m = 0; m < sums.size(); ++m)
                if (__builtin_add_overflow(sums[m], q->Int(static_cast<int>(m) + 4), &sums[m]))
                    throw EDatabaseError("金额合计超出范围：账簿“" + path_ + "”", std::to_string(SQLITE_ERROR));
        }
        if (any) each(current);
    }

    int64_t AccountSetCount() {
        auto q = db_.Use("SELECT count(*) FROM account_sets");
        return q->Step() ? q->Int(0) : 0;
    }

    Span SecuritiesSpan(const String& code) override {
        return SpanOf(db_.Use("SELECT count(*), min(date), max(date) FROM securities WHERE account = ?1"), code);
    }
    Span PnlSpan(const String& code) override {
        return SpanOf(db_.Use("SELECT count(*), min(date), max(date) FROM pnl WHERE account = ?1"), code);
    }

    void ClearStatementStore() override { db_.Use("DELETE FROM temp.statement_rows")->Run(); }

    void AddStatementRow(const StatementRow& row) override {
        db_.Use("INSERT INTO temp.statement_rows(l_hh, vc_zcfl, vc_ywlb, vc_cb_eas, vc_gzzz_eas, vc_lxgx_eas)"
                " VALUES(?1, ?2, ?3, ?4, ?5, ?6)")
            ->Bind(1, row.rowNumber)
            .Bind(2, row.assetClass)
            .Bind(3, row.category)
            .Bind(4, row.cost)
            .Bind(5, row.valuationAppreciation)
            .Bind(6, row.interestDividend)
            .Run();
    }

    std::vector<StatementRow> StatementRows() override {
        std::vector<StatementRow> out;
        auto q = db_.Use("SELECT l_hh, vc_zcfl, vc_ywlb, vc_cb_eas, vc_gzzz_eas, vc_lxgx_eas"
                         " FROM temp.statement_rows ORDER BY seq");
        while (q->Step())
            out.push_back(StatementRow{q->Int(0), q->Text(1), q->Text(2), q->Text(3), q->Text(4), q->Text(5)});
        return out;
    }

    std::vector<std::vector<SqlCell>> RecordSql(const char* sql, const std::vector<SqlCell>& params,
                                                int columns) override {
        auto q = db_.Use(sql);   // reset when `q` goes, while `params` still stand
        for (size_t i = 0; i < params.size(); ++i)
            if (params[i]) q->BindUntilReset(static_cast<int>(i) + 1, *params[i]);
        std::vector<std::vector<SqlCell>> rows;
        while (q->Step()) {
            auto& row = rows.emplace_back(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c)
                if (!q->IsNull(c)) row[static_cast<size_t>(c)] = q->Text(c);
        }
        return rows;
    }
    bool OnPostgres() const override { return false; }

private:
    // A SUM past the 64-bit range fails with SQLite's "integer overflow": said as the
    // PostgreSQL book says it. Any other failure goes on as it is.
    [[noreturn]] void RefuseOverflow(const EDatabaseError& e) const {
        if (e.Code() == std::to_string(SQLITE_ERROR) && String(sqlite3_errmsg(db_.Handle())) == "integer overflow")
            throw EDatabaseError("金额合计超出范围：账簿“" + path_ + "”", e.Code());
        throw;
    }


    static Span SpanOf(SqliteLease q, const String& code) {
        q->Bind(1, code);
        q->Step();
        Span s{q->Int(0), q->Text(1), q->Text(2)};
        return s;
    }

    void OpenSchema(bool create, int schemaVersion) {
        int version = 0;
        int64_t tables = 0;
        try {
            version = SchemaVersion();
            SqliteStmt q(db_, "SELECT count(*) FROM sqlite_master");
            q.Step();
            tables = q.Int(0);
        } catch (const EBookBusy&) {
            throw;
        } catch (const EDatabaseError& e) {
            if (e.Code() == std::to_string(SQLITE_NOTADB))
                throw EParseError("“" + path_ + "”不是账簿：这个文件不是 SQLite 数据库", path_, 0);
            throw;
        }
        // Only a book's creation may make a book of an empty file or database.
        if (tables == 0 && version == 0 && !create)
            throw EParseError("“" + path_ + "”不是账簿：" +
                                  (IsEmptyFile(path_) ? String("文件是空的") : String("这个 SQLite 数据库是空的")),
                              path_);
        if (tables != 0 || version != 0) {
            bool marked = false;
            SqliteStmt hasMeta(db_, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'meta'");
            if (hasMeta.Step()) {
                SqliteStmt format(db_, "SELECT value FROM meta WHERE key = 'format'");
                marked = format.Step() && format.Text(0) == kFormatMarker;
            }
            if (!marked || version == 0)
                throw EParseError("“" + path_ + "”不是账簿：这个 SQLite 数据库中没有账簿的表", path_);
            if (version > schemaVersion)
                throw EParseError("“" + path_ + "”是第 " + std::to_string(version) + " 版的账簿，比本程序能读的（最高第 " +
                                      std::to_string(schemaVersion) + " 版）新",
                                  path_);
        }
        if (db_.IsReadOnly()) {
            if (version != schemaVersion) db_.RefuseWrite();   // making or bringing up the schema writes
            return;
        }
        // Readers and a loader at once: readers see the last commit while a load runs.
        // The mode is kept in the file; a book in memory has no use for it.
        if (path_ != ":memory:") {
            SqliteStmt mode(db_, "PRAGMA journal_mode");
            if (mode.Step() && mode.Text(0) != "wal") {
                mode.Reset();
                db_.Exec("PRAGMA journal_mode = WAL");
            }
        }
        if (version == schemaVersion) return;
        SqliteTransaction tx(db_, SqliteTransaction::Kind::Write);
        // Another process may have made the schema while this one waited for the lock.
        if (SchemaVersion() != version) {
            tx.Commit();
            return OpenSchema(create, schemaVersion);
        }
        for (int v = version; v < schemaVersion; ++v) db_.Exec(Migrations()[static_cast<size_t>(v)].c_str());
        // The pragma takes no bound parameter; the value is our own constant.
        db_.Exec(("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
        tx.Commit();
    }

    SqliteDb db_;
    String path_;
};

}  // namespace

std::unique_ptr<BookEngine> OpenSqliteBook(const String& path, bool create, int schemaVersion) {
    if (schemaVersion > static_cast<int>(Migrations().size()))
        throw Exception("this host has no schema step to version " + std::to_string(schemaVersion));
    return std::make_unique<SqliteBookEngine>(path, create, schemaVersion);
}

}  // namespace qvbook
