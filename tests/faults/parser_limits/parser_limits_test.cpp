// Filter texts whose shape, not content, used to break the parser: parentheses nested
// thousands deep overflowed the parser's stack, and a chain of some ten thousand
// comparisons overflowed the evaluation's. Both are now bounded.
#include <gtest/gtest.h>

#include "platform/data/filter.h"

namespace {

_RecordsetPtr OneField() {
    _RecordsetPtr rs = TRecordset::Create({{"n", ftInteger, true}});
    for (int64_t v : {int64_t{1}, int64_t{2}}) rs->Set(rs->AppendRow(), 0, Variant(v));
    return rs;
}

String Nested(int depth, const String& inner) { return String(depth, '(') + inner + String(depth, ')'); }

// n = 0 OR n = 1 OR ... OR n = count-1, or the same with AND and <>.
String Chain(int count, const char* op, const char* join) {
    String s;
    for (int k = 0; k < count; ++k) s += (k ? join : "") + String("n ") + op + " " + IntToStr(k);
    return s;
}

TEST(FilterLimits, ParenthesesNestedTooDeepAreRefusedWithTheirPosition) {
    EXPECT_NO_THROW(TFilterCriteria::Parse(Nested(100, "n = 1")));
    try {
        TFilterCriteria::Parse(Nested(20000, "n = 1"));
        FAIL() << "no error";
    } catch (const EParseError& e) {
        // The 101st parenthesis is the first one too many.
        EXPECT_STREQ(e.what(), "Filter: parentheses nested more than 100 deep at position 101");
    }
}

TEST(FilterLimits, LongChainsEvaluateWithoutRecursingPerComparison) {
    const _RecordsetPtr rs = OneField();
    struct Row {
        String text;
        bool first, second;   // the answers for n = 1 and n = 2
    };
    const Row rows[] = {
        {Chain(100000, "=", " OR "), true, true},
        {Chain(100000, "<>", " AND "), false, false},       // n <> 1 fails for the first row
        {Chain(100000, "<>", " AND ") + " AND n = 2", false, false},
        {"n = 2 OR " + Chain(100000, "=", " AND "), false, true},
        {Nested(50, Chain(1000, "=", " or ")) + " and n <> 1", false, true},
    };
    for (const Row& r : rows) {
        TFilterCriteria f = TFilterCriteria::Parse(r.text);
        f.Bind(*rs);
        EXPECT_EQ(f.Matches(rs->Row(0)), r.first) << r.text.substr(0, 60);
        EXPECT_EQ(f.Matches(rs->Row(1)), r.second) << r.text.substr(0, 60);
    }
}

}  // namespace
