// The profit-and-loss statement import through the view: matching statement rows to
// account sets, reading amounts, the comparison, every failure and the clean-up order.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/vcl/application.h"
#include "tests/module/pnl/tzsy_support.h"

namespace {

using Lines = std::vector<String>;

// The log holds one line per event: "wait" with the text of the wait window, "cursor" with its
// number, or "box" with text, caption and flags parted by bars.
const String kStart = "wait 导入对账单数据开始，请稍候...";
const String kCompare = "wait 开始比对，请稍候...";
const String kDone = "wait 比对完成";
const String kImportFailed = "box 导入对账单数据失败,请检查导入文件是否正确！ | 导入对账单数据 | 48";

// The parts are put together in the order given, so an expected log reads as the course of the
// import followed by its clean-up.
Lines Join(std::initializer_list<Lines> parts) {
    Lines out;
    for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// The order is part of the check: the cursor goes back to the default before the wait window
// closes. Each import that gets past the first checks ends with these two lines, failed or not.
const Lines kCleanUpLines{"cursor 0", "wait closed"};

// --- Matching -------------------------------------------------------------------------

struct Expected { String name, easName; double eas1, fa1, ce1; };

// One query result, one statement and the rows expected after the import. Only the first of the
// eleven measures is compared, since matching is what these cases are about.
struct MatchCase {
    const char* what;
    std::vector<OwnRow> own;
    std::vector<std::vector<Variant>> statement;
    std::vector<Expected> rows;   // the result dataset afterwards, in its order
};

// The test framework finds this function by its name and prints the description of a failing case
// instead of its raw bytes.
void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.what; }

class TzsyMatching : public TzsyView, public ::testing::WithParamInterface<MatchCase> {};

TEST_P(TzsyMatching, StatementRowsLandOnTheRowsTheirNamesMatch) {
    const MatchCase& c = GetParam();
    Open();
    // The import needs a queried result to match against, so the view is opened and queried first,
    // even where the query gives no rows.
    Query(c.own);
    Import(Statement(c.statement));
    EXPECT_TRUE(ui.MessageBoxes().empty());
    const std::vector<ResultRow> rows = Rows();
    // The size check must stop the test, because the loop below indexes both lists.
    ASSERT_EQ(rows.size(), c.rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + IntToStr(static_cast<int64_t>(i)));
        EXPECT_EQ(rows[i].name, c.rows[i].name);
        EXPECT_EQ(rows[i].easName, c.rows[i].easName);
        // -999 stands for null, which a plain 0 could not show: a row the statement never reached
        // has a null amount here, not a zero.
        EXPECT_EQ(rows[i].eas[0].value_or(-999), c.rows[i].eas1);
        EXPECT_EQ(rows[i].fa[0].value_or(-999), c.rows[i].fa1);
        EXPECT_EQ(rows[i].ce[0].value_or(-999), c.rows[i].ce1);
    }
}

