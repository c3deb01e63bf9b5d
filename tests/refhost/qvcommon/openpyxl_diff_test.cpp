// Differential test: every non-empty cell of every worksheet of the .xlsx fixtures, as
// our reader gives it and as python3-openpyxl gives it with the same text rules
// (openpyxl_cells.py), for the packages of all three writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "refhost/qvcommon/xlsx_reader.h"

namespace {

String Escape(const String& s) {
    String out;
    for (char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == '\t') out += "\\t";
        else if (c == '\n') out += "\\n";
        else out += c;
    }
    return out;
}

String ByOpenpyxl(const String& file) {
    const String cmd = String(QV_PYTHON3) + " '" + QV_SOURCE_DIR + "/tests/refhost/qvcommon/openpyxl_cells.py' '" + file +
                       "' 2>/dev/null";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), &pclose);
    String out;
    if (!p) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

String ByReader(const String& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const XlsWorkbook wb = OpenWorkbook(bytes);
    String out;
    for (size_t si = 0; si < wb.sheets.size(); ++si) {
        const auto records =
            RunStatementQuery(wb, "select * from ['" + wb.sheets[si].name + "$A1:IV65536']", true).Records();
        for (size_t row = 0; row < records.size(); ++row)
            for (size_t col = 0; col < records[row].size(); ++col)
                if (!records[row][col].empty())
                    out += std::to_string(si) + "\t" + std::to_string(row) + "\t" + std::to_string(col) + "\t" +
                           Escape(records[row][col]) + "\n";
    }
    return out;
}

}  // namespace

TEST(XlsxDifferential, EveryCellMatchesOpenpyxl) {
    for (const char* theme : {"statement", "long_sst", "date1904", "numbers", "formulas"})
        for (const char* writer : {"openpyxl", "libreoffice", "ssconvert"}) {
            const String name = String(theme) + "_" + writer + ".xlsx";
            SCOPED_TRACE(name);
            const String file = String(QV_SOURCE_DIR) + "/tests/fixtures/xlsx/" + name;
            const String theirs = ByOpenpyxl(file);
            ASSERT_FALSE(theirs.empty()) << "openpyxl gave nothing (is python3-openpyxl installed?)";
            EXPECT_EQ(ByReader(file), theirs);
        }
}
