#include "refhost/book/sqlite_db.h"

#include <sqlite3.h>

namespace qvbook {

namespace {
bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }
}  // namespace

SqliteDb::SqliteDb(const String& path, bool create) : path_(path) {
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
    if (rc != SQLITE_OK) {
        String msg = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw EOSError("cannot open the book " + path + ": " + msg);
    }
    sqlite3_extended_result_codes(db_, 0);
    // A loader and readers at once wait for each other instead of failing.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqliteDb::~SqliteDb() {
    cache_.clear();   // statements go before their connection
    sqlite3_close(db_);
}

void SqliteDb::ThrowCurrent(int rc, const String& doing) const {
    if (IsBusy(rc))
        throw EBookBusy("账簿 " + path_ + " 正被另一个程序占用，等待 " + std::to_string(kBusyTimeoutMs / 1000) +
                        " 秒后仍未能访问；本次操作未做任何更改，请稍后再试");
    throw EDatabaseError("book " + path_ + ": " + (doing.empty() ? String() : doing + ": ") + sqlite3_errmsg(db_));
}

void SqliteDb::Exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        String msg = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        if (IsBusy(rc)) ThrowCurrent(rc, "");
        throw EDatabaseError("book " + path_ + ": " + msg);
    }
}

SqliteLease SqliteDb::Use(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<SqliteStmt>(*this, sql)).first;
    return SqliteLease(*it->second);
}

void SqliteDb::Fail(const String& doing) const { ThrowCurrent(sqlite3_errcode(db_), doing); }

int SqliteDb::LastErrorCode() const { return sqlite3_errcode(db_); }

SqliteStmt::SqliteStmt(SqliteDb& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
        db.Fail("preparing a statement");
}

SqliteStmt::~SqliteStmt() { sqlite3_finalize(stmt_); }

SqliteStmt& SqliteStmt::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.Fail("binding a value");
    return *this;
}

SqliteStmt& SqliteStmt::Bind(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        db_.Fail("binding a value");
    return *this;
}

bool SqliteStmt::Step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    rc = sqlite3_reset(stmt_);
    db_.ThrowCurrent(rc, "");
}

void SqliteStmt::Run() {
    while (Step()) {
    }
    Reset();
}

void SqliteStmt::Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int64_t SqliteStmt::Int(int col) const { return sqlite3_column_int64(stmt_, col); }

String SqliteStmt::Text(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    int len = sqlite3_column_bytes(stmt_, col);
    return p ? String(reinterpret_cast<const char*>(p), static_cast<size_t>(len)) : String();
}

bool SqliteStmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

SqliteTransaction::SqliteTransaction(SqliteDb& db, Kind kind) : db_(db) {
    db_.Use(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN")->Run();
}

SqliteTransaction::~SqliteTransaction() {
    if (open_ && !sqlite3_get_autocommit(db_.Handle())) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
    db_.Use("COMMIT")->Run();
    open_ = false;
}

}  // namespace qvbook
