/*
 * Checks the PostgreSQL client layer against a live test server: which strings count as PostgreSQL
 * URIs, how a failed connection is reported, and how an open session behaves. The connection tests
 * go through ConnectError, which turns the expected EDatabaseError into its message so that they
 * can look for what it must and must not contain. The session tests share the PgSession fixture,
 * which gives each test a database of its own, so several of them can create a table called t.
 * Failures are judged by their text and, where the server sent one, by the SQLSTATE in Code().
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "refhost/book/pg_db.h"
#include "tests/refhost/book/pg_test_support.h"

using namespace qvbook;
using namespace pgtest;

namespace {

// A port on 127.0.0.1 that nothing listens on (bound once to learn it, then closed).
int ClosedPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed port field asks the kernel to pick a free port, which getsockname then reads back
    // into this same struct.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    // The socket was bound but listen was never called, so a connection to the port is refused
    // rather than accepted.
    close(s);
    return ntohs(a.sin_port);
}

// Returns the message of the EDatabaseError that connecting must raise. If the connection
// succeeds, it records a failure without stopping the test and returns an empty string. An
// exception of another type passes through to GoogleTest.
String ConnectError(const String& uri) {
    try {
        PgConn c(uri);
    } catch (const EDatabaseError& e) {
        return e.Message();
    }
    ADD_FAILURE() << "connected to " << uri;
    return {};
}

TEST(PgUri, TellsPostgresUrisFromFilePaths) {
    for (auto [text, pg] : std::vector<std::pair<const char*, bool>>{{"postgresql://u@h/db", true},
                                                                     {"postgres:///db?host=/tmp", true},
                                                                     {"book.db", false},
                                                                     {"/srv/postgresql://x", false},
                                                                     {"postgresql:/x", false},
                                                                     {"", false}})
        EXPECT_EQ(IsPostgresUri(text), pg) << text;
}

TEST(PgConnect, ServerDownNamesHostAndPort) {
    String port = std::to_string(ClosedPort());
    // connect_timeout keeps the test short should the port fail to refuse at once.
    String msg = ConnectError("postgresql://someone@127.0.0.1:" + port + "/ledger?connect_timeout=5");
    EXPECT_NE(msg.find("127.0.0.1:" + port), String::npos) << msg;
    EXPECT_NE(msg.find("ledger"), String::npos) << msg;
    EXPECT_NE(msg.find("服务器未运行或无法到达"), String::npos) << msg;
}

// Refused before connecting: the server named (a port where nothing listens) would
// otherwise answer "服务器未运行".
TEST(PgConnect, PasswordAnywhereInTheConnectionStringIsRefusedWithoutEchoingIt) {
    const String port = std::to_string(ClosedPort());
    const String at = "@127.0.0.1:" + port;
    // The strings differ in where the password sits. In the second, %32 decodes to "2"; the last
    // one's dbname decodes to "user=u password=Hunter2pw dbname=ledger", a whole connection string
    // inside one parameter.
    for (const String& uri : {
             "postgresql://u:Hunter2pw" + at + "/db",                    // the URI's user part
             "postgresql://u:Hunter%32pw" + at + "/db",                  // the same, percent-encoded
             "postgresql://u" + at + "/db?password=Hunter2pw",           // a parameter
             "host=127.0.0.1 port=" + port + " dbname=db password=Hunter2pw",
             // a connection string as the database's name, which libpq would pass on as a name
             "postgresql://u" + at + "/db?dbname=postgresql://u:Hunter2pw@/ledger",
             "postgresql://u" + at + "/db?dbname=user%3Du%20password%3DHunter2pw%20dbname%3Dledger",
         }) {
        String msg = ConnectError(uri);
        EXPECT_NE(msg.find("不得写密码"), String::npos) << uri << ": " << msg;
        EXPECT_NE(msg.find("PGPASSWORD"), String::npos) << msg;
        // "Hunter" begins both the plain and the percent-encoded spelling, so one search catches
        // an echo of either.
        EXPECT_EQ(msg.find("Hunter"), String::npos) << msg;
    }
}

// libpq's own reasons may quote the whole string: only an option's name is repeated.
TEST(PgConnect, MalformedUriSaysSoWithoutEchoingIt) {
    const struct {
        const char* uri;
        const char* part;
    } cases[] = {
        {"postgresql://u@h/db?nosuchoption=1", "没有连接参数“nosuchoption”"},
        {"host=h nosuch=1", "没有连接参数“nosuch”"},
        {"postgresql://u:Hunter2pw@[::1/db", "格式不对"},
        {"postgresql://u:Hun%zzter2pw@h/db", "格式不对"},
        {"postgresql://u:Hunter2pw@h/db?x", "格式不对"},
        {"postgresql://u@h/db?dbname=postgresql://u:Hunter2pw@/ledger?x", "格式不对"},
    };
    // The badly formed ones have an unclosed IPv6 bracket, an escape that is not hexadecimal, or a
    // parameter without "=". The last hides that same fault in a nested URI given as the database
    // name.
    for (const auto& c : cases) {
        String msg = ConnectError(c.uri);
        EXPECT_NE(msg.find("连接串无效"), String::npos) << c.uri << ": " << msg;
        EXPECT_NE(msg.find(c.part), String::npos) << c.uri << ": " << msg;
        // "Hun" is as much as "Hunter2pw" and "Hun%zzter2pw" have in common at the start; a longer
        // search would miss an echo of the second.
        EXPECT_EQ(msg.find("Hun"), String::npos) << msg;
        EXPECT_EQ(msg.find("u@h"), String::npos) << msg;
    }
}

TEST(PgConnect, AuthenticationRefusedNamesTheTargetNotThePassword) {
    // Declared first and so destroyed last: both ScopedEnv objects have put PGPASSWORD back before
    // the administrator connects to drop the role.
    ScratchRole role("qvt_auth", "right-Pw-1");
    ScopedEnv pw("PGPASSWORD", "wrong-Pw-2");
    String msg = ConnectError(Uri(role.Name(), "postgres"));
    EXPECT_NE(msg.find("拒绝了身份验证"), String::npos) << msg;
    EXPECT_NE(msg.find(role.Name()), String::npos) << msg;
    EXPECT_NE(msg.find("postgres"), String::npos) << msg;
    EXPECT_EQ(msg.find("wrong-Pw-2"), String::npos) << msg;
    EXPECT_EQ(msg.find("right-Pw-1"), String::npos) << msg;
    // The same role with its password from the environment gets in.
    ScopedEnv good("PGPASSWORD", role.Password());
    // The URI carries no password, so libpq takes it from PGPASSWORD. On leaving, the inner
    // ScopedEnv restores the wrong password and the outer one then restores what was set before
    // the test.
    EXPECT_NO_THROW(PgConn c(Uri(role.Name(), "postgres")));
}

TEST(PgConnect, MissingDatabaseIsNamed) {
    // The administrator's login is used so that the database is the one thing wrong with the
    // request.
    String msg = ConnectError(AdminUri("qvt_no_such_db"));
    EXPECT_NE(msg.find("qvt_no_such_db"), String::npos) << msg;
    EXPECT_NE(msg.find("不存在"), String::npos) << msg;
}

class PgSession : public ::testing::Test {
protected:
    // Must stay above conn, whose initializer asks it for a URI. The reverse order of destruction
    // also closes conn before the database is dropped.
    ScratchDatabase db;
    PgConn conn{db.AdminUri()};
};

TEST_F(PgSession, ParametersAndCopyCarryAnyTextUnchanged) {
    // Each text is awkward for some form of transport: quotes, backslashes, COPY's tab and newline
    // separators, the commas and braces of array literals. "NULL" and \N are ordinary texts here,
    // though unescaped they would mean null in an array and in COPY.
    const std::vector<String> texts = {"", "plain", "it's \"quoted\"", "back\\slash", "tab\there",
                                       "line\nbreak\r\n", "账套，逗号", "{brace},", "NULL", "\\N"};
    conn.Exec("CREATE TABLE t(seq int, v text)");
    for (size_t i = 0; i < texts.size(); ++i)
        conn.Query("INSERT INTO t VALUES($1::int, $2)", {std::to_string(i), texts[i]});
    // The std::nullopt parameter must arrive as SQL NULL, distinct from the empty string in row 0.
    conn.Query("INSERT INTO t VALUES($1::int, $2)", {std::to_string(texts.size()), std::nullopt});
    String data;
    for (size_t i = 0; i < texts.size(); ++i) {
        // Copied rows are numbered from 100 so that they sort after the bound ones. With ten
        // texts, result rows 0 to 9 are bound, row 10 is the null and rows 11 to 20 are copied.
        data += std::to_string(100 + i) + "\t";
        CopyField(data, texts[i]);
        data += "\n";
    }
    conn.CopyIn("COPY t(seq, v) FROM STDIN", data);

    PgResult r = conn.Query("SELECT seq, v FROM t ORDER BY seq");
    ASSERT_EQ(r.Rows(), static_cast<int>(2 * texts.size() + 1));
    for (size_t i = 0; i < texts.size(); ++i) {
        EXPECT_EQ(r.Text(static_cast<int>(i), 1), texts[i]) << "bound " << i;
        EXPECT_EQ(r.Text(static_cast<int>(texts.size() + 1 + i), 1), texts[i]) << "copied " << i;
    }
    EXPECT_TRUE(r.IsNull(static_cast<int>(texts.size()), 1));

    // The whole list travels as one array parameter. WITH ORDINALITY numbers the elements, so the
    // query can return them in their original order.
    PgResult a = conn.Query("SELECT x FROM unnest($1::text[]) WITH ORDINALITY AS u(x, n) ORDER BY n",
                            {PgTextArray(texts)});
    ASSERT_EQ(a.Rows(), static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(a.Text(static_cast<int>(i), 0), texts[i]) << "array " << i;
}

TEST_F(PgSession, BadCopyRowFailsAndLeavesTheConnectionUsable) {
    conn.Exec("CREATE TABLE t(n bigint)");
    // The first line is a valid bigint, but COPY is a single statement, so the bad second line
    // undoes it too and the count stays 0. That the count query runs at all shows the connection
    // has left copy mode.
    EXPECT_THROW(conn.CopyIn("COPY t FROM STDIN", "1\nnot-a-number\n"), EDatabaseError);
    EXPECT_EQ(conn.Query("SELECT count(*) FROM t").Int(0, 0), 0);
}

TEST_F(PgSession, TransactionRollsBackUnlessCommittedAndAFailedCommitThrows) {
    conn.Exec("CREATE TABLE t(n int PRIMARY KEY)");
    {
        // Leaves its scope without Commit, so its destructor has to roll the insert back.
        PgTransaction tx(conn);
        conn.Exec("INSERT INTO t VALUES(1)");
    }
    EXPECT_EQ(conn.Query("SELECT count(*) FROM t").Int(0, 0), 0);

    conn.Exec("CREATE TABLE child(n int REFERENCES t(n) DEFERRABLE INITIALLY DEFERRED)");
    {
        PgTransaction tx(conn);
        conn.Exec("INSERT INTO child VALUES(7)");   // checked only at commit
        // No row 7 exists in t, so the deferred foreign key fails here, and the error must reach
        // the caller instead of passing for a successful commit.
        EXPECT_THROW(tx.Commit(), EDatabaseError);
    }
    EXPECT_EQ(conn.Query("SELECT count(*) FROM child").Int(0, 0), 0);
    // Opened on the same connection after the failed commit, which must therefore have left no
    // transaction behind. The final count is 1 because row 1 was rolled back and row 2 is kept.
    PgTransaction tx(conn);
    conn.Exec("INSERT INTO t VALUES(2)");
    tx.Commit();
    EXPECT_EQ(conn.Query("SELECT count(*) FROM t").Int(0, 0), 1);
}

TEST_F(PgSession, StatementTimeoutIsItsOwnMessage) {
    // Joined with "&" because the URI already has a query part. The option decodes to "-c
    // statement_timeout=100", in milliseconds, far less than the ten seconds of sleep.
    PgConn limited(db.AdminUri() + "&options=-c%20statement_timeout%3D100");
    try {
        limited.Query("SELECT pg_sleep(10)");
        FAIL() << "no timeout";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("statement_timeout"), String::npos) << e.Message();
        EXPECT_NE(e.Message().find(db.Name()), String::npos) << e.Message();
        EXPECT_EQ(e.Code(), "57014");   // query_canceled
    }
    // The timeout ends the statement, not the session, which must still answer.
    EXPECT_EQ(limited.Query("SELECT 1").Int(0, 0), 1);
}

TEST_F(PgSession, LostConnectionSaysSoAndStaysLost) {
    PgConn other(db.AdminUri());
    conn.Query("SELECT pg_terminate_backend($1::int)", {std::to_string(other.BackendPid())});
    // The second attempt shows that the object does not quietly reconnect, which would lose the
    // session's state without the caller noticing.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            other.Query("SELECT 1");
            FAIL() << "the ended session still answers";
        } catch (const EDatabaseError& e) {
            EXPECT_NE(e.Message().find("连接中断"), String::npos) << e.Message();
            EXPECT_NE(e.Message().find(db.Name()), String::npos) << e.Message();
        }
    }
}

TEST_F(PgSession, PreparedStatementsRunWithNewValues) {
    conn.Exec("CREATE TABLE t(k text, n bigint)");
    conn.Prepare("put", "INSERT INTO t VALUES($1, $2::bigint)");
    // PostgreSQL itself rejects a statement name that is already prepared, so the repeated call
    // has to be handled by the connection object.
    conn.Prepare("put", "INSERT INTO t VALUES($1, $2::bigint)");   // a second prepare is a no-op
    conn.Run("put", {"a", "9223372036854775807"});
    conn.Run("put", {"b", "-9223372036854775808"});
    PgResult r = conn.Query("SELECT n FROM t ORDER BY k");
    EXPECT_EQ(r.Int(0, 0), INT64_MAX);
    EXPECT_EQ(r.Int(1, 0), INT64_MIN);
    // The server returns this text without complaint; it is Int that refuses to read it as a
    // number.
    EXPECT_THROW(conn.Query("SELECT 'x1'").Int(0, 0), EDatabaseError);
}

// The server's SQLSTATE travels with the error; a value the client refuses has none.
TEST_F(PgSession, ErrorsCarryTheServersCode) {
    conn.Exec("CREATE TABLE u(k text PRIMARY KEY)");
    conn.Exec("INSERT INTO u VALUES('a')");
    const struct { const char* sql; const char* code; } cases[] = {
        {"INSERT INTO u VALUES('a')", "23505"},          // unique_violation
        {"SELECT * FROM no_such_table", "42P01"},        // undefined_table
        {"SELECT 9223372036854775807::bigint + 1", "22003"},   // numeric_value_out_of_range
    };
    // No transaction is open, so one failed statement does not make the server refuse the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        try {
            conn.Query(c.sql);
            ADD_FAILURE() << "no error";
        } catch (const EDatabaseError& e) {
            EXPECT_EQ(e.Code(), c.code) << e.Message();
        }
    }
    try {
        (void)conn.Query("SELECT 'x1'").Int(0, 0);
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(e.Message(), "数据库返回的值 \"x1\" 不是整数");
        EXPECT_EQ(e.Code(), "");
    }
}

}  // namespace
