// The reader on the committed workbooks of two writers (scripts/gen-xls-fixtures.py):
// each fixture and query gives the expected headings and records, each broken file its
// error, and the record dump shows that each fixture holds the records it is named for.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "refhost/qvcommon/xls_dump.h"
#include "refhost/qvcommon/xls_reader.h"

namespace {

using Grid = std::vector<std::vector<String>>;
using Names = std::vector<String>;

std::vector<uint8_t> Load(const String& name) {
    std::ifstream in(String(QV_SOURCE_DIR) + "/tests/fixtures/xls/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

constexpr const char* kStatement = "select * from [$A2:IU65535]";

struct Case {
    const char* file;
    const char* query;
    bool noHeadingRow;
    Names headings;
    Grid records;
};

const Case kCases[] = {
    {"statement_xlwt.xls", kStatement, false,
     {"资产分类", "业务类别", "成本", "估值增值", "利息/股息"},
     {{"股票", "上海A股", "1234567.89", "-2500.5", "0"},
      {"债券", "国债", "100", "0.1", "1E-6"},
      {"基金", "ETF", "001234", "1,234.50", "123456789012345"},
      {"", "", "", "", ""},
      {"存款", "", "1E15", "2024-05-31", "TRUE"},
      {"合计", "", "0.3", "2000-01-01", "FALSE"},
      {"其他", "", "", "-1234567890123.25", "#DIV/0!"}}},
    // No heading row: the heading row is the first record.
    {"statement_xlwt.xls", "select * from [$A2:C4]", true, {"F1", "F2", "F3"},
     {{"资产分类", "业务类别", "成本"}, {"股票", "上海A股", "1234567.89"}, {"债券", "国债", "100"}}},
    // The title row as headings: empty headings are named by position.
    {"statement_xlwt.xls", "select * from [对账单$A1:C2]", false, {"2024年5月 估值对账单", "F2", "F3"},
     {{"资产分类", "业务类别", "成本"}}},
    // The second sheet by name, a range wider than its data, and the whole sheet.
    {"statement_xlwt.xls", "select * from [附注$A1:Z100]", false, {"说明", "金额"},
     {{"手续费", "12.5"}, {"Note", "-3"}}},
    {"statement_xlwt.xls", "select * from [附注$]", false, {"说明", "金额"}, {{"手续费", "12.5"}, {"Note", "-3"}}},
    {"date1904_xlwt.xls", "select * from [Sheet1$A1:B2]", false, {"日期", "数"}, {{"2024-05-31", "1.5"}}},
    // The second writer: formulas with stored numbers, texts, booleans, errors, empty texts.
    {"formulas_ssconvert.xls", "select * from [$A1:IU65535]", false, {"项目", "数值", "公式数", "公式文本", "其他"},
     {{"手续费", "21.5", "43", "小计：手续费", "TRUE"},
      {"利息", "0.25", "#DIV/0!", "", "#N/A"},
      {"合计", "1E-7", "21.75", "利息", "FALSE"}}},
    // Excel 95: 8-bit texts in the workbook's code page.
    {"excel95_ssconvert.xls", "select * from [Sheet1$A1:B4]", false, {"Name", "Amount"},
     {{"Café", "12.5"}, {"Müller", "50"}, {"Total", "€x"}}},
    {"excel95_ssconvert.xls", "select * from [second$]", true, {"F1"}, {{"x"}, {"1"}}},
};

}  // namespace

TEST(XlsFixtures, QueriesAnswerTheExpectedHeadingsAndRecords) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(String(c.file) + " " + c.query);
        const XlsWorkbook wb = OpenXls(Load(c.file));
        const XlsQueryResult r = RunStatementQuery(wb, c.query, c.noHeadingRow);
        EXPECT_EQ(r.headings, c.headings);
        EXPECT_EQ(r.Records(), c.records);
    }
}

// The same rule as the generator's long_sst_text().
TEST(XlsFixtures, LongSharedStringTableSplitOverContinueRecords) {
    const XlsWorkbook wb = OpenXls(Load("long_sst_xlwt.xls"));
    const XlsQueryResult r = RunStatementQuery(wb, "select * from [Sheet1$A1:B3000]", false);
    ASSERT_EQ(r.headings, (Names{"中文", "latin"}));
    const Grid records = r.Records();
    ASSERT_EQ(records.size(), 2001u);
    for (int i = 1; i <= 2000; ++i) {
        char a[64], b[32];
        std::snprintf(a, sizeof a, "条目%04d说明", i);
        std::snprintf(b, sizeof b, "item-%04d-", i);
        const std::vector<String> expect{a, String(b) + String(static_cast<size_t>(i % 50), 'x')};
        ASSERT_EQ(records[static_cast<size_t>(i - 1)], expect) << "row " << i;
    }
    String longText;
    for (int k = 0; k < 9000; ++k) longText += "长";
    EXPECT_EQ(records[2000], (std::vector<String>{longText, "end"}));
}

TEST(XlsFixtures, BrokenFilesAnswerTheirError) {
    const struct { const char* file; EXlsError::Kind kind; const char* part; } cases[] = {
        {"truncated.xls", EXlsError::Damaged, "文件已损坏："},
        {"png_renamed.xls", EXlsError::NotWorkbook, "这是 PNG 图片"},
        {"xlsx_renamed.xls", EXlsError::NotWorkbook, ".xlsx"},
        {"empty.xls", EXlsError::NotWorkbook, "文件是空的"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        try {
            OpenXls(Load(c.file));
            ADD_FAILURE() << "read without an error";
        } catch (const EXlsError& e) {
            EXPECT_EQ(e.kind(), c.kind) << e.what();
            EXPECT_NE(String(e.what()).find(c.part), String::npos) << e.what();
        }
    }
}

// Each fixture holds the records its cases rely on, so that a writer that changes what it
// stores cannot make a case pass without testing what it names.
TEST(XlsFixtures, RecordDumpShowsTheRecordsEachFixtureIsNamedFor) {
    const struct { const char* file; std::vector<std::pair<const char*, const char*>> wanted; } cases[] = {
        {"statement_xlwt.xls",
         {{"LABELSST", ""}, {"NUMBER", ""}, {"RK", ""}, {"MULRK", ""}, {"MULBLANK", ""}, {"BOOLERR", ""},
          {"FORMAT", ""}, {"BOF", "BIFF8 worksheet"}}},
        {"long_sst_xlwt.xls", {{"SST", ""}, {"CONTINUE", "continues SST"}}},
        {"date1904_xlwt.xls", {{"DATEMODE", ""}}},
        {"formulas_ssconvert.xls",
         {{"FORMULA", "result number 43"}, {"FORMULA", "result text (STRING follows)"}, {"STRING", ""},
          {"FORMULA", "result boolean"}, {"FORMULA", "result error"}}},
        {"excel95_ssconvert.xls", {{"BOF", "BIFF5 globals"}, {"LABEL", ""}, {"FORMULA", "result text"}, {"STRING", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<XlsRecordInfo> recs = ListXlsRecords(Load(c.file));
        for (const auto& [name, note] : c.wanted) {
            bool found = false;
            for (const auto& r : recs)
                found = found || (XlsRecordName(r.type) == name && r.note.find(note) != String::npos);
            EXPECT_TRUE(found) << name << " " << note;
        }
    }
}
