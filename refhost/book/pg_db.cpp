/*
 * Wraps libpq in owning classes: PgConn holds the connection, PgResult one result, PgTransaction a
 * BEGIN that is rolled back unless committed. Statements hand their raw result to Check, which
 * returns a PgResult or goes through Fail, where the SQLSTATE picks the message and is passed
 * along in an EDatabaseError. Connecting first refuses a URI that carries a password. CopyField
 * and PgTextArray escape values for COPY lines and array parameters, which the book's engine
 * builds as text.
 */
#include "refhost/book/pg_db.h"

#include <libpq-fe.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>

namespace qvbook {

namespace {

bool StartsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// libpq's messages may span several lines and end in a newline; a null text counts as empty.
String FirstLine(const char* text) {
    String s = text ? text : "";
    size_t nl = s.find('\n');
    if (nl != String::npos) s.resize(nl);
    return Trim(s);
}

bool Contains(const String& s, const char* what) { return s.find(what) != String::npos; }

// What libpq says when the server turned the credentials down, as opposed to a
// server that is not there. libpq gives no SQLSTATE for a failed connection.
bool IsAuthenticationFailure(const String& message) {
    for (const char* m : {"password authentication failed", "no password supplied", "authentication failed",
                          "Peer authentication", "Ident authentication", "no pg_hba.conf entry",
                          "password is required"})
        if (Contains(message, m)) return true;
    return false;
}

// Owns the option array that libpq allocated, so it must not be copied: two owners would free it
// twice. Get answers an empty text both for an unset option and for an unknown one.
struct ConninfoOptions {
    PQconninfoOption* p = nullptr;
    ~ConninfoOptions() { PQconninfoFree(p); }
    String Get(const char* key) const {
        for (PQconninfoOption* o = p; o && o->keyword; ++o)
            if (std::strcmp(o->keyword, key) == 0 && o->val) return o->val;
        return {};
    }
};

// Why libpq could not parse a connection string, without its text: libpq's own words
// may quote the string whole. Only an option's name is named.
String ParseFailure(const char* libpqMessage) {
    const String m = libpqMessage ? libpqMessage : "";
    for (const char* lead : {"invalid connection option \"", "invalid URI query parameter: \""}) {
        size_t at = m.find(lead);
        if (at == String::npos) continue;
        at += std::strlen(lead);
        const size_t end = m.find('"', at);
        // Without a closing quote the name stays empty and the general message is used.
        const String name = m.substr(at, end == String::npos ? 0 : end - at);
        // What libpq quotes may be any piece of a mistyped string, so it is repeated only when it
        // looks like an option's name: `sslmod` is named, a piece with '@' or ':' is not.
        const bool plain = !name.empty() && name.size() <= 64 && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        });
        if (plain) return "没有连接参数“" + name + "”";
    }
    return "格式不对（应为 postgresql://用户@服务器:端口/数据库?参数=值）";
}

// A text libpq would take for a connection string rather than a database's name.
bool LooksLikeConninfo(const String& s) { return IsPostgresUri(s) || s.find('=') != String::npos; }

const char* const kNoPasswordHere = "PostgreSQL 账簿的连接串中不得写密码：请用环境变量 PGPASSWORD、"
                                    "~/.pgpass 文件或服务文件（pg_service.conf）提供密码";

// Refuses a password anywhere in `conninfo`: in a URI's user part, as a password
// parameter, or in a connection string given as the database's name (which libpq takes
// as a name, and the server then quotes in its messages).
void RefusePasswords(const String& conninfo) {
    char* err = nullptr;
    ConninfoOptions parsed{PQconninfoParse(conninfo.c_str(), &err)};
    if (!parsed.p) {
        // Must come before PQfreemem, since err points into the memory freed there; the reason is
        // a text of its own.
        String why = ParseFailure(err);
        PQfreemem(err);
        throw EDatabaseError("PostgreSQL 账簿的连接串无效：" + why);
    }
    if (!parsed.Get("password").empty()) throw EDatabaseError(kNoPasswordHere);
    const String dbname = parsed.Get("dbname");
    // A database name such as "password=x" contains '=', so it is parsed in turn and refused. The
    // recursion ends at a plain name.
    if (LooksLikeConninfo(dbname)) RefusePasswords(dbname);
}

