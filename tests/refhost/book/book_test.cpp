#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "refhost/book/amount.h"
#include "refhost/book/book.h"
#include "refhost/book/csv_reader.h"
#include "refhost/book/demo_book.h"
#include "refhost/book/pg_db.h"
#include "refhost/book/sqlite_db.h"
#include "tests/refhost/book/book_test_support.h"

using namespace qvbook;

namespace {

// --- amounts -----------------------------------------------------------------------

struct AmountCase {
    const char* text;
    bool ok;
    Units units;
};

void PrintTo(const AmountCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class PlainAmounts : public ::testing::TestWithParam<AmountCase> {};
TEST_P(PlainAmounts, ParseExactlyOrRefuse) {
    Units u = -7;
    String why;
    EXPECT_EQ(ParsePlainAmount(GetParam().text, u, why), GetParam().ok) << GetParam().text << ": " << why;
    if (GetParam().ok) {
        EXPECT_EQ(u, GetParam().units) << GetParam().text;
    }
}
INSTANTIATE_TEST_SUITE_P(Cases, PlainAmounts,
                         ::testing::Values(AmountCase{"1234.5", true, 123450000}, AmountCase{"-0.00001", true, -1},
                                           AmountCase{"+7", true, 700000}, AmountCase{".5", true, 50000},
                                           AmountCase{"3.", true, 300000}, AmountCase{"0.1234500", true, 12345},
                                           AmountCase{"92233720368547.75807", true, INT64_MAX},
                                           AmountCase{"92233720368547.75808", false, 0},
                                           AmountCase{"0.123456", false, 0}, AmountCase{"", false, 0},
                                           AmountCase{"1,000", false, 0}, AmountCase{" 1", false, 0},
                                           AmountCase{"1e3", false, 0}, AmountCase{"-", false, 0},
                                           AmountCase{"1.2.3", false, 0}, AmountCase{"nan", false, 0}));

class LenientAmounts : public ::testing::TestWithParam<AmountCase> {};
TEST_P(LenientAmounts, ReadStatementTexts) {
    Units u = -7;
    String why;
    EXPECT_EQ(ParseLenientAmount(GetParam().text, u, why), GetParam().ok) << GetParam().text << ": " << why;
    if (GetParam().ok) {
        EXPECT_EQ(u, GetParam().units) << GetParam().text;
    }
}
INSTANTIATE_TEST_SUITE_P(
    Cases, LenientAmounts,
    ::testing::Values(AmountCase{"", true, 0}, AmountCase{"   ", true, 0},
                      AmountCase{" 1,234,567.89 ", true, 123456789000}, AmountCase{"-1 000.5", true, -100050000},
                      AmountCase{"1.5E-7", true, 0}, AmountCase{"1E-5", true, 1}, AmountCase{"1.23E+4", true, 1230000000},
                      AmountCase{"0.000005", true, 1}, AmountCase{"-0.000005", true, -1},
                      AmountCase{"0.0000049", true, 0}, AmountCase{"2.999995", true, 300000},
                      AmountCase{"\xC2\xA0" "12\xE3\x80\x80", true, 1200000}, AmountCase{"12abc", false, 0},
                      AmountCase{"--1", false, 0}, AmountCase{"1e", false, 0}, AmountCase{"￥12", false, 0},
                      AmountCase{"1E30", false, 0}));

TEST(AmountText, FormatsExactDecimals) {
    for (auto [u, text] : std::vector<std::pair<Units, const char*>>{
             {0, "0"}, {1, "0.00001"}, {-150000, "-1.5"}, {123450000, "1234.5"}, {INT64_MIN, "-92233720368547.75808"}}) {
        EXPECT_EQ(FormatUnits(u), text);
        if (u == INT64_MIN) continue;   // its magnitude has no positive counterpart to parse
        Units back = 0;
        String why;
        EXPECT_TRUE(ParsePlainAmount(FormatUnits(u), back, why)) << why;
        EXPECT_EQ(back, u);
    }
}

// --- CSV -----------------------------------------------------------------------------

TEST(Csv, ReadsQuotedFieldsWithCommasQuotesAndLineBreaks) {
    std::vector<CsvRecord> recs = ParseCsv(
        "\xEF\xBB\xBF" "a,b,c\r\n\"x, y\",\"say \"\"hi\"\"\",\"two\nlines\"\n\n,,\nlast,\"\",z", "t.csv");
    ASSERT_EQ(recs.size(), 4u);
    EXPECT_EQ(recs[0].fields, (std::vector<String>{"a", "b", "c"}));
    EXPECT_EQ(recs[1].fields, (std::vector<String>{"x, y", "say \"hi\"", "two\nlines"}));
    EXPECT_EQ(recs[2].line, 5);   // after a line break inside quotes and an empty line
    EXPECT_EQ(recs[2].fields, (std::vector<String>{"", "", ""}));
    EXPECT_EQ(recs[3].fields, (std::vector<String>{"last", "", "z"}));
}

// A quote closed on a later line: the place counts the lines inside the quotes.
TEST(Csv, PlacesAfterALineBreakInsideQuotesCountTheirLine) {
    try {
        ParseCsv("a\n\"x\ny\"z\n", "t.csv");
        FAIL() << "accepted";
    } catch (const EParseError& e) {
        EXPECT_EQ(e.Message(), "t.csv 第 3 行第 3 列：字段的结束引号后还有文字");
        EXPECT_EQ(e.Offset(), 7u);
    }
}

struct BadCsv {
    std::string_view text;
    const char* message;
    size_t offset;   // in the caller's bytes; npos for a fault of the whole text
    int64_t line, column;
};
void PrintTo(const BadCsv& c, std::ostream* os) { *os << c.message; }
class BadCsvTexts : public ::testing::TestWithParam<BadCsv> {};
TEST_P(BadCsvTexts, AreRefusedWithTheirPlace) {
    const BadCsv& c = GetParam();
    try {
        ReadCsvTable(c.text, {"code", "name", "ledger_name"}, "acc.csv");
        FAIL() << "accepted " << c.text;
    } catch (const EParseError& e) {
        EXPECT_EQ(e.Message(), c.message);
        EXPECT_EQ(e.Source(), "acc.csv");
        EXPECT_EQ(e.Offset(), c.offset);
        EXPECT_EQ(e.Line(), c.line);
        EXPECT_EQ(e.Column(), c.column);
    }
}
constexpr size_t kWhole = EParseError::npos;
using namespace std::string_view_literals;
INSTANTIATE_TEST_SUITE_P(
    Cases, BadCsvTexts,
    ::testing::Values(BadCsv{"code,name,ledger_name\nA,\"open,x", "acc.csv 第 2 行第 3 列：带引号的字段缺少结束的引号", 24, 2, 3},
                      BadCsv{"code,name,ledger_name\nA,\"q\"x,y\n", "acc.csv 第 2 行第 6 列：字段的结束引号后还有文字", 27, 2, 6},
                      BadCsv{"code,name,ledger_name\r\nA,\"q\"x,y\r\n", "acc.csv 第 2 行第 6 列：字段的结束引号后还有文字", 28, 2, 6},
                      BadCsv{"code,name,ledger_name\nA,B,C\nA,b\"c,d\n", "acc.csv 第 3 行第 4 列：不带引号的字段中有引号", 31, 3, 4},
                      BadCsv{"\xEF\xBB\xBF" "code,name,ledger_name\nA,b\"c,d\n", "acc.csv 第 2 行第 4 列：不带引号的字段中有引号", 28, 2, 4},
                      BadCsv{"code,name,ledger_name\n\nA,B\n", "acc.csv 第 3 行：有 2 个字段，而标题行有 3 个", 23, 3, 1},
                      BadCsv{"code,name\nA,B\n", "acc.csv 第 1 行：缺少列“ledger_name”", 0, 1, 1},
                      BadCsv{"code,name,ledger_name,kind\n", "acc.csv 第 1 行：未知的列“kind”", 0, 1, 1},
                      BadCsv{"code,name,name,ledger_name\n", "acc.csv 第 1 行：列“name”出现了两次", 0, 1, 1},
                      BadCsv{"", "acc.csv 中没有标题行", kWhole, 0, 0},
                      // Texts the answers cannot carry, refused where they stand.
                      BadCsv{"code,name,ledger_name\nA,\xFF,C\n", "acc.csv 第 2 行第 3 列：不是 UTF-8 文字", 24, 2, 3},
                      BadCsv{"code,name,ledger_name\nA,甲\xE4\xB9,C\n", "acc.csv 第 2 行第 4 列：不是 UTF-8 文字", 27, 2, 4},
                      BadCsv{"code,name,ledger_name\nA,B,\0\n"sv, "acc.csv 第 2 行第 5 列：含有控制字符 U+0000", 26, 2, 5},
                      BadCsv{"code,name,ledger_name\nA,b\x07" "c,d\n", "acc.csv 第 2 行第 4 列：含有控制字符 U+0007", 25, 2, 4},
                      BadCsv{"code,name,ledger_name\nA,甲\x1b[31m,d\n", "acc.csv 第 2 行第 4 列：含有控制字符 U+001B", 27, 2, 4},
                      BadCsv{"code,name,ledger_name\nA,b\x7F,d\n", "acc.csv 第 2 行第 4 列：含有控制字符 U+007F", 25, 2, 4},
                      BadCsv{"code,name,ledger_name\nA,\xC2\x9B" "1m,d\n", "acc.csv 第 2 行第 3 列：含有控制字符 U+009B", 24, 2, 3},
                      BadCsv{"code,name,ledger_name\nA,x\xEF\xBF\xBF,d\n", "acc.csv 第 2 行第 4 列：含有非字符 U+FFFF", 25, 2, 4},
                      BadCsv{"code,name,ledger_name\nA,\"x\ny\",z\n",
                             "acc.csv 第 2 行第 5 列：字段中有换行符 U+000A，或是带引号的字段缺少结束的引号", 26, 2, 5},
                      BadCsv{"code,name,ledger_name\nA,\"x\ry\",z\n",
                             "acc.csv 第 2 行第 5 列：字段中有换行符 U+000D，或是带引号的字段缺少结束的引号", 26, 2, 5}));

TEST(Csv, HeaderColumnsInAnyOrder) {
    std::vector<CsvRecord> recs =
        ReadCsvTable("ledger_name, code ,name\nL,C,N\n\"L\t2\",\"C,2\",\xE2\x80\xA8\n", {"code", "name", "ledger_name"}, "x");
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].fields, (std::vector<String>{"C", "N", "L"}));
    // A tab, and characters beyond the controls, are texts like any other.
    EXPECT_EQ(recs[1].fields, (std::vector<String>{"C,2", "\xE2\x80\xA8", "L\t2"}));
}

