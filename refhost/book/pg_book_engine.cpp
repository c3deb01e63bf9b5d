#include "refhost/book/pg_book_engine.h"

#include <unordered_set>

#include "refhost/book/pg_db.h"
#include "refhost/book/record_schema.h"

namespace qvbook {

namespace {

constexpr const char* kFormatMarker = "qvbook";

// Every version's schema step: kMigrations[v] takes a book from version v to v + 1.
// Keys and texts that answers are ordered by compare as bytes (COLLATE "C"), as the
// SQLite book does, so that both engines answer rows in the same order.
const char* const kMigrations[] = {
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
    "  date text COLLATE \"C\" NOT NULL,"
    "  jtzsy bigint NOT NULL, jgyjzbd bigint NOT NULL, ktzsy bigint NOT NULL,"
    "  kgyjzbd bigint NOT NULL, ctzsy bigint NOT NULL, ftzsy bigint NOT NULL,"
    "  fgyjzbd bigint NOT NULL, ytzsy bigint NOT NULL, ygyjzbd bigint NOT NULL,"
    "  mrfslxsr bigint NOT NULL, mchglxzc bigint NOT NULL,"
    "  PRIMARY KEY(account, date));",
    // 1 -> 2: the record of reconciliations.
    kPgRecordsMigration,
};

// Any number, so long as every host that migrates a book takes the same lock.
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7405611931)";

// The session's statement store. (Loads are copied into staging tables of the session,
// made on first use, and merged into the book's tables in one statement each.)
constexpr const char* kSessionTables =
    "CREATE TEMP TABLE IF NOT EXISTS statement_rows(seq bigint PRIMARY KEY, l_hh bigint NOT NULL,"
    "  vc_zcfl text NOT NULL, vc_ywlb text NOT NULL, vc_cb_eas text NOT NULL,"
    "  vc_gzzz_eas text NOT NULL, vc_lxgx_eas text NOT NULL)";

// A statement store flushed to the server every so many rows, so that a statement of
// 65,534 rows costs a few COPYs instead of a round trip per row.
constexpr size_t kStatementBatch = 16384;

// One table's rows waiting to be copied, in COPY's text format.
struct CopyBuffer {
    String data;
    size_t rows = 0;
    void Clear() {
        data.clear();
        rows = 0;
    }
};

void AddInt(String& line, int64_t v) { line += std::to_string(v); }

class PgBookEngine final : public BookEngine {
public:
    PgBookEngine(const String& uri, bool create, int schemaVersion) : db_(uri) {
        OpenSchema(create, schemaVersion);
        db_.Exec(kSessionTables);
    }

    int SchemaVersion() override {
        PgResult r = Query("SELECT value FROM meta WHERE key = 'schema_version'", {});
        return r.Rows() ? static_cast<int>(r.Int(0, 0)) : 0;
    }

    // The server's transaction starts with the first statement that needs the server,
    // so that a call that only adds a statement row to the buffer costs no round trip.
    void Begin(bool write) override {
        if (inTransaction_) throw EDatabaseError("账簿事务嵌套：" + db_.Target().Describe());
        inTransaction_ = true;
        write_ = write;
    }

    void Commit() override {
        try {
            FlushLoads();
        } catch (...) {
            Rollback();
            throw;
        }
        if (serverTransaction_) {
            // Marked closed first: a failed COMMIT has ended the server's transaction too.
            serverTransaction_ = false;
            try {
                if (db_.Query("COMMIT").CommandTag() == "ROLLBACK")
                    throw EDatabaseError("提交失败，本次更改未保存：" + db_.Target().Describe());
            } catch (...) {
                Undo();
                inTransaction_ = false;
                throw;
            }
        }
        flushedInTransaction_.Clear();
        inTransaction_ = false;
        knownCodes_.reset();
    }

    void Rollback() noexcept override {
        if (serverTransaction_) {
            try {
                db_.Exec("ROLLBACK");
            } catch (...) {
                // A lost connection has nothing left to roll back.
            }
            serverTransaction_ = false;
        }
        Undo();
        inTransaction_ = false;
    }

    std::optional<String> BusinessDate() override {
        PgResult r = Query("SELECT value FROM meta WHERE key = 'business_date'", {});
        if (!r.Rows()) return std::nullopt;
        return r.Text(0, 0);
    }

    void PutBusinessDate(const String& ymd) override {
        Query("INSERT INTO meta(key, value) VALUES('business_date', $1)"
              " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
              {ymd});
    }

    void PutAccountSet(const BookAccountSet& set) override {
        String& line = accounts_.data;
        for (const String* t : {&set.code, &set.name, &set.ledgerName}) {
            CopyField(line, *t);
            line += '\t';
        }
        CopyField(line, set.kind);
        line += '\n';
        ++accounts_.rows;
        pendingCodes_.insert(set.code);
        if (knownCodes_) knownCodes_->insert(set.code);
        if (!inTransaction_) FlushOutsideTransaction();
    }

