// The record of reconciliations: its schema on both engines, the load serial, and the
// Book's record methods. Records are only ever inserted: SQLite's triggers refuse an
// UPDATE or DELETE of them, PostgreSQL's rights do (docs/pg-roles.sql).
#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <algorithm>

#include "refhost/book/book.h"
#include "refhost/book/book_engine.h"
#include "refhost/book/record_codec.h"
#include "refhost/book/record_schema.h"

namespace qvbook {

// The columns both engines share, with the type names passed in as string literals that the
// compiler joins to their neighbours: INT as "bigint" yields "statement_size bigint NOT NULL". The
// id is left to each migration, since the engines generate it differently. A column added here
// must also go into AddRecord's insert, both SELECT lists and FromRow, which work by position.
#define QV_RECORD_COLUMNS(INT, TEXT)                                                                     \
    "view " TEXT " NOT NULL, accounts " TEXT " NOT NULL, date_from " TEXT " NOT NULL,"                   \
    " date_to " TEXT " NOT NULL, statement_path " TEXT " NOT NULL, statement_name " TEXT " NOT NULL,"   \
    " statement_size " INT " NOT NULL, statement_mtime " TEXT " NOT NULL,"                              \
    " statement_sha256 " TEXT " NOT NULL, load_serial " INT " NOT NULL, login " TEXT " NOT NULL,"       \
    " db_role " TEXT " NOT NULL, machine " TEXT " NOT NULL, started " TEXT " NOT NULL,"                 \
    " finished " TEXT " NOT NULL, host_version " TEXT " NOT NULL, host_commit " TEXT " NOT NULL,"       \
    " row_count " INT " NOT NULL, diff_count " INT " NOT NULL, sums " TEXT " NOT NULL,"                 \
    " matches " TEXT " NOT NULL"
#define QV_SIGNOFF_COLUMNS(TEXT)                                                                          \
    "signer " TEXT " NOT NULL, db_role " TEXT " NOT NULL, machine " TEXT " NOT NULL,"                    \
    " signed_at " TEXT " NOT NULL, note " TEXT " NOT NULL"

// Runs as the step from schema 1 to 2, so meta already exists. The records table comes first
// because the other two refer to it. The load_serial row has to be planted here: AdvanceLoadSerial
// only updates, and without the row it would change nothing.
const char kSqliteRecordsMigration[] =
    "CREATE TABLE records(id INTEGER PRIMARY KEY, " QV_RECORD_COLUMNS("INTEGER", "TEXT") ");"
    "CREATE TABLE record_signoffs(record INTEGER PRIMARY KEY REFERENCES records(id), "
    QV_SIGNOFF_COLUMNS("TEXT") ");"
    "CREATE TABLE record_grids(record INTEGER PRIMARY KEY REFERENCES records(id), grid TEXT NOT NULL);"
    "CREATE TRIGGER record_grids_unchanged BEFORE UPDATE ON record_grids"
    "  BEGIN SELECT RAISE(ABORT, '对账记录不能更改'); END;"
    "CREATE TRIGGER record_grids_kept BEFORE DELETE ON record_grids"
    "  BEGIN SELECT RAISE(ABORT, '对账记录不能删除'); END;"
    "CREATE TRIGGER record_grids_not_replaced BEFORE INSERT ON record_grids"
    "  WHEN EXISTS (SELECT 1 FROM record_grids WHERE record = NEW.record)"
    "  BEGIN SELECT RAISE(ABORT, '对账记录不能更改'); END;"
    "CREATE TRIGGER records_unchanged BEFORE UPDATE ON records"
    "  BEGIN SELECT RAISE(ABORT, '对账记录不能更改'); END;"
    "CREATE TRIGGER records_kept BEFORE DELETE ON records"
    "  BEGIN SELECT RAISE(ABORT, '对账记录不能删除'); END;"
    "CREATE TRIGGER record_signoffs_unchanged BEFORE UPDATE ON record_signoffs"
    "  BEGIN SELECT RAISE(ABORT, '签核不能更改'); END;"
    "CREATE TRIGGER record_signoffs_kept BEFORE DELETE ON record_signoffs"
    "  BEGIN SELECT RAISE(ABORT, '签核不能删除'); END;"
    // A replacing insert deletes without the delete triggers: refused before it starts.
    "CREATE TRIGGER records_not_replaced BEFORE INSERT ON records"
    "  WHEN EXISTS (SELECT 1 FROM records WHERE id = NEW.id)"
    "  BEGIN SELECT RAISE(ABORT, '对账记录不能更改'); END;"
    "CREATE TRIGGER record_signoffs_not_replaced BEFORE INSERT ON record_signoffs"
    "  WHEN EXISTS (SELECT 1 FROM record_signoffs WHERE record = NEW.record)"
    "  BEGIN SELECT RAISE(ABORT, '签核不能更改'); END;"
    "INSERT INTO meta(key, value) VALUES('load_serial', '0');";

// The "C" collation compares text by bytes, as SQLite does by default, so the date comparisons in
// ListRecords order alike on both engines. GENERATED ALWAYS refuses an ordinary insert that brings
// its own id, which is why AddRecord names none.
const char kPgRecordsMigration[] =
    "CREATE TABLE records(id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, "
    QV_RECORD_COLUMNS("bigint", "text COLLATE \"C\"") ");"
    "CREATE TABLE record_grids(record bigint PRIMARY KEY REFERENCES records(id), grid text NOT NULL);"
    "CREATE TABLE record_signoffs(record bigint PRIMARY KEY REFERENCES records(id), "
    QV_SIGNOFF_COLUMNS("text COLLATE \"C\"") ");"
    "INSERT INTO meta(key, value) VALUES('load_serial', '0');";

namespace {

using Cell = BookEngine::SqlCell;
using Rows = std::vector<std::vector<Cell>>;

// The statements are written with SQLite's ?N; PostgreSQL numbers them $N.
Rows Run(BookEngine& engine, const char* sql, const std::vector<Cell>& params, int columns) {
    if (!engine.OnPostgres()) return engine.RecordSql(sql, params, columns);
    String text = sql;
    // Each question mark is replaced, so ?12 becomes $12. A statement passed to Run must therefore
    // hold no question mark for another purpose, such as inside a literal. Values travel in params
    // and are not touched.
    for (char& c : text)
        if (c == '?') c = '$';
    return engine.RecordSql(text.c_str(), params, columns);
}

// Cells hold text on both engines. NULL, text that does not start with a number and a number
// beyond 64 bits all give 0; digits followed by other characters give the leading number, so "12x"
// reads as 12.
int64_t ToInt(const Cell& c) {
    int64_t v = 0;
    if (c) std::from_chars(c->data(), c->data() + c->size(), v);
    return v;
}
// NULL and empty text become the same here. Where the difference matters, the cell itself is
// tested, as FromRow does with the signer.
String ToText(const Cell& c) { return c ? *c : String(); }

// The fixed width, year first and in UTC, makes these stamps sort by time when compared as text:
// the epoch itself is "1970-01-01T00:00:00Z".
String UtcNow() {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The inverse of SplitCodes, for codes that hold no comma: {"A1", "B2"} is stored as "A1,B2". An
// empty list becomes empty text, which satisfies the NOT NULL column.
String JoinCodes(const std::vector<String>& codes) {
    String out;
    for (size_t i = 0; i < codes.size(); ++i) out += (i ? "," : "") + codes[i];
    return out;
}

// Empty text has to return early, or the loop would yield one empty code instead of no codes. For
// "A1,B2" the comma is found at 2, "A1" is taken, and the search from 3 finds none, so the rest,
// "B2", ends the list.
std::vector<String> SplitCodes(const String& text) {
    std::vector<String> out;
    if (text.empty()) return out;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        out.push_back(text.substr(start, comma == String::npos ? String::npos : comma - start));
        if (comma == String::npos) return out;
        start = comma + 1;
    }
}

// A list leaves the sums and the likely matches out (NULL in their places): it shows
// neither, and 10,000 entries are read in a blink without them.
constexpr const char* kSummaryColumns =
    "SELECT r.id, r.view, r.accounts, r.date_from, r.date_to, r.statement_path, r.statement_name,"
    " r.statement_size, r.statement_mtime, r.statement_sha256, r.load_serial, r.login, r.db_role, r.machine,"
    " r.started, r.finished, r.host_version, r.host_commit, r.row_count, r.diff_count, r.sums, r.matches,"
    " s.signer, s.db_role, s.machine, s.signed_at, s.note";
// Must keep the order and number of kSummaryColumns: the two NULLs hold places 20 and 21, so the
// sign-off starts at 22 for either list.
constexpr const char* kListColumns =
    "SELECT r.id, r.view, r.accounts, r.date_from, r.date_to, r.statement_path, r.statement_name,"
    " r.statement_size, r.statement_mtime, r.statement_sha256, r.load_serial, r.login, r.db_role, r.machine,"
    " r.started, r.finished, r.host_version, r.host_commit, r.row_count, r.diff_count, NULL, NULL,"
    " s.signer, s.db_role, s.machine, s.signed_at, s.note";
// 22 columns from records (places 0 to 21) and 5 from the sign-off (22 to 26).
constexpr int kSummaryCount = 27;

// Reads by position, so it fits only rows selected with one of the two column lists above. The
// grid is not filled in here; FindRecord adds it.
ReconciliationRecord FromRow(const std::vector<Cell>& r) {
    ReconciliationRecord rec;
    rec.id = ToInt(r[0]);
    rec.view = ToText(r[1]);
    rec.accounts = SplitCodes(ToText(r[2]));
    rec.dateFrom = ToText(r[3]);
    rec.dateTo = ToText(r[4]);
    rec.statementPath = ToText(r[5]);
    rec.statementName = ToText(r[6]);
    rec.statementSize = ToInt(r[7]);
    rec.statementMtime = ToText(r[8]);
    rec.statementSha256 = ToText(r[9]);
    rec.loadSerial = ToInt(r[10]);
    rec.login = ToText(r[11]);
    rec.role = ToText(r[12]);
    rec.machine = ToText(r[13]);
    rec.started = ToText(r[14]);
    rec.finished = ToText(r[15]);
    rec.hostVersion = ToText(r[16]);
    rec.hostCommit = ToText(r[17]);
    rec.rowCount = ToInt(r[18]);
    rec.diffCount = ToInt(r[19]);
    rec.sums = DecodeRecordSums(ToText(r[20]));
    rec.matches = DecodeLikelyMatches(ToText(r[21]));
    // The signer column is NOT NULL, so a NULL here can only mean that the LEFT JOIN found no
    // sign-off. A sign-off with an empty note still counts as one.
    if (r[22]) rec.signoff = RecordSignoff{ToText(r[22]), ToText(r[23]), ToText(r[24]), ToText(r[25]), ToText(r[26])};
    return rec;
}

}  // namespace

// The value is stored as text, so it is cast, raised by one and cast back: "7" becomes "8". Doing
// this inside one UPDATE, rather than reading and then writing, keeps two loads from storing the
// same number. No transaction is opened here; the caller's decides when the new serial is seen.
void AdvanceLoadSerial(BookEngine& engine) {
    Run(engine,
        engine.OnPostgres() ? "UPDATE meta SET value = (value::bigint + 1)::text WHERE key = 'load_serial'"
                            : "UPDATE meta SET value = CAST(CAST(value AS INTEGER) + 1 AS TEXT) WHERE key = 'load_serial'",
        {}, 0);
}

}  // namespace qvbook

