#pragma once
// A thin RAII layer over SQLite for the book: one connection, prepared statements
// with bound parameters only, and a transaction guard. Used inside refhost/book only.
#include <cstdint>
#include <string_view>

#include "platform/rtl/sysutils.h"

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
    bool Step();                 // true while a row is there; EDatabaseError on failure
    void Run();                  // Step to the end, then Reset
    void Reset();                // ready for the next binding
    int64_t Int(int col) const;
    String Text(int col) const;
    bool IsNull(int col) const;

private:
    SqliteDb& db_;
    sqlite3_stmt* stmt_ = nullptr;
};

class SqliteDb {
public:
    SqliteDb(const String& path, bool create);   // EOSError when it cannot be opened
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    void Exec(const char* sql);
    [[noreturn]] void Fail(const String& doing) const;   // EDatabaseError with SQLite's message
    int LastErrorCode() const;
    sqlite3* Handle() const { return db_; }
    const String& Path() const { return path_; }

private:
    sqlite3* db_ = nullptr;
    String path_;
};

// BEGIN IMMEDIATE on construction; rolls back unless Commit() was called.
class SqliteTransaction {
public:
    explicit SqliteTransaction(SqliteDb& db);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction&) = delete;
    SqliteTransaction& operator=(const SqliteTransaction&) = delete;
    void Commit();

private:
    SqliteDb& db_;
    bool open_ = true;
};

}  // namespace qvbook
