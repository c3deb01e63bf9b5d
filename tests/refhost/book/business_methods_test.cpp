/*
 * Calls the book's business methods by name with XML parameter texts and checks the return code,
 * the error text and the answered recordset. The methods share state through one book: a
 * successful report is remembered, Delete and Insert build up the statement rows, and Compare sets
 * that statement against the remembered report, so the tests call them in that order. The imported
 * figures are small enough for each sum to be checked by hand. The closing test builds one book on
 * SQLite and one on PostgreSQL and compares their answers as text.
 */
#include <gtest/gtest.h>

#include "book_test_support.h"

namespace {

// One expected answer row: asset class, category, then (statement, own, difference) per
// measure; nullopt where the answer holds null.
struct Row {
    String zcfl, ywlb;
    // A difference is statement minus own: 1200 against 200 gives 1000, and 0 against 1000 gives
    // -1000.
    std::optional<double> cb_eas, cb_fa, cb_ce, gzzz_eas, gzzz_fa, gzzz_ce, lxgx_eas, lxgx_fa, lxgx_ce;
};

// gtest prints a Row through this operator when a comparison fails; without it a mismatch would
// show as raw bytes.
std::ostream& operator<<(std::ostream& os, const Row& r) {
    auto n = [](const std::optional<double>& v) { return v ? FloatToWire(*v) : String("null"); };
    return os << r.zcfl << "|" << r.ywlb << "|" << n(r.cb_eas) << " " << n(r.cb_fa) << " " << n(r.cb_ce) << "|"
              << n(r.gzzz_eas) << " " << n(r.gzzz_fa) << " " << n(r.gzzz_ce) << "|" << n(r.lxgx_eas) << " "
              << n(r.lxgx_fa) << " " << n(r.lxgx_ce);
}
// Amounts are compared without tolerance, so a sum off in its last bit fails. Two nullopt values
// are equal and nullopt differs from 0.0, which tells a null cell from a zero.
bool operator==(const Row& a, const Row& b) {
    return a.zcfl == b.zcfl && a.ywlb == b.ywlb && a.cb_eas == b.cb_eas && a.cb_fa == b.cb_fa &&
           a.cb_ce == b.cb_ce && a.gzzz_eas == b.gzzz_eas && a.gzzz_fa == b.gzzz_fa && a.gzzz_ce == b.gzzz_ce &&
           a.lxgx_eas == b.lxgx_eas && a.lxgx_fa == b.lxgx_fa && a.lxgx_ce == b.lxgx_ce;
}

constexpr std::nullopt_t N = std::nullopt;

// Suite for the position report, the statement rows and their comparison. gtest builds a new
// fixture object for each test, so a report remembered in one test is unknown to the next.
class SecuritiesMethods : public BookMethodsFixture {
protected:
    void SetUp() override {
        BookMethodsFixture::SetUp();
        // A report for A1 and A2 on 2024-03-29 adds up the first five rows. The 999 row lies a day
        // earlier and the B9 row belongs to another account set; if either leaked into a sum it
        // would show, 150.5 becoming 1149.5 or 157.5.
        book.ImportSecurities(
            "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
            "A1,2024-03-29,股票,上交所A股,100.5,10,1\n"
            "A1,2024-03-29,股票,深交所A股,200,-20.25,0\n"
            "A1,2024-03-29,债券,国债,1000,5,3.33333\n"
            "A2,2024-03-29,股票,上交所A股,50,1,0.5\n"
            "A2,2024-03-29,基金,ETF,10,0,0\n"
            "A1,2024-03-28,股票,上交所A股,999,999,999\n"
            "B9,2024-03-29,股票,上交所A股,7,7,7\n",
            "securities");
    }

    // Cells are fetched by field name, so a Row does not depend on the order of the columns.
    std::vector<Row> Rows(const TRecordset& rs) {
        std::vector<Row> out;
        for (size_t r = 0; r < rs.RowCount(); ++r)
            out.push_back({Text(rs, r, "vc_zcfl"), Text(rs, r, "vc_ywlb"), Num(rs, r, "en_cb_eas"),
                           Num(rs, r, "en_cb_fa"), Num(rs, r, "en_cb_ce"), Num(rs, r, "en_gzzz_eas"),
                           Num(rs, r, "en_gzzz_fa"), Num(rs, r, "en_gzzz_ce"), Num(rs, r, "en_lxgx_eas"),
                           Num(rs, r, "en_lxgx_fa"), Num(rs, r, "en_lxgx_ce")});
        return out;
    }

    // The codes go into the attribute as they are; a caller whose code holds a quote or an
    // ampersand has to escape it first.
    static String RptParams(const String& codes, const String& date = "2024-03-29") {
        return "<Params ztbh=\"" + codes + "\" vc_date=\"" + date + "\" dztype=\"1\"/>";
    }