// --- imports -------------------------------------------------------------------------

const char* kAccounts = "code,name,ledger_name\nA1,甲基金,甲\nA2,\"乙, 基金\",乙\n";
const char* kSecuritiesHeader = "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n";

struct BadImport {
    const char* what;   // "securities" or "pnl"
    const char* rows;
    const char* messagePart;
};
void PrintTo(const BadImport& c, std::ostream* os) { *os << c.what << ": " << c.messagePart; }
class BadImports : public ::testing::TestWithParam<std::tuple<Engine, BadImport>> {};
TEST_P(BadImports, LoadNothingOfTheFileAndNameTheLine) {
    const BadImport& c = std::get<1>(GetParam());
    BookPlace place(std::get<0>(GetParam()));
    Book book(place.Path());
    book.ImportAccounts(kAccounts, "acc.csv");
    String pnlHeader = "account,date";
    for (const char* m : kPnlMeasureCodes) pnlHeader += String(",") + m;
    bool securities = String(c.what) == "securities";
    String text = (securities ? String(kSecuritiesHeader) : pnlHeader + "\n") + c.rows;
    try {
        if (securities) book.ImportSecurities(text, "in.csv");
        else book.ImportPnl(text, "in.csv");
        FAIL() << "accepted";
    } catch (const EParseError& e) {
        EXPECT_NE(String(e.what()).find(c.messagePart), String::npos) << e.what();
    }
    // The good rows before the bad one are not in the book either.
    EXPECT_TRUE(book.SecuritiesSums({"A1", "A2"}, "2024-03-01").empty());
    EXPECT_EQ(book.PnlSums("A1", "2024-01-01", "2024-12-31")[0], 0);
}
INSTANTIATE_TEST_SUITE_P(
    Cases, BadImports,
    ::testing::Combine(::testing::Values(Engine::Sqlite, Engine::Postgres), ::testing::Values(
        BadImport{"securities", "A1,2024-03-01,股票,x,1,2,3\nA1,2024-03-01,股票,y,1,2,3\nA1,2024-03-01,股票,z,1,2,3.123456\n",
                  "in.csv 第 4 行：interest_dividend“3.123456”不是金额（小数超过五位）"},
        BadImport{"securities", "A1,2024-03-01,股票,x,1,2,3\nA3,2024-03-01,股票,x,1,2,3\n",
                  "第 3 行：未知的账套“A3”"},
        BadImport{"securities", "A1,2024-03-01,股票,x,1,2,3\nA1,2024-3-1,股票,x,1,2,3\n", "第 3 行：日期“2024-3-1”不是 YYYY-MM-DD 格式的日期"},
        BadImport{"securities", "A1,2024-03-01,股票,x,1,2,3\nA1,2024-03-01,股票,小计,1,2,3\n", "第 3 行：类别“小计”留作"},
        BadImport{"securities", "A1,2024-03-01,股票,x,1,2,3\nA1,2024-03-01,股票,x,1,2,3\n", "第 3 行：同一账套、日期、资产类别和类别出现了两次"},
        BadImport{"securities", "A1,2024-03-01,,x,1,2,3\n", "第 2 行：asset_class 为空"},
        BadImport{"securities", "A1,2024-03-01,股票,x,\"1,000\",2,3\n", "第 2 行：cost“1,000”不是金额（有不该有的字符“,”）"},
        BadImport{"pnl", "A1,2024-03-01,1,1,1,1,1,1,1,1,1,1,1\nA1,2024-03-02,1,1,1,1,1,1,1,1,1,x,1\n",
                  "第 3 行：mrfslxsr“x”不是金额（没有数字）"},
        BadImport{"pnl", "A1,2024-03-01,1,1,1,1,1,1,1,1,1,1,1\nA1,2024-03-01,1,1,1,1,1,1,1,1,1,1,1\n",
                  "第 3 行：账套“A1”在 2024-03-01 的数据出现了两次"},
        BadImport{"securities", "A1,2024-03-01,股票,x,1,2,3\nA1,2024-03-01,股票,x\x1b[2J,1,2,3\n",
                  "in.csv 第 3 行第 19 列：含有控制字符 U+001B"},
        BadImport{"pnl", "A1,2024-03-01,1,1,1,1,1,1,1,1,1,1,1\nA1,2024-03-02,1,1,1,1,1,1,1,1,1,1,1\xC2\x85\n",
                  "in.csv 第 3 行第 36 列：含有控制字符 U+0085"})));

