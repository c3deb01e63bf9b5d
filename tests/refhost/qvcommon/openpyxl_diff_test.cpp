// Differential test: every non-empty cell of every worksheet of the .xlsx fixtures, as
// our reader gives it and as python3-openpyxl gives it with the same text rules
// (openpyxl_cells.py), for the packages of all three writers, and times of day and empty
// cells as LibreOffice and ssconvert write them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "refhost/qvcommon/xlsx_reader.h"
#include "tests/refhost/qvcommon/second_opinion.h"

namespace {

String ByOpenpyxl(const String& file) { return CellsByScript("openpyxl_cells.py", file, true); }

String ByReader(const String& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return CellsByReader(OpenWorkbook(bytes));
}

}  // namespace

TEST(XlsxDifferential, EveryCellMatchesOpenpyxl) {
    std::vector<String> names = {"times_libreoffice.xlsx", "times_ssconvert.xlsx"};   // times of day, empty cells
    for (const char* theme : {"statement", "long_sst", "date1904", "numbers", "formulas"})
        for (const char* writer : {"openpyxl", "libreoffice", "ssconvert"}) names.push_back(String(theme) + "_" + writer + ".xlsx");
    for (const String& name : names) {
        SCOPED_TRACE(name);
        const String file = String(QV_SOURCE_DIR) + "/tests/fixtures/xlsx/" + name;
        const String theirs = ByOpenpyxl(file);
        ASSERT_FALSE(theirs.empty()) << "openpyxl gave nothing (is python3-openpyxl installed?)";
        EXPECT_EQ(ByReader(file), theirs);
    }
}