    // Inside a write transaction the codes are read once and kept for its rest: a load
    // asks for every row's account set.
    bool HasAccountSet(const String& code) override {
        if (!(inTransaction_ && write_))
            return Query("SELECT 1 FROM account_sets WHERE code = $1", {code}).Rows() > 0 || PendingAccount(code);
        if (!knownCodes_) {
            PgResult r = Query("SELECT code FROM account_sets", {});
            knownCodes_.emplace();
            for (int i = 0; i < r.Rows(); ++i) knownCodes_->insert(r.Text(i, 0));
            // Codes put before the first question are in the buffer only.
            knownCodes_->insert(pendingCodes_.begin(), pendingCodes_.end());
        }
        return knownCodes_->count(code) > 0;
    }

    std::vector<BookAccountSet> AccountSets(const String* kind) override {
        FlushLoads();
        PgResult r = Query("SELECT code, name, ledger_name, kind FROM account_sets"
                           " WHERE $1::text IS NULL OR kind = $1 ORDER BY code",
                           {kind ? PgParam(*kind) : PgParam()});
        std::vector<BookAccountSet> out;
        out.reserve(static_cast<size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i) out.push_back(BookAccountSet{r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3)});
        return out;
    }

    std::vector<String> UnknownAccountSets(const std::vector<String>& codes) override {
        FlushLoads();
        PgResult r = Query("SELECT u.code FROM unnest($1::text[]) WITH ORDINALITY AS u(code, n)"
                           " WHERE NOT EXISTS (SELECT 1 FROM account_sets a WHERE a.code = u.code)"
                           " ORDER BY u.n",
                           {PgTextArray(codes)});
        std::vector<String> out;
        for (int i = 0; i < r.Rows(); ++i) out.push_back(r.Text(i, 0));
        return out;
    }

    void PutSecurities(const String& account, const String& date, const SecuritiesSum& row) override {
        String& line = securities_.data;
        for (const String* t : {&account, &date, &row.assetClass, &row.category}) {
            CopyField(line, *t);
            line += '\t';
        }
        AddInt(line, row.cost);
        line += '\t';
        AddInt(line, row.valuationAppreciation);
        line += '\t';
        AddInt(line, row.interestDividend);
        line += '\n';
        ++securities_.rows;
        if (!inTransaction_) FlushOutsideTransaction();
    }

    void PutPnl(const String& account, const String& date, const PnlFigures& figures) override {
        String& line = pnl_.data;
        CopyField(line, account);
        line += '\t';
        CopyField(line, date);
        for (Units u : figures) {
            line += '\t';
            AddInt(line, u);
        }
        line += '\n';
        ++pnl_.rows;
        if (!inTransaction_) FlushOutsideTransaction();
    }

