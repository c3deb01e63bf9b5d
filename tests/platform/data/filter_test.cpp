// Filter criteria on a dataset: which rows stay visible, and how faulty texts are refused.
#include <gtest/gtest.h>

#include "tests/platform/data/data_builders.h"

namespace {

// n identifies each row in the expectations.
_RecordsetPtr Sample() {
    const TDateTime day = EncodeDate(2012, 3, 29);
    return MakeRecordset({Def("name", ftString), Def("a", ftFloat), Def("b", ftFloat), Def("n", ftInteger), Def("d", ftDateTime)},
                         {{"Alpha", 0.0, 0.0, 1, day},
                          {"beta", 1.5, N(), 2, N()},
                          {N(), N(), N(), 3, N()},
                          {"Gamma Ray", -2.0, 0.0, 4, N()},
                          {"it's", 0.0, 3.0, 5, N()},
                          {"", 0.0, N(), 6, N()},
                          {"张三", 0.25, 0.0, 7, N()}});
}

struct FilterCase {
    const char* filter;
    std::vector<String> visible;   // values of n
};

class FilterRows : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterRows, LeavesExactlyTheMatchingRows) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Sample());
    ds.SetFilter(GetParam().filter);
    ds.SetFiltered(true);
    EXPECT_EQ(Column(ds, "n"), GetParam().visible) << GetParam().filter;
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(GetParam().visible.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, FilterRows,
    ::testing::Values(
        // nulls: a comparison with a null value is never true
        FilterCase{"a <> 0", {"2", "4", "7"}},
        FilterCase{"a = 0", {"1", "5", "6"}},
        FilterCase{"a <> 0 or b <> 0", {"2", "4", "5", "7"}},
        FilterCase{"a = null", {"3"}},
        FilterCase{"name <> NULL and n > 4", {"5", "6", "7"}},
        // letter case of keywords, field names and texts; blanks anywhere
        FilterCase{"A<>0   OR   B <> 0  ", {"2", "4", "5", "7"}},
        FilterCase{"  NAME = 'ALPHA'", {"1"}},
        FilterCase{"name<>'alpha'", {"2", "4", "5", "6", "7"}},
        FilterCase{"[name] = 'Gamma Ray'", {"4"}},
        FilterCase{"name = 'it''s'", {"5"}},
        FilterCase{"name = ''", {"6"}},
        FilterCase{"name = '张三'", {"7"}},
        FilterCase{"name < 'b'", {"1", "6"}},
        FilterCase{"name LIKE 'g*'", {"4"}},
        FilterCase{"name like '%TA'", {"2"}},
        FilterCase{"name LIKE '*a*'", {"1", "2", "4"}},
        // and binds tighter than or; parentheses group
        FilterCase{"a = 0 or a > 1 and n >= 5", {"1", "5", "6"}},
        FilterCase{"(a = 0 or a > 1) and n >= 5", {"5", "6"}},
        FilterCase{"((n = 1) or (n = 3 or n=4)) and name <> ''", {"1", "4"}},
        FilterCase{"n <= 2 or n >= 7", {"1", "2", "7"}},
        // numbers, texts for numbers, dates
        FilterCase{"a < -1.5e0", {"4"}},
        FilterCase{"a > $0.2 and a < 1", {"7"}},
        FilterCase{"n = '3'", {"3"}},
        FilterCase{"d = #2012-03-29#", {"1"}},
        FilterCase{"d >= #3/1/2012#", {"1"}},
        // no filter at all
        FilterCase{"", {"1", "2", "3", "4", "5", "6", "7"}},
        FilterCase{"   ", {"1", "2", "3", "4", "5", "6", "7"}}));

struct FaultCase {
    const char* filter;
    const char* message;   // the message after "Filter: ", with the position in characters
    size_t offset;         // the fault's byte offset in the text
    int64_t line = 1;
    int64_t column = 0;    // 0: the position the message names
};

class FilterFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FilterFaults, AreRefusedWithThePositionAndLeaveTheViewAlone) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Sample());
    ds.SetFilter("n <= 2");
    ds.SetFiltered(true);
    try {
        ds.SetFilter(GetParam().filter);
        FAIL() << "accepted: " << GetParam().filter;
    } catch (const EParseError& e) {
        const FaultCase& c = GetParam();
        EXPECT_EQ(e.Message(), String("Filter: ") + c.message);
        EXPECT_EQ(e.Source(), "Filter");
        EXPECT_EQ(e.Offset(), c.offset);
        EXPECT_EQ(e.Line(), c.line);
        const String text = c.message;
        const int64_t position = std::stoll(text.substr(text.rfind(' ') + 1));
        EXPECT_EQ(e.Column(), c.column ? c.column : position);
    }
    EXPECT_EQ(ds.Filter(), "n <= 2");
    EXPECT_EQ(Column(ds, "n"), (std::vector<String>{"1", "2"}));
}

