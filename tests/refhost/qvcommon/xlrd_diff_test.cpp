// Differential test: every non-empty cell of every worksheet, as our reader gives it and
// as python3-xlrd gives it with the same text rules (xlrd_cells.py), on the generated
// fixtures of both writers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "refhost/qvcommon/xls_reader.h"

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

String ByXlrd(const String& file) {
    // Quoted: the clone may sit in a folder whose name has blanks.
    const String cmd = String(QV_PYTHON3) + " '" + QV_SOURCE_DIR + "/tests/refhost/qvcommon/xlrd_cells.py' '" + file + "'";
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
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const XlsWorkbook wb = OpenXls(bytes);
    String out;
    for (size_t si = 0; si < wb.sheets.size(); ++si) {
        const XlsQueryResult r =
            RunStatementQuery(wb, "select * from ['" + wb.sheets[si].name + "$A1:IV65536']", true);
        const auto records = r.Records();
        for (size_t row = 0; row < records.size(); ++row)
            for (size_t col = 0; col < records[row].size(); ++col)
                if (!records[row][col].empty())
                    out += std::to_string(si) + "\t" + std::to_string(row) + "\t" + std::to_string(col) + "\t" +
                           Escape(records[row][col]) + "\n";
    }
    return out;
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