// The difference is the statement amount less the own one, with null read as 0. In the Beta case
// the unmatched row gives 0 - 1 = -1, and the added row gives 2 - 0 = 2. Added rows follow the
// queried ows in statement order. A match replaces vc_name but leaves vc_eas_name as it was, so
// "ALPHA fund" still yields "Alpha Fund".
const MatchCase kMatchCases[] = {
    {"letter case is ignored and vc_name takes the statement system's name",
     {{"甲基金", "Alpha Fund", {30.0}}},
     {StatementRow("ALPHA fund", {"100"})},
     {{"Alpha Fund", "Alpha Fund", 100, 30, 70}}},
    {"blanks and control characters around the statement name are dropped",
     {{"甲", "Alpha", {100.0}}},
     {StatementRow(" \tAlpha \r\n", {"30"})},
     {{"Alpha", "Alpha", 30, 100, -70}}},
    {"blanks around vc_eas_name are not ignored",
     {{"乙", " Beta ", {1.0}}},
     {StatementRow("Beta", {"2"})},
     {{"乙", " Beta ", -999, 1, -1}, {"Beta", "Beta", 2, 0, 2}}},
    {"a part of a name does not match",
     {{"丙", "Gamma Fund", {1.0}}},
     {StatementRow("Gamma", {"4"}), StatementRow("Gamma Fund Two", {"5"})},
     {{"丙", "Gamma Fund", -999, 1, -1}, {"Gamma", "Gamma", 4, 0, 4}, {"Gamma Fund Two", "Gamma Fund Two", 5, 0, 5}}},
    {"an empty or blank name is ignored even with amounts",
     {{"丁", "Delta", {1.0}}},
     {StatementRow("", {"7"}), StatementRow("  ", {"8"}), {Variant::Null(), Variant("9")}},
     {{"丁", "Delta", -999, 1, -1}}},
    {"the last of several rows with one name wins",
     {{"戊", "Epsilon", {1.0}}},
     {StatementRow("Epsilon", {"5"}), StatementRow("epsilon", {"6"})},
     {{"Epsilon", "Epsilon", 6, 1, 5}}},
    {"of two dataset rows with one name only the first receives the amounts",
     {{"己一", "Zeta", {1.0}}, {"己二", "ZETA", {2.0}}},
     {StatementRow("zeta", {"9"})},
     {{"Zeta", "Zeta", 9, 1, 8}, {"己二", "ZETA", -999, 2, -2}}},
    {"an unknown name is added with own amounts 0 and found again by a later row",
     {{"庚", "Eta", {1.0, 2.0}}},
     {StatementRow("Theta", {"3"}), StatementRow("THETA", {"4"})},
     {{"庚", "Eta", -999, 1, -1}, {"Theta", "Theta", 4, 0, 4}}},
    {"a row the statement lacks keeps its statement amounts from the query",
     {{"辛", "Iota", {10.0}, {25.0}}},
     {StatementRow("Kappa", {"1"})},
     {{"辛", "Iota", 25, 10, 15}, {"Kappa", "Kappa", 1, 0, 1}}},
    {"an empty result dataset takes every named statement row",
     {},
     {StatementRow("Lambda", {"1"}), StatementRow("", {"2"}), StatementRow("Mu", {"3"})},
     {{"Lambda", "Lambda", 1, 0, 1}, {"Mu", "Mu", 3, 0, 3}}},
    {"an empty result dataset and no named statement row stay empty",
     {},
     {StatementRow("", {"1"}), StatementRow(" ", {"2"})},
     {}},
};
INSTANTIATE_TEST_SUITE_P(Rules, TzsyMatching, ::testing::ValuesIn(kMatchCases));

// --- Amounts --------------------------------------------------------------------------

TEST_F(TzsyView, AmountCellsConvertAsPlainNumbersAndEverythingElseGivesZero) {
    struct Case { Variant cell; double amount; };
    // Blanks, tabs and line ends around a number are dropped, but a blank inside it makes the
    // amount 0. Exponents, a leading sign and a leading point are accepted; thousands separators
    // and currency signs are not. None of the bad cells stops the import.
    const Case cases[] = {
        {Variant("1234.5"), 1234.5}, {Variant("  12  "), 12},        {Variant("\t3\r\n"), 3},
        {Variant("-7.25"), -7.25},   {Variant("+5"), 5},             {Variant("1.5E-2"), 0.015},
        {Variant("2e3"), 2000},      {Variant(".5"), 0.5},           {Variant("1,234.50"), 0},
        {Variant("¥10"), 0},         {Variant(""), 0},               {Variant::Null(), 0},
        {Variant("abc"), 0},         {Variant("12 34"), 0},          {Variant("-"), 0},
        {Variant(2.5), 2.5},         {Variant(int64_t{-40}), -40},
    };
    std::vector<std::vector<Variant>> statement;
    for (size_t i = 0; i < std::size(cases); ++i) {
        // Each row gets its own name, as rows sharing one would be merged into a single result
        // row. The same cell fills all eleven amounts, so every measure's conversion is covered.
        std::vector<Variant> row{Variant("R" + IntToStr(static_cast<int64_t>(i)))};
        for (int k = 0; k < 11; ++k) row.push_back(cases[i].cell);
        statement.push_back(row);
    }
    // Each position lands in its own measure.
    statement.push_back(StatementRow("Positions", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    Open();
    // With an empty query result every statement row is added in turn, so rows[i] belongs to
    // cases[i] and the row of positions comes last.
    Query({});
    Import(Statement(statement));
    const std::vector<ResultRow> rows = Rows();
    ASSERT_EQ(rows.size(), std::size(cases) + 1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].cell.AsString());
        for (int k = 0; k < 11; ++k) {
            EXPECT_EQ(rows[i].eas[k].value_or(-999), cases[i].amount);
            EXPECT_EQ(rows[i].fa[k].value_or(-999), 0);
        }
    }
    // The cells hold 1 to 11, so a column read into the wrong measure shows up as a wrong number;
    // equal cells could not reveal that.
    for (int k = 0; k < 11; ++k) EXPECT_EQ(rows.back().eas[k].value_or(-999), k + 1) << kCodes[k];
}