// Prefers what the connection reports, then what the URI said, then the default; null and empty
// both count as missing.
String OrDefault(const char* live, const String& parsed, const char* fallback) {
    if (live && *live) return live;
    if (!parsed.empty()) return parsed;
    return fallback;
}

}  // namespace

bool IsPostgresUri(std::string_view book) {
    return StartsWith(book, "postgresql://") || StartsWith(book, "postgres://");
}

String PgTarget::Describe() const {
    return "服务器 " + host + ":" + port + " 上的数据库 " + dbname + "（用户 " + user + "）";
}

// --- results -------------------------------------------------------------------------

PgResult::~PgResult() { PQclear(r_); }

// The result held so far is freed before the other is taken over; without the self-test an
// assignment to itself would free the result it keeps.
PgResult& PgResult::operator=(PgResult&& o) noexcept {
    if (this != &o) {
        PQclear(r_);
        r_ = o.r_;
        o.r_ = nullptr;
    }
    return *this;
}

int PgResult::Rows() const { return r_ ? PQntuples(r_) : 0; }
bool PgResult::IsNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }

// A NULL also reads as an empty text; only IsNull tells them apart.
String PgResult::Text(int row, int col) const {
    return String(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
}

// Points into the result's own memory, so the view must not outlive this PgResult.
std::string_view PgResult::TextView(int row, int col) const {
    return std::string_view(PQgetvalue(r_, row, col), static_cast<size_t>(PQgetlength(r_, row, col)));
}

String PgResult::CommandTag() const { return r_ ? PQcmdStatus(r_) : ""; }

int64_t PgResult::Int(int row, int col) const {
    const char* p = PQgetvalue(r_, row, col);
    const char* end = p + PQgetlength(r_, row, col);
    int64_t v = 0;
    // The whole field must be a number: "12.5" stops at the dot and is refused, and so are an
    // empty field, a NULL and a value beyond 64 bits.
    auto [ptr, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || ptr != end)
        throw EDatabaseError("数据库返回的值 \"" + String(p, end) + "\" 不是整数");
    return v;
}

// --- the connection ------------------------------------------------------------------

PgConn::PgConn(const String& uri) {
    // Runs before any connection is tried, so a refused string never reaches a server.
    RefusePasswords(uri);
    ConninfoOptions parsed{PQconninfoParse(uri.c_str(), nullptr)};

    // Texts travel as UTF-8 whatever the server's or the client's locale.
    const char* keys[] = {"dbname", "fallback_application_name", "client_encoding", nullptr};
    // The URI goes in as dbname, which the final argument 1 tells libpq to expand. As
    // client_encoding comes after it, it overrides an encoding set in the URI.
    const char* values[] = {uri.c_str(), "qvhost", "UTF8", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw EDatabaseError("无法为 PostgreSQL 账簿分配连接（内存不足）");

    // Filled in before the status is tested, because the messages for a failed connection name the
    // target too.
    target_.host = OrDefault(PQhost(conn_), parsed.Get("host"), "localhost");
    target_.port = OrDefault(PQport(conn_), parsed.Get("port"), "5432");
    target_.dbname = OrDefault(PQdb(conn_), parsed.Get("dbname"), "");
    target_.user = OrDefault(PQuser(conn_), parsed.Get("user"), "");
    if (PQstatus(conn_) != CONNECTION_OK) {
        // Copied before PQfinish frees it. The connection must be closed by hand here, since the
        // destructor does not run when a constructor throws.
        String message = PQerrorMessage(conn_);
        PQfinish(conn_);
        conn_ = nullptr;
        String detail = FirstLine(message.c_str());
        if (IsAuthenticationFailure(message))
            throw EDatabaseError("数据库服务器拒绝了身份验证：" + target_.Describe() +
                                 "。请检查用户名和密码（环境变量 PGPASSWORD、~/.pgpass 或服务文件）：" + detail);
        if (Contains(message, "does not exist"))
            throw EDatabaseError("无法打开账簿：" + target_.Describe() + " 不存在：" + detail);
        throw EDatabaseError("无法连接数据库服务器 " + target_.host + ":" + target_.port +
                             "（数据库 " + target_.dbname + "）：服务器未运行或无法到达：" + detail);
    }
    // The server's notices (e.g. "relation already exists, skipping") are not for users.
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);
}

PgConn::~PgConn() {
    if (conn_) PQfinish(conn_);
}

int PgConn::BackendPid() const { return PQbackendPID(conn_); }

// Never returns: Check relies on it to throw. It takes over r, which may be null, and frees it as
// the exception leaves.
void PgConn::Fail(pg_result* r) {
    std::unique_ptr<pg_result, void (*)(pg_result*)> hold(r, PQclear);
    const String where = target_.Describe();
    // Tested first, as a lost connection usually brings no SQLSTATE to go by.
    if (PQstatus(conn_) == CONNECTION_BAD)
        throw EDatabaseError("与数据库的连接中断：" + where +
                             "。本次会话未完成的工作（包括已导入的对账单）已随连接丢失：" +
                             FirstLine(PQerrorMessage(conn_)));
    const char* state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    const char* primary = r ? PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
    String message = primary ? String(primary) : FirstLine(PQerrorMessage(conn_));
    // Passed along with most of the messages below, so that callers can react to it, as the book's
    // Begin does to 55P03.
    String code = state ? state : "";
    if (code == "57014")
        throw EDatabaseError("语句执行超时，已被数据库服务器取消（statement_timeout）：" + where, code);
    if (code == "55P03") throw EDatabaseError("等待数据库锁超时（lock_timeout）：" + where, code);
    if (code == "42501")
        throw EDatabaseError("用户 " + target_.user + " 没有这项操作的权限：" + where + "：" + message, code);
    if (code == "22003") throw EDatabaseError("金额合计超出范围：" + where + "：" + message, code);
    // Serialization failure and deadlock: the server has given up this transaction, so it can be
    // run again from its start.
    if (code == "40001" || code == "40P01")
        throw EDatabaseError("与另一会话的写入冲突，本次操作未生效，请重试：" + where + "：" + message, code);
    if (code == "25006") throw EDatabaseError("账簿只读，不能写入：" + where + "：" + message, code);
    throw EDatabaseError("账簿出错：" + where + "：" + message, code);
}

// Takes over r. Success with or without rows is accepted whatever `expected` says; that argument
// only admits one more status, such as PGRES_COPY_IN. A null result counts as a fatal error.
PgResult PgConn::Check(pg_result* r, int expected) {
    ExecStatusType st = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK || st == expected) return PgResult(r);
    Fail(r);
}

