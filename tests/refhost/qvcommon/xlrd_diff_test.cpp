// Differential test: every non-empty cell of every worksheet, as our reader gives it and
// as python3-xlrd gives it with the same text rules (xlrd_cells.py), on the generated
// fixtures of both writers.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "refhost/qvcommon/xls_reader.h"
#include "tests/refhost/qvcommon/second_opinion.h"

namespace {

String ByXlrd(const String& file) { return CellsByScript("xlrd_cells.py", file, false); }

String ByReader(const String& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return CellsByReader(OpenXls(bytes));
}

}  // namespace

TEST(XlsDifferential, EveryCellMatchesXlrd) {
    for (const char* name : {"statement_xlwt.xls", "long_sst_xlwt.xls", "date1904_xlwt.xls", "numbers_xlwt.xls",
                             "formulas_ssconvert.xls", "excel95_ssconvert.xls"}) {
        SCOPED_TRACE(name);
        const String file = String(QV_SOURCE_DIR) + "/tests/fixtures/xls/" + name;
        const String theirs = ByXlrd(file);
        ASSERT_FALSE(theirs.empty()) << "xlrd gave nothing (is python3-xlrd installed?)";
        EXPECT_EQ(ByReader(file), theirs);
    }
}