// A fresh book on each engine.
class BookImport : public ::testing::TestWithParam<Engine> {
protected:
    BookPlace place{GetParam()};
    Book book{place.Path()};
};
QV_ON_BOTH_ENGINES(BookImport);

TEST_P(BookImport, AccountsAreReplacedByCodeAndRefusedWholeOnABadRow) {
    EXPECT_EQ(book.ImportAccounts(kAccounts, "acc.csv"), 2u);
    book.ImportAccounts("name,code,ledger_name\n甲基金（新）,A1,甲新\n", "acc2.csv");
    EXPECT_THROW(book.ImportAccounts("code,name,ledger_name\nA9,九,九\n\"A,B\",x,y\n", "bad.csv"), EParseError);
    std::vector<BookAccountSet> sets = book.AllAccountSets();
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].name, "甲基金（新）");
    EXPECT_EQ(sets[0].ledgerName, "甲新");
    EXPECT_EQ(sets[1].name, "乙, 基金");
    EXPECT_EQ(sets[1].kind, Book::kFundKind);
}

// A text the answers cannot carry is refused at the load, from a text or a file alike, on
// either engine, before anything of the file reaches the book.
TEST_P(BookImport, TextsTheAnswersCannotCarryAreRefusedAtTheLoadWithTheirPlace) {
    book.ImportAccounts(kAccounts, "acc.csv");
    struct Case {
        std::string_view name;
        const char* refusal;
    };
    using namespace std::string_view_literals;
    const String file = (std::filesystem::temp_directory_path() / pgtest::UniqueName("qvbook-accounts.csv")).string();
    for (const Case& c : {Case{"丙\0基金"sv, "第 3 行第 5 列：含有控制字符 U+0000"},
                          Case{"丙\x01基金"sv, "第 3 行第 5 列：含有控制字符 U+0001"},
                          Case{"\x1b[31m丙"sv, "第 3 行第 4 列：含有控制字符 U+001B"},
                          Case{"丙\xC2\x9B" "31m"sv, "第 3 行第 5 列：含有控制字符 U+009B"},
                          Case{"丙\xC0\xAF"sv, "第 3 行第 5 列：不是 UTF-8 文字"}}) {
        const String csv = "code,name,ledger_name\nA3,丁,丁\nA4," + String(c.name) + ",丙\n";
        for (bool fromFile : {false, true}) {
            String message;
            int64_t line = 0;
            try {
                if (fromFile) {
                    std::ofstream(file, std::ios::binary) << csv;
                    book.ImportAccountsFile(file);
                } else {
                    book.ImportAccounts(csv, "new.csv");
                }
            } catch (const EParseError& e) {
                message = e.Message();
                line = e.Line();
            }
            EXPECT_EQ(message, (fromFile ? file : String("new.csv")) + " " + c.refusal);
            EXPECT_EQ(line, 3);
            EXPECT_EQ(book.UnknownAccountSets({"A3", "A4"}), (std::vector<String>{"A3", "A4"})) << message;
        }
    }
    std::filesystem::remove(file);
}

