/*
 * Keeps a book in PostgreSQL tables behind the BookEngine interface, creating or migrating the
 * schema on opening. Bulk writes travel as COPY text into a staging table and are merged from
 * there by one upsert; reads are queries whose rows come back in a fixed order. The Put methods
 * take no lock themselves: the write lock comes from Begin(true), which the caller must hold
 * around them. Statement rows gather in a memory buffer that is sent when it fills or when the
 * rows are read, so the three statement methods share that buffer and one temporary table.
 */
#include "refhost/book/pg_book_engine.h"

#include "refhost/book/pg_db.h"
#include "refhost/book/pnl_columns.h"
#include "refhost/book/record_schema.h"

namespace qvbook {

namespace {

// Must equal the 'format' value that the first migration inserts, or a freshly made book would be
// refused on its next opening.
constexpr const char* kFormatMarker = "qvbook";

// Every version's schema step: Migrations()[v] takes a book from version v to v + 1.
// Keys and texts that answers are ordered by compare as bytes (COLLATE "C"), as the
// SQLite book does, so that both engines answer rows in the same order.
const std::vector<String>& Migrations() {
    // A book that has passed a step never runs it again, so a change to the schema belongs in a
    // new entry at the end, not in an existing one. The number of entries is also the highest
    // version OpenPgBook accepts.
    static const std::vector<String> steps = {
        // 0 -> 1: the first schema.
        "CREATE TABLE meta(key text COLLATE \"C\" PRIMARY KEY, value text NOT NULL);"
        "INSERT INTO meta(key, value) VALUES('format', 'qvbook');"
        "CREATE TABLE account_sets(code text COLLATE \"C\" PRIMARY KEY, name text NOT NULL,"
        "  ledger_name text NOT NULL, kind text COLLATE \"C\" NOT NULL);"
        "CREATE TABLE securities(account text COLLATE \"C\" NOT NULL REFERENCES account_sets(code),"
        "  date text COLLATE \"C\" NOT NULL, asset_class text COLLATE \"C\" NOT NULL,"
        "  category text COLLATE \"C\" NOT NULL, cost bigint NOT NULL,"
        "  valuation_appreciation bigint NOT NULL, interest_dividend bigint NOT NULL,"
        "  PRIMARY KEY(account, date, asset_class, category));"
        "CREATE TABLE pnl(account text COLLATE \"C\" NOT NULL REFERENCES account_sets(code),"
        "  date text COLLATE \"C\" NOT NULL, " +
            PnlColumns("@ bigint NOT NULL") + ", PRIMARY KEY(account, date));",
        // 1 -> 2: the record of reconciliations.
        kPgRecordsMigration,
    };
    return steps;
}

// The book's write lock, the counterpart of an SQLite file's: every write transaction (a
// load, the business date, a migration) takes it first, so that writers go one at a
// time and two loads never wait for each other's rows (which could deadlock). It is
// waited for as long as SQLite's busy timeout. Any number, so long as every host takes
// the same one; the server keeps it per database, that is per book.
const String kTakeWriteLock = "SET LOCAL lock_timeout = " + std::to_string(kBusyTimeoutMs) +
                              "; SELECT pg_advisory_xact_lock(7405611931); SET LOCAL lock_timeout TO DEFAULT";

// The session's statement store.
constexpr const char* kSessionTables =
    "CREATE TEMP TABLE IF NOT EXISTS statement_rows(seq bigint PRIMARY KEY, l_hh bigint NOT NULL,"
    "  vc_zcfl text NOT NULL, vc_ywlb text NOT NULL, vc_cb_eas text NOT NULL,"
    "  vc_gzzz_eas text NOT NULL, vc_lxgx_eas text NOT NULL)";

// Statement rows are sent to the server every so many, so that a statement of 65,534
// rows costs a few COPYs instead of a round trip per row.
constexpr size_t kStatementBatch = 16384;

// Digits and a minus sign have no meaning in COPY's text format, so numbers go in unescaped.
void AddInt(String& line, int64_t v) { line += std::to_string(v); }

// Every text is followed by a tab, the last one too, so the caller must append one more field
// before ending the line.
void AddTexts(String& line, std::initializer_list<const String*> texts) {
    for (const String* t : texts) {
        CopyField(line, *t);
        line += '\t';
    }
}

// One session on one connection. libpq does not allow two threads to use a connection at once, and
// the statement buffer has no lock either, so calls must come one at a time.
class PgBookEngine final : public BookEngine {
public:
    PgBookEngine(const String& uri, bool create, int schemaVersion) : db_(uri) {
        // The schema goes first: a database that holds no usable book throws here, before the
        // session table is made, and the already built db_ closes the connection.
        OpenSchema(create, schemaVersion);
        db_.Exec(kSessionTables);
    }

