// The book's record of reconciliations on both engines: the load serial, records kept
// whole and in order, sign-off by a second person, and records that cannot be changed;
// the pieces it is made of (the text codec, name folding, SHA-256, the comparison).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <charconv>
#include <cmath>
#include <sqlite3.h>

#include <cmath>
#include <iterator>
#include <random>

#include "refhost/book/record_codec.h"
#include "refhost/book/record_compare.h"
#include "refhost/book/sha256.h"
#include "tests/refhost/book/book_test_support.h"

using namespace qvbook;

namespace {

const char* kAccounts = "code,name,ledger_name\nA1,甲稳健基金,甲稳健\nA2,乙成长基金,乙成长\n";

// The header takes its measures from kPnlMeasureCodes, so the values in a row must follow that
// order. The rows used here give eleven values after the account and date.
String PnlCsv(const char* rows) {
    String header = "account,date";
    for (const char* m : kPnlMeasureCodes) header += String(",") + m;
    return header + "\n" + rows;
}

// A small securities grid: category, statement cost, own cost, difference.
RecordGrid Grid(const std::vector<std::tuple<const char*, double, double>>& rows) {
    RecordGrid g;
    g.columns = {{"vc_ywlb", "类别", 0, true, false, ""}, {"en_cb_eas", "成本|金蝶EAS", 1, true, false, ""},
                 {"en_cb_fa", "成本|自营", 1, true, false, ""}, {"en_cb_ce", "成本|差额", 1, true, false, ""}};
    // A header cell is its text, header row, first column and number of columns spanned: "成本" sits
    // in row 0 over columns 1 to 3, and its three parts stand below it in row 1.
    g.header = {{{"类别", 0, 0, 1}, {"成本", 0, 1, 3}}, {{"金蝶EAS", 1, 1, 1}, {"自营", 1, 2, 1}, {"差额", 1, 3, 1}}};
    for (const auto& [name, eas, fa] : rows) {
        RecordRow r;
        r.highlighted = eas != fa;
        // Each cell has a text and a separate value. The texts come from std::to_string with six
        // decimals, such as "100.500000", while the values keep the full double. The difference is
        // the first amount minus the second, so 0 and 300000 give -300000.
        r.cells = {{name, Variant(String(name))}, {std::to_string(eas), Variant(eas)}, {std::to_string(fa), Variant(fa)},
                   {std::to_string(eas - fa), Variant(eas - fa)}};
        g.rows.push_back(std::move(r));
    }
    return g;
}

// Builds a complete record with fixed statement, machine and time details, so that a test names
// just what it cares about: view, accounts, dates and preparer.
ReconciliationRecord Record(const String& view, std::vector<String> accounts, const String& from, const String& to,
                            const String& login, const String& role = "") {
    ReconciliationRecord r;
    r.view = view;
    r.accounts = std::move(accounts);
    r.dateFrom = from;
    r.dateTo = to;
    r.statementPath = "/data/统计 表.xls";
    r.statementName = "统计 表.xls";
    r.statementSize = 5632;
    r.statementMtime = "2024-06-28T08:00:00Z";
    r.statementSha256 = Sha256Hex("statement bytes");
    r.loadSerial = 3;
    r.login = login;
    r.role = role;
    r.machine = "desk-7";
    r.started = "2024-06-28T09:00:00Z";
    r.finished = "2024-06-28T09:00:02Z";
    r.hostVersion = "1.0.0";
    r.hostCommit = "abc123";
    r.grid = Grid({{"国债", 100.5, 100.5}, {"企业债", 0, 300000}});
    // The counts and the sum below are written by hand to agree with this grid: two rows, one of
    // them differing, and a sum equal to -300000 times 100000. Changing the grid means changing
    // them too.
    r.rowCount = 2;
    r.diffCount = 1;
    r.sums = {{"en_cb_ce", "成本", -30000000000}};
    r.matches = {{"示例红利指数(LOF)", {"示例红利指数（LOF）", "示例红利指数LOF"}}};
    return r;
}

class Records : public ::testing::TestWithParam<Engine> {
protected:
    // Declared before book, which opens the path it supplies, and so destroyed after book has
    // closed.
    BookPlace place{GetParam(), true};
    Book book{place.Path()};
    // This import is itself a load, so tests of this fixture start with a load serial of 1, not 0.
    void SetUp() override { book.ImportAccounts(kAccounts, "accounts"); }
    // A preparer who is not this session: another login, on a server another role.
    ReconciliationRecord ByAnother(const String& view = "securities") {
        // The role is filled in for PostgreSQL alone, where sign-off identifies a person by
        // session role; on a file the login does that.
        return Record(view, {"A1"}, "2024-06-28", "2024-06-28", "someone-else",
                      GetParam() == Engine::Postgres ? "qv_someone_else" : "");
    }
};

TEST_P(Records, EveryFigureLoadAdvancesTheLoadSerialAndAFailedLoadDoesNot) {
    int64_t serial = book.LoadSerial();
    EXPECT_EQ(serial, 1);   // the account sets of SetUp
    book.ImportSecurities("account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
                          "A1,2024-06-28,债券,国债,100,0,0\n",
                          "securities");
    EXPECT_EQ(book.LoadSerial(), ++serial);
    book.ImportPnl(PnlCsv("A1,2024-06-03,1,0,0,0,0,0,0,0,0,0,0\n"), "pnl");
    EXPECT_EQ(book.LoadSerial(), ++serial);
    // "ZZ" is not among the imported account sets, so the load is rejected. The serial is checked
    // after the next line, which covers both the failed load and the setting of a business date.
    EXPECT_THROW(book.ImportPnl(PnlCsv("ZZ,2024-06-03,1,0,0,0,0,0,0,0,0,0,0\n"), "pnl"), EParseError);
    book.SetBusinessDate("2024-06-28");
    EXPECT_EQ(book.LoadSerial(), serial);
    // A read of figures notes the serial it read them at.
    book.SecuritiesSums({"A1"}, "2024-06-28");
    ASSERT_TRUE(book.LastFiguresRead());
    EXPECT_EQ(book.LastFiguresRead()->loadSerial, serial);
    // Another session's load is seen by the next read.
    { Book other(place.Path()); other.ImportAccounts(kAccounts, "accounts"); }
    book.PnlSums(std::vector<String>{"A1"}, "2024-06-01", "2024-06-30");
    // The serial was 3 after this session's own loads. The other session's import made it 4, and
    // the read must report that instead of a number remembered by this Book.
    EXPECT_EQ(book.LastFiguresRead()->loadSerial, serial + 1);
}

TEST_P(Records, ARecordComesBackWholeAndTheListIsNewestFirstAndFiltered) {
    ReconciliationRecord first = Record("securities", {"A1", "A2"}, "2024-06-28", "2024-06-28", "ann");
    // Texts that the stored form must carry through: tabs, line breaks, backslashes.
    first.grid.rows[0].cells[0] = {"国\t债\\n\n", Variant(String("国\t债\\n\n"))};
    // Null and empty are different values behind the same empty text, and both must survive. The
    // last cell has the text "0.1" over a value of 0.1 + 0.2, so neither can be rebuilt from the
    // other.
    first.grid.rows[1].cells[1] = {"", Variant::Null()};
    first.grid.rows[1].cells[2] = {"", Variant()};
    first.grid.rows[1].cells[3] = {"0.1", Variant(0.1 + 0.2)};
    const int64_t a = book.AddRecord(first);
    const int64_t b = book.AddRecord(Record("pnl", {"A2"}, "2024-06-01", "2024-06-30", "bob"));
    const int64_t c = book.AddRecord(Record("securities", {"A1"}, "2024-07-01", "2024-07-01", "ann"));
    EXPECT_LT(a, b);
    EXPECT_LT(b, c);

    const std::optional<ReconciliationRecord> back = book.FindRecord(a);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, a);
    // Comparing the encoded forms covers the columns, header and cells at once; the checks below
    // pick out single cells so that a failure is easier to place.
    EXPECT_EQ(EncodeRecordGrid(back->grid), EncodeRecordGrid(first.grid));
    EXPECT_EQ(back->grid.rows[0].cells[0].text, "国\t债\\n\n");
    EXPECT_TRUE(back->grid.rows[1].cells[1].value.IsNull());
    EXPECT_TRUE(back->grid.rows[1].cells[2].value.IsEmpty());
    // Exact equality is intended: 0.1 + 0.2 is not the double nearest to 0.3, and a stored form
    // that rounds would show here.
    EXPECT_EQ(back->grid.rows[1].cells[3].value.AsDouble(), 0.1 + 0.2);
    EXPECT_EQ(back->grid.header.size(), 2u);
    for (auto [got, want] : {std::pair{back->statementName, first.statementName}, {back->statementSha256, first.statementSha256},
                             {back->login, first.login}, {back->started, first.started}, {back->hostCommit, first.hostCommit}})
        EXPECT_EQ(got, want);
    EXPECT_EQ(back->accounts, (std::vector<String>{"A1", "A2"}));
    EXPECT_EQ(back->statementSize, 5632);
    EXPECT_EQ(back->loadSerial, 3);
    ASSERT_EQ(back->sums.size(), 1u);
    EXPECT_EQ(back->sums[0].sum, -30000000000);
    ASSERT_EQ(back->matches.size(), 1u);
    EXPECT_EQ(back->matches[0].ledgerNames, first.matches[0].ledgerNames);
    EXPECT_FALSE(back->signoff);
    // An id that was never issued gives an empty optional, not an exception.
    EXPECT_FALSE(book.FindRecord(c + 1));