// Loads inside a caller's transaction see each other and go or stay together.
TEST_P(BookImport, LoadsInOneTransactionSeeEachOtherAndEndTogether) {
    const String positions = String(kSecuritiesHeader) + "N1,2024-03-01,股票,x,1,2,3\n";
    for (bool commit : {false, true}) {
        {
            BookTransaction tx(book, BookTransaction::Kind::Write);
            book.ImportAccounts("code,name,ledger_name\nN1,新基金,新\n", "new.csv");
            EXPECT_EQ(book.ImportSecurities(positions, "pos.csv"), 1u);
            if (commit) tx.Commit();
        }
        EXPECT_EQ(book.UnknownAccountSets({"N1"}).empty(), commit);
        std::vector<SecuritiesSum> sums = book.SecuritiesSums({"N1"}, "2024-03-01");
        ASSERT_EQ(sums.size(), commit ? 1u : 0u);
        if (commit) {
            EXPECT_EQ(sums[0].cost, kUnitsPerOne);
        }
    }
}

TEST_P(BookImport, AccountSetsAndBusinessDateForTheHostControls) {
    book.ImportAccounts("code,name,ledger_name\nB2,乙,乙\nA1,甲,甲\n", "acc.csv");
    std::vector<AccountSetInfo> sets = book.AccountSets("基金账套");
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].Code, "A1");
    EXPECT_EQ(sets[1].Name, "乙");
    EXPECT_TRUE(book.AccountSets("其他账套").empty());
    EXPECT_FALSE(book.BusinessDate().has_value());
    book.SetBusinessDate(String("2024-03-29"));
    ASSERT_TRUE(book.BusinessDate().has_value());
    EXPECT_EQ(FormatYMD(*book.BusinessDate()), "2024-03-29");
    EXPECT_THROW(book.SetBusinessDate(String("2024-02-30")), EParseError);
}