    String Name() const override { return db_.Target().Describe(); }

    int SchemaVersion() override {
        PgResult r = db_.Query("SELECT value FROM meta WHERE key = 'schema_version'");
        return r.Rows() ? static_cast<int>(r.Int(0, 0)) : 0;
    }

    std::unique_ptr<EngineTransaction> Begin(bool write) override {
        // A reconciliation's reads see one committed state of the book from their first
        // statement on; a load sees what others committed.
        if (!write) return std::make_unique<PgTransaction>(db_, "ISOLATION LEVEL REPEATABLE READ");
        // The advisory lock belongs to the transaction, so the transaction must be open before it
        // is asked for. COMMIT or ROLLBACK releases it, and if the wait fails, the destructor of
        // tx rolls back.
        auto tx = std::make_unique<PgTransaction>(db_);
        try {
            // Three statements in one string, which Exec can send and the parameterised Query
            // cannot.
            db_.Exec(kTakeWriteLock.c_str());
        } catch (const EDatabaseError& e) {
            // 55P03 is the SQLSTATE of an expired lock_timeout. It becomes the busy error, so that
            // a caller can tell a waiting writer from other failures, which pass through
            // unchanged.
            if (e.Code() == "55P03") throw EBookBusy(BookBusyMessage(db_.Target().Describe()), e.Code());
            throw;
        }
        return tx;
    }

    std::optional<String> BusinessDate() override {
        PgResult r = db_.Query("SELECT value FROM meta WHERE key = 'business_date'");
        if (!r.Rows()) return std::nullopt;
        return r.Text(0, 0);
    }

    void PutBusinessDate(const String& ymd) override {
        db_.Query("INSERT INTO meta(key, value) VALUES('business_date', $1)"
                  " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                  {ymd});
    }

    // Each batch is copied into a staging table of the session and merged into the book's
    // table in one statement, in key order.
    void PutAccountSets(std::span<const BookAccountSet> sets) override {
        String data;
        for (const BookAccountSet& set : sets) {
            AddTexts(data, {&set.code, &set.name, &set.ledgerName});
            CopyField(data, set.kind);
            data += '\n';
        }
        Stage("account_sets", data);
        // For a code already stored, the names are replaced but the kind stays as it was. A code
        // may occur only once per batch, because ON CONFLICT DO UPDATE refuses to change the same
        // row twice in one statement; the same holds for the keys of the two merges below.
        db_.Exec("INSERT INTO account_sets(code, name, ledger_name, kind)"
                 " SELECT code, name, ledger_name, kind FROM pg_temp.stage_account_sets ORDER BY code"
                 " ON CONFLICT(code) DO UPDATE SET name = excluded.name, ledger_name = excluded.ledger_name");
    }

    void PutSecurities(std::span<const SecuritiesEntry> rows) override {
        String data;
        for (const SecuritiesEntry& row : rows) {
            // COPY names no columns and the merge selects *, so the fields must be written in the
            // order in which the table declares its columns.
            AddTexts(data, {&row.account, &row.date, &row.figures.assetClass, &row.figures.category});
            AddInt(data, row.figures.cost);
            data += '\t';
            AddInt(data, row.figures.valuationAppreciation);
            data += '\t';
            AddInt(data, row.figures.interestDividend);
            data += '\n';
        }
        Stage("securities", data);
        // Figures are replaced, not added up: loading a cost of 100 and later 120 for the same key
        // leaves 120.
        db_.Exec("INSERT INTO securities SELECT * FROM pg_temp.stage_securities"
                 " ORDER BY account, date, asset_class, category"
                 " ON CONFLICT(account, date, asset_class, category) DO UPDATE SET cost = excluded.cost,"
                 " valuation_appreciation = excluded.valuation_appreciation,"
                 " interest_dividend = excluded.interest_dividend");
    }

    void PutPnl(std::span<const PnlEntry> rows) override {
        String data;
        for (const PnlEntry& row : rows) {
            CopyField(data, row.account);
            data += '\t';
            CopyField(data, row.date);
            // The figures are matched to columns by position alone, so their order must be that of
            // PnlColumns.
            for (Units u : row.figures) {
                data += '\t';
                AddInt(data, u);
            }
            data += '\n';
        }
        Stage("pnl", data);
        static const String sql = "INSERT INTO pnl SELECT * FROM pg_temp.stage_pnl ORDER BY account, date"
                                  " ON CONFLICT(account, date) DO UPDATE SET " +
                                  PnlColumns("@ = excluded.@");
        db_.Exec(sql.c_str());
    }

    std::vector<BookAccountSet> AccountSets(const String* kind) override {
        // A null kind is bound as SQL NULL, which makes the condition true for every row. The cast
        // gives the parameter a type, which IS NULL alone would not.
        PgResult r = db_.Query("SELECT code, name, ledger_name, kind FROM account_sets"
                               " WHERE $1::text IS NULL OR kind = $1 ORDER BY code",
                               {kind ? PgParam(*kind) : PgParam()});
        std::vector<BookAccountSet> out;
        out.reserve(static_cast<size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i) out.push_back(BookAccountSet{r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3)});
        return out;
    }