    // Amounts are passed as text so that a test can try separators, blanks and exponents. On
    // failure the ASSERT leaves just this helper; the calling test runs on, already marked as
    // failed.
    void Insert(int row, const String& zcfl, const String& ywlb, const String& cb, const String& gzzz,
                const String& lxgx) {
        String p = "<param l_hh = \"" + std::to_string(row) + "\" vc_zcfl=\"" + zcfl + "\" vc_ywlb=\"" + ywlb +
                   "\" vc_cb_eas=\"" + cb + "\" vc_gzzz_eas=\"" + gzzz + "\" vc_lxgx_eas=\"" + lxgx + "\"/>";
        CallResult r = Call("Insert_lqxtcwdzzqeas", p);
        ASSERT_GE(r.rc, 0) << r.error;
    }
};
QV_ON_BOTH_ENGINES(SecuritiesMethods);

// Sums run over both account sets: 上交所A股 costs 100.5 for A1 plus 50 for A2, which makes 150.5.
// Statement and difference stay null, since the report knows the book's side alone. The total
// counts each position once: 1000 + 10 + 350.5 = 1360.5.
TEST_P(SecuritiesMethods, RptSumsPerAssetClassAndCategoryWithSubtotalsAndTotal) {
    // The blank after the comma belongs to the test: codes are trimmed, so A2 is still found.
    _RecordsetPtr rs = Answer("Rpt_lqxtcwdzzq", RptParams("A1, A2"));
    ASSERT_EQ(rs->FieldCount(), 11);
    EXPECT_EQ(rs->FieldDefs()[0].DataType, ftString);
    EXPECT_EQ(rs->FieldDefs()[10].DataType, ftFloat);
    // Asset classes in byte order of their UTF-8 text: 债券, 基金, 股票.
    std::vector<Row> expected = {
        {"债券", "国债", N, 1000, N, N, 5, N, N, 3.33333, N},
        {"债券", "小计", N, 1000, N, N, 5, N, N, 3.33333, N},
        {"基金", "ETF", N, 10, N, N, 0, N, N, 0, N},
        {"基金", "小计", N, 10, N, N, 0, N, N, 0, N},
        {"股票", "上交所A股", N, 150.5, N, N, 11, N, N, 1.5, N},
        {"股票", "深交所A股", N, 200, N, N, -20.25, N, N, 0, N},
        {"股票", "小计", N, 350.5, N, N, -9.25, N, N, 1.5, N},
        {"", "合计", N, 1360.5, N, N, -4.25, N, N, 4.83333, N},
    };
    EXPECT_EQ(Rows(*rs), expected);
}

// The book does hold a position on 2024-03-28, but it is A1's. With nothing to add up there is no
// total row of zeros either, while the eleven fields stay defined.
TEST_P(SecuritiesMethods, RptWithoutPositionsOnThatDateAnswersNoRows) {
    _RecordsetPtr rs = Answer("Rpt_lqxtcwdzzq", RptParams("A2", "2024-03-28"));
    EXPECT_EQ(rs->FieldCount(), 11);
    EXPECT_EQ(rs->RowCount(), 0u);
}

// One call that must be refused. Matching part of the error leaves the rest of its wording free to
// change.
struct RefusedCall {
    const char* method;
    const char* params;
    const char* errorPart;   // the error text must contain this
};

// gtest finds this hook by argument-dependent lookup; PrintToString uses it below to name the
// entry that failed.
void PrintTo(const RefusedCall& c, std::ostream* os) { *os << c.method << " " << c.params; }

// The entries run in order on one book. Codes are case-sensitive, so a1 is unknown although A1
// exists, and a list of blanks and commas counts as no code. 2024-02-30 has the right shape but is
// no calendar day. Codes written with XML entities are expected back decoded. The closing Compare
// entry expects to hear that nothing was queried yet, which holds as long as each report call
// above it is refused.
const RefusedCall kRefusedCalls[] = {
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"A1\" vc_date=\"2024-03-29\" dztype=\"1\"", "不是合法的 XML"},
    RefusedCall{"Rpt_lqxtcwdzzq", "", "<Params>"},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Param ztbh=\"A1\" vc_date=\"2024-03-29\" dztype=\"1\"/>", "<Param>"},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params vc_date=\"2024-03-29\" dztype=\"1\"/>", "缺少属性 ztbh"},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"A1\" dztype=\"1\"/>", "缺少属性 vc_date"},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"A1\" vc_date=\"2024-03-29\"/>", "缺少属性 dztype"},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"A1\" vc_date=\"2024-02-30\" dztype=\"1\"/>",
                "vc_date 的值 \"2024-02-30\""},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"A1\" vc_date=\"2024/03/29\" dztype=\"1\"/>", "vc_date"},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"\" vc_date=\"2024-03-29\" dztype=\"1\"/>", "ztbh"},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\" , \" vc_date=\"2024-03-29\" dztype=\"1\"/>", "ztbh"},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"A1,ZZ,A2,YY\" vc_date=\"2024-03-29\" dztype=\"1\"/>",
                "未知的账套代码：\"ZZ\"、\"YY\""},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"a1\" vc_date=\"2024-03-29\" dztype=\"1\"/>", "\"a1\""},
    RefusedCall{"Rpt_lqxtcwdzzq",
                "<Params ztbh=\"A1&apos; OR &apos;1&apos;=&apos;1\" vc_date=\"2024-03-29\" dztype=\"1\"/>",
                "\"A1' OR '1'='1\""},
    RefusedCall{"Rpt_lqxtcwdzzq",
                "<Params ztbh=\"A1&quot;);DROP TABLE securities;--\" vc_date=\"2024-03-29\" dztype=\"1\"/>",
                "\"A1\");DROP TABLE securities;--\""},
    RefusedCall{"Rpt_lqxtcwdzzq", "<Params ztbh=\"A1\" vc_date=\"2024-03-29\" dztype=\"2\"/>", "dztype"},
    RefusedCall{"Query_lqxtcwdztzsyfa", "<Params ztbh=\"A1\" vc_date_e=\"2024-03-29\"/>", "缺少属性 vc_date_b"},
    RefusedCall{"Query_lqxtcwdztzsyfa", "<Params ztbh=\"A1\" vc_date_b=\"2024-03-01\" vc_date_e=\"29.03.2024\"/>",
                "vc_date_e 的值 \"29.03.2024\""},
    RefusedCall{"Query_lqxtcwdztzsyfa",
                "<Params ztbh=\"A1,X' OR 1=1 --\" vc_date_b=\"2024-03-01\" vc_date_e=\"2024-03-29\"/>",
                "\"X' OR 1=1 --\""},
    RefusedCall{"Query_lqxtcwdztzsyfa", "<Params ztbh=\"A1\" vc_date_b=\"2024-03-01\" vc_date_e=\"2024-03-29\">",
                "不是合法的 XML"},
    // Unknown codes in the order given, and said before the dates are looked at.
    RefusedCall{"Query_lqxtcwdztzsyfa", "<Params ztbh=\"A1,ZZ,A2,YY\" vc_date_b=\"2024-03-01\" vc_date_e=\"2024-03-29\"/>",
                "未知的账套代码：\"ZZ\"、\"YY\""},
    RefusedCall{"Query_lqxtcwdztzsyfa", "<Params ztbh=\"ZZ\" vc_date_b=\"2024-03-01\" vc_date_e=\"2024-03-29\"/>",
                "未知的账套代码：\"ZZ\""},
    RefusedCall{"Query_lqxtcwdztzsyfa", "<Params ztbh=\"ZZ,A1\" vc_date_b=\"2024-03-01\" vc_date_e=\"29.03.2024\"/>",
                "未知的账套代码：\"ZZ\""},
    RefusedCall{"Query_lqxtcwdztzsyfa", "<Params ztbh=\"A1,ZZ\" vc_date_b=\"2024-03-29\" vc_date_e=\"2024-03-01\"/>",
                "未知的账套代码：\"ZZ\""},
    RefusedCall{"Insert_lqxtcwdzzqeas",
                "<param l_hh = \"1\" vc_zcfl=\"股票\" vc_ywlb=\"x\" vc_cb_eas=\"1\" vc_gzzz_eas=\"2\"/>",
                "缺少属性 vc_lxgx_eas"},
    RefusedCall{"Insert_lqxtcwdzzqeas",
                "<param l_hh = \"one\" vc_zcfl=\"\" vc_ywlb=\"\" vc_cb_eas=\"\" vc_gzzz_eas=\"\" vc_lxgx_eas=\"\"/>",
                "l_hh 的值 \"one\""},
    RefusedCall{"Insert_lqxtcwdzzqeas", "<param l_hh = \"1 vc_zcfl=\"a\"/>", "不是合法的 XML"},
    RefusedCall{"Compare_lqxtcwdz", "", "尚未查询"}};