// The profit-and-loss table holds the measures as the loads and sums name them: one
// integer column per measure code, in the codes' order, after the key.
TEST_P(BookImport, TheProfitAndLossTableHasOneIntegerColumnPerMeasureInOrder) {
    std::vector<std::pair<String, String>> want = {{"account", "text"}, {"date", "text"}};
    for (const char* m : kPnlMeasureCodes) want.emplace_back(m, GetParam() == Engine::Sqlite ? "integer" : "bigint");
    std::vector<std::pair<String, String>> got;
    if (GetParam() == Engine::Sqlite) {
        const String file = (std::filesystem::temp_directory_path() / pgtest::UniqueName("qvbook-cols")).string();
        { Book(file).SchemaVersion(); }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT name, lower(type) FROM pragma_table_info('pnl') ORDER BY cid", -1, &q,
                                     nullptr),
                  SQLITE_OK);
        while (sqlite3_step(q) == SQLITE_ROW)
            got.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(q, 0)),
                             reinterpret_cast<const char*>(sqlite3_column_text(q, 1)));
        sqlite3_finalize(q);
        sqlite3_close(db);
        std::filesystem::remove(file);
    } else {
        PgConn admin(place.Path());
        PgResult r = admin.Query("SELECT column_name, data_type FROM information_schema.columns"
                                 " WHERE table_name = 'pnl' ORDER BY ordinal_position");
        for (int i = 0; i < r.Rows(); ++i) got.emplace_back(r.Text(i, 0), r.Text(i, 1));
    }
    EXPECT_EQ(got, want);
    // Every measure is written and summed in its own column.
    book.ImportAccounts(kAccounts, "acc.csv");
    String csv = "account,date";
    for (const char* m : kPnlMeasureCodes) csv += String(",") + m;
    csv += "\nA1,2024-03-01";
    for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m) csv += "," + std::to_string(m + 1);
    csv += "\nA1,2024-03-02";
    for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m) csv += "," + std::to_string(100 * (m + 1));
    book.ImportPnl(csv + "\n", "pnl.csv");
    PnlFigures sums = book.PnlSums("A1", "2024-03-01", "2024-03-31");
    for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m)
        EXPECT_EQ(sums[m], static_cast<Units>(101 * (m + 1)) * kUnitsPerOne) << kPnlMeasureCodes[m];
}

