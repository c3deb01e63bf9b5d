#include "refhost/book/sqlite_db.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <cstdio>

namespace qvbook {

namespace {

// What went wrong, from SQLite's result code and the system's errno behind it, as the
// user reads it.
String Cause(sqlite3* db, int rc) {
    const int os = db ? sqlite3_system_errno(db) : 0;
    switch (rc & 0xFF) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return "账簿正被其他程序使用（已锁定），请稍后再试";
        case SQLITE_FULL: return "磁盘已满";
        case SQLITE_READONLY: return "账簿是只读的，不能写入";
        case SQLITE_CANTOPEN: return os ? OSErrorText(os) : "不能打开账簿文件";
        case SQLITE_IOERR: return os ? OSErrorText(os) : "读写磁盘时出错";
        case SQLITE_CORRUPT: return "账簿文件已损坏";
        case SQLITE_NOTADB: return "这不是账簿文件（不是 SQLite 数据库）";
        case SQLITE_PERM:
        case SQLITE_AUTH: return "没有访问权限";
        case SQLITE_NOMEM: return "内存不足";
        case SQLITE_TOOBIG: return "数据太大";
        case SQLITE_CONSTRAINT: return "数据不符合账簿的约束";
        default: return "数据库错误（SQLite 错误码 " + std::to_string(rc) + "）";
    }
}

bool IsBusy(int rc) { return (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED; }

// The unix files of the default VFS, except that a write-ahead log is never created: a
// reader who may not write the book must leave no file of his in its folder, which
// would stop the owner's next write (a log owned by another user, in a sticky folder
// not even removable).
sqlite3_vfs* gBaseVfs = nullptr;

int OpenWithoutCreatingLog(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    if (flags & SQLITE_OPEN_WAL) flags = (flags & ~(SQLITE_OPEN_CREATE | SQLITE_OPEN_READWRITE)) | SQLITE_OPEN_READONLY;
    return gBaseVfs->xOpen(gBaseVfs, name, file, flags, outFlags);
}

// SQLite's count of the memory it holds takes a process-wide lock on every allocation
// it makes, thousands a query; nothing here reads the count. Set before SQLite starts
// (its first open, or the first look for a file system), else it is refused and stays on.
void KeepNoMemoryCount() {
    static const bool done = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)done;
}

const char* ReaderVfs() {
    KeepNoMemoryCount();
    static const char* const name = [] {
        static sqlite3_vfs vfs;
        gBaseVfs = sqlite3_vfs_find(nullptr);
        vfs = *gBaseVfs;
        vfs.zName = "qvbook-reader";
        vfs.xOpen = OpenWithoutCreatingLog;
        sqlite3_vfs_register(&vfs, 0);
        return vfs.zName;
    }();
    return name;
}

// `path` as the path of a file: URI (which the URI parameters follow).
String FileUri(const String& path) {
    String out = "file:";
    for (char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char b[4];
            std::snprintf(b, sizeof b, "%%%02X", static_cast<unsigned char>(c));
            out += b;
        } else {
            out += c;
        }
    }
    return out;
}

bool Stat(const String& path, int64_t& size, int64_t& changeNs) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    size = st.st_size;
    changeNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}
}  // namespace

void SqliteDb::OpenOrThrow(const char* name, int flags, const char* vfs) {
    KeepNoMemoryCount();
    int rc = sqlite3_open_v2(name, &db_, flags, vfs);
    if (rc != SQLITE_OK) {
        String msg = Cause(db_, rc);
        sqlite3_close(db_);
        db_ = nullptr;
        throw EOSError("不能打开账簿“" + path_ + "”：" + msg);
    }
    sqlite3_extended_result_codes(db_, 0);
    // A loader and readers at once wait for each other instead of failing.
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
}

SqliteDb::SqliteDb(const String& path, bool create) : path_(path) {
    OpenOrThrow(path.c_str(), SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0), nullptr);
}

