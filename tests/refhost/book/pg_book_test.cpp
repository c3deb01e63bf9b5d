// What only a book on a server has: roles with their rights, databases that are no book
// of this version, sessions ended from outside, statements that time out.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

#include "book_test_support.h"
#include "refhost/book/record_codec.h"
#include "refhost/book/pg_db.h"

using namespace qvbook;
using namespace pgtest;

namespace {

const char* kAccounts = "code,name,ledger_name\nA1,甲基金,甲\nA2,乙基金,乙\n";
const char* kSecurities =
    "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
    "A1,2024-03-29,股票,上交所A股,100,10,1\n";

// The header is built from kPnlMeasureCodes, so each row needs eleven values after account and
// date.
String PnlCsv(const char* rows) {
    String header = "account,date";
    for (const char* m : kPnlMeasureCodes) header += String(",") + m;
    return header + "\n" + rows;
}

// The handlers work on the book passed in, so the map should be dropped before its book, as the
// test with the ended session does.
std::map<String, BusinessMethodHandler> Methods(Book& book) {
    std::map<String, BusinessMethodHandler> out;
    for (auto& [name, handler] : BookBusinessMethods(book)) out[name] = handler;
    return out;
}

// at throws on a name the book does not register, so a misspelt method cannot pass for a refused
// call.
CallResult Call(std::map<String, BusinessMethodHandler>& methods, const String& name, const String& params = "") {
    CallResult r;
    r.rc = methods.at(name)(params, r.answer, r.error);
    return r;
}

const char* kRpt = "<Params ztbh=\"A1,A2\" vc_date=\"2024-03-29\" dztype=\"1\"/>";
// Class, category and amounts equal the sole row of kSecurities, so statement and book agree on
// this line.
const char* kInsert =
    "<param l_hh=\"1\" vc_zcfl=\"股票\" vc_ywlb=\"上交所A股\" vc_cb_eas=\"100\" vc_gzzz_eas=\"10\" vc_lxgx_eas=\"1\"/>";
const char* kPnlQuery = "<Params ztbh=\"A1,A2\" vc_date_b=\"2024-03-01\" vc_date_e=\"2024-03-31\"/>";

// Gives each test a database of its own with a small loaded book, and three roles that cannot read
// it until Grant has run the site's script.
class PgBook : public ::testing::Test {
protected:
    ScratchRole loader{"qvt_loader"};
    ScratchRole reconciler{"qvt_reconciler"};
    ScratchRole reviewer{"qvt_reviewer"};
    // C++ destroys members in reverse order, so db goes before the roles. Keep it last: PostgreSQL
    // does not drop a role that still holds rights in a database.
    ScratchDatabase db;

    void SetUp() override {
        // The default mode creates the book in the empty database. The session closes with this
        // scope, before the test body begins.
        Book book(db.AdminUri());
        book.ImportAccounts(kAccounts, "accounts.csv");
        book.ImportSecurities(kSecurities, "securities.csv");
        book.ImportPnl(PnlCsv("A1,2024-03-01,1,0,0,0,0,0,0,0,0,0,0\n"), "pnl.csv");
    }