TEST_P(SecuritiesMethods, RefusedCallsAnswerNegativeWithAnErrorThatSaysWhich) {
    for (const RefusedCall& c : kRefusedCalls) {
        SCOPED_TRACE(::testing::PrintToString(c));
        CallResult r = Call(c.method, c.params);
        EXPECT_LT(r.rc, 0);
        EXPECT_NE(r.error.find(c.errorPart), String::npos) << r.error;
    }
}

// Both reading methods must refuse each code, and the figures read before and after must agree.
// The third code splits at its comma into A1, which exists, and 'A2' with its quotes, which does
// not.
TEST_P(SecuritiesMethods, CodesWithQuotesOrSqlChangeNothingInTheBook) {
    _RecordsetPtr before = Answer("Rpt_lqxtcwdzzq", RptParams("A1,A2"));
    for (const char* code : {"A1' OR '1'='1", "A1\");DELETE FROM securities;--", "A1,'A2'"}) {
        // Unescaped, the double quote in the second code would end the attribute early, and the
        // call would fail as malformed XML before any code was looked up.
        String escaped;
        ASSERT_TRUE(XmlEscapeAttr(code, escaped));
        EXPECT_LT(Call("Rpt_lqxtcwdzzq", RptParams(escaped)).rc, 0) << code;
        EXPECT_LT(Call("Query_lqxtcwdztzsyfa", "<Params ztbh=\"" + escaped +
                                                   "\" vc_date_b=\"2024-03-01\" vc_date_e=\"2024-03-29\"/>")
                      .rc,
                  0)
            << code;
    }
    _RecordsetPtr after = Answer("Rpt_lqxtcwdzzq", RptParams("A1,A2"));
    EXPECT_EQ(Rows(*after), Rows(*before));
    // The report would not show an account set that was added, so the sets are counted separately.
    EXPECT_EQ(book.AllAccountSets().size(), 3u);
}