TEST_F(TzsyView, DifferencesAreStatementMinusOwnUnroundedForEveryMeasure) {
    Amounts own, eas;
    // Own amounts rise from 0.3 in steps of 0.3, except that measure 3 is set to 100 and measure
    // 10 has none. The statement has 0.1 everywhere but 30 in measure 3. So measure 3 gives 30 -
    // 100 = -70, and measure 10 gives 0.1 - 0 = 0.1.
    for (int k = 0; k < 11; ++k) own[k] = 0.3 * (k + 1);
    own[10] = std::nullopt;   // no own value reads as 0
    std::vector<String> cells;
    for (int k = 0; k < 11; ++k) cells.push_back(k == 3 ? "30" : "0.1");
    own[3] = 100;
    Open();
    Query({{"甲", "A", own}});
    Import(Statement({StatementRow("a", cells)}));
    const ResultRow row = Rows().at(0);
    for (int k = 0; k < 11; ++k) {
        const double statementAmount = k == 3 ? 30 : 0.1;
        const double ownAmount = own[k].value_or(0);
        // The expected value comes from the same subtraction of doubles, so exact equality is
        // right here and any rounding in the view would fail it.
        EXPECT_EQ(row.ce[k].value_or(-999), statementAmount - ownAmount) << kCodes[k];
    }
    EXPECT_EQ(row.ce[3], -70);
    EXPECT_NE(row.ce[0], std::round(*row.ce[0] * 100) / 100);   // 0.1 - 0.3 is not rounded to cents
}

// A workbook through the host's own statement reader: sheet row 2 holds the headings,
// amounts come as numbers or as texts, a row without a name is skipped.
TEST_F(TzsyView, AWorkbookReadByTheHostsReaderIsMatchedAndCompared) {
    UseRealHost();
    Open();
    Query({{"甲", "甲基金", {100.0}}, {"乙", "乙基金", {1000.0, 80.0}}});
    C<TFilenameEdit>("FileDirName")->UserSetText(String(QV_SOURCE_DIR) + "/tests/module/pnl/fixtures/pnl_statement.xls");
    // Opening and querying write to the log too; clearing it leaves only what the import does.
    log.clear();
    ASSERT_TRUE(C<TButton>("BtnImport")->Click());
    EXPECT_EQ(log, Join({{kStart, "cursor -11", kCompare, kDone}, kCleanUpLines}));
    const std::vector<ResultRow> rows = Rows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "甲基金");
    // 100.5 in the statement against an own 100 gives the difference of 0.5 checked below.
    EXPECT_EQ(rows[0].eas[0], 100.5);
    EXPECT_EQ(rows[0].eas[1], -20);
    EXPECT_EQ(rows[0].eas[9], 12.25);
    EXPECT_EQ(rows[0].eas[10], 3);
    EXPECT_EQ(rows[0].ce[0], 0.5);
    EXPECT_EQ(rows[1].name, "乙基金");
    EXPECT_EQ(rows[1].eas[0], 0);      // "1,234.00": thousands separators do not convert
    EXPECT_EQ(rows[1].eas[1], 88.8);   // a number written as text
    EXPECT_EQ(rows[1].eas[2], 0);      // an empty cell
    EXPECT_EQ(rows[1].eas[10], 0);     // "abc"
    // The amount that does not convert counts as 0, so the whole own amount of 1000 appears as a
    // negative difference.
    EXPECT_EQ(rows[1].ce[0], -1000);
    // Written as a subtraction because 88.8 - 80.0 in doubles need not equal the literal 8.8.
    EXPECT_EQ(rows[1].ce[1], 88.8 - 80.0);
    EXPECT_EQ(rows[2].name, "丙基金");
    EXPECT_EQ(rows[2].eas[0], 0.001);
    EXPECT_EQ(rows[2].fa[0], 0);
}

// --- The wait window, the cursor and the clean-up -------------------------------------