// A list of a few codes is looked up code by code and one that names most of the book's
// account sets is answered by a walk of them all: both give the listed known sets once
// each, in code order, one without rows in the range with zeros.
TEST_P(BookImport, PnlSumsOfAFewOrMostAccountSetsGiveTheListedOnesInCodeOrder) {
    book.ImportAccounts("code,name,ledger_name\nA5,戊,戊账\nA1,甲,甲账\nA3,丙,丙账\nA2,乙,乙账\nA4,丁,丁账\n", "acc.csv");
    String csv = "account,date";
    for (const char* m : kPnlMeasureCodes) csv += String(",") + m;
    auto row = [&](const char* account, const char* date, int units) {
        csv += String("\n") + account + "," + date;
        for (size_t m = 0; m < kPnlMeasureCodes.size(); ++m) csv += "," + std::to_string(units * static_cast<int>(m + 1));
    };
    row("A1", "2024-03-01", 1);
    row("A1", "2024-03-02", 10);
    row("A2", "2024-04-01", 7);   // outside the range
    row("A3", "2024-03-05", 100);
    row("A4", "2024-03-31", 1000);
    row("A5", "2024-03-01", 5);
    book.ImportPnl(csv + "\n", "pnl.csv");
    auto sums = [&](const std::vector<String>& codes) {
        std::vector<std::pair<String, Units>> got;
        for (const PnlAccountSums& a : book.PnlSums(codes, "2024-03-01", "2024-03-31")) {
            got.emplace_back(a.set.code + " " + a.set.name + " " + a.set.ledgerName, a.sums[1]);
            for (size_t m = 0; m < a.sums.size(); ++m)
                EXPECT_EQ(a.sums[m], a.sums[0] * static_cast<Units>(m + 1)) << a.set.code << " " << kPnlMeasureCodes[m];
        }
        return got;
    };
    using Got = std::vector<std::pair<String, Units>>;
    EXPECT_EQ(sums({"A3"}), (Got{{"A3 丙 丙账", 200 * kUnitsPerOne}}));
    EXPECT_EQ(sums({"A5", "A2", "A1", "A5", "B9"}),
              (Got{{"A1 甲 甲账", 22 * kUnitsPerOne}, {"A2 乙 乙账", 0}, {"A5 戊 戊账", 10 * kUnitsPerOne}}));
    EXPECT_EQ(sums({"A4", "A2", "A1", "A5"}), (Got{{"A1 甲 甲账", 22 * kUnitsPerOne},
                                                  {"A2 乙 乙账", 0},
                                                  {"A4 丁 丁账", 2000 * kUnitsPerOne},
                                                  {"A5 戊 戊账", 10 * kUnitsPerOne}}));
    EXPECT_TRUE(sums({"B9"}).empty());
}

// --- files ---------------------------------------------------------------------------