// Insert stores the texts after XML decoding and does nothing more to them. Trimming and reading
// numbers are left to Compare, which can therefore quote the received text in its message.
TEST_P(SecuritiesMethods, InsertKeepsValuesExactlyAsReceived) {
    ASSERT_GE(Call("Delete_lqxtcwdzzqeas", "").rc, 0);
    // Line feed and tab are written as character references because an XML parser turns the bare
    // characters in an attribute into blanks.
    ASSERT_GE(Call("Insert_lqxtcwdzzqeas",
                   "<param l_hh = \"7\" vc_zcfl=\" 股&amp;票 \" vc_ywlb=\"上交所&#10;A股&#9;&lt;x&gt;\" "
                   "vc_cb_eas=\"1,000.5\" vc_gzzz_eas=\"&quot;&apos;\" vc_lxgx_eas=\"\"/>")
                  .rc,
              0);
    std::vector<StatementRow> rows = book.StatementRows();
    ASSERT_EQ(rows.size(), 1u);
    // The number is kept as given and not counted from 1; Compare works out the sheet row in its
    // messages from it.
    EXPECT_EQ(rows[0].rowNumber, 7);
    EXPECT_EQ(rows[0].assetClass, " 股&票 ");
    EXPECT_EQ(rows[0].category, "上交所\nA股\t<x>");
    EXPECT_EQ(rows[0].cost, "1,000.5");
    EXPECT_EQ(rows[0].valuationAppreciation, "\"'");
    EXPECT_EQ(rows[0].interestDividend, "");

    ASSERT_GE(Call("Delete_lqxtcwdzzqeas", "").rc, 0);
    EXPECT_TRUE(book.StatementRows().empty());
}