INSTANTIATE_TEST_SUITE_P(
    Texts, FilterFaults,
    ::testing::Values(FaultCase{"a <> ", "a value expected at position 6", 5},
                      FaultCase{"a 0", "a comparison operator (< > <= >= <> = LIKE) expected at position 3", 2},
                      FaultCase{"a <> 0 or", "a comparison expected at position 10", 9},
                      FaultCase{"(a <> 0", "unclosed parenthesis at position 1", 0},
                      FaultCase{"a <> 0)", "AND or OR expected at position 7", 6},
                      FaultCase{"a <> 0 b = 1", "AND or OR expected at position 8", 7},
                      FaultCase{"name = 'abc", "unterminated text at position 8", 7},
                      FaultCase{"a <> x1", "'x1' is not a number, a 'text' or a #date# at position 6", 5},
                      FaultCase{"d = #2012-13-01#", "'2012-13-01' is not a date at position 5", 4},
                      FaultCase{"[name = 'x'", "']' expected after the field name at position 12", 11},
                      FaultCase{"a like 5", "LIKE needs a 'text' pattern at position 3", 2},
                      FaultCase{"a < null", "NULL can only be compared with = or <> at position 5", 4},
                      FaultCase{"zz <> 0", "field 'zz' not found at position 1", 0},
                      FaultCase{"name = '张三' or 名称 = 'x'", "field '名称' not found at position 16", 19},
                      FaultCase{"a = 'abc'", "'abc' is not a value of the field 'a' at position 1", 0},
                      FaultCase{"name = #2012-01-01#", "a date cannot be compared with the text field 'name' at position 1", 0},
                      FaultCase{"n <= 2 or\n zz <> 0", "field 'zz' not found at position 12", 11, 2, 2},
                      FaultCase{"n <= 2 or\n\t名称 <> 0 and", "a comparison expected at position 23", 26, 2, 13}));

// The two difference filters of the views, verbatim, on rows shaped like their answers.
TEST(DifferenceFilters, SecuritiesTextHidesRowsWithoutADifference) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("vc_ywlb", ftString), Def("en_cb_ce", ftFloat), Def("en_gzzz_ce", ftFloat), Def("en_lxgx_ce", ftFloat)},
                                  {{"股票", 0.0, 0.0, 0.0},
                                   {"小计", 0.0, 0.0, 0.0},
                                   {"债券", N(), N(), N()},
                                   {"基金", 0.0, N(), 0.01},
                                   {"合计", -5.0, 0.0, 0.0}}));
    ds.SetFilter("en_cb_ce <> 0 or  en_gzzz_ce <> 0 or en_lxgx_ce <> 0 ");
    ds.SetFiltered(true);
    EXPECT_EQ(Column(ds, "vc_ywlb"), (std::vector<String>{"基金", "合计"}));
}

TEST(DifferenceFilters, ProfitAndLossTextWithElevenTerms) {
    const char* measures[] = {"jtzsy", "jgyjzbd", "ktzsy", "kgyjzbd", "ctzsy", "ftzsy", "fgyjzbd", "ytzsy", "ygyjzbd", "mrfslxsr", "mchglxzc"};
    std::vector<TFieldDef> defs{Def("vc_name", ftString), Def("vc_eas_name", ftString)};
    for (const char* m : measures)
        for (const char* suffix : {"_eas", "_fa", "_ce"}) defs.push_back(Def(("en_" + String(m) + suffix).c_str(), ftFloat));
    _RecordsetPtr rs = TRecordset::Create(defs);
    // name, and the index of the one measure whose difference is set (-1: none), and its value
    struct Row { const char* name; int measure; Variant ce; bool othersNull; };
    const Row rows[] = {{"zeros", -1, 0.0, false}, {"nulls", -1, N(), true},       {"last", 10, 0.5, false},
                        {"first", 0, -1.0, true},  {"middle", 5, 1e-9, false},     {"zero-among-nulls", 3, 0.0, true}};
    for (const Row& r : rows) {
        auto row = rs->Row(rs->AppendRow());
        row[0] = r.name;
        for (int m = 0; m < 11; ++m) {
            row[static_cast<size_t>(2 + 3 * m)] = 10.0;
            row[static_cast<size_t>(3 + 3 * m)] = 10.0;
            row[static_cast<size_t>(4 + 3 * m)] = m == r.measure ? r.ce : (r.othersNull ? N() : Variant(0.0));
        }
    }
    TADODataSet ds(nullptr);
    ds.SetRecordset(rs);
    ds.SetFilter(
        "en_jtzsy_ce<>0 or en_jgyjzbd_ce<>0 or en_ktzsy_ce<>0 or en_kgyjzbd_ce<>0 or en_ctzsy_ce<>0 or en_ftzsy_ce<>0 or "
        "en_fgyjzbd_ce<>0 or en_ytzsy_ce<>0 or en_ygyjzbd_ce<>0 or en_mrfslxsr_ce<>0 or en_mchglxzc_ce<>0");
    ds.SetFiltered(true);
    EXPECT_EQ(Column(ds, "vc_name"), (std::vector<String>{"last", "first", "middle"}));
}