TEST_F(TzsyView, ASuccessfulImportShowsItsWaitTextsAndCleansUpInOrder) {
    Open();
    Query({{"甲", "A", {1.0}}});
    log.clear();
    Import(Statement({StatementRow("A", {"2"})}));
    EXPECT_EQ(log, Join({{kStart, "cursor -11", kCompare, kDone}, kCleanUpLines}));
    EXPECT_FALSE(ui.waitOpen);
    EXPECT_EQ(Screen().Cursor(), crDefault);
    // The import must leave neither the statement dataset nor its connection open.
    EXPECT_FALSE(C<TADODataSet>("ADOExcel")->Active());
    EXPECT_FALSE(C<TADOConnection>("ADOConnection1")->Connected());
    EXPECT_EQ(Script().lastQuery, "select * from [$A2:IU65535]");
    EXPECT_EQ(Script().lastOption, 0u);
    // Compared: comparison layout, import disabled, filter on.
    EXPECT_TRUE(Grid()->UseMultiTitle());
    // The button stays disabled after a comparison, so the same result cannot be imported into
    // again from here.
    EXPECT_FALSE(C<TButton>("BtnImport")->Enabled());
    EXPECT_TRUE(Data()->Filtered());
}

// A statement whose fifth row cannot be written: its amount in column D does not fit the
// integer field the host answered for en_ktzsy_eas.
TEST_F(TzsyView, AFailurePartWayKeepsTheRowsWrittenAndStillCompares) {
    Open();
    // E5 and E7 start with statement amounts of 50 and 70, which makes it visible whether the
    // import overwrote them. The override turns en_ktzsy_eas into an integer field, which cannot
    // take 1E300.
    Query({{"五", "E5", {1.0, 0, 0}, {50.0, 0, 0}}, {"七", "E7", {1.0}, {70.0}}},
          {{"en_ktzsy_eas", ftInteger}});
    log.clear();
    Import(Statement({StatementRow("N1", {"1", "0", "10"}), StatementRow("N2", {"2"}), StatementRow("N3", {"3"}),
                      StatementRow("N4", {"4"}), StatementRow("E5", {"9", "0", "1E300"}), StatementRow("E7", {"7"})}));
    // The failure box comes before the comparison text: the import reports the error, then still
    // compares what it has.
    EXPECT_EQ(log, Join({{kStart, "cursor -11", kImportFailed, kCompare, kDone}, kCleanUpLines}));
    const std::vector<ResultRow> rows = Rows();
    ASSERT_EQ(rows.size(), 6u);
    // The row that failed keeps what it had; the one after it is never read.
    EXPECT_EQ(rows[0].name, "五");
    // The 9 in the failing row's first amount is not kept either, though it would fit: the row is
    // written whole or not at all. The difference is therefore 50 - 1 = 49.
    EXPECT_EQ(rows[0].eas[0], 50);
    EXPECT_EQ(rows[0].ce[0], 49);
    EXPECT_EQ(rows[1].name, "七");
    // A 7 here would mean that reading went on after the failure; 70 - 1 = 69 comes from the
    // query's amounts.
    EXPECT_EQ(rows[1].eas[0], 70);
    EXPECT_EQ(rows[1].ce[0], 69);
    // The four added rows follow the two queried ones, at indexes 2 to 5. Their own amounts are 0,
    // so each difference equals the statement amount.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[2 + i].name, "N" + IntToStr(i + 1));
        EXPECT_EQ(rows[2 + i].ce[0], i + 1);
    }
    EXPECT_EQ(rows[2].eas[2], 10);
    EXPECT_EQ(rows[2].ce[2], 10);
    // Still a success: comparison layout, import disabled, difference filter applied.
    EXPECT_TRUE(Grid()->UseMultiTitle());
    EXPECT_FALSE(C<TButton>("BtnImport")->Enabled());
    EXPECT_TRUE(Data()->Filtered());
    // All six rows differ, so the filter hides none of them.
    EXPECT_EQ(Grid()->Snapshot().RowCount(), 6);
}