    BookLedgerNames LedgerNames() override {
        PgResult r = db_.Query("SELECT code, ledger_name FROM account_sets ORDER BY code");
        BookLedgerNames out;
        for (int i = 0; i < r.Rows(); ++i) out.Add(r.TextView(i, 0), r.TextView(i, 1));
        return out;
    }

    size_t CountAccountSets() override {
        return static_cast<size_t>(db_.Query("SELECT count(*) FROM account_sets").Int(0, 0));
    }

    std::vector<AccountSetInfo> AccountSetNames(const String& kind) override {
        PgResult r = db_.Query("SELECT code, name FROM account_sets WHERE kind = $1 ORDER BY code", {PgParam(kind)});
        std::vector<AccountSetInfo> out;
        out.reserve(static_cast<size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i) out.push_back(AccountSetInfo{r.Text(i, 0), r.Text(i, 1)});
        return out;
    }

    // Numbering the input keeps the caller's order: with only F001 stored, asking for F001, X9, A1
    // answers X9, A1. An unknown code given twice is answered twice.
    std::vector<String> UnknownAccountSets(const std::vector<String>& codes) override {
        PgResult r = db_.Query("SELECT u.code FROM unnest($1::text[]) WITH ORDINALITY AS u(code, n)"
                               " WHERE NOT EXISTS (SELECT 1 FROM account_sets a WHERE a.code = u.code)"
                               " ORDER BY u.n",
                               {PgTextArray(codes)});
        std::vector<String> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back(r.Text(i, 0));
        return out;
    }

    // Adds up over all the given account sets together. A category without rows on that date is
    // absent from the answer, and an empty list of codes gives no rows at all.
    std::vector<SecuritiesSum> SecuritiesSums(const std::vector<String>& codes, const String& date) override {
        // SUM of bigint is exact (numeric); the cast back fails on overflow.
        PgResult r = db_.Query("SELECT asset_class, category, SUM(cost)::bigint, SUM(valuation_appreciation)::bigint,"
                               " SUM(interest_dividend)::bigint FROM securities"
                               " WHERE account = ANY($1::text[]) AND date = $2"
                               " GROUP BY asset_class, category ORDER BY asset_class, category",
                               {PgTextArray(codes), date});
        std::vector<SecuritiesSum> out;
        out.reserve(static_cast<size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            out.push_back(SecuritiesSum{r.Text(i, 0), r.Text(i, 1), r.Int(i, 2), r.Int(i, 3), r.Int(i, 4)});
        return out;
    }

    // The date range includes both ends and sits in the join condition, so an account set without
    // entries in it still comes back, with zero sums; in the WHERE clause it would drop such sets.
    // Codes that are not in the book are left out silently.
    void PnlSums(const std::vector<String>& codes, const String& from, const String& to,
                 const std::function<void(const PnlAccountSums&)>& each) override {
        static const String sql =
            "SELECT a.code, a.name, a.ledger_name, a.kind, " + PnlColumns("COALESCE(SUM(p.@), 0)::bigint") +
            " FROM account_sets a LEFT JOIN pnl p ON p.account = a.code AND p.date BETWEEN $2 AND $3"
            " WHERE a.code = ANY($1::text[])"
            " GROUP BY a.code, a.name, a.ledger_name, a.kind ORDER BY a.code";
        PgResult r = db_.Query(sql.c_str(), {PgTextArray(codes), from, to});
        // One object is refilled for each account set, so a receiver must copy what it wants to
        // keep after its call returns.
        PnlAccountSums row;
        for (int i = 0; i < r.Rows(); ++i) {
            row.set = BookAccountSet{r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3)};
            // The first four columns hold the account set, so measure 0 is in column 4.
            for (size_t m = 0; m < row.sums.size(); ++m) row.sums[m] = r.Int(i, static_cast<int>(m) + 4);
            each(row);
        }
    }