    struct Case {
        RecordFilter filter;
        std::vector<int64_t> ids;
    };
    // An account filter asks for records that contain all the named accounts: A1 finds c and a, A1
    // with A2 finds a alone. Dates must lie wholly inside the range. Record b runs from 2024-06-01
    // to 2024-06-30, so a start or an end of 2024-06-29 leaves it out. An empty member sets no
    // limit.
    for (const Case& k : {Case{{}, {c, b, a}}, Case{{"securities", {}, "", ""}, {c, a}}, Case{{"pnl", {}, "", ""}, {b}},
                          Case{{"", {"A1"}, "", ""}, {c, a}}, Case{{"", {"A1", "A2"}, "", ""}, {a}},
                          Case{{"", {}, "2024-06-01", "2024-06-30"}, {b, a}}, Case{{"", {}, "2024-06-29", ""}, {c}},
                          Case{{"", {}, "", "2024-06-29"}, {a}}, Case{{"pnl", {"A1"}, "", ""}, {}}}) {
        std::vector<int64_t> ids;
        for (const ReconciliationRecord& r : book.ListRecords(k.filter)) {
            ids.push_back(r.id);
            EXPECT_TRUE(r.grid.rows.empty());   // a list carries no grids
        }
        EXPECT_EQ(ids, k.ids) << k.filter.view << " " << k.filter.from << ".." << k.filter.to;
    }
}

TEST_P(Records, ASecondPersonSignsOnceAndThePreparerNever) {
    // Recorded under this session's own login and role, which makes the session the preparer and
    // bars it from signing.
    const int64_t own = book.AddRecord(Record("securities", {"A1"}, "2024-06-28", "2024-06-28", book.Login(),
                                              book.SessionRole()));
    const int64_t other = book.AddRecord(ByAnother());
    try {
        book.SignRecord(own, "看过了");
        ADD_FAILURE() << "the preparer signed";
    } catch (const ERecordRefused& e) {
        EXPECT_EQ(e.Message(), "签核人不能是对账人");
    }
    const RecordSignoff s = book.SignRecord(other, "核对无误");
    // The signer is taken from the session and not passed in: the role on PostgreSQL, the login on
    // a file.
    EXPECT_EQ(s.signer, GetParam() == Engine::Postgres ? book.SessionRole() : book.Login());
    const auto signedRecord = book.FindRecord(other);
    ASSERT_TRUE(signedRecord && signedRecord->signoff);
    EXPECT_EQ(signedRecord->signoff->note, "核对无误");
    EXPECT_EQ(signedRecord->signoff->signer, s.signer);
    // The refused attempt must not have left a sign-off behind.
    EXPECT_FALSE(book.FindRecord(own)->signoff);
    // The first id is already signed and the second does not exist. Both are refused with the same
    // exception type.
    for (int64_t id : {other, other + 100}) EXPECT_THROW(book.SignRecord(id, ""), ERecordRefused) << id;
    // The list tells signed from unsigned.
    const auto list = book.ListRecords({});
    // Newest first, so entry 0 is the signed record of the other person and entry 1 the session's
    // own.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0].signoff);
    EXPECT_FALSE(list[1].signoff);
}