    // Gives the two roles their rights with the script a site runs, as `uri`'s user
    // (the administrator unless given); answers psql's exit status.
    int RunRolesScript(const String& uri, const String& errors = "/dev/null") {
        // -X keeps a personal psqlrc out. ON_ERROR_STOP makes psql exit non-zero at the first
        // failed statement, where it would otherwise go on and answer 0. The quotes keep an & in
        // the address from the shell.
        String cmd = "psql -X -q -v ON_ERROR_STOP=1 -v loader=" + loader.Name() + " -v reconciler=" +
                     reconciler.Name() + " -v reviewer=" + reviewer.Name() + " -f " + QV_SOURCE_DIR +
                     "/docs/pg-roles.sql '" + uri + "' 2>" + errors;
        // system answers a wait status and not the exit code, hence the macros; -1 stands for a
        // shell that did not exit normally.
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Grant() { ASSERT_EQ(RunRolesScript(db.AdminUri()), 0); }

    String UriOf(const ScratchRole& role, const String& extra = "") const { return Uri(role.Name(), db.Name(), extra); }

    // What the book holds, read by the administrator.
    String Figures() {
        // Builds one text that two calls can compare; ORDER BY keeps it stable. string_agg over no
        // rows is NULL, and NULL spreads through ||, so each of the three tables needs a row,
        // which the set-up provides. Of the amounts it holds cost and jtzsy.
        PgConn admin(db.AdminUri());
        PgResult r = admin.Query(
            "SELECT (SELECT string_agg(code || ':' || name, ',' ORDER BY code) FROM account_sets) || '|' ||"
            " (SELECT string_agg(account || date || cost, ',' ORDER BY account, date) FROM securities) || '|' ||"
            " (SELECT string_agg(account || date || jtzsy, ',' ORDER BY account, date) FROM pnl)");
        return r.Text(0, 0);
    }
};

TEST_F(PgBook, TheReconcilingRoleReconcilesAndIsRefusedEveryLoad) {
    Grant();
    ScopedEnv pw("PGPASSWORD", reconciler.Password());
    const String before = Figures();
    // ExistingOnly opens the book without trying to create one, which this role has no right to
    // do.
    Book book(UriOf(reconciler), Book::OpenMode::ExistingOnly);
    auto methods = Methods(book);
    EXPECT_GE(Call(methods, "Rpt_lqxtcwdzzq", kRpt).rc, 0);
    EXPECT_GE(Call(methods, "Delete_lqxtcwdzzqeas").rc, 0);
    EXPECT_GE(Call(methods, "Insert_lqxtcwdzzqeas", kInsert).rc, 0);
    // Compare comes after the others because it needs the remembered report and the inserted row.
    CallResult compared = Call(methods, "Compare_lqxtcwdz");
    EXPECT_GE(compared.rc, 0) << compared.error;
    EXPECT_NE(compared.answer.AsString().find("上交所A股"), String::npos);
    CallResult pnl = Call(methods, "Query_lqxtcwdztzsyfa", kPnlQuery);
    EXPECT_GE(pnl.rc, 0) << pnl.error;

    using Load = std::function<void()>;
    // Each lambda has a type of its own; wrapping them in Load lets one list hold the four.
    for (const Load& load : {Load([&] { book.ImportAccounts("code,name,ledger_name\nA9,九,九\n", "a.csv"); }),
                             Load([&] { book.ImportSecurities(kSecurities, "s.csv"); }),
                             Load([&] { book.ImportPnl(PnlCsv("A2,2024-03-02,5,0,0,0,0,0,0,0,0,0,0\n"), "p.csv"); }),
                             Load([&] { book.SetBusinessDate(String("2024-03-29")); })}) {
        try {
            load();
            ADD_FAILURE() << "the reconciling role loaded figures";
        } catch (const EDatabaseError& e) {
            // The message has to name the role that lacks the right, and must not show its
            // password.
            EXPECT_NE(e.Message().find("没有这项操作的权限"), String::npos) << e.Message();
            EXPECT_NE(e.Message().find(reconciler.Name()), String::npos) << e.Message();
            EXPECT_EQ(e.Message().find(reconciler.Password()), String::npos) << e.Message();
        }
    }
    EXPECT_EQ(Figures(), before);
}

// The record of reconciliations: the reconciling roles add records and read them, the
// reviewer signs them off and reads them, and none of them changes either.
TEST_F(PgBook, RecordsAreAddedByReconcilersSignedByTheReviewerAndChangedByNobody) {
    Grant();
    ScopedEnv pw("PGPASSWORD", reconciler.Password());   // the same for every scratch role
    // One record is used twice: the reconciler adds it with a single row, then the loader adds it
    // under its own role with a larger grid.
    ReconciliationRecord rec;
    rec.view = "securities";
    rec.accounts = {"A1"};
    rec.dateFrom = rec.dateTo = "2024-03-29";
    rec.grid.columns = {{"vc_ywlb", "类别", 0, true, false, ""}};
    rec.grid.rows = {{false, {{"国债", Variant(String("国债"))}}}};
    int64_t id = 0;
    {
        Book book(UriOf(reconciler), Book::OpenMode::ExistingOnly);
        rec.login = "clerk";
        rec.role = book.SessionRole();
        EXPECT_EQ(rec.role, reconciler.Name());
        id = book.AddRecord(rec);
        EXPECT_EQ(book.FindRecord(id)->grid.rows.size(), 1u);
        // The exception type tells two refusals apart: a session signing its own record gets
        // ERecordRefused, while the reconciler signing the loader's record gets the database's
        // error further down.
        EXPECT_THROW(book.SignRecord(id, ""), ERecordRefused);   // its own
    }
    int64_t loaders = 0;
    {
        Book book(UriOf(loader), Book::OpenMode::ExistingOnly);
        rec.role = book.SessionRole();
        // A grid large enough to be kept deflated reads back through this engine too.
        for (int i = 0; i < 2000; ++i) {
            const String name = "债券" + std::to_string(i);
            // 2000 rows join the first one, hence the 2001 below. Every third has its flag set, so
            // both values go through storage.
            rec.grid.rows.push_back({i % 3 == 0, {{name, Variant(name)}}});
        }
        loaders = book.AddRecord(rec);
        EXPECT_GT(loaders, id);
        const std::optional<ReconciliationRecord> back = book.FindRecord(loaders);
        ASSERT_TRUE(back);
        EXPECT_TRUE(EncodeRecordGrid(back->grid) == EncodeRecordGrid(rec.grid));
        EXPECT_EQ(back->grid.rows.size(), 2001u);
    }
    // Nor may a reconciler sign another's record: the rights refuse it.
    EXPECT_THROW(Book(UriOf(reconciler), Book::OpenMode::ExistingOnly).SignRecord(loaders, ""), EDatabaseError);
    Book review(UriOf(reviewer), Book::OpenMode::ExistingOnly);
    EXPECT_EQ(review.ListRecords({}).size(), 2u);
    // The reviewer reads no figures: it can neither reconcile nor load nor record.
    EXPECT_THROW(review.PnlSums("A1", "2024-03-01", "2024-03-31"), EDatabaseError);
    EXPECT_THROW(review.SecuritiesSums({"A1"}, "2024-03-29"), EDatabaseError);
    EXPECT_THROW(review.ImportPnl(PnlCsv("A1,2024-03-02,5,0,0,0,0,0,0,0,0,0,0\n"), "p.csv"), EDatabaseError);
    EXPECT_THROW(review.AddRecord(rec), EDatabaseError);
    EXPECT_EQ(review.SignRecord(id, "核对无误").signer, reviewer.Name());
    EXPECT_EQ(review.FindRecord(id)->signoff->signer, reviewer.Name());

    // Each statement runs outside a transaction. Inside one, the first refusal would abort it, and
    // the statements after it would fail for that reason instead of for missing rights.
    for (const ScratchRole* role : {&reconciler, &loader, &reviewer}) {
        PgConn conn(UriOf(*role));
        for (const char* sql : {"UPDATE records SET diff_count = 7", "DELETE FROM records",
                                "UPDATE record_grids SET grid = ''", "DELETE FROM record_grids",
                                "UPDATE record_signoffs SET note = ''", "DELETE FROM record_signoffs",
                                "TRUNCATE records CASCADE"}) {
            try {
                conn.Exec(sql);
                ADD_FAILURE() << role->Name() << " could: " << sql;
            } catch (const EDatabaseError& e) {
                EXPECT_NE(e.Message().find("没有这项操作的权限"), String::npos) << sql << ": " << e.Message();
            }
        }
    }
    PgConn admin(db.AdminUri());
    // Two records still at 0 show that neither the UPDATE nor the DELETE went through for any of
    // the roles.
    EXPECT_EQ(admin.Query("SELECT count(*) FROM records WHERE diff_count = 0").Int(0, 0), 2);
    EXPECT_EQ(admin.Query("SELECT note FROM record_signoffs").Text(0, 0), "核对无误");
}

TEST_F(PgBook, TheLoadingRoleLoadsAndARoleWithoutGrantsIsRefused) {
    {
        // Before the grants neither role may even read the figures.
        ScopedEnv pw("PGPASSWORD", loader.Password());
        // The exception may come from opening the book or from the read; either counts as refused.
        EXPECT_THROW(Book(UriOf(loader), Book::OpenMode::ExistingOnly).AllAccountSets(), EDatabaseError);
    }
    Grant();
    ScopedEnv pw("PGPASSWORD", loader.Password());
    Book book(UriOf(loader), Book::OpenMode::ExistingOnly);
    // The set-up already stored 1 for A1 on 2024-03-01. The load replaces that day, so the sum
    // below is 2 and not 3. The answer of 2 here is the number of rows loaded.
    EXPECT_EQ(book.ImportPnl(PnlCsv("A2,2024-03-02,5,0,0,0,0,0,0,0,0,0,0\nA1,2024-03-01,2,0,0,0,0,0,0,0,0,0,0\n"),
                             "p.csv"),
              2u);
    book.SetBusinessDate(String("2024-03-29"));
    // Sums come back as whole numbers of a small unit, kUnitsPerOne of them to one.
    EXPECT_EQ(book.PnlSums("A1", "2024-03-01", "2024-03-31")[0], 2 * kUnitsPerOne);
    EXPECT_EQ(book.PnlSums("A2", "2024-03-01", "2024-03-31")[0], 5 * kUnitsPerOne);
}

// Neither role leaves anything in the book's database that outlives its session: no
// table (even where `public` grants CREATE to everyone, as servers before 15 do) and no
// large object.
TEST_F(PgBook, NeitherRoleCreatesATableOrALargeObject) {
    int64_t bookTables = 0;
    {
        PgConn admin(db.AdminUri());
        // Granted before the roles script runs, so that the script has to take it back for the
        // checks below to hold.
        admin.Exec("GRANT CREATE ON SCHEMA public TO PUBLIC");
        bookTables = admin.Query("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").Int(0, 0);
    }
    Grant();
    for (const ScratchRole* role : {&reconciler, &loader, &reviewer}) {
        ScopedEnv pw("PGPASSWORD", role->Password());
        PgConn conn(UriOf(*role));
        for (const char* sql : {"SELECT lo_from_bytea(0, 'kept'::bytea)", "SELECT lo_create(0)", "SELECT lo_creat(-1)",
                                "CREATE TABLE kept(x int)", "CREATE TABLE public.kept(x int)",
                                "CREATE SCHEMA kept"}) {
            try {
                conn.Query(sql);
                ADD_FAILURE() << role->Name() << " ran " << sql;
            } catch (const EDatabaseError& e) {
                // 42501 is the SQLSTATE for insufficient privilege, so a statement that failed for
                // another reason, such as a syntax error, would not pass.
                EXPECT_EQ(e.Code(), "42501") << role->Name() << ": " << sql << ": " << e.Message();
            }
        }
        // The session's own temporary tables are still its to make.
        EXPECT_NO_THROW(conn.Exec("CREATE TEMP TABLE scratch(x int)"));
    }
    PgConn admin(db.AdminUri());
    EXPECT_EQ(admin.Query("SELECT count(*) FROM pg_largeobject_metadata").Int(0, 0), 0);
    EXPECT_EQ(admin.Query("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").Int(0, 0), bookTables);
}

// Taking those rights away needs the owner of the server's own functions: run by the
// book's owner alone, the script says so and fails instead of leaving them in place.
TEST_F(PgBook, TheRolesScriptFailsWhereItCannotTakeTheRightsAway) {
    // Role before database, as in the fixture: a role cannot be dropped while it still owns a
    // database.
    ScratchRole owner("qvt_owner");
    ScratchDatabase owned;
    {
        PgConn admin(pgtest::AdminUri());
        admin.Exec(("ALTER DATABASE " + owned.Name() + " OWNER TO " + owner.Name()).c_str());
    }
    ScopedEnv pw("PGPASSWORD", owner.Password());
    const String uri = Uri(owner.Name(), owned.Name());
    // The owner builds the book itself, so the tables are its own and granting rights on them is
    // not what stops the script.
    Book(uri).ImportAccounts(kAccounts, "accounts.csv");
    // psql's complaints go to a file, since system hands back nothing but a status; the unique
    // name keeps parallel runs apart.
    const String errors = ::testing::TempDir() + UniqueName("roles") + ".err";
    EXPECT_NE(RunRolesScript(uri, errors), 0);
    std::ifstream in(errors);
    const String said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(errors.c_str());
    EXPECT_NE(said.find("run docs/pg-roles.sql as a superuser"), String::npos) << said;
}

TEST_F(PgBook, DatabasesThatAreNoBookOfThisVersionAreRefusedAndLeftAsTheyWere) {
    ScratchDatabase foreign, empty;
    {
        PgConn c(foreign.AdminUri());
        c.Exec("CREATE TABLE invoices(n int); INSERT INTO invoices VALUES(1)");
        PgConn admin(db.AdminUri());
        // Makes the fixture's own book look like one of another version.
        admin.Exec("UPDATE meta SET value = '7' WHERE key = 'schema_version'");
    }
    struct Case {
        String uri;
        Book::OpenMode mode;
        const char* part;
    };
    // Even OpenOrCreate must leave a database alone that holds foreign tables. ExistingOnly
    // refuses both a book of the wrong version and an empty database. The message has to name the
    // database concerned.
    for (const Case& c : {Case{foreign.AdminUri(), Book::OpenMode::OpenOrCreate, "不是账簿"},
                          Case{db.AdminUri(), Book::OpenMode::ExistingOnly, "是第 7 版的账簿"},
                          Case{empty.AdminUri(), Book::OpenMode::ExistingOnly, "中还没有账簿"}}) {
        try {
            Book b(c.uri, c.mode);
            ADD_FAILURE() << "opened " << c.uri;
        } catch (const EParseError& e) {
            EXPECT_NE(e.Message().find(c.part), String::npos) << e.Message();
            EXPECT_NE(e.Message().find(c.uri == db.AdminUri() ? db.Name() : c.uri == empty.AdminUri()
                                                                               ? empty.Name()
                                                                               : foreign.Name()),
                      String::npos)
                << e.Message();
        }
    }
    PgConn c(foreign.AdminUri());
    // The one table is invoices: the refused opening created nothing beside it.
    EXPECT_EQ(c.Query("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").Int(0, 0), 1);
    PgConn e(empty.AdminUri());
    EXPECT_EQ(e.Query("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'").Int(0, 0), 0);
    // An empty database becomes a book with init.
    EXPECT_EQ(Book(empty.AdminUri()).SchemaVersion(), Book::kSchemaVersion);
}

TEST_F(PgBook, ASessionEndedMidImportAnswersTheErrorAndLeavesNothingBehind) {
    const String before = Figures();
    auto book = std::make_unique<Book>(db.AdminUri(), Book::OpenMode::ExistingOnly);
    auto methods = Methods(*book);
    // Report, Delete and one Insert bring the session to the middle of an import.
    ASSERT_GE(Call(methods, "Rpt_lqxtcwdzzq", kRpt).rc, 0);
    ASSERT_GE(Call(methods, "Delete_lqxtcwdzzqeas").rc, 0);
    ASSERT_GE(Call(methods, "Insert_lqxtcwdzzqeas", kInsert).rc, 0);
    {
        PgConn admin(db.AdminUri());
        // Ends the other sessions on this database from the server's side; the pg_backend_pid
        // condition spares the administrator's own.
        admin.Query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                    " WHERE datname = $1 AND pid <> pg_backend_pid()",
                    {db.Name()});
    }
    // Whatever of the import still comes ends in the lost connection's message.
    CallResult r = Call(methods, "Insert_lqxtcwdzzqeas", kInsert);
    // The Insert may still answer well without having met the loss; Compare must then run into it.
    if (r.rc >= 0) r = Call(methods, "Compare_lqxtcwdz");
    EXPECT_LT(r.rc, 0);
    EXPECT_NE(r.error.find("连接中断"), String::npos) << r.error;
    EXPECT_NE(r.error.find(db.Name()), String::npos) << r.error;
    // Later calls fail too, instead of going on in a new session that lacks the rows inserted so
    // far.
    EXPECT_LT(Call(methods, "Query_lqxtcwdztzsyfa", kPnlQuery).rc, 0);
    methods.clear();
    book.reset();

