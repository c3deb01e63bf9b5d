#pragma once
// A thin RAII layer over SQLite for the book: one connection, prepared statements
// with bound parameters only, kept prepared for the connection's life, and a
// transaction guard. Used inside refhost/book only.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/rtl/sysutils.h"
#include "refhost/book/book_engine.h"

struct sqlite3;
struct sqlite3_stmt;

namespace qvbook {

class SqliteDb;

class SqliteStmt {
public:
    SqliteStmt(SqliteDb& db, const char* sql);
    ~SqliteStmt();
    SqliteStmt(const SqliteStmt&) = delete;
    SqliteStmt& operator=(const SqliteStmt&) = delete;

    SqliteStmt& Bind(int index, int64_t value);
    SqliteStmt& Bind(int index, std::string_view text);
    // The text itself, not a copy: it must stay as it is until the next Reset (a
    // record's grid is megabytes).
    SqliteStmt& BindUntilReset(int index, std::string_view text);
    bool Step();                 // true while a row is there; EDatabaseError on failure
    void Run();                  // Step to the end, then Reset
    void Reset();                // ready for the next binding
    int64_t Int(int col) const;
    String Text(int col) const;
    std::string_view TextView(int col) const;   // valid until the next Step or Reset
    bool IsNull(int col) const;

private:
    SqliteDb& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// A statement of the connection's cache, reset when the lease ends, so that no
// statement stays active (and holds a read snapshot) past its use.
class SqliteLease {
public:
    explicit SqliteLease(SqliteStmt& stmt) : stmt_(stmt) {}
    ~SqliteLease() { stmt_.Reset(); }
    SqliteLease(const SqliteLease&) = delete;
    SqliteLease& operator=(const SqliteLease&) = delete;
    SqliteStmt* operator->() { return &stmt_; }
    SqliteStmt& operator*() { return stmt_; }

private:
    SqliteStmt& stmt_;
};

class SqliteDb {
public:
    // Opens the file (EOSError when it cannot be) with the busy timeout set.
    SqliteDb(const String& path, bool create);
    // Opens the file only to read it, as a user who may not write the book (or its
    // folder) does, creating nothing beside it: while its write-ahead log is there (a
    // writer has the book open), sharing that log read-only; else as a file that does
    // not change, and FileChanged() says whether it did after all.
    struct ReadOnly {};
    SqliteDb(const String& path, ReadOnly);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void Exec(const char* sql);
    // The statement for `sql`, prepared on first use and kept for the connection's life.
    SqliteLease Use(const char* sql);
    // EDatabaseError with SQLite's message (EBookBusy when the lock was not had).
    [[noreturn]] void Fail(const String& doing) const;
    sqlite3* Handle() const { return db_; }
    const String& Path() const { return path_; }
    bool IsReadOnly() const { return readOnly_; }
    // What a write on a book opened read-only meets.
    [[noreturn]] void RefuseWrite() const;
    // For a book opened as a file that does not change: its size or time of change
    // differs from when it was opened (a writer has since changed it under the reader).
    bool FileChanged() const;
    // The error for SQLite's current failure; `doing` may be empty.
    [[noreturn]] void ThrowCurrent(int rc, const String& doing) const;

private:
    void OpenOrThrow(const char* name, int flags, const char* vfs);

    sqlite3* db_ = nullptr;
    String path_;
    bool readOnly_ = false;
    bool immutable_ = false;
    int64_t openedSize_ = -1;
    int64_t openedChangeNs_ = -1;
    std::unordered_map<std::string, std::unique_ptr<SqliteStmt>> cache_;
};

// The engine's one transaction: begun on construction, rolled back unless Commit() was
// called. A write transaction takes the book's write lock at once (waiting up to the
// busy timeout), so that a load never fails half-way for a lock; a read transaction
// sees one state of the book from its first read to its end.
class SqliteTransaction final : public EngineTransaction {
public:
    enum class Kind { Read, Write };
    SqliteTransaction(SqliteDb& db, Kind kind);
    ~SqliteTransaction() override;
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void Commit() override;   // EDatabaseError when the commit fails (the guard then rolls back)

private:
    SqliteDb& db_;
    bool open_ = true;
};

}  // namespace qvbook