class BookFiles : public ::testing::Test {
protected:
    std::filesystem::path dir;
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("qvbook-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    String File(const char* name) { return (dir / name).string(); }
    static void Sql(const String& path, const char* sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    static String RefusalOf(const String& path) {
        try {
            Book b(path, Book::OpenMode::ExistingOnly);
        } catch (const Exception& e) {
            return e.what();
        }
        return "";
    }
};

// One book that several sessions open, as several qvhost processes do.
class BookSessions : public ::testing::TestWithParam<Engine> {
protected:
    BookPlace place{GetParam(), true};
};
QV_ON_BOTH_ENGINES(BookSessions);

TEST_P(BookSessions, ABookKeepsItsContentAcrossOpenings) {
    const String& path = place.Path();
    {
        Book book(path);
        book.ImportAccounts(kAccounts, "acc.csv");
        book.SetBusinessDate(String("2024-03-29"));
        book.ClearStatementStore();
        book.AddStatementRow(StatementRow{1, "股票", "x", "1", "2", "3"});
        EXPECT_EQ(book.StatementRows().size(), 1u);
    }   // the statement store belongs to the session and ends with it
    Book again(path, Book::OpenMode::ExistingOnly);
    EXPECT_EQ(again.SchemaVersion(), Book::kSchemaVersion);
    EXPECT_EQ(again.AllAccountSets().size(), 2u);
    EXPECT_EQ(FormatYMD(*again.BusinessDate()), "2024-03-29");
    EXPECT_TRUE(again.StatementRows().empty());
}

// Two sessions on one file, as two qvhost processes have them.
TEST_P(BookSessions, EachSessionHasAStatementStoreOfItsOwn) {
    const String& path = place.Path();
    Book a(path);
    Book b(path, Book::OpenMode::ExistingOnly);
    a.ClearStatementStore();
    a.AddStatementRow(StatementRow{1, "股票", "甲", "1", "2", "3"});
    a.AddStatementRow(StatementRow{2, "股票", "乙", "1", "2", "3"});
    b.ClearStatementStore();   // empties only b's store
    b.AddStatementRow(StatementRow{1, "债券", "丙", "4", "5", "6"});
    std::vector<StatementRow> rowsA = a.StatementRows();
    ASSERT_EQ(rowsA.size(), 2u);
    EXPECT_EQ(rowsA[0].category, "甲");
    EXPECT_EQ(rowsA[1].category, "乙");
    std::vector<StatementRow> rowsB = b.StatementRows();
    ASSERT_EQ(rowsB.size(), 1u);
    EXPECT_EQ(rowsB[0].category, "丙");
}

TEST_P(BookSessions, AReadTransactionSeesOneStateWhileAnotherSessionLoads) {
    const String& path = place.Path();
    Book reader(path);
    reader.ImportAccounts(kAccounts, "acc.csv");
    Book loader(path, Book::OpenMode::ExistingOnly);
    const String pnl = String("account,date,") + "jtzsy,jgyjzbd,ktzsy,kgyjzbd,ctzsy,ftzsy,fgyjzbd,ytzsy,ygyjzbd,"
                       "mrfslxsr,mchglxzc\nA1,2024-03-01,5,0,0,0,0,0,0,0,0,0,0\n";
    {
        BookTransaction tx(reader, BookTransaction::Kind::Read);
        EXPECT_EQ(reader.PnlSums("A1", "2024-03-01", "2024-03-31")[0], 0);
        // The load neither waits for the reader nor shows through to it before it ends.
        EXPECT_EQ(loader.ImportPnl(pnl, "pnl.csv"), 1u);
        EXPECT_EQ(reader.PnlSums("A1", "2024-03-01", "2024-03-31")[0], 0);
        tx.Commit();
    }
    EXPECT_EQ(reader.PnlSums("A1", "2024-03-01", "2024-03-31")[0], 5 * kUnitsPerOne);
}

// A write transaction holds the book's write lock from its start, not only once it
// writes: another session's load waits the busy timeout, then is refused with the same
// words on both engines, and goes through once the lock is free.
TEST_P(BookSessions, AWriteTransactionHoldsTheWriteLockFromItsStart) {
    const String& path = place.Path();
    Book holder(path);
    holder.ImportAccounts(kAccounts, "acc.csv");
    Book loader(path, Book::OpenMode::ExistingOnly);
    const String more = "code,name,ledger_name\nZ9,新,新\n";
    {
        BookTransaction tx(holder, BookTransaction::Kind::Write);
        try {
            loader.ImportAccounts(more, "more.csv");
            ADD_FAILURE() << "loaded while another session held the write lock";
        } catch (const EBookBusy& e) {
            const String name = place.GetEngine() == Engine::Sqlite ? path : PgConn(path).Target().Describe();
            EXPECT_EQ(String(e.what()), BookBusyMessage(name));
        }
        tx.Commit();
    }
    EXPECT_EQ(loader.UnknownAccountSets({"A1", "Z9"}), std::vector<String>{"Z9"});
    EXPECT_EQ(loader.ImportAccounts(more, "more.csv"), 1u);
    EXPECT_TRUE(holder.UnknownAccountSets({"Z9"}).empty());
}

TEST_F(BookFiles, ALockKeptPastTheBusyTimeoutIsRefusedNamingTheBookAndChangesNothing) {
    String path = File("busy.db");
    { Book(path).ImportAccounts(kAccounts, "acc.csv"); }
    Book book(path, Book::OpenMode::ExistingOnly);
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    String message, code;
    try {
        book.ImportAccounts("code,name,ledger_name\nZ9,新,新\n", "more.csv");
    } catch (const EDatabaseError& e) {
        message = e.what();
        code = e.Code();
    }
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_NE(message.find(path), String::npos) << message;
    EXPECT_NE(message.find("正被另一个程序占用"), String::npos) << message;
    EXPECT_EQ(code, std::to_string(SQLITE_BUSY));
    EXPECT_EQ(book.AllAccountSets().size(), 2u);
    EXPECT_EQ(book.UnknownAccountSets({"A1", "Z9"}), std::vector<String>{"Z9"});
}

TEST_F(BookFiles, FilesThatAreNoBookOfThisVersionAreRefusedByName) {
    String text = File("notes.db");
    std::ofstream(text) << "this is not a database, just some text that is long enough to be looked at";
    String foreign = File("foreign.db");
    Sql(foreign, "CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    String newer = File("newer.db");
    { Book b(newer); }
    Sql(newer, "PRAGMA user_version = 7");
    String marked = File("versioned.db");
    Sql(marked, "PRAGMA user_version = 1");

    struct Case { String path; String part; };
    for (const Case& c : {Case{text, "不是账簿：这个文件不是 SQLite 数据库"},
                          Case{foreign, "不是账簿：这个 SQLite 数据库中没有账簿的表"},
                          Case{marked, "不是账簿"},
                          Case{newer, "是第 7 版的账簿，比本程序能读的（最高第 " + std::to_string(Book::kSchemaVersion) + " 版）新"},
                          Case{File("missing.db"), "没有账簿"}}) {
        String message = RefusalOf(c.path);
        EXPECT_NE(message.find(c.path), String::npos) << message;
        EXPECT_NE(message.find(c.part), String::npos) << message;
    }
    // The refusal names the file in its fields too; the text is refused at its first byte.
    for (const String& path : {text, foreign, newer}) {
        try {
            Book b(path);
            ADD_FAILURE() << "opened " << path;
        } catch (const EParseError& e) {
            EXPECT_EQ(e.Source(), path);
            EXPECT_EQ(e.Offset(), path == text ? 0 : EParseError::npos);
        }
    }
    // Refusing leaves the foreign database as it was.
    EXPECT_THROW(Book{foreign}, EParseError);
    Sql(foreign, "SELECT x FROM t");
}

// Only a book's creation makes a book: opened as an existing book, an empty file or an
// empty SQLite database is refused and left byte for byte as it was, with nothing beside it.
TEST_F(BookFiles, AnEmptyFileOrDatabaseIsNoBookUnlessItIsCreated) {
    const String empty = File("empty.db");
    std::ofstream(empty).flush();
    const String emptyDb = File("empty-sqlite.db");
    Sql(emptyDb, "PRAGMA page_size = 4096; VACUUM;");
    for (const auto& [path, part] : {std::pair<String, const char*>{empty, "不是账簿：文件是空的"},
                                     {emptyDb, "不是账簿：这个 SQLite 数据库是空的"}}) {
        const String before = ReadBookInputFile(path);
        const String message = RefusalOf(path);
        EXPECT_EQ(message, "“" + path + "”" + part);
        EXPECT_EQ(ReadBookInputFile(path), before) << path;
        EXPECT_FALSE(std::filesystem::exists(path + "-wal")) << path;
        EXPECT_FALSE(std::filesystem::exists(path + "-journal")) << path;
    }
    { Book created(empty); }
    EXPECT_EQ(Book(empty, Book::OpenMode::ExistingOnly).SchemaVersion(), Book::kSchemaVersion);
}

// A failure inside a business method reaches the window: its cause is said from
// SQLite's code and the system's errno behind it.
TEST_F(BookFiles, DatabaseFailuresNameTheirCauseInChinese) {
    const String text = File("notes.db");
    std::ofstream(text) << "this is not a database, just some text that is long enough to be looked at";
    try {
        qvbook::SqliteDb db(text, false);
        db.Exec("SELECT count(*) FROM sqlite_master");
        ADD_FAILURE() << "no error";
    } catch (const EDatabaseError& e) {
        EXPECT_EQ(String(e.what()), "账簿“" + text + "”出错：这不是账簿文件（不是 SQLite 数据库）");
        EXPECT_EQ(e.Code(), std::to_string(SQLITE_NOTADB));
    }
    const String nowhere = File("no/such/folder/book.db");
    try {
        qvbook::SqliteDb db(nowhere, true);
        ADD_FAILURE() << "no error";
    } catch (const EOSError& e) {
        EXPECT_EQ(String(e.what()), "不能打开账簿“" + nowhere + "”：文件夹或文件不存在");
    }
}

// --- demo ----------------------------------------------------------------------------

using DemoBook = BookImport;
QV_ON_BOTH_ENGINES(DemoBook);
TEST_P(DemoBook, LoadsAndMatchesTheCommittedCsvFiles) {
    BuildDemoBook(book);
    EXPECT_EQ(book.AllAccountSets().size(), 5u);
    EXPECT_EQ(FormatYMD(*book.BusinessDate()), kDemoBusinessDate);
    EXPECT_FALSE(book.SecuritiesSums({"F001", "F002", "F003", "F004", "F005"}, kDemoBusinessDate).empty());
    // The statement generator reads these files: they must be what the builder makes.
    DemoBookCsv csv = MakeDemoBookCsv();
    for (const auto& [name, text] : {std::pair<const char*, const String&>{"accounts.csv", csv.accounts},
                                     {"securities.csv", csv.securities},
                                     {"pnl.csv", csv.pnl}})
        EXPECT_EQ(ReadBookInputFile(String(QV_SOURCE_DIR) + "/demo/" + name), text)
            << name << " is stale: rewrite it with WriteDemoBookCsv";
}

}  // namespace