// May hold several statements separated by semicolons; outside an explicit transaction the server
// runs them as one, and the first error stops the rest.
void PgConn::Exec(const char* sql) { Check(PQexec(conn_, sql), PGRES_COMMAND_OK); }

namespace {

// libpq reads text parameters up to their terminating NUL: each value gets its own copy.
struct BoundParams {
    std::vector<String> holders;
    std::vector<const char*> values;
    explicit BoundParams(const std::vector<PgParam>& params) {
        // The reserve is needed for correctness, not just speed: a short text lives inside its
        // String object, so a reallocation would move it and leave the pointers in `values`
        // dangling.
        holders.reserve(params.size());
        values.reserve(params.size());
        for (const PgParam& p : params) {
            if (p) {
                holders.emplace_back(*p);
                values.push_back(holders.back().c_str());
            } else {
                values.push_back(nullptr);
            }
        }
    }
};

}  // namespace

PgResult PgConn::Query(const char* sql, std::initializer_list<PgParam> params) {
    return Query(sql, std::vector<PgParam>(params));
}

PgResult PgConn::Query(const char* sql, const std::vector<PgParam>& params) {
    BoundParams b(params);
    // Without given types the server infers each parameter's type from the SQL; the final 0 asks
    // for results as text, which Int and Text expect.
    return Check(PQexecParams(conn_, sql, static_cast<int>(b.values.size()), nullptr, b.values.data(), nullptr,
                              nullptr, 0),
                 PGRES_COMMAND_OK);
}