// Filter and Filtered behave as separate properties: the text waits until the filter is on.
TEST(FilterProperties, TextIsStoredWhileOffAndCheckedWhenSwitchedOn) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Sample());
    ds.SetFilter("a <> ");   // not parsed while off
    EXPECT_EQ(ds.RecordCount(), 7);
    EXPECT_THROW(ds.SetFiltered(true), EParseError);
    EXPECT_FALSE(ds.Filtered());
    EXPECT_EQ(ds.RecordCount(), 7);

    ds.SetFilter("n > 5");
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 2);
    ds.SetFiltered(false);   // off again: every row, the text kept
    EXPECT_EQ(ds.RecordCount(), 7);
    EXPECT_EQ(ds.Filter(), "n > 5");
    EXPECT_EQ(ds.RecNo(), 1);
}

// The filter lifted, something done, and the filter put back: the rows are those a fresh
// dataset over the same recordset shows with the same filter, whether the view was kept
// (nothing changed) or had to be evaluated again.
struct PutBackCase {
    const char* what;
    void (*between)(TADODataSet&);   // runs with the filter lifted
};

class FilterPutBack : public ::testing::TestWithParam<PutBackCase> {};

TEST_P(FilterPutBack, ShowsWhatEvaluatingTheFilterAgainShows) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Sample());
    ds.SetFilter("a <> 0 or b <> 0");
    ds.SetFiltered(true);
    ASSERT_EQ(Column(ds, "n"), (std::vector<String>{"2", "4", "5", "7"}));
    ds.SetFiltered(false);
    GetParam().between(ds);
    ds.SetFiltered(true);
    TADODataSet fresh(nullptr);
    fresh.SetFilter(ds.Filter());
    fresh.SetFiltered(true);
    fresh.SetRecordset(ds.Recordset());
    EXPECT_EQ(Column(ds, "n"), Column(fresh, "n")) << GetParam().what;
    EXPECT_EQ(ds.RecordCount(), fresh.RecordCount()) << GetParam().what;
    ds.First();
    EXPECT_EQ(ds.RecNo(), fresh.RecordCount() ? 1 : 0) << GetParam().what;
    // Lifted and put back once more with nothing changed in between.
    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), static_cast<int>(ds.Recordset()->RowCount())) << GetParam().what;
    ds.SetFiltered(true);
    EXPECT_EQ(Column(ds, "n"), Column(fresh, "n")) << GetParam().what;
}