    Span SecuritiesSpan(const String& code) override {
        return SpanOf("SELECT count(*), min(date), max(date) FROM securities WHERE account = $1", code);
    }
    Span PnlSpan(const String& code) override {
        return SpanOf("SELECT count(*), min(date), max(date) FROM pnl WHERE account = $1", code);
    }

    void ClearStatementStore() override {
        // Both halves of the store are emptied: rows still in memory and rows already sent. The
        // sequence is not set back, as it only has to grow.
        statement_.clear();
        statementRows_ = 0;
        db_.Exec("DELETE FROM pg_temp.statement_rows");
    }

    void AddStatementRow(const StatementRow& row) override {
        // The sequence number records the order of arrival, by which StatementRows sorts; the row
        // number is stored as plain data and need not be unique.
        AddInt(statement_, nextSeq_++);
        statement_ += '\t';
        AddInt(statement_, row.rowNumber);
        for (const String* t : {&row.assetClass, &row.category, &row.cost, &row.valuationAppreciation,
                                &row.interestDividend}) {
            statement_ += '\t';
            CopyField(statement_, *t);
        }
        statement_ += '\n';
        // With 65,534 rows this sends three full batches (49,152 rows) and leaves 16,382 for the
        // flush on reading.
        if (++statementRows_ >= kStatementBatch) FlushStatement();
    }

