#pragma once
// A thin RAII layer over libpq for the book: one connection, statements with bound
// parameters only (text format), COPY in, and a transaction guard. Every failure is an
// EDatabaseError whose message names the server and the database (never the password)
// and says in Chinese what went wrong. Used inside refhost/book only.
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/rtl/sysutils.h"
#include "refhost/book/book_engine.h"

struct pg_conn;
struct pg_result;

namespace qvbook {

// True when `book` is a libpq connection URI (postgresql:// or postgres://).
bool IsPostgresUri(std::string_view book);

// Where a connection goes, for messages: "主机 H 端口 P 上的数据库 D（用户 U）".
struct PgTarget {
    String host, port, dbname, user;
    String Describe() const;
};

class PgResult {
public:
    PgResult() = default;
    explicit PgResult(pg_result* r) : r_(r) {}
    ~PgResult();
    PgResult(PgResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    PgResult& operator=(PgResult&& o) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    int Rows() const;
    bool IsNull(int row, int col) const;
    String Text(int row, int col) const;
    std::string_view TextView(int row, int col) const;   // valid while the result stands
    int64_t Int(int row, int col) const;   // EDatabaseError when the value is no integer
    String CommandTag() const;             // "INSERT 0 3", "COMMIT", "ROLLBACK", ...

private:
    pg_result* r_ = nullptr;
};

// A parameter: text, or SQL NULL.
using PgParam = std::optional<std::string_view>;

class PgConn {
public:
    // Connects with `uri` (libpq's syntax, every option it allows). A URI that carries a
    // password is refused: a password belongs in PGPASSWORD, ~/.pgpass or a service file.
    explicit PgConn(const String& uri);
    ~PgConn();
    PgConn(const PgConn&) = delete;
    PgConn& operator=(const PgConn&) = delete;

    const PgTarget& Target() const { return target_; }
    pg_conn* Handle() const { return conn_; }

    // A statement without parameters (may hold several, separated by ';').
    void Exec(const char* sql);
    // One statement with parameters $1, $2, ... bound as text.
    PgResult Query(const char* sql, std::initializer_list<PgParam> params = {});
    PgResult Query(const char* sql, const std::vector<PgParam>& params);
    // Prepares `sql` once under `name` for this connection; Run then binds and executes it.
    void Prepare(const char* name, const char* sql);
    PgResult Run(const char* name, const std::vector<PgParam>& params);
    // COPY ... FROM STDIN with `data` in COPY's text format (CopyField escapes a value).
    void CopyIn(const char* copySql, std::string_view data);

    // The session's server process, for tests that end it from outside.
    int BackendPid() const;

private:
    PgResult Check(pg_result* r, int expected);
    [[noreturn]] void Fail(pg_result* r);

    pg_conn* conn_ = nullptr;
    PgTarget target_;
    std::vector<String> prepared_;
};

// Appends `value` to a COPY text-format line, with its backslash escapes.
void CopyField(String& line, std::string_view value);
// A text[] literal of `items` ({"a","b"}), to bind as one parameter.
String PgTextArray(const std::vector<String>& items);

// The connection's one transaction: BEGIN (with `mode`, e.g. "ISOLATION LEVEL
// REPEATABLE READ") is sent on construction; rolls back unless Commit() was called,
// never throwing. A failed commit is an EDatabaseError.
class PgTransaction final : public EngineTransaction {
public:
    explicit PgTransaction(PgConn& db, const char* mode = nullptr);
    ~PgTransaction() override;
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void Commit() override;

private:
    PgConn& db_;
    bool open_ = true;
};

}  // namespace qvbook