TEST_P(Records, RecordsOfEverySessionShareOneNumberingAndAreSeenByEach) {
    Book second(place.Path());
    const int64_t a = book.AddRecord(ByAnother());
    const int64_t b = second.AddRecord(ByAnother("pnl"));
    // The two ids come from different sessions yet follow each other directly, so neither session
    // may number from a counter of its own.
    EXPECT_EQ(b, a + 1);
    EXPECT_EQ(book.ListRecords({}).size(), 2u);
    EXPECT_EQ(second.FindRecord(a)->view, "securities");
}

// GoogleTest runs TEST_P cases only for a suite that has been instantiated with parameters; here
// those are the engines that GetParam() returns.
QV_ON_BOTH_ENGINES(Records);

// On a file, the book's triggers refuse every change of a record or a sign-off, to any
// program that opens the file.
TEST(RecordsOnAFile, UpdatesAndDeletesOfRecordsAndSignOffsAreRefused) {
    BookPlace place(Engine::Sqlite, true);
    {
        Book book(place.Path());
        // The preparer is someone else, otherwise the sign-off on the next line would be refused.
        const int64_t id = book.AddRecord(Record("securities", {"A1"}, "2024-06-28", "2024-06-28", "someone-else"));
        book.SignRecord(id, "");
    }
    // A plain SQLite handle goes round the Book class, so a refusal can come only from what is
    // stored in the file. The Book above was closed at the end of its scope.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(place.Path().c_str(), &db), SQLITE_OK);
    // The REPLACE forms need cases of their own: SQLite does not fire delete triggers for the rows
    // that REPLACE removes unless recursive triggers are switched on, so a trigger on DELETE alone
    // would let them through.
    for (const char* sql : {"UPDATE records SET diff_count = 0", "DELETE FROM records",
                            "UPDATE record_signoffs SET signer = 'me'", "DELETE FROM record_signoffs",
                            "INSERT OR REPLACE INTO record_signoffs SELECT * FROM record_signoffs",
                            "REPLACE INTO records SELECT * FROM records", "UPDATE record_grids SET grid = ''",
                            "DELETE FROM record_grids", "REPLACE INTO record_grids SELECT * FROM record_grids"}) {
        char* err = nullptr;
        EXPECT_NE(sqlite3_exec(db, sql, nullptr, nullptr, &err), SQLITE_OK) << sql;
        // Looking for "不能" tells the triggers' own message from some other SQL error, such as a
        // misspelt table name. err may be null, hence the fallback to an empty string.
        EXPECT_NE(String(err ? err : "").find("不能"), String::npos) << sql << ": " << (err ? err : "");
        sqlite3_free(err);
    }
    sqlite3_stmt* q = nullptr;
    // One joined row means that both the record and its sign-off survived. Its diff_count is still
    // the 1 that Record wrote, so the UPDATE to 0 had no effect.
    sqlite3_prepare_v2(db, "SELECT count(*), min(diff_count) FROM records JOIN record_signoffs ON record = id", -1, &q, nullptr);
    ASSERT_EQ(sqlite3_step(q), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q, 0), 1);
    EXPECT_EQ(sqlite3_column_int(q, 1), 1);
    // Finalized first, because sqlite3_close refuses to close a handle that still has open
    // statements.
    sqlite3_finalize(q);
    sqlite3_close(db);
}

// A book of the first schema version is brought to the record's version, its figures kept.
TEST(RecordsOnAFile, ABookOfTheFirstVersionIsMigratedWithItsFigures) {
    BookPlace place(Engine::Sqlite, true);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(place.Path().c_str(), &db), SQLITE_OK);
    // The first version's schema, as it was written by the hosts before the record.
    const char* v1 =
        "CREATE TABLE meta(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
        "INSERT INTO meta(key, value) VALUES('format', 'qvbook');"
        "CREATE TABLE account_sets(code TEXT PRIMARY KEY, name TEXT NOT NULL, ledger_name TEXT NOT NULL, kind TEXT NOT NULL);"
        "INSERT INTO account_sets VALUES('A1', '甲', '甲', '基金账套');"
        "CREATE TABLE securities(account TEXT NOT NULL, date TEXT NOT NULL, asset_class TEXT NOT NULL,"
        " category TEXT NOT NULL, cost INTEGER NOT NULL, valuation_appreciation INTEGER NOT NULL,"
        " interest_dividend INTEGER NOT NULL, PRIMARY KEY(account, date, asset_class, category)) WITHOUT ROWID;"
        "CREATE TABLE pnl(account TEXT NOT NULL, date TEXT NOT NULL, jtzsy INTEGER NOT NULL, jgyjzbd INTEGER NOT NULL,"
        " ktzsy INTEGER NOT NULL, kgyjzbd INTEGER NOT NULL, ctzsy INTEGER NOT NULL, ftzsy INTEGER NOT NULL,"
        " fgyjzbd INTEGER NOT NULL, ytzsy INTEGER NOT NULL, ygyjzbd INTEGER NOT NULL, mrfslxsr INTEGER NOT NULL,"
        " mchglxzc INTEGER NOT NULL, PRIMARY KEY(account, date)) WITHOUT ROWID;"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(db, v1, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    // Opening the book is what migrates it; no separate call is made.
    Book book(place.Path());
    EXPECT_EQ(book.SchemaVersion(), Book::kSchemaVersion);
    EXPECT_EQ(book.AllAccountSets().size(), 1u);
    // The serial starts at 0 for a migrated book: the account set already in the file was not
    // counted as a load.
    EXPECT_EQ(book.LoadSerial(), 0);
    EXPECT_TRUE(book.ListRecords({}).empty());
    // Adding a record shows that the migration created tables that can be written to, not just a
    // new version number.
    EXPECT_GT(book.AddRecord(Record("pnl", {"A1"}, "2024-06-01", "2024-06-30", "x")), 0);
}

// --- the pieces --------------------------------------------------------------------