    std::vector<StatementRow> StatementRows() override {
        // Without this the rows still in the buffer would be missing from the answer.
        FlushStatement();
        PgResult r = db_.Query("SELECT l_hh, vc_zcfl, vc_ywlb, vc_cb_eas, vc_gzzz_eas, vc_lxgx_eas"
                               " FROM pg_temp.statement_rows ORDER BY seq");
        std::vector<StatementRow> out;
        out.reserve(static_cast<size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            out.push_back(StatementRow{r.Int(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4), r.Text(i, 5)});
        return out;
    }

    // An empty cell is bound as SQL NULL, and a NULL in the answer comes back as an empty cell,
    // distinct from an empty text. `columns` must not exceed what the statement returns; a
    // statement without result rows gives an empty vector.
    std::vector<std::vector<SqlCell>> RecordSql(const char* sql, const std::vector<SqlCell>& params,
                                                int columns) override {
        std::vector<PgParam> bound;
        bound.reserve(params.size());
        for (const SqlCell& p : params) bound.push_back(p ? PgParam(*p) : PgParam());
        PgResult r = db_.Query(sql, bound);
        std::vector<std::vector<SqlCell>> rows(static_cast<size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i) {
            rows[static_cast<size_t>(i)].resize(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c)
                if (!r.IsNull(i, c)) rows[static_cast<size_t>(i)][static_cast<size_t>(c)] = r.Text(i, c);
        }
        return rows;
    }
    bool OnPostgres() const override { return true; }

private:
    // An aggregate without GROUP BY returns one row even when nothing matches; the count is then 0
    // and both dates, being NULL, read as empty texts.
    Span SpanOf(const char* sql, const String& code) {
        PgResult r = db_.Query(sql, {code});
        return Span{r.Int(0, 0), r.Text(0, 1), r.Text(0, 2)};
    }

    // Copies `rows` (COPY text lines) into an empty staging table shaped like `table`.
    void Stage(const char* table, const String& rows) {
        const String stage = String("pg_temp.stage_") + table;
        // The table outlives a batch, so TRUNCATE is what keeps an earlier batch from being merged
        // again. LIKE copies columns and NOT NULL but no primary key, so repeated keys surface
        // only at the merge. The name is joined into the SQL text and must be a fixed table name.
        db_.Exec(("CREATE TEMP TABLE IF NOT EXISTS stage_" + String(table) + " (LIKE " + table + ");" +
                  " TRUNCATE " + stage)
                     .c_str());
        db_.CopyIn(("COPY " + stage + " FROM STDIN").c_str(), rows);
    }

    // The store is the session's own and outside every transaction: a COPY of its own.
    void FlushStatement() {
        if (!statementRows_) return;
        db_.CopyIn("COPY pg_temp.statement_rows FROM STDIN", statement_);
        // Reached only when the COPY succeeded; after an error the rows stay in the buffer.
        statement_.clear();
        statementRows_ = 0;
    }

    // The defaults describe an empty database, from which migrating starts at step 0.
    struct SchemaState {
        bool empty = true;
        int version = 0;
    };

    SchemaState ReadSchemaState() {
        const String where = db_.Target().Describe();
        SchemaState st;
        // Temporary tables live in a schema of their own and are not counted; a single ordinary
        // table is enough to make the database count as not empty.
        st.empty = db_.Query("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()").Int(0, 0) == 0;
        if (st.empty) return st;
        bool marked = false;
        // to_regclass answers NULL for a missing table where a plain SELECT would raise an error,
        // and an error would abort the transaction when this runs under the write lock.
        if (db_.Query("SELECT to_regclass('meta') IS NOT NULL").Text(0, 0) == "t") {
            PgResult f = db_.Query("SELECT value FROM meta WHERE key = 'format'");
            marked = f.Rows() && f.Text(0, 0) == kFormatMarker;
            PgResult v = db_.Query("SELECT value FROM meta WHERE key = 'schema_version'");
            if (v.Rows()) st.version = static_cast<int>(v.Int(0, 0));
        }
        // Both the marker and a positive version are required, so another program's database that
        // happens to have a meta table is not taken for a book.
        if (!marked || st.version <= 0) throw EParseError(where + " 不是账簿：其中的表不是账簿的表", where);
        return st;
    }

    void OpenSchema(bool create, int schemaVersion) {
        const String where = db_.Target().Describe();
        SchemaState st = ReadSchemaState();
        // A current book opens without the write lock, so opening does not wait for a load in
        // progress.
        if (!st.empty && st.version == schemaVersion) return;
        if (st.version > schemaVersion)
            throw EParseError(where + " 是第 " + std::to_string(st.version) + " 版的账簿，比本程序能读的（最高第 " +
                                  std::to_string(schemaVersion) + " 版）新",
                              where);
        if (st.empty && !create) throw EParseError(where + " 中还没有账簿（请先用 qvhost book init 建立）", where);
        // Two hosts that find the same old or empty book make or migrate it one after the
        // other, under the write lock; the second finds the work done.
        std::unique_ptr<EngineTransaction> tx = Begin(true);
        // The first reading may be out of date by the time the lock is granted, so the state is
        // read again. If another host has meanwhile gone from empty to version 2, this one now
        // reads 2, and for version 2 neither the loop nor the insert runs.
        st = ReadSchemaState();
        for (int v = st.version; v < schemaVersion; ++v) db_.Exec(Migrations()[static_cast<size_t>(v)].c_str());
        if (st.version < schemaVersion)
            db_.Query("INSERT INTO meta(key, value) VALUES('schema_version', $1)"
                      " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                      {std::to_string(schemaVersion)});
        // PostgreSQL runs table definitions inside transactions, so the new tables and the version
        // number appear together; a failure in any step leaves the old state.
        tx->Commit();
    }

    PgConn db_;
    String statement_;   // rows not sent yet, in COPY's text format
    size_t statementRows_ = 0;
    // Runs on for the whole session, so no key of statement_rows is used twice.
    int64_t nextSeq_ = 0;
};

}  // namespace

std::unique_ptr<BookEngine> OpenPgBook(const String& uri, bool create, int schemaVersion) {
    // Checked before connecting, because OpenSchema indexes Migrations() by version and would
    // otherwise run past its end.
    if (schemaVersion > static_cast<int>(Migrations().size()))
        throw Exception("this host has no schema step to version " + std::to_string(schemaVersion));
    return std::make_unique<PgBookEngine>(uri, create, schemaVersion);
}

}  // namespace qvbook
