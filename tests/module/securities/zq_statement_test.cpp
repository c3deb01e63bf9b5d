// One import end to end: a committed .xls statement read by the reference host's own
// statement reader, and the insert parameter texts the host receives.
#include <gtest/gtest.h>

#include "tests/module/securities/zq_fixture.h"

namespace {

class StatementImport : public ZqViewTest {
public:
    StatementImport() { realHost = true; }
};

TEST_F(StatementImport, SendsEveryRecordTrimmedAndEscapedInRowOrder) {
    Open();
    QueryWith(ZqRows({DiffRow("股票", "上海A股", 0.0, 0.0, 0.0)}));
    AnswerOk(kDeleteMethod);
    AnswerOk(kInsertMethod);
    AnswerRows(kCompareMethod, *ZqRows({DiffRow("股票", "上海A股", 1.0, 0.0, 0.0)}));
    FileDirName->UserSetText(String(QV_SOURCE_DIR) + "/tests/fixtures/securities/statement_escapes.xls");
    ASSERT_TRUE(BtnImport->Click());
    EXPECT_TRUE(ui.MessageBoxes().empty());
    EXPECT_EQ(ParamsOf(kInsertMethod),
              (std::vector<String>{
                  "<param l_hh = \"1\" vc_zcfl=\"股票\" vc_ywlb=\"上海 A股\" vc_cb_eas=\"1,234,567.89\" "
                  "vc_gzzz_eas=\"-2,500.50\" vc_lxgx_eas=\"0.00\"/>",
                  "<param l_hh = \"2\" vc_zcfl=\"债券&amp;回购\" vc_ywlb=\"&lt;国债&gt;\" vc_cb_eas=\"&quot;100&quot;\" "
                  "vc_gzzz_eas=\"it&apos;s\" vc_lxgx_eas=\"a&#10;b\"/>",
                  "<param l_hh = \"3\" vc_zcfl=\"\" vc_ywlb=\"\" vc_cb_eas=\"\" vc_gzzz_eas=\"\" vc_lxgx_eas=\"\"/>",
                  "<param l_hh = \"4\" vc_zcfl=\"基金\" vc_ywlb=\"小计\" vc_cb_eas=\"100.5\" vc_gzzz_eas=\"-3\" "
                  "vc_lxgx_eas=\"\"/>",
              }));
    EXPECT_EQ(CallsOf(kCompareMethod), 1);
    EXPECT_EQ(RowsShown(), 1);   // the comparison, filtered to its one difference
    EXPECT_FALSE(BtnImport->Enabled());
}

}  // namespace