TEST(RecordPieces, Sha256OfKnownTextsWholeOrInPieces) {
    struct Case {
        String text;
        const char* hex;
    };
    const String million(1000000, 'a');
    // The 56-byte text matters because its padding no longer fits in the same 64-byte block and
    // needs a second one. The million letters run through many blocks.
    for (const Case& c : {Case{"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
                          Case{"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
                          Case{"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
                               "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
                          Case{million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}}) {
        EXPECT_EQ(Sha256Hex(c.text), c.hex) << c.text.size();
        // Fed in uneven pieces, across block boundaries.
        Sha256 s;
        // The step runs 1, 4, 13, 40, 24, 73 and so on. The remainder plus one keeps it between 1
        // and 97, so the loop cannot stall, and some pieces are longer than a 64-byte block. For
        // the empty text nothing is added before the digest is taken.
        for (size_t i = 0, step = 1; i < c.text.size(); i += step, step = step * 3 % 97 + 1)
            s.Add(std::string_view(c.text).substr(i, step));
        EXPECT_EQ(s.HexDigest(), c.hex) << c.text.size();
    }
}

TEST(RecordPieces, NumbersAreWrittenAsToCharsWritesThem) {
    // std::to_chars without a precision gives the shortest text that reads back to the same
    // double. That is never longer than 24 characters, so the buffer suffices.
    auto reference = [](double v) {
        char buf[32];
        return String(buf, static_cast<size_t>(std::to_chars(buf, buf + sizeof buf, v).ptr - buf));
    };
    auto written = [](double v) {
        String out;
        AppendRecordNumber(out, v);
        return out;
    };
    // Chosen around likely breaks: both zeros, values just under and at 1e13, fractions of a cent,
    // the change to exponent notation, and the smallest and largest doubles.
    const double edges[] = {0.0, -0.0, 0.01, -0.01, 0.05, 0.1, 0.5, 1, 10, 100, 1000, 10000, 100000, 1200000, 1e12,
                            9999999999999.99, 1e13, -1e13, 1e13 - 0.01, 123456789012.34, 0.3, 0.07, 1.05, 2.675,
                            1e-5, 1e15, 1e16, 1.0 / 3, 5e-324, 1.7976931348623157e308, 10.10, -1234.5, 50000000,
                            1e-2 + 1e-17, 35.7, 0.15, 1.15, 100.001};
    for (double v : edges) EXPECT_EQ(written(v), reference(v)) << reference(v);
    // Amounts of every size, whole cents and not, a fixed sequence.
    uint64_t x = 88172645463325252ull;
    // A xorshift generator with a fixed start, so a failure comes back at the same i on the next
    // run.
    for (int i = 0; i < 200000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Scales run from 0.01 to 1e13, since x % 16 is 0 to 15 and 2 is taken off the exponent.
        const double scale = std::pow(10.0, static_cast<double>(x % 16) - 2);
        // The top 53 bits divided by 2 to the 53rd give a fraction from 0 up to but not including
        // 1. Scaled and rounded, it becomes a whole number of cents.
        const double cents = std::nearbyint(static_cast<double>(x >> 11) / 9007199254740992.0 * scale * 100);
        // The lowest bit of x chooses the sign. Every third value gets up to 6e-9 added, so that
        // most of those are no longer whole cents and need the general way of writing.
        const double v = (x & 1 ? -1 : 1) * (i % 3 == 0 ? cents / 100 + 1e-9 * static_cast<double>(i % 7) : cents / 100);
        ASSERT_EQ(written(v), reference(v)) << reference(v);
    }
}

TEST(RecordPieces, NamesAreFoldedThenMatchedWithinTwoEdits) {
    // Folding turns full-width letters and brackets into ASCII, lowers the case and removes
    // blanks, the wide ideographic space in the next line included.
    EXPECT_EQ(FoldName(" 示例红利指数（ＬＯＦ） A类 "), "示例红利指数(lof)a类");
    EXPECT_EQ(FoldName("ABC　稳健\t债券"), "abc稳健债券");
    // Distance is counted in characters, not bytes: the two added characters take six bytes in
    // UTF-8 but cost two edits.
    EXPECT_EQ(EditDistance("示例成长", "示例成长混合"), 2u);
    EXPECT_EQ(EditDistance("abc", ""), 3u);
    const std::vector<String> ledger = {"示例成长混合", "示例红利指数(LOF)", "示例ABC稳健债券", "示例红利指数"};
    struct Case {
        const char* name;
        std::vector<String> closest;
    };
    for (const Case& c : {Case{"示例红利指数（LOF）", {"示例红利指数(LOF)"}},   // only the width differs
                          Case{"示例abc 稳健债券", {"示例ABC稳健债券"}},         // letter case and a blank
                          Case{"示例红利指数(LOF)A", {"示例红利指数(LOF)"}},    // one added letter
                          Case{"示例成长", {"示例成长混合"}},                   // two edits
                          Case{"示例成", {}},                                   // three edits: none
                          Case{"外部新增账套", {}},
                          Case{"示例红利指数L", {"示例红利指数"}}}) {           // the nearer of two
        // Matching uses folded names, but the result holds the ledger's own spelling, so "示例abc
        // 稳健债券" returns "示例ABC稳健债券".
        EXPECT_EQ(ClosestNames(c.name, ledger), c.closest) << c.name;
    }
    // Ties are all named, in the ledger's order.
    EXPECT_EQ(ClosestNames("ab", {"ac", "xb", "ab c d"}), (std::vector<String>{"ac", "xb"}));
}

// Names made of a few short pieces lie within two edits of each other often: the index
// must find exactly what measuring every candidate finds, ties and their order included.
TEST(RecordPieces, TheNameIndexFindsWhatMeasuringEveryCandidateFinds) {
    // Some pieces fold to the same character, such as "A" and "a" or the two brackets, and the
    // blank folds away. The last is a byte that is not valid UTF-8, which both ways of searching
    // must treat alike.
    const char* pieces[] = {"示例", "成", "长", "A", "a", "（", "(", "Ｌ", "L", " ", "债", "0", "1", "\xff"};
    // The standard fixes the output of mt19937 for a given seed, and taking remainders instead of
    // using a distribution keeps the names the same with any standard library.
    std::mt19937 rng(5);
    auto randomName = [&] {
        String s;
        for (int n = 1 + static_cast<int>(rng() % 5); n > 0; --n) s += pieces[rng() % std::size(pieces)];
        return s;
    };
    std::vector<String> ledger;
    for (int i = 0; i < 300; ++i) ledger.push_back(randomName());
    const ClosestNameIndex index(ledger);
    int found = 0;
    for (int i = 0; i < 2000; ++i) {
        const String name = randomName();
        std::vector<String> want;
        // Starts one above the limit of two edits, so the first candidate within the limit always
        // replaces it.
        size_t best = 3;
        for (const String& c : ledger) {
            const size_t d = EditDistance(FoldName(name), FoldName(c));
            // A strictly nearer name discards those collected so far, while an equal one is
            // appended below. Ties therefore stay in ledger order, and a name the ledger lists
            // twice is returned twice.
            if (d < best) {
                best = d;
                want.clear();
            }
            if (d == best && d <= 2) want.push_back(c);
        }
        found += !want.empty();
        ASSERT_EQ(index.Find(name), want) << name;
    }
    // Guards against an empty test: if few names matched, the comparison above would mostly be of
    // empty lists.
    EXPECT_GT(found, 500);   // the names do come near each other
}

TEST(RecordPieces, TheStoredTextsRefuseWhatTheyDidNotWrite) {
    // These are an unknown line letter, column lines with too few fields, a value with an unknown
    // tag, a word where a number belongs and a number cut off after its exponent sign.
    for (const char* bad : {"X\t1\n", "C\tf\tt\t0\n R\t1\n", "C\tf\tt\t0\t1\t0\t\nR\t1\ta\tz\n",
                            "C\tf\tt\tx\t1\t0\t\n", "C\tf\tt\t0\t1\t0\t\nR\t1\ta\td1e\n", "C\tf\tt\t0\t1\n"})
        EXPECT_THROW(DecodeRecordGrid(bad), EParseError) << bad;
    // A numeric column's numbers kept without texts come back with the texts their field
    // gives them: by its display format, or plainly without one.
    RecordGrid numbers;
    // Three cases of making a text: a numeric column with a format, a numeric column without one,
    // and a plain text column whose text is stored.
    numbers.columns = {{"en_cb_ce", "成本|差额", 1, true, true, "#,##0.00###"}, {"l_n", "行", 1, true, true, ""},
                       {"vc_ywlb", "类别", 0, true, false, ""}};
    numbers.rows = {{false, {{"", Variant(-1234567.125)}, {"", Variant(int64_t{42})}, {"", Variant(String(""))}}},
                    {false, {{"", Variant::Null()}, {"", Variant(0.5)}, {"国债", Variant(String("国债"))}}}};
    const RecordGrid made = DecodeRecordGrid(EncodeRecordGrid(numbers));
    ASSERT_EQ(made.rows.size(), 2u);
    // The format asks for at least two and at most five decimals, so the third decimal of
    // -1234567.125 is kept and no zeros are added.
    EXPECT_EQ(made.rows[0].cells[0].text, "-1,234,567.125");
    EXPECT_EQ(made.rows[0].cells[1].text, "42");
    EXPECT_EQ(made.rows[0].cells[2].text, "");
    EXPECT_EQ(made.rows[1].cells[0].text, "");
    EXPECT_TRUE(made.rows[1].cells[0].value.IsNull());
    EXPECT_EQ(made.rows[1].cells[1].text, "0.5");
    EXPECT_EQ(made.columns[0].format, "#,##0.00###");
    EXPECT_THROW(DecodeRecordSums("en_cb_ce\t成本\n"), EParseError);
    EXPECT_THROW(DecodeRecordSums("en_cb_ce\t成本\t12x\n"), EParseError);
    // A tab and a line break inside the names would be read as separators if they were written
    // unescaped, and INT64_MAX checks the upper end of the sum.
    const std::vector<RecordSum> sums = {{"a\tb", "标题\n二", -5}, {"c", "", INT64_MAX}};
    const auto back = DecodeRecordSums(EncodeRecordSums(sums));
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].field, "a\tb");
    EXPECT_EQ(back[0].title, "标题\n二");
    EXPECT_EQ(back[1].sum, INT64_MAX);
}

// Every kind of cell comes back as it went in, the sign of zero and the last bit of
// each number included: amounts of whole cents are packed, everything else is not.
TEST(RecordPieces, PackedRowsGiveBackEveryCellAndGridsOfTheEarlierFormAreStillRead) {
    const std::vector<RecordCell> cells = {
        {"", Variant()}, {"", Variant::Null()}, {"", Variant(41.09)}, {"", Variant(-0.01)}, {"", Variant(0.0)},
        {"", Variant(-0.0)}, {"", Variant(9999999999999.99)}, {"", Variant(-9999999999999.99)}, {"", Variant(1e13)},
        {"", Variant(1.0 / 3)}, {"", Variant(2.675)}, {"", Variant(0.1 + 0.2)}, {"", Variant(5e-324)},
        {"", Variant(1e300)}, {"41.09", Variant(41.09)}, {"国\t债\\n\n", Variant(String("国\t债\\n\n"))},
        {"", Variant(String(""))}, {"甲", Variant(String("乙"))}, {"=&!", Variant()}, {"", Variant(int64_t{-42})},
        {"", Variant(true)}, {"2024-06-28", Variant(TDateTime(45471.0))}, {"0", Variant(String("0"))},
        // Cells equal to the one before them, and ones that only look so.
        {"", Variant(41.09)}, {"", Variant(41.09)}, {"", Variant(1.0 / 3)}, {"", Variant(1.0 / 3)}, {"", Variant(0.0)},
        {"", Variant(-0.0)}, {"", Variant(-0.0)}, {"甲", Variant(String("甲"))}, {"甲", Variant(String("甲"))},
        {"甲", Variant(String("乙"))}, {"甲", Variant(String("乙"))}, {"乙", Variant(String("乙"))}, {"", Variant()},
        {"", Variant()}, {"", Variant(int64_t{-42})}, {"", Variant(-42.0)}};
    RecordGrid g;
    // The fifth member is false, so an empty text beside a number stays empty. In the columns
    // above where it is true, decoding makes a text from the value.
    for (size_t c = 0; c < cells.size(); ++c) g.columns.push_back({"f" + std::to_string(c), "t", 0, true, false, ""});
    // The second row holds the same cells backwards, so each one is also written after a different
    // neighbour, which matters for cells stored as a repeat of the one before.
    g.rows = {{true, cells}, {false, std::vector<RecordCell>(cells.rbegin(), cells.rend())}};
    const RecordGrid back = DecodeRecordGrid(EncodeRecordGrid(g));
    ASSERT_EQ(back.rows.size(), 2u);
    for (size_t r = 0; r < 2; ++r) {
        EXPECT_EQ(back.rows[r].highlighted, g.rows[r].highlighted);
        ASSERT_EQ(back.rows[r].cells.size(), cells.size());
        for (size_t c = 0; c < cells.size(); ++c) {
            const RecordCell &want = g.rows[r].cells[c], &got = back.rows[r].cells[c];
            EXPECT_EQ(got.text, want.text) << r << "," << c;
            // The type is compared before the value because an integer -42 and a double -42.0
            // stand side by side in the list and must not be merged into one.
            ASSERT_EQ(got.value.VarType(), want.value.VarType()) << r << "," << c;
            EXPECT_EQ(got.value, want.value) << r << "," << c;
            if (want.value.VarType() == TVarType::Double) {
                // 0.0 and -0.0 compare equal, so the sign needs a check of its own.
                EXPECT_EQ(std::signbit(got.value.DoubleRef()), std::signbit(want.value.DoubleRef())) << r << "," << c;
            }
        }
    }
    // A row longer than the writer's buffer, amounts and texts, some repeated.
    RecordGrid wide;
    wide.rows.resize(2);
    for (int c = 0; c < 150; ++c) {
        wide.columns.push_back({"f" + std::to_string(c), "t", 1, true, false, ""});
        wide.rows[0].cells.push_back({"", Variant(-1e12 - c - 0.01 * c)});
        // Columns 37 to 39, 77 to 79 and 117 to 119 repeat one text. Elsewhere the integer
        // division c / 2 gives neighbouring pairs of equal amounts, such as 0, 0, 1, 1.
        wide.rows[1].cells.push_back(c % 40 > 36 ? RecordCell{"名", Variant(String("名"))} : RecordCell{"", Variant(1.0 * (c / 2))});
    }
    const RecordGrid wideBack = DecodeRecordGrid(EncodeRecordGrid(wide));
    ASSERT_EQ(wideBack.rows.size(), 2u);
    for (size_t r = 0; r < 2; ++r)
        for (size_t c = 0; c < 150; ++c) {
            EXPECT_EQ(wideBack.rows[r].cells[c].text, wide.rows[r].cells[c].text) << r << "," << c;
            EXPECT_EQ(wideBack.rows[r].cells[c].value, wide.rows[r].cells[c].value) << r << "," << c;
        }
    // The same small grid in the form stored before rows were packed, and packed: both
    // read alike, number texts made from the column's format.
    const String earlier =
        "C\tvc_name\t名称\t0\t1\t0\t\n"
        "C\ten_jtzsy_ce\t投资收益|差额\t1\t1\t1\t#,##0.00\n"
        "H\t0\t0\t1\t名称\nH\t0\t1\t1\t投资收益\nH\t1\t1\t1\t差额\n"
        "R\t1\t总账\\t甲\ts\t\td-1234.5\n"
        "R\t0\t\tN\t\td0.1\n"
        "R\t0\t乙\ts\t\t\n";
    // Has to match the earlier text cell by cell. In that form a cell is two fields, text then
    // tagged value: a bare "s" stands for a string equal to the text, "N" for null, "d" for a
    // number, and nothing for an empty value.
    RecordGrid same;
    same.columns = {{"vc_name", "名称", 0, true, false, ""}, {"en_jtzsy_ce", "投资收益|差额", 1, true, true, "#,##0.00"}};
    same.header = {{{"名称", 0, 0, 1}, {"投资收益", 0, 1, 1}}, {{"差额", 1, 1, 1}}};
    same.rows = {{true, {{"总账\t甲", Variant(String("总账\t甲"))}, {"", Variant(-1234.5)}}},
                 {false, {{"", Variant::Null()}, {"", Variant(0.1)}}},
                 {false, {{"乙", Variant(String("乙"))}, {"", Variant()}}}};
    const String packed = EncodeRecordGrid(same);
    EXPECT_LT(packed.size(), earlier.size());
    const RecordGrid a = DecodeRecordGrid(earlier), b = DecodeRecordGrid(packed);
    // Encoding both again compares the decoded grids in full, whichever form they came from.
    EXPECT_EQ(EncodeRecordGrid(a), EncodeRecordGrid(b));
    ASSERT_EQ(a.rows.size(), 3u);
    EXPECT_EQ(a.rows[0].cells[1].text, "-1,234.50");
    EXPECT_EQ(b.rows[0].cells[1].text, "-1,234.50");
    EXPECT_EQ(a.rows[0].cells[0].text, "总账\t甲");
    EXPECT_EQ(a.header.size(), 2u);
    // Packed rows it did not write are refused, as are rows of one form in the other.
    const String columns = "G2\nC\tf\tt\t0\t1\t0\t\nC\tg\tt\t0\t1\t0\t\n";
    // The grid declares two columns, so rows of one cell or three are refused. The last two cases
    // mix the forms: an "R" row under the "G2" line, and a packed "R0" row added to the earlier
    // text.
    for (const String& bad : {columns + "R0\t0\n", columns + "R0\t0\t0\t0\n", columns + "R0\t0\t?x\n",
                              columns + "R0\t0\t&x\n", columns + "R0\t0\t&x\tq\n", columns + "R0\t0\tzzzzzzzzzz\n",
                              columns + "R2\t0\t0\n", columns + "R0\t^\t0\n", columns + "R0\t0\t^^\n", columns + "R\t0\t\td1\t\td2\n",
                              String(earlier).append("R0\t=乙\t\n")})
        EXPECT_THROW(DecodeRecordGrid(bad), EParseError) << bad;
}

// A difference that is exactly its statement's amount minus its own is kept as "-" and
// read back to its last bit; any other stays as it is.
TEST(RecordPieces, DifferencesThatAreStatementMinusOwnAreKeptShortAndReadBackExactly) {
    RecordGrid g;
    // The first group has its sources before the difference, the second has the difference first.
    // A reader going from left to right can compute only the first.
    g.columns = {{"vc_name", "名称", 0, true, false, ""},       {"en_x_eas", "甲|对账单", 1, true, true, "#,##0.00"},
                 {"en_x_fa", "甲|自营", 1, true, true, "#,##0.00"}, {"en_x_ce", "甲|差额", 1, true, true, "#,##0.00"},
                 {"en_y_ce", "乙|差额", 1, true, true, ""},          {"en_y_fa", "乙|自营", 1, true, true, ""},
                 {"en_y_eas", "乙|对账单", 1, true, true, ""}};
    struct Case {
        Variant eas, fa, ce;
        bool shortened;
    };
    // The test is on the exact double, not on the displayed amount. 2.0 - 2.0 is +0.0, so a stored
    // -0.0 cannot be shortened, whereas -0.0 - 0.0 is -0.0 and can. A null, empty or text source
    // gives nothing to subtract, even where the text is "9" and the difference 8.
    const std::vector<Case> cases = {
        {Variant(41.09), Variant(1.5), Variant(41.09 - 1.5), true},
        {Variant(0.1), Variant(0.3), Variant(0.1 - 0.3), true},   // not a whole number of cents
        {Variant(2.0), Variant(2.0), Variant(0.0), true},
        {Variant(2.0), Variant(2.0), Variant(-0.0), false},       // the sign of a zero
        {Variant(-0.0), Variant(0.0), Variant(-0.0), true},
        {Variant(1e300), Variant(-1e300), Variant(1e300 - -1e300), true},   // inf
        {Variant(41.09), Variant(1.5), Variant(39.58), false},    // not the difference
        {Variant::Null(), Variant(1.5), Variant(-1.5), false},
        {Variant(41.09), Variant(), Variant(41.09), false},
        {Variant(String("9")), Variant(1.0), Variant(8.0), false},
        {Variant(3.0), Variant(1.0), Variant::Null(), false},
    };
    for (const Case& c : cases) {
        RecordRow r;
        // A "_ce" before its "_eas" and "_fa" has no sources: kept as a number.
        r.cells = {{"x", Variant(String("x"))}, {"", c.eas}, {"", c.fa}, {"", c.ce}, {"", Variant(1.0)}, {"", Variant(2.0)},
                   {"", Variant(3.0)}};
        if (c.eas.VarType() == TVarType::String) r.cells[1].text = "9";
        g.rows.push_back(r);
    }
    const String packed = EncodeRecordGrid(g);
    std::vector<String> lines;
    // Collects the lines that start with "R", one for each grid row; the form and column lines are
    // passed over.
    for (size_t pos = 0, eol; (eol = packed.find('\n', pos)) != String::npos; pos = eol + 1)
        if (packed.compare(pos, 1, "R") == 0) lines.push_back(packed.substr(pos, eol - pos));
    ASSERT_EQ(lines.size(), cases.size());
    const RecordGrid back = DecodeRecordGrid(packed);
    ASSERT_EQ(back.rows.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        std::vector<String> f;
        // Splits at tabs by hand so that empty fields are kept, including one at the end of the
        // line.
        for (size_t start = 0;;) {
            const size_t tab = lines[i].find('\t', start);
            f.push_back(lines[i].substr(start, tab == String::npos ? String::npos : tab - start));
            if (tab == String::npos) break;
            start = tab + 1;
        }
        // Only a difference with its sources can be "-": here only en_x_ce.
        EXPECT_EQ(std::count(f.begin(), f.end(), "-"), cases[i].shortened ? 1 : 0) << i << ": " << lines[i];
        EXPECT_NE(f.back(), "-") << i;
        const Variant& got = back.rows[i].cells[3].value;
        ASSERT_EQ(got.VarType(), cases[i].ce.VarType()) << i;
        if (got.VarType() == TVarType::Double) {
            const double a = got.DoubleRef(), b = cases[i].ce.DoubleRef();
            // Compares bits, because == would accept 0.0 for -0.0.
            EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << i;
        }
        EXPECT_EQ(back.rows[i].cells[4].value, Variant(1.0)) << i;
    }
    EXPECT_EQ(back.rows[0].cells[3].text, "39.59");
    // "-" where no difference can be computed is refused.
    const String columns = "G2\nC\ten_x_eas\tt\t0\t1\t1\t\nC\ten_x_fa\tt\t0\t1\t1\t\nC\ten_x_ce\tt\t0\t1\t1\t\n";
    // A valid row with these columns is read first, so the refusals below are due to the changed
    // cells and not to the columns.
    EXPECT_EQ(DecodeRecordGrid(columns + "R0\t4\t2\t-\n").rows.at(0).cells.at(2).value, Variant(0.01));
    // The bad rows put the mark in a source's own column, give a source that is not a number, or
    // double the mark.
    for (const String& bad : {columns + "R0\t-\t2\t2\n", columns + "R0\t4\t-\t2\n", columns + "R0\t!\t2\t-\n",
                              columns + "R0\t=a\t2\t-\n", columns + "R0\t4\t\t-\n", columns + "R0\t4\t2\t--\n"})
        EXPECT_THROW(DecodeRecordGrid(bad), EParseError) << bad;
}

// A grid of more than a few kilobytes is kept deflated and reads back as the packed text
// reads; a small one stays as it is; deflated texts it did not write are refused.
TEST(RecordPieces, LargeGridsAreKeptDeflatedAndReadBackAsThePackedText) {
    RecordGrid g;
    for (int c = 0; c < 12; ++c) g.columns.push_back({"f" + std::to_string(c), "t", 1, true, c > 0, c > 0 ? "#,##0.00" : ""});
    for (int r = 0; r < 3000; ++r) {
        RecordRow& row = g.rows.emplace_back();
        row.highlighted = r % 7 == 0;
        row.cells.push_back({"名称" + std::to_string(r), Variant(String("名称" + std::to_string(r)))});
        // Column 5 is null in every ninth row and column 7 has a third added, so the large grid
        // mixes nulls and numbers that are not whole cents with ordinary amounts.
        for (int c = 1; c < 12; ++c)
            row.cells.push_back(c == 5 && r % 9 == 0 ? RecordCell{"", Variant::Null()}
                                                      : RecordCell{"", Variant(r * 1.25 - c * 1000.01 + (c == 7 ? 1.0 / 3 : 0))});
    }
    const String packed = EncodeRecordGrid(g);
    const String stored = StoredRecordGrid(packed);
    ASSERT_EQ(stored.substr(0, 3), "GZ\t");
    EXPECT_LT(stored.size(), packed.size() / 2);
    // Compared whole (not printed: megabytes).
    EXPECT_TRUE(EncodeRecordGrid(DecodeRecordGrid(stored)) == EncodeRecordGrid(DecodeRecordGrid(packed)));
    const RecordGrid back = DecodeRecordGrid(stored);
    ASSERT_EQ(back.rows.size(), 3000u);
    EXPECT_EQ(back.rows[2999].cells[7].value, g.rows[2999].cells[7].value);
    // Row 2999 holds 2999 * 1.25 - 1000.01 = 2748.74 in column 1, shown through the column's
    // format.
    EXPECT_EQ(back.rows[2999].cells[1].text, "2,748.74");

    // Made in pieces, the text of the pieces one after the other, cut anywhere (an empty
    // piece too).
    const size_t cut = packed.size() / 3 + 1;
    // The cut is a plain byte position that may fall inside a line or even a character, so pieces
    // must be joined as raw bytes and not handled line by line.
    const String pieces = StoredRecordGrid(std::vector<String>{packed.substr(0, cut), String(), packed.substr(cut)});
    ASSERT_EQ(pieces.substr(0, 3), "GZ\t");
    // The first line describes the unpacked text and must be identical. The bodies are not
    // compared directly; the next check compares what they decode to.
    EXPECT_EQ(pieces.substr(0, pieces.find('\n')), stored.substr(0, stored.find('\n')));   // length and CRC
    EXPECT_TRUE(EncodeRecordGrid(DecodeRecordGrid(pieces)) == EncodeRecordGrid(DecodeRecordGrid(packed)));

    RecordGrid small = g;
    // Two rows keep the text below the size at which deflating starts, so it must come back
    // unchanged, whether given whole or in pieces.
    small.rows.resize(2);
    EXPECT_EQ(StoredRecordGrid(EncodeRecordGrid(small)), EncodeRecordGrid(small));
    const String smallText = EncodeRecordGrid(small);
    EXPECT_EQ(StoredRecordGrid(std::vector<String>{smallText.substr(0, 9), smallText.substr(9)}), smallText);
    // Text that deflate cannot halve stays as it is, whole.
    String noise;
    uint64_t x = 88172645463325252ull;
    for (int i = 0; i < 20000; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        // Ninety equally likely characters carry about 6.5 bits each, so no compressor can halve
        // the text. At 20000 bytes it is well above the size limit, which leaves the poor gain as
        // the reason for keeping it plain.
        noise += static_cast<char>(' ' + x % 90);
    }
    EXPECT_EQ(StoredRecordGrid(std::vector<String>{noise.substr(0, 7000), noise.substr(7000)}), noise);

    const size_t eol = stored.find('\n');
    const String head = stored.substr(0, eol + 1), body = stored.substr(eol + 1);
    String flipped = body;
    // Swaps in a letter that differs from the one there, so the body is certain to change while
    // its length stays the same.
    flipped[body.size() / 2] = flipped[body.size() / 2] == 'A' ? 'B' : 'A';
    const size_t tab = head.rfind('\t');
    // The first line is "GZ", the length and the checksum, separated by tabs. The length therefore
    // starts at offset 3 and ends at the last tab.
    const String length = head.substr(3, tab - 3);
    // Well-formed as a deflated text, but what it unpacks to is a column line followed by 5000
    // letters x, which is no grid. The refusal has to come from the grid parser.
    const String inner = StoredRecordGrid(String("C\tf\tt\t0\t1\t0\t\n") + String(5000, 'x'));
    // The rest damage one part at a time: a body changed, cut short, extended or shifted; a length
    // off by one or absurdly large; a wrong or absent checksum; a stray character; an empty body;
    // and a second header line in front.
    for (const String& bad :
         {head + flipped, head + body.substr(0, body.size() - 4), head + body + "AAAA", head + body.substr(1),
          "GZ\t" + std::to_string(std::stoull(length) + 1) + head.substr(tab) + body,
          "GZ\t" + length + "\t00000000\n" + body, "GZ\t" + length + "\n" + body, "GZ\t99999999999\t0\n" + body,
          head + String(body).replace(8, 1, "!"), String("GZ\t1\t0\n"), inner, "GZ\t" + stored})
        EXPECT_THROW(DecodeRecordGrid(bad), EParseError) << bad.substr(0, 40);
}

TEST(RecordPieces, AComparisonNamesChangedAppearedAndGoneRows) {
    ReconciliationRecord before = Record("securities", {"A1"}, "2024-06-28", "2024-06-28", "ann");
    before.id = 4;
    before.grid = Grid({{"国债", 100, 100}, {"企业债", 0, 300}, {"小计", 0, 300}, {"小计", 5, 5}, {"金融债", 1, 2}});
    // Starts as a copy, so the statement hash is the same in both and only the grid, the id and
    // the load serial differ.
    ReconciliationRecord after = before;
    after.id = 9;
    after.grid = Grid({{"国债", 100, 100}, {"企业债", 0, 200}, {"小计", 0, 300}, {"小计", 6, 5}, {"可转债", 7, 0}});
    // The higher load serial is what marks the figures as changed, separately from any change in
    // the rows.
    after.loadSerial = before.loadSerial + 1;

    const RecordComparison c = CompareRecords(before, after);
    EXPECT_EQ(c.before, 4);
    EXPECT_EQ(c.after, 9);
    EXPECT_FALSE(c.statementChanged);
    EXPECT_TRUE(c.figuresChanged);
    // A repeated key is paired by its turn: the second 小计 changed, the first did not.
    ASSERT_EQ(c.changed.size(), 2u);
    EXPECT_EQ(c.changed[0].key, std::vector<String>{"企业债"});
    // The own cost of this row changed as well, from 300 to 200, yet just the difference column is
    // reported: -300 became -200.
    ASSERT_EQ(c.changed[0].measures.size(), 1u);
    EXPECT_EQ(c.changed[0].measures[0].field, "en_cb_ce");
    EXPECT_EQ(c.changed[0].measures[0].before.AsDouble(), -300);
    EXPECT_EQ(c.changed[0].measures[0].after.AsDouble(), -200);
    EXPECT_EQ(c.changed[1].key, std::vector<String>{"小计"});
    // The second 小计 went from 5 - 5 = 0 to 6 - 5 = 1.
    EXPECT_EQ(c.changed[1].measures[0].after.AsDouble(), 1);
    ASSERT_EQ(c.appeared.size(), 1u);
    EXPECT_EQ(c.appeared[0].key, std::vector<String>{"可转债"});
    // A row found on one side alone still reports its difference: 7 - 0 = 7 for the new row, and 1
    // - 2 = -1 for the one that went.
    EXPECT_EQ(c.appeared[0].measures[0].after.AsDouble(), 7);
    ASSERT_EQ(c.gone.size(), 1u);
    EXPECT_EQ(c.gone[0].key, std::vector<String>{"金融债"});
    EXPECT_EQ(c.gone[0].measures[0].before.AsDouble(), -1);

    after.statementSha256 = Sha256Hex("another statement");
    EXPECT_TRUE(CompareRecords(before, after).statementChanged);
    EXPECT_TRUE(CompareRecords(after, after).changed.empty());
    after.view = "pnl";
    // Records of different views cannot be compared, so this is refused with an exception instead
    // of giving an empty comparison.
    EXPECT_THROW(CompareRecords(before, after), ERecordRefused);
}

}  // namespace