SqliteDb::SqliteDb(const String& path, ReadOnly) : path_(path), readOnly_(true) {
    const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_URI;
    if (FileExists(path + "-wal")) {
        // The log and its index are shared as they are, opened for reading only.
        OpenOrThrow((FileUri(path) + "?mode=ro&readonly_shm=1").c_str(), flags, ReaderVfs());
        const int rc = sqlite3_exec(db_, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        if ((rc & 0xFF) != SQLITE_CANTOPEN) return;
        // The last writer closed the book meanwhile and took its log away.
        sqlite3_close(db_);
        db_ = nullptr;
    }
    // No log: the file alone holds every commit.
    immutable_ = true;
    Stat(path, openedSize_, openedChangeNs_);
    OpenOrThrow((FileUri(path) + "?immutable=1").c_str(), flags, ReaderVfs());
}

bool SqliteDb::FileChanged() const {
    if (!immutable_) return false;
    int64_t size = -1, changeNs = -1;
    return !Stat(path_, size, changeNs) || size != openedSize_ || changeNs != openedChangeNs_;
}

SqliteDb::~SqliteDb() {
    cache_.clear();   // statements go before their connection
    sqlite3_close(db_);
}

void SqliteDb::ThrowCurrent(int rc, const String& doing) const {
    const String code = std::to_string(rc);
    if (IsBusy(rc))
        throw EBookBusy(BookBusyMessage(path_), code);
    throw EDatabaseError("账簿“" + path_ + "”" + (doing.empty() ? String() : doing + "时") + "出错：" + Cause(db_, rc),
                         code);
}

void SqliteDb::Exec(const char* sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        sqlite3_free(err);
        ThrowCurrent(rc, "");
    }
}

SqliteLease SqliteDb::Use(const char* sql) {
    auto it = cache_.find(sql);
    if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<SqliteStmt>(*this, sql)).first;
    return SqliteLease(*it->second);
}

void SqliteDb::Fail(const String& doing) const { ThrowCurrent(sqlite3_errcode(db_), doing); }


SqliteStmt::SqliteStmt(SqliteDb& db, const char* sql) : db_(db) {
    if (sqlite3_prepare_v3(db.Handle(), sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
        db.Fail("准备查询");
}

SqliteStmt::~SqliteStmt() { sqlite3_finalize(stmt_); }

SqliteStmt& SqliteStmt::Bind(int index, int64_t value) {
    if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.Fail("传入参数");
    return *this;
}

SqliteStmt& SqliteStmt::Bind(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK)
        db_.Fail("传入参数");
    return *this;
}

SqliteStmt& SqliteStmt::BindUntilReset(int index, std::string_view text) {
    if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC) != SQLITE_OK)
        db_.Fail("传入参数");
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

std::string_view SqliteStmt::TextView(int col) const {
    const unsigned char* p = sqlite3_column_text(stmt_, col);
    int len = sqlite3_column_bytes(stmt_, col);
    return p ? std::string_view(reinterpret_cast<const char*>(p), static_cast<size_t>(len)) : std::string_view();
}

bool SqliteStmt::IsNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

void SqliteDb::RefuseWrite() const {
    throw EDatabaseError("没有写入账簿“" + path_ + "”的权限", std::to_string(SQLITE_READONLY));
}

SqliteTransaction::SqliteTransaction(SqliteDb& db, Kind kind) : db_(db) {
    if (kind == Kind::Write && db_.IsReadOnly()) db_.RefuseWrite();
    db_.Use(kind == Kind::Write ? "BEGIN IMMEDIATE" : "BEGIN")->Run();
}

SqliteTransaction::~SqliteTransaction() {
    if (open_ && !sqlite3_get_autocommit(db_.Handle())) sqlite3_exec(db_.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::Commit() {
    db_.Use("COMMIT")->Run();
    open_ = false;
    // What was read may mix two states of a file that a writer changed meanwhile.
    if (db_.FileChanged())
        throw EBookBusy("账簿“" + db_.Path() + "”在读取时被其他程序改写，本次读到的数据不可靠，请再试一次",
                        std::to_string(SQLITE_BUSY));
}

}  // namespace qvbook