using namespace qvbook;

int64_t Book::LoadSerial() {
    BookTransaction tx(*this, BookTransaction::Kind::Read);
    const Rows r = Run(*engine_, "SELECT value FROM meta WHERE key = 'load_serial'", {}, 1);
    tx.Commit();
    return r.empty() ? 0 : ToInt(r[0][0]);
}

// The serial is read before the clock, as a braced list is evaluated from left to right. Each call
// replaces the previous note.
void Book::NoteFiguresRead() { lastRead_ = FiguresRead{LoadSerial(), UtcNow()}; }

// Asks the user database for the effective user rather than the environment, which the user can
// set at will. A user without an entry there, or with an empty name, is given as "uid 1000" or the
// like, so the result is not empty.
String Book::Login() {
    if (const passwd* pw = getpwuid(geteuid()); pw && pw->pw_name && *pw->pw_name) return pw->pw_name;
    return "uid " + std::to_string(geteuid());
}

// Empty on a file, which has no roles. session_user stays the role that logged in even after a SET
// ROLE, where current_user would change.
String Book::SessionRole() {
    if (!engine_->OnPostgres()) return {};
    BookTransaction tx(*this, BookTransaction::Kind::Read);
    const Rows r = Run(*engine_, "SELECT session_user", {}, 1);
    tx.Commit();
    return r.empty() ? String() : ToText(r[0][0]);
}