void PgConn::Prepare(const char* name, const char* sql) {
    // A repeated name returns at once without looking at the SQL, so each name must stand for one
    // text on this connection.
    if (std::find(prepared_.begin(), prepared_.end(), name) != prepared_.end()) return;
    Check(PQprepare(conn_, name, sql, 0, nullptr), PGRES_COMMAND_OK);
    // Noted only after success, so a failed preparation can be tried again.
    prepared_.emplace_back(name);
}

// The name must have been prepared on this same connection.
PgResult PgConn::Run(const char* name, const std::vector<PgParam>& params) {
    BoundParams b(params);
    return Check(PQexecPrepared(conn_, name, static_cast<int>(b.values.size()), b.values.data(), nullptr, nullptr, 0),
                 PGRES_COMMAND_OK);
}

void PgConn::CopyIn(const char* copySql, std::string_view data) {
    // From here the connection is in copy mode and takes no other command until the results below
    // are drained.
    Check(PQexec(conn_, copySql), PGRES_COPY_IN);
    constexpr size_t kChunk = 1 << 16;
    bool sent = true;
    // The server reads one stream, so a chunk may end inside a row: 150,000 bytes go as 65,536,
    // 65,536 and 18,928. Empty data sends nothing and loads no rows.
    for (size_t at = 0; at < data.size() && sent; at += kChunk) {
        size_t n = std::min(kChunk, data.size() - at);
        sent = PQputCopyData(conn_, data.data() + at, static_cast<int>(n)) == 1;
    }
    if (sent) sent = PQputCopyEnd(conn_, nullptr) == 1;
    // The outcome (also of a refused send) comes as the next result; the rest drains.
    pg_result* r = PQgetResult(conn_);
    std::unique_ptr<pg_result, void (*)(pg_result*)> hold(r, PQclear);
    while (pg_result* extra = PQgetResult(conn_)) PQclear(extra);
    // Ownership is released because Fail frees the result itself; keeping it in `hold` would free
    // it twice.
    if (!sent || !r || PQresultStatus(r) != PGRES_COMMAND_OK) Fail(hold.release());
}

// Tabs and newlines separate fields and rows, so they are escaped inside a value. Doubling the
// backslash also keeps a text of \N from being read as NULL.
void CopyField(String& line, std::string_view value) {
    for (char c : value) {
        switch (c) {
            case '\\': line += "\\\\"; break;
            case '\t': line += "\\t"; break;
            case '\n': line += "\\n"; break;
            case '\r': line += "\\r"; break;
            default: line += c;
        }
    }
}

// Quoting every item keeps commas, braces, empty texts and the word NULL as plain text; a"b
// becomes "a\"b", and an empty list gives {}.
String PgTextArray(const std::vector<String>& items) {
    String out = "{";
    for (size_t i = 0; i < items.size(); ++i) {
        if (i) out += ',';
        out += '"';
        for (char c : items[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

// --- transactions --------------------------------------------------------------------

PgTransaction::PgTransaction(PgConn& db, const char* mode) : db_(db) {
    // Without a mode the server's default isolation applies.
    db_.Exec(mode ? (String("BEGIN ") + mode).c_str() : "BEGIN");
}

// Calls libpq directly instead of Exec, which could throw out of a destructor.
PgTransaction::~PgTransaction() {
    // A lost connection has nothing left to roll back; the result is not needed.
    if (open_ && PQstatus(db_.Handle()) == CONNECTION_OK) PQclear(PQexec(db_.Handle(), "ROLLBACK"));
}

void PgTransaction::Commit() {
    // Cleared before COMMIT is sent, so the destructor sends no ROLLBACK after it, whether it
    // succeeds or throws.
    open_ = false;
    // COMMIT of a transaction that already failed answers "ROLLBACK", not an error.
    if (db_.Query("COMMIT").CommandTag() == "ROLLBACK")
        throw EDatabaseError("提交失败，事务已回滚：" + db_.Target().Describe());
}

}  // namespace qvbook