// Rows are matched on trimmed class and category, and a side without the row counts as 0. The
// statement's subtotals and total are its own rows and are not added up here: 权证 has a line of 7
// but no 小计 row, so its statement subtotal is 0 and not 7.
TEST_P(SecuritiesMethods, CompareMatchesRowsSubtotalsAndTotalAndShowsOneSidedRows) {
    ASSERT_GE(Call("Rpt_lqxtcwdzzq", RptParams("A1,A2")).rc, 0);
    ASSERT_GE(Call("Delete_lqxtcwdzzqeas", "").rc, 0);
    Insert(1, " 股票 ", "上交所A股 ", "150.5", "11", "1.5");              // equal after trimming
    // Without blanks and separator the cost reads 1200, which is 1000 more than the book's 200;
    // the empty amount reads 0.
    Insert(2, "股票", "深交所A股", " 1,200.00 ", "-20.25", "");          // separators, an empty amount
    Insert(3, "股票", "港股通", "5", "0", "0");                          // statement only, own class
    Insert(4, "股票", "小计", "1,355.5", "-9.25", "1.5");
    Insert(5, "权证", "认购权证", "7", "1E-5", "0");                     // statement only, unknown class
    Insert(6, "", "", "", "", "");                                      // an empty sheet row
    // This figure is not the sum of the rows above either. 1562.50001 - 1360.5 gives 202.00001,
    // and the fifth decimal must survive.
    Insert(7, "", "合计", "1,562.50001", "-9.24999", "1.5");
    // The empty row 6 leaves no trace in the answer. UTF-8 byte order puts 权证 between 基金 and 股票,
    // although the book has no such class.
    _RecordsetPtr rs = Answer("Compare_lqxtcwdz", "");
    // 债券/国债 is on the own side only; the statement has no subtotal for 债券, 基金 or 权证.
    std::vector<Row> expected = {
        {"债券", "国债", 0, 1000, -1000, 0, 5, -5, 0, 3.33333, -3.33333},
        {"债券", "小计", 0, 1000, -1000, 0, 5, -5, 0, 3.33333, -3.33333},
        {"基金", "ETF", 0, 10, -10, 0, 0, 0, 0, 0, 0},
        {"基金", "小计", 0, 10, -10, 0, 0, 0, 0, 0, 0},
        {"权证", "认购权证", 7, 0, 7, 0.00001, 0, 0.00001, 0, 0, 0},
        {"权证", "小计", 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {"股票", "上交所A股", 150.5, 150.5, 0, 11, 11, 0, 1.5, 1.5, 0},
        {"股票", "深交所A股", 1200, 200, 1000, -20.25, -20.25, 0, 0, 0, 0},
        {"股票", "港股通", 5, 0, 5, 0, 0, 0, 0, 0, 0},
        {"股票", "小计", 1355.5, 350.5, 1005, -9.25, -9.25, 0, 1.5, 1.5, 0},
        {"", "合计", 1562.50001, 1360.5, 202.00001, -9.24999, -4.25, -4.99999, 1.5, 4.83333, -3.33333},
    };
    EXPECT_EQ(Rows(*rs), expected);
}

// In doubles 0.7 + 0.1 - 0.8 leaves about -1.1E-16. The checks ask for exactly 0.0, so sums and
// differences have to be made in decimal before they become doubles.
TEST_P(SecuritiesMethods, CompareDifferencesAreExactWhereDoublesWouldLeaveNoise) {
    // A date of its own keeps the set-up's positions out of these sums. The last column pairs a
    // large amount with a tiny one: 1234567890.12345 + 0.00001 = 1234567890.12346.
    book.ImportSecurities("account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
                          "A1,2024-03-01,股票,x,0.1,0.7,1234567890.12345\n"
                          "A2,2024-03-01,股票,x,0.2,0.1,0.00001\n",
                          "more");
    ASSERT_GE(Call("Rpt_lqxtcwdzzq", RptParams("A1,A2", "2024-03-01")).rc, 0);
    ASSERT_GE(Call("Delete_lqxtcwdzzqeas", "").rc, 0);
    Insert(1, "股票", "x", "0.3", "0.8", "1,234,567,890.12346");
    _RecordsetPtr rs = Answer("Compare_lqxtcwdz", "");
    ASSERT_EQ(rs->RowCount(), 3u);
    EXPECT_EQ(Num(*rs, 0, "en_cb_ce"), 0.0);     // 0.1 + 0.2 - 0.3 in doubles is not 0
    EXPECT_EQ(Num(*rs, 0, "en_gzzz_ce"), 0.0);
    EXPECT_EQ(Num(*rs, 0, "en_lxgx_ce"), 0.0);
}

// The statement reader's number texts, the exponent forms included.
TEST_P(SecuritiesMethods, CompareAcceptsEveryNumberTextOfTheStatementReader) {
    ASSERT_GE(Call("Rpt_lqxtcwdzzq", RptParams("A1")).rc, 0);
    ASSERT_GE(Call("Delete_lqxtcwdzzqeas", "").rc, 0);
    // Amounts are kept to five decimals, so 1.5E-7 and the tiny negative number become 0, while
    // 1.23456789012E10 is 12345678901.2.
    Insert(1, "股票", "上交所A股", "1.5E-7", "1.23456789012E10", "-4.94065645841247E-324");
    Insert(2, "股票", "小计", "0.00001", "12345678901234", "-2.5E2");
    _RecordsetPtr rs = Answer("Compare_lqxtcwdz", "");
    ASSERT_GE(rs->RowCount(), 2u);
    const std::vector<Row> rows = Rows(*rs);
    // 小计 occurs once per class, so the class is part of the search. A missing row is reported and
    // an empty Row returned, whose nullopt amounts then fail the checks below.
    auto find = [&](const char* category) {
        for (const Row& r : rows)
            if (r.zcfl == "股票" && r.ywlb == category) return r;
        ADD_FAILURE() << "no row " << category;
        return Row{};
    };
    const Row line = find("上交所A股"), subtotal = find("小计");
    EXPECT_EQ(line.cb_eas, 0.0);
    EXPECT_EQ(line.gzzz_eas, 12345678901.2);
    EXPECT_EQ(line.lxgx_eas, 0.0);
    EXPECT_EQ(subtotal.cb_eas, 0.00001);
    EXPECT_EQ(subtotal.gzzz_eas, 12345678901234.0);
    EXPECT_EQ(subtotal.lxgx_eas, -250.0);
}

// The message names the place in the statement the user has open.
TEST_P(SecuritiesMethods, CompareRefusesAStatementAmountThatIsNoAmount) {
    // The sheet row in the message is l_hh + 2, so 1, 2 and 7 become 3, 4 and 9, and the three
    // amounts stand in columns C, D and E. 1E15 is a number but too large, which is refused in
    // words of its own.
    const struct { int row; const char* cb; const char* gzzz; const char* lxgx; const char* message; } cases[] = {
        {1, "一百万", "0", "0", "对账单第3行C列（成本）不是金额：一百万"},
        {2, "200", "12abc", "0", "对账单第4行D列（估值增值）不是金额：12abc"},
        {7, "1", "2", "1E15", "对账单第9行E列（利息/股息）的金额超出范围：1E15"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Query and Delete are repeated for each case, since the bad row of the case before would
        // otherwise still be in the statement.
        ASSERT_GE(Call("Rpt_lqxtcwdzzq", RptParams("A1")).rc, 0);
        ASSERT_GE(Call("Delete_lqxtcwdzzqeas", "").rc, 0);
        // A good row goes in first for the later cases. With l_hh 7 stored as the second row, a
        // message that counted rows would say 4 instead of 9.
        if (c.row > 1) Insert(1, "股票", "上交所A股", "100.5", "10", "1");
        Insert(c.row, "股票", "深交所A股", c.cb, c.gzzz, c.lxgx);
        CallResult r = Call("Compare_lqxtcwdz", "");
        EXPECT_LT(r.rc, 0);
        EXPECT_EQ(r.error, c.message);
    }
}

// A refused report must not replace the remembered one, so Compare shows A2's positions alone, 10
// + 50 = 60 in total, and no 债券 row of A1. The empty statement is no error; its side reads 0 in
// each row.
TEST_P(SecuritiesMethods, CompareUsesTheLastSuccessfulQuery) {
    ASSERT_GE(Call("Rpt_lqxtcwdzzq", RptParams("A2")).rc, 0);
    ASSERT_LT(Call("Rpt_lqxtcwdzzq", RptParams("A1,ZZ")).rc, 0);   // refused: A2 stays remembered
    ASSERT_GE(Call("Delete_lqxtcwdzzqeas", "").rc, 0);
    _RecordsetPtr rs = Answer("Compare_lqxtcwdz", "");
    std::vector<Row> expected = {
        {"基金", "ETF", 0, 10, -10, 0, 0, 0, 0, 0, 0},
        {"基金", "小计", 0, 10, -10, 0, 0, 0, 0, 0, 0},
        {"股票", "上交所A股", 0, 50, -50, 0, 1, -1, 0, 0.5, -0.5},
        {"股票", "小计", 0, 50, -50, 0, 1, -1, 0, 0.5, -0.5},
        {"", "合计", 0, 60, -60, 0, 1, -1, 0, 0.5, -0.5},
    };
    EXPECT_EQ(Rows(*rs), expected);
}

// Suite for the query that sums the pnl measures per account set over a range of days.
class PnlMethods : public BookMethodsFixture {
protected:
    void SetUp() override {
        BookMethodsFixture::SetUp();
        // The measure columns are named from kPnlMeasureCodes, so each row below needs one value
        // per code, eleven in all.
        String header = "account,date";
        for (const char* m : kPnlMeasureCodes) header += String(",") + m;
        // From 2024-03-01 to 2024-03-29 A1's first measure adds up to 0.1 + 0.2 - 0.3 = 0, the
        // second to 2 + 3 - 5 = 0, the tenth to 9.99999 and the last to -1 - 2 = -3. A1's ones on
        // 02-29 and A2's 100 on 03-30 lie one day outside, at either end.
        book.ImportPnl(header +
                           "\nA1,2024-02-29,1,1,1,1,1,1,1,1,1,1,1\n"
                           "A1,2024-03-01,0.1,2,0,0,0,0,0,0,0,0,-1\n"
                           "A1,2024-03-15,0.2,3,0,0,0,0,0,0,0,0,-2\n"
                           "A1,2024-03-29,-0.3,-5,0,0,0,0,0,0,0,9.99999,0\n"
                           "A2,2024-03-30,100,0,0,0,0,0,0,0,0,0,0\n",
                       "pnl");
    }
    static String Params(const String& codes, const String& from, const String& to) {
        return "<Params ztbh=\"" + codes + "\" vc_date_b=\"" + from + "\" vc_date_e=\"" + to + "\"/>";
    }
};
QV_ON_BOTH_ENGINES(PnlMethods);

// The codes are asked as A2,A1 and answered as A1, A2. An account set with no day in the range
// still gets its row.
TEST_P(PnlMethods, QuerySumsEachMeasureOverTheRangeInclusivePerAccountSetInCodeOrder) {
    _RecordsetPtr rs = Answer("Query_lqxtcwdztzsyfa", Params("A2,A1", "2024-03-01", "2024-03-29"));
    // Two name columns, then statement, own and difference for each of the eleven measures.
    ASSERT_EQ(rs->FieldCount(), 2 + 33);
    ASSERT_EQ(rs->RowCount(), 2u);
    EXPECT_EQ(Text(*rs, 0, "vc_name"), "甲稳健基金");
    EXPECT_EQ(Text(*rs, 0, "vc_eas_name"), "甲稳健");
    EXPECT_EQ(Num(*rs, 0, "en_jtzsy_fa"), 0.0);   // exact: 0.1 + 0.2 - 0.3
    EXPECT_EQ(Num(*rs, 0, "en_jgyjzbd_fa"), 0.0);
    EXPECT_EQ(Num(*rs, 0, "en_ktzsy_fa"), 0.0);
    EXPECT_EQ(Num(*rs, 0, "en_mrfslxsr_fa"), 9.99999);
    EXPECT_EQ(Num(*rs, 0, "en_mchglxzc_fa"), -3.0);
    EXPECT_EQ(Text(*rs, 1, "vc_name"), "乙成长基金");   // nothing in range: zeros
    // The query fills the own side; statement and difference stay null for both account sets,
    // which is not the same as 0.
    for (const char* m : kPnlMeasureCodes) {
        String f = String("en_") + m;
        for (size_t r = 0; r < 2; ++r) {
            EXPECT_EQ(Num(*rs, r, (f + "_eas").c_str()), std::nullopt) << f;
            EXPECT_EQ(Num(*rs, r, (f + "_ce").c_str()), std::nullopt) << f;
        }
        EXPECT_EQ(Num(*rs, 1, (f + "_fa").c_str()), 0.0) << f;
    }
    // The range's ends count, the days outside do not.
    _RecordsetPtr oneDay = Answer("Query_lqxtcwdztzsyfa", Params("A1", "2024-03-29", "2024-03-29"));
    ASSERT_EQ(oneDay->RowCount(), 1u);
    EXPECT_EQ(Num(*oneDay, 0, "en_jgyjzbd_fa"), -5.0);
}

// The codes reach the database as one list: a quote, a backslash or a control
// character inside a code must neither break the list nor lose the account set.
TEST_P(PnlMethods, CodesWithQuotesBackslashesAndTabsFindTheirAccountSets) {
    // CSV doubles a quote inside a quoted field, so the first code is Q"1. The import adds to the
    // set-up's accounts, as A1 is still found below.
    book.ImportAccounts("code,name,ledger_name\n\"Q\"\"1\",引号基金,引号\nB\\2,斜杠基金,斜杠\n\"T\t3\",制表基金,制表\n",
                        "odd.csv");
    String header = "account,date";
    for (const char* m : kPnlMeasureCodes) header += String(",") + m;
    book.ImportPnl(header + "\n\"Q\"\"1\",2024-03-01,1,0,0,0,0,0,0,0,0,0,0\nB\\2,2024-03-01,2,0,0,0,0,0,0,0,0,0,0\n"
                            "\"T\t3\",2024-03-01,3,0,0,0,0,0,0,0,0,0,0\n",
                   "odd-pnl.csv");
    // A bare tab would reach the method as a blank, hence the character reference. Asked for in
    // mixed order, the sets come back in byte order of their codes, A1 first and the one with the
    // tab last.
    _RecordsetPtr rs = Answer("Query_lqxtcwdztzsyfa", Params("T&#9;3,Q&quot;1,B\\2,A1", "2024-03-01", "2024-03-01"));
    ASSERT_EQ(rs->RowCount(), 4u);
    const std::pair<const char*, double> expected[] = {{"甲稳健基金", 0.1}, {"斜杠基金", 2}, {"引号基金", 1}, {"制表基金", 3}};
    for (size_t r = 0; r < 4; ++r) {
        EXPECT_EQ(Text(*rs, r, "vc_name"), expected[r].first) << r;
        EXPECT_EQ(Num(*rs, r, "en_jtzsy_fa"), expected[r].second) << r;
    }
    // Q"1 exists and must not be named; the other two codes are quoted back decoded.
    CallResult refused = Call("Query_lqxtcwdztzsyfa", Params("Q&quot;1,Q&quot;2,B\\3", "2024-03-01", "2024-03-01"));
    EXPECT_LT(refused.rc, 0);
    EXPECT_NE(refused.error.find("未知的账套代码：\"Q\"2\"、\"B\\3\""), String::npos) << refused.error;
}

// Many unknown codes: the refusal names the first ten, in the order given, and says how
// many there are, instead of listing every one.
TEST_P(PnlMethods, AnUnknownCodesRefusalNamesTheFirstTenAndCountsTheRest) {
    // A1 exists and must not enter the count; the unknown codes run from Z00 to Z24.
    String codes = "A1";
    String named;
    for (int i = 0; i < 25; ++i) {
        char code[8];
        std::snprintf(code, sizeof code, "Z%02d", i);
        codes += String(",") + code;
        if (i < 10) named += (i ? "、\"" : "\"") + String(code) + "\"";
    }
    for (const auto& [method, params] :
         {std::pair<const char*, String>{"Query_lqxtcwdztzsyfa", Params(codes, "2024-03-01", "2024-03-29")},
          {"Rpt_lqxtcwdzzq", "<Params ztbh=\"" + codes + "\" vc_date=\"2024-03-29\" dztype=\"1\"/>"}}) {
        CallResult r = Call(method, params);
        EXPECT_LT(r.rc, 0);
        // Of 25 unknown codes ten are named, which leaves 15. Z10 is the eleventh and so the first
        // to be left out.
        EXPECT_NE(r.error.find("未知的账套代码：" + named + " 等 25 个（另有 15 个未列出）"), String::npos) << r.error;
        EXPECT_EQ(r.error.find("Z10"), String::npos) << r.error;
    }
    // With two unknown codes the list is complete, so no count follows it.
    CallResult few = Call("Query_lqxtcwdztzsyfa", Params("A1,Z1,Z2", "2024-03-01", "2024-03-29"));
    EXPECT_NE(few.error.find("未知的账套代码：\"Z1\"、\"Z2\""), String::npos) << few.error;
    EXPECT_EQ(few.error.find("等"), String::npos) << few.error;
}

// Sums past what the book holds are refused in the same words on either engine.
TEST_P(PnlMethods, SumsPastTheBooksRangeAreRefusedAsOutOfRangeOnBothEngines) {
    String header = "account,date";
    for (const char* m : kPnlMeasureCodes) header += String(",") + m;
    // One amount of this size still loads; two of them added together no longer fit.
    const String big = "92233720368547.75807";
    // B9 passes the limit within one account set over two days. The positions below pass it when
    // A1 and A2 are summed together on one date.
    book.ImportPnl(header + "\nB9,2024-03-01,0,0,0,0,0,0,0,0,0," + big + ",0\nB9,2024-03-02,0,0,0,0,0,0,0,0,0," + big + ",0\n",
                   "big-pnl");
    book.ImportSecurities("account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
                          "A1,2024-03-29,股票,x," + big + ",0,0\nA2,2024-03-29,股票,x," + big + ",0,0\n",
                          "big-positions");
    for (const auto& [method, params] :
         {std::pair<const char*, String>{"Query_lqxtcwdztzsyfa", Params("B9", "2024-03-01", "2024-03-02")},
          {"Rpt_lqxtcwdzzq", "<Params ztbh=\"A1,A2\" vc_date=\"2024-03-29\" dztype=\"1\"/>"}}) {
        CallResult r = Call(method, params);
        EXPECT_LT(r.rc, 0) << method;
        EXPECT_NE(r.error.find("金额合计超出范围"), String::npos) << method << ": " << r.error;
        // The refusal must not carry an error code from the database; both engines give the book's
        // own sentence.
        EXPECT_EQ(r.error.find("错误码"), String::npos) << method << ": " << r.error;
    }
}

// A reversed range is answered without error. A valid range with nothing in it gives a row of
// zeros per account set; this one gives no rows, though the 35 fields stay.
TEST_P(PnlMethods, StartAfterEndAnswersAnEmptyRecordset) {
    _RecordsetPtr rs = Answer("Query_lqxtcwdztzsyfa", Params("A1,A2", "2024-03-30", "2024-03-01"));
    EXPECT_EQ(rs->FieldCount(), 35);
    EXPECT_EQ(rs->RowCount(), 0u);
}

}  // namespace

namespace {

// The same book on both engines answers every method with the same bytes. The figures
// hold texts whose order differs between byte order and a language's collation
// (case, punctuation, Chinese), which a server left to its own collation would sort
// differently.
TEST(BothEngines, AnswerTheSameXmlByteForByte) {
    // In byte order the codes run A1, Z2, _9, b1, 账1: capitals before the underscore, and that
    // before small letters.
    const char* accounts = "code,name,ledger_name\nb1,小写,小写\nA1,甲,甲\n_9,下划线,下划线\nZ2,乙,乙\n账1,中文码,中文码\n";
    // Bond and bond are separate classes, and Gov and gov separate categories, so an engine that
    // ignored case would merge them. The last row lies on another day and must not count.
    const char* securities =
        "account,date,asset_class,category,cost,valuation_appreciation,interest_dividend\n"
        "A1,2024-03-29,股票,上交所A股,100.5,10,1\n"
        "A1,2024-03-29,bond,Gov,1,2,3\n"
        "A1,2024-03-29,Bond,gov,4,5,6\n"
        "b1,2024-03-29,Bond,gov,0.00001,-0.00001,92233720.36854\n"
        "Z2,2024-03-29,_misc,a b,-7,7,0\n"
        "账1,2024-03-29,股票,深交所A股,3.33333,0,0\n"
        "账1,2024-03-28,股票,深交所A股,999,0,0\n";
    String pnl = "account,date";
    for (const char* m : kPnlMeasureCodes) pnl += String(",") + m;
    pnl += "\nA1,2024-03-01,1,2,3,4,5,6,7,8,9,10,11\nb1,2024-03-02,-0.5,0,0,0,0,0,0,0,0,0,0.00001\n"
           "账1,2024-03-03,7,0,0,0,0,0,0,0,0,0,0\nA1,2024-04-01,100,0,0,0,0,0,0,0,0,0,0\n";

    struct Step { const char* method; String params; };
    const String all = "A1,b1,_9,Z2,账1";
    // The order matters: the second report finds nothing, and the third repeats the first so that
    // Compare has figures to work on. Indexes 8, 9 and 11 at the end point into this list, so a
    // step added in between shifts them.
    std::vector<Step> steps = {
        {"Rpt_lqxtcwdzzq", "<Params ztbh=\"" + all + "\" vc_date=\"2024-03-29\" dztype=\"1\"/>"},
        {"Rpt_lqxtcwdzzq", "<Params ztbh=\"Z2\" vc_date=\"2024-03-01\" dztype=\"1\"/>"},
        {"Rpt_lqxtcwdzzq", "<Params ztbh=\"" + all + "\" vc_date=\"2024-03-29\" dztype=\"1\"/>"},
        {"Delete_lqxtcwdzzqeas", ""},
        {"Insert_lqxtcwdzzqeas", "<param l_hh=\"1\" vc_zcfl=\"股票\" vc_ywlb=\"上交所A股\" vc_cb_eas=\"100.5\""
                                 " vc_gzzz_eas=\"1,0\" vc_lxgx_eas=\" 1 \"/>"},
        {"Insert_lqxtcwdzzqeas", "<param l_hh=\"2\" vc_zcfl=\"bond\" vc_ywlb=\"小计\" vc_cb_eas=\"5\""
                                 " vc_gzzz_eas=\"\" vc_lxgx_eas=\"1E-5\"/>"},
        {"Insert_lqxtcwdzzqeas", "<param l_hh=\"3\" vc_zcfl=\"新类\" vc_ywlb=\"x&#9;y\" vc_cb_eas=\"1\""
                                 " vc_gzzz_eas=\"2\" vc_lxgx_eas=\"3\"/>"},
        {"Insert_lqxtcwdzzqeas", "<param l_hh=\"4\" vc_zcfl=\"\" vc_ywlb=\"合计\" vc_cb_eas=\"9\""
                                 " vc_gzzz_eas=\"9\" vc_lxgx_eas=\"9\"/>"},
        {"Compare_lqxtcwdz", ""},
        {"Query_lqxtcwdztzsyfa", "<Params ztbh=\"" + all + "\" vc_date_b=\"2024-03-01\" vc_date_e=\"2024-03-31\"/>"},
        {"Query_lqxtcwdztzsyfa", "<Params ztbh=\"A1\" vc_date_b=\"2024-04-02\" vc_date_e=\"2024-03-01\"/>"},
        {"Query_lqxtcwdztzsyfa", "<Params ztbh=\"A1,nope\" vc_date_b=\"2024-03-01\" vc_date_e=\"2024-03-31\"/>"},
    };

    std::vector<std::vector<CallResult>> answers;
    for (Engine engine : {Engine::Sqlite, Engine::Postgres}) {
        // Declared before the book, the place is destroyed after it and so outlives the open
        // database.
        BookPlace place(engine);
        Book book(place.Path());
        book.ImportAccounts(accounts, "accounts");
        book.ImportSecurities(securities, "securities");
        book.ImportPnl(pnl, "pnl");
        std::map<String, BusinessMethodHandler> methods;
        for (auto& [name, handler] : BookBusinessMethods(book)) methods[name] = handler;
        std::vector<CallResult>& out = answers.emplace_back();
        for (const Step& step : steps) {
            CallResult r;
            r.rc = methods.at(step.method)(step.params, r.answer, r.error);
            out.push_back(r);
        }
    }
    // Index 0 is SQLite and 1 PostgreSQL, as in the loop above. Refused steps must agree too, down
    // to the error text.
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(String(steps[i].method) + " " + steps[i].params);
        EXPECT_EQ(answers[0][i].rc, answers[1][i].rc);
        EXPECT_EQ(answers[0][i].error, answers[1][i].error);
        EXPECT_EQ(answers[0][i].answer.AsString(), answers[1][i].answer.AsString());
    }
    // The comparison and the wide query carried rows: equal empties would prove nothing.
    EXPECT_NE(answers[1][8].answer.AsString().find("新类"), String::npos);
    EXPECT_NE(answers[1][9].answer.AsString().find("中文码"), String::npos);
    // The last step names an unknown code; since the return codes were found equal above, this
    // covers both engines.
    EXPECT_LT(answers[1][11].rc, 0);
}

}  // namespace