// The last byte is kept out of gethostname's reach and stays zero, because a name that is cut
// short may come back without a terminator.
String Book::MachineName() {
    char buf[256] = {};
    if (gethostname(buf, sizeof buf - 1) != 0) return "unknown";
    return buf;
}

namespace {
// Records are only inserted: on a server an insert needs no lock of the book's (the write
// transaction's lock is the loads'); a file's writer takes the file's lock at the start.
BookTransaction::Kind RecordWrite(BookEngine& engine) {
    return engine.OnPostgres() ? BookTransaction::Kind::Read : BookTransaction::Kind::Write;
}
}  // namespace

// The record is taken by value so that its encoded texts, which can be large, may be moved out.
// Its row and its grid are committed together, so readers do not see one without the other.
int64_t Book::AddRecord(ReconciliationRecord rec) {
    BookTransaction tx(*this, RecordWrite(*engine_));
    // The values must stand in the order of the column list. Numbers are bound as text like the
    // rest, and the CASTs turn them back into integers. The database chooses the id and RETURNING
    // hands it back.
    const Rows r = Run(*engine_,
                       "INSERT INTO records(view, accounts, date_from, date_to, statement_path, statement_name,"
                       " statement_size, statement_mtime, statement_sha256, load_serial, login, db_role, machine,"
                       " started, finished, host_version, host_commit, row_count, diff_count, sums, matches)"
                       " VALUES(?1, ?2, ?3, ?4, ?5, ?6, CAST(?7 AS BIGINT), ?8, ?9, CAST(?10 AS BIGINT), ?11, ?12, ?13,"
                       " ?14, ?15, ?16, ?17, CAST(?18 AS BIGINT), CAST(?19 AS BIGINT), ?20, ?21) RETURNING id",
                       {rec.view, JoinCodes(rec.accounts), rec.dateFrom, rec.dateTo, rec.statementPath,
                        rec.statementName, std::to_string(rec.statementSize), rec.statementMtime, rec.statementSha256,
                        std::to_string(rec.loadSerial), rec.login, rec.role, rec.machine, rec.started, rec.finished,
                        rec.hostVersion, rec.hostCommit, std::to_string(rec.rowCount), std::to_string(rec.diffCount),
                        EncodeRecordSums(rec.sums),
                        rec.encodedMatches.empty() ? EncodeLikelyMatches(rec.matches) : std::move(rec.encodedMatches)},
                       1);
    // Without an id the grid would have no record to refer to, so this throws before the commit.
    if (r.empty() || !r[0][0]) throw EDatabaseError("对账记录没有得到编号");
    // The grid in a table of its own: the records a list reads stay a few to a page.
    // The parameters built in place: a list in braces would copy the grid's megabytes.
    std::vector<Cell> grid(2);
    grid[0] = *r[0][0];
    // A grid the caller has already encoded is used as it is; otherwise it is encoded now. Matches
    // are treated the same way above.
    grid[1] = rec.encodedGrid.empty() ? StoredRecordGrid(EncodeRecordGrid(rec.grid))
                                       : StoredRecordGrid(std::move(rec.encodedGrid));
    Run(*engine_, "INSERT INTO record_grids(record, grid) VALUES(CAST(?1 AS BIGINT), ?2)", grid, 0);
    tx.Commit();
    // The commit made the record safe (the log is synced). Its pages are copied into the
    // book's file now, on the thread that wrote them, rather than by the closing of the
    // book at the end of the run while the user waits; what readers still hold back is
    // left to a later checkpoint, and a checkpoint that fails loses nothing.
    if (!engine_->OnPostgres()) {
        // Nothing may escape from here: the record is already committed, and a caller who saw an
        // exception could take it for unsaved and add it again.
        try {
            engine_->RecordSql("PRAGMA wal_checkpoint(PASSIVE)", {}, 3);
        } catch (const std::exception&) {
        }
    }
    return ToInt(r[0][0]);
}

