// A measure and what a view derives from a list of them.
#include <gtest/gtest.h>

#include "module/common/measure.h"
#include "tests/platform/data/data_builders.h"

namespace {

// The two codes differ in length, so the tests below look up en_a_* and en_bb_*. Order matters
// here: the difference test meets en_a_ce before en_bb_ce.
constexpr TMeasure kAB[] = {{"a", "甲"}, {"bb", "乙"}};

TEST(Measure, FieldNamesJoinPrefixCodeAndSource) {
    const struct {
        TMeasure m;
        const char *eas, *fa, *ce;
    } cases[] = {
        {{"cb", "成本"}, "en_cb_eas", "en_cb_fa", "en_cb_ce"},
        {{"mchglxzc", "卖出回购利息支出"}, "en_mchglxzc_eas", "en_mchglxzc_fa", "en_mchglxzc_ce"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.m.Code);
        EXPECT_EQ(c.m.EasField(), c.eas);
        EXPECT_EQ(c.m.FaField(), c.fa);
        EXPECT_EQ(c.m.CeField(), c.ce);
    }
}

TEST(Measure, AmountFormatsReachEveryAmountFieldAndAMissingOneRaises) {
    TADODataSet ds(nullptr);
    ds.SetRecordset(MakeRecordset({Def("vc_name", ftString), Def("en_a_eas", ftFloat), Def("en_a_fa", ftFloat),
                                   Def("en_a_ce", ftFloat), Def("en_bb_eas", ftFloat), Def("en_bb_fa", ftFloat),
                                   Def("en_bb_ce", ftFloat)},
                                  {{"x", 1234.5, 1.0, 1.0, 1.0, 1.0, 1.0}}));
    SetAmountFormats(&ds, kAB);
    for (const char* f : {"en_a_eas", "en_a_fa", "en_a_ce", "en_bb_eas", "en_bb_fa", "en_bb_ce"})
        EXPECT_EQ(ds.FieldByName(f)->DisplayFormat(), "#,##0.00###") << f;
    EXPECT_EQ(ds.FieldByName("vc_name")->DisplayFormat(), "");
    EXPECT_EQ(ds.FieldByName("en_a_eas")->DisplayText(), "1,234.50");

    // This recordset has no rows, so the raise comes from looking up the absent en_a_ce and not
    // from reading a value.
    ds.SetRecordset(MakeRecordset({Def("en_a_eas", ftFloat), Def("en_a_fa", ftFloat)}, {}));
    EXPECT_THROW(SetAmountFormats(&ds, kAB), EDatabaseError);
}

// Rows of (en_a_ce, en_bb_ce) and whether each shows a difference.
TEST(Measure, DifferenceFieldsMarkARowWithAnyDifferenceOtherThanZero) {
    TADODataSet ds(nullptr);
    // The columns stand in the reverse of kAB's order, so {0.0, 0.01} puts its difference in
    // en_a_ce. Null counts as no difference, and 1e-300 counts as one because no tolerance is
    // applied.
    ds.SetRecordset(MakeRecordset({Def("en_bb_ce", ftFloat), Def("en_a_ce", ftFloat)},
                                  {{0.0, 0.0}, {0.0, 0.01}, {-3.0, 0.0}, {N(), N()}, {N(), 2.0}, {1e-300, 0.0}}));
    const bool expected[] = {false, true, true, false, true, true};
    TDifferenceFields fields(kAB);
    int i = 0;
    for (ds.First(); !ds.Eof(); ds.Next(), ++i) EXPECT_EQ(fields.AnyDifference(&ds), expected[i]) << "row " << i;
}

// Fields kept from one recordset must not be read for the next one.
TEST(Measure, DifferenceFieldsFollowANewRecordset) {
    TADODataSet ds(nullptr);
    TDifferenceFields fields(kAB);
    ds.SetRecordset(MakeRecordset({Def("en_a_ce", ftFloat), Def("en_bb_ce", ftFloat)}, {{5.0, 0.0}}));
    ds.First();
    EXPECT_TRUE(fields.AnyDifference(&ds));
    // en_a_ce moves from column 0 to column 2, and a text field takes its old place. Both
    // differences are now 0, so the answer must turn from true to false with the same fields
    // object.
    ds.SetRecordset(MakeRecordset({Def("vc_x", ftString), Def("en_bb_ce", ftFloat), Def("en_a_ce", ftFloat)},
                                  {{"r", 0.0, 0.0}}));
    ds.First();
    EXPECT_FALSE(fields.AnyDifference(&ds));
}

// A missing difference field: a row that differs before it is still marked, and one that
// reaches it raises, on every such row.
TEST(Measure, AMissingDifferenceFieldRaisesOnlyWhereTheTestReachesIt) {
    TADODataSet ds(nullptr);
    // Only en_bb_ce is missing. The first row already differs in en_a_ce (1.0), so the test ends
    // there; the two rows with 0 go on to the missing field. The second of them shows that one
    // failed lookup does not silence the next.
    ds.SetRecordset(MakeRecordset({Def("en_a_ce", ftFloat)}, {{1.0}, {0.0}, {0.0}}));
    TDifferenceFields fields(kAB);
    ds.First();
    EXPECT_TRUE(fields.AnyDifference(&ds));
    ds.Next();
    EXPECT_THROW(fields.AnyDifference(&ds), EDatabaseError);
    ds.Next();
    EXPECT_THROW(fields.AnyDifference(&ds), EDatabaseError);
}

}  // namespace