    Book next(db.AdminUri(), Book::OpenMode::ExistingOnly);
    // The row inserted by the ended session is not there for the next one.
    EXPECT_TRUE(next.StatementRows().empty());
    EXPECT_EQ(Figures(), before);
}

TEST_F(PgBook, AStatementTimeoutEndsTheCallWithItsMessageAndChangesNothing) {
    const String before = Figures();
    PgConn holder(db.AdminUri());
    // The lock lasts as long as this transaction. ACCESS EXCLUSIVE conflicts with a plain SELECT
    // as well, so both the query and the import have to wait.
    PgTransaction hold(holder);
    holder.Exec("LOCK TABLE pnl IN ACCESS EXCLUSIVE MODE");

    // Decoded, the option reads -c statement_timeout=300, which PostgreSQL takes as milliseconds.
    // It is joined with &, so the administrator's address must already have a query part.
    Book book(db.AdminUri() + "&options=-c%20statement_timeout%3D300", Book::OpenMode::ExistingOnly);
    auto methods = Methods(book);
    CallResult r = Call(methods, "Query_lqxtcwdztzsyfa", kPnlQuery);
    EXPECT_LT(r.rc, 0);
    EXPECT_NE(r.error.find("statement_timeout"), String::npos) << r.error;
    try {
        book.ImportPnl(PnlCsv("A2,2024-03-02,5,0,0,0,0,0,0,0,0,0,0\n"), "p.csv");
        ADD_FAILURE() << "loaded past the lock";
    } catch (const EDatabaseError& e) {
        EXPECT_NE(e.Message().find("statement_timeout"), String::npos) << e.Message();
    }
    // Figures reads pnl through a connection of its own and would wait on the lock, so the lock
    // has to go first.
    hold.Commit();
    EXPECT_EQ(Figures(), before);
    // The session goes on once the lock is gone.
    EXPECT_GE(Call(methods, "Query_lqxtcwdztzsyfa", kPnlQuery).rc, 0);
}

TEST_F(PgBook, TwoHostsInitialisingOneEmptyDatabaseAtOnceMakeOneBook) {
    ScratchDatabase fresh;
    std::vector<std::thread> hosts;
    std::atomic<int> failures{0};
    // Four threads open the same empty database in the mode that creates a book, so their
    // initialisations can overlap.
    for (int i = 0; i < 4; ++i)
        hosts.emplace_back([&] {
            // An exception leaving a thread's function would end the whole program, so it is
            // counted instead.
            try {
                Book b(fresh.AdminUri());
            } catch (const std::exception&) {
                ++failures;
            }
        });
    for (std::thread& t : hosts) t.join();
    EXPECT_EQ(failures.load(), 0);
    // ExistingOnly refuses an empty database, so opening this way shows that a book was really
    // made.
    EXPECT_EQ(Book(fresh.AdminUri(), Book::OpenMode::ExistingOnly).SchemaVersion(), Book::kSchemaVersion);
}

}  // namespace