void EditRow(TADODataSet& ds, int recNo, const char* field, const Variant& v) {
    ds.SetRecNo(recNo);
    ds.Edit();
    ds.FieldByName(field)->SetAsVariant(v);
    ds.Post();
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FilterPutBack,
    ::testing::Values(
        PutBackCase{"nothing", [](TADODataSet&) {}},
        PutBackCase{"only moves", [](TADODataSet& ds) { ds.Last(); ds.Prior(); }},
        PutBackCase{"a row edited into the view", [](TADODataSet& ds) { EditRow(ds, 1, "a", Variant(9.0)); }},
        PutBackCase{"a row edited out of the view", [](TADODataSet& ds) { EditRow(ds, 2, "a", Variant(0.0)); }},
        PutBackCase{"an edit cancelled", [](TADODataSet& ds) {
            ds.SetRecNo(1);
            ds.Edit();
            ds.FieldByName("a")->SetAsFloat(9);
            ds.Cancel();
        }},
        PutBackCase{"a row inserted", [](TADODataSet& ds) {
            ds.Insert();
            ds.FieldByName("n")->SetAsInteger(8);
            ds.FieldByName("b")->SetAsFloat(1);
            ds.Post();
        }},
        PutBackCase{"a row deleted", [](TADODataSet& ds) { ds.SetRecNo(2); ds.Delete(); }},
        PutBackCase{"another text and back", [](TADODataSet& ds) {
            ds.SetFilter("n > 5");
            ds.SetFiltered(true);
            ds.SetFiltered(false);
            ds.SetFilter("a <> 0 or b <> 0");
        }},
        PutBackCase{"another text, an edit under it, and back", [](TADODataSet& ds) {
            ds.SetFilter("n > 5");
            ds.SetFiltered(true);
            EditRow(ds, 2, "b", Variant(0.0));   // n = 7: still in view, by its a
            EditRow(ds, 1, "a", Variant(0.0));   // n = 6
            ds.SetFiltered(false);
            EditRow(ds, 5, "b", Variant(0.0));   // n = 5: leaves the view
            ds.SetFilter("a <> 0 or b <> 0");
        }},
        PutBackCase{"another recordset", [](TADODataSet& ds) {
            ds.SetRecordset(MakeRecordset({Def("a", ftFloat), Def("b", ftFloat), Def("n", ftInteger)},
                                          {{1.0, 0.0, 10}, {0.0, 0.0, 11}, {0.0, N(), 12}, {0.0, 2.0, 13}}));
        }}),
    [](const ::testing::TestParamInfo<PutBackCase>& i) { return "Case" + std::to_string(i.index); });

// An edit posted under the filter leaves its row in view; the same filter set again
// evaluates the rows again, and then the row goes.
TEST(FilterProperties, SettingTheSameFilterAgainAfterAnEditEvaluatesItAgain) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(Sample());
    ds.SetFilter("a <> 0");
    ds.SetFiltered(true);
    EditRow(ds, 1, "a", Variant(0.0));   // n = 2
    EXPECT_EQ(Column(ds, "n"), (std::vector<String>{"2", "4", "7"}));
    ds.SetFiltered(true);
    EXPECT_EQ(Column(ds, "n"), (std::vector<String>{"4", "7"}));
    ds.SetFilter("a <> 0");
    EXPECT_EQ(Column(ds, "n"), (std::vector<String>{"4", "7"}));
}

TEST(FilterProperties, FilterSetBeforeTheRecordsetIsAppliedWhenItOpens) {
    TADODataSet ds(nullptr);
    ds.SetFilter("n >= 6");
    ds.SetFiltered(true);
    ds.SetRecordset(Sample());
    EXPECT_EQ(Column(ds, "n"), (std::vector<String>{"6", "7"}));

    // A filter whose field the new recordset lacks keeps the dataset closed.
    ds.SetFilter("name <> ''");
    EXPECT_THROW(ds.SetRecordset(MakeRecordset({Def("other", ftString)}, {{"x"}})), EParseError);
    EXPECT_FALSE(ds.Active());
}

TEST(FilterCounts, RecordCountAndIsEmptyCountOnlyVisibleRows) {
    TADODataSet ds(nullptr);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_THROW(ds.RecordCount(), EDatabaseError);

    ds.SetRecordset(Sample());
    ds.SetFilter("n > 100");
    ds.SetFiltered(true);
    EXPECT_EQ(ds.RecordCount(), 0);
    EXPECT_TRUE(ds.IsEmpty());
    EXPECT_TRUE(ds.Eof());
    EXPECT_TRUE(ds.Bof());
    EXPECT_EQ(ds.RecNo(), 0);
    EXPECT_TRUE(ds.FieldByName("name")->IsNull());   // no current record

    ds.Insert();
    EXPECT_FALSE(ds.IsEmpty());        // the row being inserted counts as a row
    EXPECT_EQ(ds.RecordCount(), 0);   // but not before it is posted
    ds.FieldByName("n")->SetAsInteger(8);
    ds.Post();
    EXPECT_EQ(ds.RecordCount(), 1);   // an inserted row joins the view
    EXPECT_EQ(ds.FieldByName("n")->AsInteger(), 8);
    EXPECT_EQ(ds.Recordset()->RowCount(), 8u);

    ds.SetFiltered(false);
    EXPECT_EQ(ds.RecordCount(), 8);
    EXPECT_FALSE(ds.IsEmpty());
}

}  // namespace