    std::vector<SecuritiesSum> SecuritiesSums(const std::vector<String>& codes, const String& date) override {
        FlushLoads();
        // SUM of bigint is exact (numeric); the cast back fails on overflow.
        PgResult r = Query("SELECT asset_class, category, SUM(cost)::bigint, SUM(valuation_appreciation)::bigint,"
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

    std::vector<PnlAccountSums> PnlSums(const std::vector<String>& codes, const String& from,
                                        const String& to) override {
        FlushLoads();
        PgResult r = Query(
            "SELECT a.code, a.name, a.ledger_name, a.kind,"
            " COALESCE(SUM(p.jtzsy), 0)::bigint, COALESCE(SUM(p.jgyjzbd), 0)::bigint,"
            " COALESCE(SUM(p.ktzsy), 0)::bigint, COALESCE(SUM(p.kgyjzbd), 0)::bigint,"
            " COALESCE(SUM(p.ctzsy), 0)::bigint, COALESCE(SUM(p.ftzsy), 0)::bigint,"
            " COALESCE(SUM(p.fgyjzbd), 0)::bigint, COALESCE(SUM(p.ytzsy), 0)::bigint,"
            " COALESCE(SUM(p.ygyjzbd), 0)::bigint, COALESCE(SUM(p.mrfslxsr), 0)::bigint,"
            " COALESCE(SUM(p.mchglxzc), 0)::bigint"
            " FROM account_sets a LEFT JOIN pnl p ON p.account = a.code AND p.date BETWEEN $2 AND $3"
            " WHERE a.code = ANY($1::text[])"
            " GROUP BY a.code, a.name, a.ledger_name, a.kind ORDER BY a.code",
            {PgTextArray(codes), from, to});
        std::vector<PnlAccountSums> out;
        out.reserve(static_cast<size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i) {
            PnlAccountSums row{BookAccountSet{r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3)}, {}};
            for (size_t m = 0; m < row.sums.size(); ++m) row.sums[m] = r.Int(i, static_cast<int>(m) + 4);
            out.push_back(std::move(row));
        }
        return out;
    }

    Span SecuritiesSpan(const String& code) override {
        return SpanOf("SELECT count(*), min(date), max(date) FROM securities WHERE account = $1", code);
    }
    Span PnlSpan(const String& code) override {
        return SpanOf("SELECT count(*), min(date), max(date) FROM pnl WHERE account = $1", code);
    }

    void ClearStatementStore() override {
        statement_.Clear();
        flushedInTransaction_.Clear();
        if (storeMaybeFilled_) {
            Query("DELETE FROM pg_temp.statement_rows", {});
            // Rolled back, the rows come back: Undo marks the store unknown again.
            storeMaybeFilled_ = false;
            clearedInTransaction_ = serverTransaction_;
        }
    }

    void AddStatementRow(const StatementRow& row) override {
        String& line = statement_.data;
        AddInt(line, nextSeq_++);
        line += '\t';
        AddInt(line, row.rowNumber);
        for (const String* t : {&row.assetClass, &row.category, &row.cost, &row.valuationAppreciation,
                                &row.interestDividend}) {
            line += '\t';
            CopyField(line, *t);
        }
        line += '\n';
        ++statement_.rows;
        if (statement_.rows >= kStatementBatch) FlushStatement();
    }

    std::vector<StatementRow> StatementRows() override {
        FlushStatement();
        PgResult r = Query("SELECT l_hh, vc_zcfl, vc_ywlb, vc_cb_eas, vc_gzzz_eas, vc_lxgx_eas"
                           " FROM pg_temp.statement_rows ORDER BY seq",
                           {});
        std::vector<StatementRow> out;
        out.reserve(static_cast<size_t>(r.Rows()));
        for (int i = 0; i < r.Rows(); ++i)
            out.push_back(StatementRow{r.Int(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4), r.Text(i, 5)});
        return out;
    }

    std::vector<std::vector<SqlCell>> RecordSql(const char* sql, const std::vector<SqlCell>& params,
                                                int columns) override {
        FlushLoads();
        std::vector<PgParam> bound;
        bound.reserve(params.size());
        for (const SqlCell& p : params) bound.push_back(p ? PgParam(*p) : PgParam());
        PgResult r = Query(sql, bound);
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
    // Opens the server's side of the book's transaction when it is not open yet.
    void EnsureServerTransaction() {
        if (!inTransaction_ || serverTransaction_) return;
        // A reconciliation's reads see one committed state of the book from their first
        // statement on; a load sees what others committed and waits on the rows they hold.
        db_.Exec(write_ ? "BEGIN" : "BEGIN ISOLATION LEVEL REPEATABLE READ");
        serverTransaction_ = true;
    }

    PgResult Query(const char* sql, const std::vector<PgParam>& params) {
        EnsureServerTransaction();
        return db_.Query(sql, params);
    }

    Span SpanOf(const char* sql, const String& code) {
        FlushLoads();
        PgResult r = Query(sql, {code});
        return Span{r.Int(0, 0), r.Text(0, 1), r.Text(0, 2)};
    }

    bool PendingAccount(const String& code) const { return pendingCodes_.count(code) > 0; }

    // Loads merge with what the book holds: a key already there takes the new values
    // (an account set keeps its kind).
    void FlushLoads() {
        if (!accounts_.rows && !securities_.rows && !pnl_.rows) return;
        EnsureServerTransaction();
        if (accounts_.rows) {
            Stage("account_sets", accounts_);
            db_.Exec("INSERT INTO account_sets(code, name, ledger_name, kind)"
                     " SELECT code, name, ledger_name, kind FROM pg_temp.stage_account_sets"
                     " ON CONFLICT(code) DO UPDATE SET name = excluded.name, ledger_name = excluded.ledger_name");
            pendingCodes_.clear();
        }
        if (securities_.rows) {
            Stage("securities", securities_);
            db_.Exec("INSERT INTO securities SELECT * FROM pg_temp.stage_securities"
                     " ON CONFLICT(account, date, asset_class, category) DO UPDATE SET cost = excluded.cost,"
                     " valuation_appreciation = excluded.valuation_appreciation,"
                     " interest_dividend = excluded.interest_dividend");
        }
        if (pnl_.rows) {
            Stage("pnl", pnl_);
            String sql = "INSERT INTO pnl SELECT * FROM pg_temp.stage_pnl ON CONFLICT(account, date) DO UPDATE SET ";
            for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m)
                sql += String(m ? ", " : "") + kPnlMeasureCodes[m] + " = excluded." + kPnlMeasureCodes[m];
            db_.Exec(sql.c_str());
        }
    }

    // Copies `rows` into an empty staging table shaped like `table`.
    void Stage(const char* table, CopyBuffer& rows) {
        String stage = String("pg_temp.stage_") + table;
        db_.Exec(("CREATE TEMP TABLE IF NOT EXISTS stage_" + String(table) + " (LIKE " + table + ")").c_str());
        db_.Exec(("TRUNCATE " + stage).c_str());
        db_.CopyIn(("COPY " + stage + " FROM STDIN").c_str(), rows.data);
        rows.Clear();
    }

    // A write without the caller's transaction is a transaction of its own.
    void FlushOutsideTransaction() {
        Begin(true);
        try {
            Commit();
        } catch (...) {
            Rollback();
            throw;
        }
    }

    void FlushStatement() {
        if (!statement_.rows) return;
        EnsureServerTransaction();
        db_.CopyIn("COPY pg_temp.statement_rows FROM STDIN", statement_.data);
        storeMaybeFilled_ = true;
        if (serverTransaction_) {
            // Kept until the commit: a rollback takes the copied rows out of the table again.
            flushedInTransaction_.data += statement_.data;
            flushedInTransaction_.rows += statement_.rows;
        }
        statement_.Clear();
    }

    // After a rollback: loads not sent are dropped; statement rows the rollback took out
    // of the table go back to the buffer, ahead of those added since; a clear that was
    // rolled back leaves the table holding rows again.
    void Undo() {
        accounts_.Clear();
        securities_.Clear();
        pnl_.Clear();
        pendingCodes_.clear();
        knownCodes_.reset();
        if (flushedInTransaction_.rows) {
            statement_.data = flushedInTransaction_.data + statement_.data;
            statement_.rows += flushedInTransaction_.rows;
            flushedInTransaction_.Clear();
        }
        if (clearedInTransaction_) storeMaybeFilled_ = true;
        clearedInTransaction_ = false;
    }

    struct SchemaState {
        bool empty = true;
        int version = 0;
    };

    SchemaState ReadSchemaState() {
        const String where = db_.Target().Describe();
        SchemaState st;
        st.empty = db_.Query("SELECT count(*) FROM pg_tables WHERE schemaname = current_schema()").Int(0, 0) == 0;
        if (st.empty) return st;
        bool marked = false;
        if (db_.Query("SELECT to_regclass('meta') IS NOT NULL").Text(0, 0) == "t") {
            PgResult f = db_.Query("SELECT value FROM meta WHERE key = 'format'");
            marked = f.Rows() && f.Text(0, 0) == kFormatMarker;
            PgResult v = db_.Query("SELECT value FROM meta WHERE key = 'schema_version'");
            if (v.Rows()) st.version = static_cast<int>(v.Int(0, 0));
        }
        if (!marked || st.version <= 0) throw EParseError(where + " 不是账簿：其中的表不是账簿的表", where);
        return st;
    }

    void OpenSchema(bool create, int schemaVersion) {
        const String where = db_.Target().Describe();
        SchemaState st = ReadSchemaState();
        if (!st.empty && st.version == schemaVersion) return;
        if (st.version > schemaVersion)
            throw EParseError(where + " 是第 " + std::to_string(st.version) + " 版的账簿，比本程序能读的（最高第 " +
                                  std::to_string(schemaVersion) + " 版）新",
                              where);
        if (st.empty && !create) throw EParseError(where + " 中还没有账簿（请先用 qvhost book init 建立）", where);
        // Two hosts that find the same old or empty book make or migrate it one after the
        // other; the second finds the work done.
        PgTransaction tx(db_);
        db_.Exec(kMigrationLock);
        st = ReadSchemaState();
        for (int v = st.version; v < schemaVersion; ++v) db_.Exec(kMigrations[v]);
        if (st.version < schemaVersion)
            db_.Query("INSERT INTO meta(key, value) VALUES('schema_version', $1)"
                      " ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                      {std::to_string(schemaVersion)});
        tx.Commit();
    }

    PgConn db_;
    bool inTransaction_ = false;      // between Begin and Commit or Rollback
    bool write_ = false;
    bool serverTransaction_ = false;  // BEGIN sent
    CopyBuffer accounts_, securities_, pnl_, statement_;
    std::unordered_set<String> pendingCodes_;
    std::optional<std::unordered_set<String>> knownCodes_;
    CopyBuffer flushedInTransaction_;
    bool storeMaybeFilled_ = false;
    bool clearedInTransaction_ = false;
    int64_t nextSeq_ = 0;
};

}  // namespace

std::unique_ptr<BookEngine> OpenPgBook(const String& uri, bool create, int schemaVersion) {
    if (schemaVersion > static_cast<int>(std::size(kMigrations)))
        throw Exception("this host has no schema step to version " + std::to_string(schemaVersion));
    return std::make_unique<PgBookEngine>(uri, create, schemaVersion);
}

}  // namespace qvbook