// Newest first. The view and the dates are filtered in SQL, the account sets afterwards in memory,
// as their codes are stored in one joined text. A record's whole period must lie within the range:
// one from 2024-01-15 to 2024-02-03 is left out when the filter ends at 2024-01-31.
std::vector<ReconciliationRecord> Book::ListRecords(const RecordFilter& filter) {
    BookTransaction tx(*this, BookTransaction::Kind::Read);
    const String sql = String(kListColumns) +
                       " FROM records r LEFT JOIN record_signoffs s ON s.record = r.id"
                       " WHERE (CAST(?1 AS TEXT) IS NULL OR r.view = ?1)"
                       " AND (CAST(?2 AS TEXT) IS NULL OR r.date_from >= ?2)"
                       " AND (CAST(?3 AS TEXT) IS NULL OR r.date_to <= ?3) ORDER BY r.id DESC";
    // An empty filter field is bound as NULL, which makes its IS NULL test true and so lifts that
    // condition.
    auto opt = [](const String& s) { return s.empty() ? Cell() : Cell(s); };
    const Rows rows = Run(*engine_, sql.c_str(), {opt(filter.view), opt(filter.from), opt(filter.to)}, kSummaryCount);
    tx.Commit();
    std::vector<ReconciliationRecord> out;
    out.reserve(rows.size());
    for (const auto& row : rows) {
        ReconciliationRecord rec = FromRow(row);
        // Every code asked for must be in the record: a filter of A1 and B2 keeps a record of A1,
        // B2 and C3 but drops one of A1 and C3. An empty filter keeps all.
        bool all = true;
        for (const String& code : filter.accounts)
            all = all && std::find(rec.accounts.begin(), rec.accounts.end(), code) != rec.accounts.end();
        if (all) out.push_back(std::move(rec));
    }
    return out;
}