TEST_F(TzsyView, EveryWayAnImportCanEndAsItsTableSays) {
    const String noFile = "box 请选择需要导入的对账单 | 财务证券对账 | 48";
    const String notQueried = "box 请先查询澄岚数据 | 财务证券对账 | 48";
    struct Case {
        const char* what;
        // An empty text cannot also mean that no file was chosen, so the cases use "<empty>" for
        // that.
        String path;                         // "" keeps the statement file
        uint8_t answer = 1;
        String readError;
        int columns = 12;
        // False gives the view a null recordset, whatever the reader's answer is.
        bool handBack = true;                // the reader hands back a recordset
        bool badOwnAmount = false;           // an own amount the comparison cannot read
        Lines log;
        // Whether the import reached the comparison, which decides the layout, the import button
        // and the filter together.
        bool compared = true;
        bool queriedAfter = false;           // a further import passes the checks
    };
    // A failed read stops the import only when it brings a text. Without one the import goes on:
    // handed-back rows are matched as usual, and missing rows raise the general failure box. After
    // that box, or after a comparison that fails, the view still ends in the compared state.
    const Case cases[] = {
        {"no file name", "<empty>", 1, "", 12, true, false, {noFile}, false, true},
        {"no file at the path", "/nonexistent/对账单.xls", 1, "", 12, true, false, {noFile}, false, true},
        {"the reader fails with a text", "", 0, "读取失败：文件已损坏", 12, true, false,
         Join({{kStart, "cursor -11", "box 读取失败：文件已损坏 | 导入数据 | 48"}, kCleanUpLines}), false},
        {"the reader fails without a text but hands back rows", "", 0, "", 12, true, false,
         Join({{kStart, "cursor -11", kCompare, kDone}, kCleanUpLines})},
        {"the reader fails without a text and without rows", "", 0, "", 12, false, false,
         Join({{kStart, "cursor -11", kImportFailed, kCompare, kDone}, kCleanUpLines})},
        {"the reader succeeds without rows", "", 1, "", 12, false, false,
         Join({{kStart, "cursor -11", kImportFailed, kCompare, kDone}, kCleanUpLines})},
        {"the statement has fewer than twelve columns", "", 1, "", 11, true, false,
         Join({{kStart, "cursor -11", kImportFailed, kCompare, kDone}, kCleanUpLines})},
        {"the comparison cannot read an own amount", "", 1, "", 12, true, true,
         Join({{kStart, "cursor -11", kCompare, "wait 比对对账单失败",
                "box 更新差额失败!\n\r“abc”不是有效的数值 | 比对对账单 | 48", kDone},
               kCleanUpLines})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseScriptedHost();
        Open();
        if (c.badOwnAmount) {
            // The own amount's field is declared as text so that it can hold "abc", which the
            // comparison cannot convert. Query builds numeric own amounts, so the steps of a query
            // are done by hand here.
            RefPtr<TRecordset> own = OwnFigures({{"甲", "A"}}, {{"en_jtzsy_fa", ftString}});
            own->Set(0, own->FieldIndex("en_jtzsy_fa"), Variant("abc"));
            AnswerRows(kTzsyQuery, *own);
            C<TqvComboBook>("cbZT")->SelectCodes("001");
            C<TButton>("BtnQuery")->Click();
        } else {
            Query({{"甲", "A", {1.0}}});
        }
        // The row always has all eleven amounts; with 11 columns the statement lacks the last one.
        statement = Statement({StatementRow("A", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"})}, c.columns);
        Script().readAnswer = c.answer;
        Script().readError = c.readError;
        Script().readRecordset = c.handBack ? statement.get() : nullptr;
        auto* edit = C<TFilenameEdit>("FileDirName");
        edit->UserSetText(c.path.empty() ? statementPath : c.path == "<empty>" ? String() : c.path);
        log.clear();
        ASSERT_TRUE(C<TButton>("BtnImport")->Click());
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(Grid()->UseMultiTitle(), c.compared);
        // Import is disabled exactly when a comparison took place, which is why only the other
        // cases can try again below.
        EXPECT_EQ(C<TButton>("BtnImport")->Enabled(), !c.compared);
        EXPECT_EQ(Data()->Filtered(), c.compared);
        EXPECT_FALSE(ui.waitOpen);
        EXPECT_EQ(Screen().Cursor(), crDefault);
        if (!c.compared) {
            // The flag: kept by a failed check, cleared by an attempt that got under way.
            edit->UserSetText(statementPath);
            // The second attempt gets a good file, answer and recordset, so the flag alone decides
            // its outcome. After a failed file check it starts with the wait text; after a failed
            // read the user is told to query first.
            Script().readAnswer = 1;
            Script().readError.clear();
            Script().readRecordset = statement.get();
            log.clear();
            C<TButton>("BtnImport")->Click();
            if (c.queriedAfter) EXPECT_EQ(log.at(0), kStart);
            else EXPECT_EQ(log, Lines{notQueried});
        }
        // The view is destroyed with the application's components, so the next case opens a new
        // one instead of inheriting its layout, filter and flag.
        Application().DestroyComponents();
    }
}

}  // namespace