// An unknown id gives nullopt. Both joins are LEFT, so a record is found whether or not it has a
// sign-off or a stored grid.
std::optional<ReconciliationRecord> Book::FindRecord(int64_t id) {
    BookTransaction tx(*this, BookTransaction::Kind::Read);
    const String sql = String(kSummaryColumns) +
                       ", g.grid FROM records r LEFT JOIN record_signoffs s ON s.record = r.id"
                       " LEFT JOIN record_grids g ON g.record = r.id"
                       " WHERE r.id = CAST(?1 AS BIGINT)";
    const Rows rows = Run(*engine_, sql.c_str(), {std::to_string(id)}, kSummaryCount + 1);
    tx.Commit();
    if (rows.empty()) return std::nullopt;
    ReconciliationRecord rec = FromRow(rows[0]);
    // The grid is selected after the summary columns, so its place is kSummaryCount itself.
    rec.grid = DecodeRecordGrid(ToText(rows[0][kSummaryCount]));
    return rec;
}

// The role is fetched first because SessionRole runs a transaction of its own. The record is then
// looked up, and the sign-off refused if the record is missing, already signed, or the signer's
// own.
RecordSignoff Book::SignRecord(int64_t id, const String& note) {
    const String login = Login();
    const String role = SessionRole();
    BookTransaction tx(*this, RecordWrite(*engine_));
    const Rows rows = Run(*engine_,
                          "SELECT r.login, r.db_role, s.signer FROM records r"
                          " LEFT JOIN record_signoffs s ON s.record = r.id WHERE r.id = CAST(?1 AS BIGINT)",
                          {std::to_string(id)}, 3);
    if (rows.empty()) throw ERecordRefused("没有第 " + std::to_string(id) + " 号对账记录");
    // This check gives the usual case a clear message; a signer who gets past it at the same
    // moment meets the key's database error at the insert.
    if (rows[0][2]) throw ERecordRefused("第 " + std::to_string(id) + " 号对账记录已经签核");
    // On PostgreSQL the person is the role; on a file, the login.
    const bool samePerson = engine_->OnPostgres() ? ToText(rows[0][1]) == role : ToText(rows[0][0]) == login;
    if (samePerson) throw ERecordRefused("签核人不能是对账人");
    RecordSignoff s{engine_->OnPostgres() ? role : login, role, MachineName(), UtcNow(), note};
    // The record's key in record_signoffs keeps a second signer out, also one who looked
    // at the same moment.
    Run(*engine_,
        "INSERT INTO record_signoffs(record, signer, db_role, machine, signed_at, note)"
        " VALUES(CAST(?1 AS BIGINT), ?2, ?3, ?4, ?5, ?6)",
        {std::to_string(id), s.signer, s.role, s.machine, s.signedAt, s.note}, 0);
    tx.Commit();
    return s;
}
