// The .xlsx reader: the .xls fixtures' themes written again by three writers read to the
// same cells as their .xls, a hand-made package with what those writers never write, and
// broken or hostile packages each answering its own message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

#include <unistd.h>
#include <zip.h>

#include "refhost/qvcommon/xlsx_reader.h"
#include "tests/refhost/qvcommon/second_opinion.h"
#include "tests/refhost/qvcommon/xls_builder.h"

namespace {

using Grid = std::vector<std::vector<String>>;

std::vector<uint8_t> Load(const String& dir, const String& name) {
    std::ifstream in(String(QV_SOURCE_DIR) + "/tests/fixtures/" + dir + "/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Every worksheet by name, each as the texts of its whole used range from A1.
std::vector<std::pair<String, Grid>> Sheets(const XlsWorkbook& wb) {
    std::vector<std::pair<String, Grid>> out;
    for (const XlsSheet& s : wb.sheets)
        out.emplace_back(s.name, RunStatementQuery(wb, "select * from ['" + s.name + "$A1:IV65536']", true).Records());
    return out;
}

Grid Query(const XlsWorkbook& wb, const char* query, bool noHeadingRow, std::vector<String>* headings = nullptr) {
    const XlsQueryResult r = RunStatementQuery(wb, query, noHeadingRow);
    if (headings) *headings = r.headings;
    return r.Records();
}

bool AsNumber(const String& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    v = std::strtod(s.c_str(), &end);
    return end == s.c_str() + s.size();
}

// Writers store a double in as few as 15 significant digits (openpyxl 16, LibreOffice
// 15, rounding its shortest decimal text), so the .xlsx can hold a neighbour of the
// .xls's number, and the two 15-digit texts can then end in neighbouring digits. The
// reader must give the stored number's own text, within a unit of the .xls's 15th digit.
bool SameStoredNumber(const String& got, const String& want) {
    double g, w;
    if (!AsNumber(got, g) || !AsNumber(want, w)) return false;
    return XlsNumberText(g) == got && std::fabs(g - w) <= 1.5e-14 * std::fabs(w);
}

// What a writer stores differently from the .xls it converted: LibreOffice keeps a
// boolean formula's result as the number 1 or 0.
struct Known {
    const char* file;
    size_t row, col;   // 1-based, in the first sheet
    const char* text;
};
const Known kWriterChanges[] = {
    {"formulas_libreoffice.xlsx", 2, 5, "1"},
    {"formulas_libreoffice.xlsx", 4, 5, "0"},
};

String Expected(const String& file, size_t sheet, size_t row, size_t col, const String& xlsText) {
    for (const Known& k : kWriterChanges)
        if (sheet == 0 && file == k.file && row == k.row && col == k.col) return k.text;
    return xlsText;
}

}  // namespace

TEST(XlsxFixtures, EveryThemeFromEveryWriterReadsAsItsXls) {
    for (const char* theme : {"statement", "long_sst", "date1904", "numbers", "formulas"}) {
        const String xls = String(theme) + (String(theme) == "formulas" ? "_ssconvert.xls" : "_xlwt.xls");
        const auto expected = Sheets(OpenXls(Load("xls", xls)));
        ASSERT_FALSE(expected.empty()) << xls;
        for (const char* writer : {"openpyxl", "libreoffice", "ssconvert"}) {
            const String file = String(theme) + "_" + writer + ".xlsx";
            SCOPED_TRACE(file);
            const auto got = Sheets(OpenWorkbook(Load("xlsx", file)));
            ASSERT_EQ(got.size(), expected.size());
            for (size_t s = 0; s < got.size(); ++s) {
                EXPECT_EQ(got[s].first, expected[s].first);
                const Grid& a = got[s].second;
                const Grid& b = expected[s].second;
                ASSERT_EQ(a.size(), b.size()) << "rows of sheet " << s;
                for (size_t r = 0; r < a.size(); ++r) {
                    ASSERT_EQ(a[r].size(), b[r].size()) << "columns of sheet " << s << " row " << r;
                    for (size_t c = 0; c < a[r].size(); ++c) {
                        const String want = Expected(file, s, r + 1, c + 1, b[r][c]);
                        if (a[r][c] != want && SameStoredNumber(a[r][c], want)) continue;
                        EXPECT_EQ(a[r][c], want) << "sheet " << s << " row " << r + 1 << " column " << c + 1;
                    }
                }
            }
        }
    }
}

TEST(XlsxFixtures, HandMadePackageWithPrefixesRunsEscapesAndImpliedPlaces) {
    const XlsWorkbook wb = OpenWorkbook(Load("xlsx", "features_handmade.xlsx"));
    // The chart sheet is no worksheet; the hidden sheet is one.
    ASSERT_EQ(wb.sheets.size(), 2u);
    EXPECT_EQ(wb.sheets[0].name, "数据");
    EXPECT_EQ(wb.sheets[1].name, "其他");
    std::vector<String> headings;
    const Grid records = Query(wb, "select * from [$A2:IU65535]", false, &headings);
    EXPECT_EQ(headings, (std::vector<String>{"资产分类", "业务类别 ", "東京", "行1\r\n行2 _x0041_ 😀 A&B", "<cdata>", "F6"}));
    const Grid expected = {
        {"1", "TRUE", "#DIV/0!", "", "xy", "FALSE"},
        {"", "-0.5", XlsNumberText(1e-7), "", "", ""},
        {"4", "2", "", "", "", ""},
        {"6", "3", "", "", "", ""},
        {"", "", "", "", "", ""},
        {"", "", "", "", "", ""},
        // Texts of dates and numbers come from the .xls reader's own rules.
        {XlsDateText(45443, false), XlsDateText(36526.75, false), XlsNumberText(0.125), "7", XlsDateText(45443.5, false),
         "内联"},
        {"行1\r\n行2 _x0041_ 😀 A&B", "", "", "", "", ""},
    };
    EXPECT_EQ(records, expected);
    // Cells hold their XF as .xls cells do; the ISO date (E9) one that shows a date.
    for (const XlsCell& c : wb.sheets[0].cells) {
        if (c.row != 8) continue;
        const uint16_t want[] = {1, 2, 3, 4, static_cast<uint16_t>(wb.xfIsDate.size() - 1), 0};
        EXPECT_EQ(c.xf, want[c.col]) << "column " << c.col;
    }
    EXPECT_EQ(wb.xfIsDate, (std::vector<bool>{false, true, true, false, false, true}));
    EXPECT_EQ(Query(wb, "select * from [$A1:A1]", true), (Grid{{"标题"}}));
    EXPECT_EQ(Query(wb, "select * from [其他$]", false, &headings), (Grid{{"12.5"}}));
    EXPECT_EQ(headings, (std::vector<String>{"说明"}));
}

namespace {

struct Member {
    String name, text;
};

// A ZIP archive in memory, written by libzip.
std::vector<uint8_t> Zip(const std::vector<Member>& members) {
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
    zip_source_keep(src);
    zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
    for (const Member& m : members)
        zip_file_add(za, m.name.c_str(), zip_source_buffer(za, m.text.data(), m.text.size(), 0), ZIP_FL_OVERWRITE);
    zip_close(za);
    std::vector<uint8_t> out;
    if (zip_source_open(src) == 0) {
        zip_source_seek(src, 0, SEEK_END);
        out.resize(static_cast<size_t>(zip_source_tell(src)));
        zip_source_seek(src, 0, SEEK_SET);
        zip_source_read(src, out.data(), out.size());
        zip_source_close(src);
    }
    zip_source_free(src);
    zip_error_fini(&err);
    return out;
}

const char* const kMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// A one-sheet package around a worksheet's XML, with shared strings when given.
std::vector<uint8_t> WithSheet(const String& sheetXml, const String& sharedStrings = {}) {
    const String rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const String pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    std::vector<Member> members = {
        {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", String("<workbook xmlns=\"") + kMain + "\" xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"a\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"a\" Type=\"" + rel +
                                           "/worksheet\" Target=\"s.xml\"/><Relationship Id=\"b\" Type=\"" + rel +
                                           "/sharedStrings\" Target=\"t.xml\"/></Relationships>"},
        {"xl/s.xml", sheetXml},
    };
    if (!sharedStrings.empty())
        members.push_back({"xl/t.xml", String("<sst xmlns=\"") + kMain + "\">" + sharedStrings + "</sst>"});
    return Zip(members);
}

String Sheet(const String& data) { return String("<worksheet xmlns=\"") + kMain + "\"><sheetData>" + data + "</sheetData></worksheet>"; }

void ExpectError(const std::vector<uint8_t>& bytes, EXlsError::Kind kind, const String& part,
                 const XlsxLimits& limits = {}) {
    try {
        OpenWorkbook(bytes, limits);
        ADD_FAILURE() << "read without an error";
    } catch (const EXlsxError& e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        EXPECT_NE(String(e.what()).find(part), String::npos) << e.what();
    }
}

}  // namespace

TEST(XlsxHostile, BrokenPackagesAnswerTheirOwnMessage) {
    const struct { const char* file; EXlsError::Kind kind; const char* part; } cases[] = {
        {"truncated.xlsx", EXlsError::Damaged, "ZIP 压缩包不完整或已损坏"},
        {"corrupt.xlsx", EXlsError::Damaged, "部件“xl/worksheets/sheet1.xml”的压缩数据有误"},
        {"missing_sheet.xlsx", EXlsError::Damaged, "缺少工作表“数据”的部件“xl/worksheets/sheet1.xml”"},
        {"malformed_sheet.xlsx", EXlsError::Damaged, "结束标记“x:rows”与开始标记“x:row”不匹配"},
        {"dtd_sheet.xlsx", EXlsError::Damaged, "不支持 DTD"},
        {"bomb.xlsx", EXlsError::Damaged, "压缩比超过 500:1"},
        {"binary.xlsb", EXlsError::Unsupported, "(.xlsb)"},
        {"not_a_workbook.zip", EXlsError::NotWorkbook, "不是 Excel 工作簿"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ExpectError(Load("xlsx", c.file), c.kind, c.part);
    }
}

// A part that is no well-formed XML: the part and the place of the fault in its text are
// in the error's fields, whether the streaming scanner (a worksheet) or the tree parser
// (the workbook part) found it.
TEST(XlsxHostile, MalformedXmlGivesThePartAndThePlace) {
    const String rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const String pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    const String sheet = String("<worksheet xmlns=\"") + kMain + "\"><sheetData>\n<row r=\"1\">\n  <c r=\"A1\" r=\"B1\"/></row></sheetData></worksheet>";
    // A cell's faulty place or style is placed at the end of its start tag, however
    // plainly the cell is written.
    auto cellSheet = [](const char* cell) {
        return String("<worksheet xmlns=\"") + kMain + "\"><sheetData>\n<row r=\"1\"><c><v>0</v></c>\n" + cell +
               "</row></sheetData></worksheet>";
    };
    const String badRef = cellSheet("<c r=\"1A\" t=\"n\"><v>1</v></c>");
    const String badStyle = cellSheet("<c r=\"B2\" s=\"x\"/>");
    const String badRefSpaced = cellSheet("<c  r=\"1A\"><v>1</v></c>");
    const String book = String("<workbook xmlns=\"") + kMain + "\">\n<sheets>\n 甲<sheet name=\"S\"></sheets></workbook>";
    const auto brokenBook = Zip({
        {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", book},
    });
    const struct { std::vector<uint8_t> bytes; String part, text, message, at; int64_t line, column; } cases[] = {
        {WithSheet(sheet), "xl/s.xml", sheet, "文件已损坏：部件“xl/s.xml”不是格式正确的 XML（第 3 行：属性“r”重复）",
         "/>", 3, 19},   // the scanner finds it when the tag's attributes are read
        {WithSheet(badRef), "xl/s.xml", badRef,
         "文件已损坏：部件“xl/s.xml”不是格式正确的 XML（第 3 行：单元格引用“1A”无效）", "<v>1", 3, 17},
        {WithSheet(badStyle), "xl/s.xml", badStyle,
         "文件已损坏：部件“xl/s.xml”不是格式正确的 XML（第 3 行：样式编号“x”无效）", "</row>", 3, 18},
        {WithSheet(badRefSpaced), "xl/s.xml", badRefSpaced,
         "文件已损坏：部件“xl/s.xml”不是格式正确的 XML（第 3 行：单元格引用“1A”无效）", "<v>1", 3, 12},
        {brokenBook, "xl/workbook.xml", book,
         "文件已损坏：部件“xl/workbook.xml”不是格式正确的 XML（第 3 行：Start-end tags mismatch）", "sheets>", 3, 21},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        try {
            OpenWorkbook(c.bytes);
            ADD_FAILURE() << "read without an error";
        } catch (const EXlsxError& e) {
            EXPECT_EQ(e.Message(), c.message);
            EXPECT_EQ(e.Source(), c.part);
            ASSERT_LT(e.Offset(), c.text.size());
            EXPECT_EQ(c.text.substr(e.Offset(), c.at.size()), c.at);
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_EQ(e.Column(), c.column);
        }
    }
}

TEST(XlsxHostile, InflatedSizeIsCappedPerMemberInTotalAndByRatio) {
    const std::vector<uint8_t> book = Load("xlsx", "long_sst_openpyxl.xlsx");
    ASSERT_NO_THROW(OpenWorkbook(book));
    XlsxLimits member;
    member.memberBytes = 100000;   // the worksheet takes more
    ExpectError(book, EXlsError::Damaged, "部件“xl/worksheets/sheet1.xml”解压后超过 100000 字节的上限", member);
    XlsxLimits total;
    total.totalBytes = 150000;
    ExpectError(book, EXlsError::Damaged, "总大小超过", total);
    XlsxLimits ratio;
    ratio.ratio = 2;
    ratio.ratioFloor = 1000;
    ExpectError(book, EXlsError::Damaged, "压缩比超过 2:1", ratio);
}

TEST(XlsxHostile, EncryptedWorkbooksOfBothKindsSaySo) {
    // An encrypted .xlsx is a compound file holding the encrypted package.
    const std::vector<uint8_t> ooxml = xlsb::MakeCfb(xlsb::Bytes(5000, 0x5A), u"EncryptedPackage").bytes;
    ExpectError(ooxml, EXlsError::Encrypted, "工作簿已加密");
    using namespace xlsb;
    const Bytes filepass = MakeCfb(Workbook(Rec(0x002F, Bytes(54, 0)), {})).bytes;
    ExpectError(filepass, EXlsError::Encrypted, "工作簿已加密");
}

// Strict Open XML copies (tests/refhost/qvcommon/strict_copy.py), with the serials kept
// as LibreOffice would, or with dates as ISO date-times as Excel writes them, read cell
// for cell as their transitional originals.
TEST(XlsxOtherWriters, StrictCopiesReadAsTheirOriginals) {
    std::vector<String> files = {"features_handmade.xlsx"};
    for (const char* theme : {"statement", "long_sst", "date1904", "numbers", "formulas"})
        for (const char* writer : {"openpyxl", "libreoffice", "ssconvert"})
            files.push_back(String(theme) + "_" + writer + ".xlsx");
    // Its own name: other builds may run this test at the same time.
    const String copy = testing::TempDir() + "strict_copy_" + std::to_string(::getpid()) + ".xlsx";
    for (const String& file : files)
        for (const char* flavour : {"", "--iso-dates "}) {
            SCOPED_TRACE(flavour + file);
            const String cmd = String(QV_PYTHON3) + " '" + QV_SOURCE_DIR + "/tests/refhost/qvcommon/strict_copy.py' " +
                               flavour + "'" + QV_SOURCE_DIR + "/tests/fixtures/xlsx/" + file + "' '" + copy + "'";
            ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
            std::ifstream in(copy, std::ios::binary);
            const std::vector<uint8_t> strict((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            const String original = CellsByReader(OpenWorkbook(Load("xlsx", file)));
            ASSERT_FALSE(original.empty());
            try {
                EXPECT_EQ(CellsByReader(OpenWorkbook(strict)), original);
            } catch (const EXlsError& e) {
                ADD_FAILURE() << e.Message();
            }
        }
    std::remove(copy.c_str());
    // A Strict workbook without sheets is a workbook, not a refusal.
    EXPECT_TRUE(OpenWorkbook(Load("xlsx", "strict.xlsx")).sheets.empty());
}

namespace {

// The records of the query, or the reader's message as the one cell.
Grid ReadOrError(const std::vector<uint8_t>& bytes, const char* query) {
    try {
        return Query(OpenWorkbook(bytes), query, true);
    } catch (const EXlsError& e) {
        return {{e.Message()}};
    }
}

// The archive as a writer that got a member's CRC-32 or inflated size wrong writes it:
// `change` applied to the value in the member's local header and its central directory
// entry alike.
enum class Field { Crc, Size };
std::vector<uint8_t> Misrecorded(std::vector<uint8_t> zip, const String& member, Field field,
                                 const std::function<uint32_t(uint32_t)>& change) {
    auto u16 = [&](size_t at) { return static_cast<unsigned>(zip[at] | zip[at + 1] << 8); };
    int patched = 0;
    for (size_t i = 0; i + 46 <= zip.size(); ++i) {
        if (zip[i] != 'P' || zip[i + 1] != 'K') continue;
        const bool local = zip[i + 2] == 3 && zip[i + 3] == 4, central = zip[i + 2] == 1 && zip[i + 3] == 2;
        if (!local && !central) continue;
        const size_t name = i + (local ? 30 : 46), length = u16(i + (local ? 26 : 28));
        if (name + length > zip.size() || String(reinterpret_cast<const char*>(&zip[name]), length) != member) continue;
        EXPECT_EQ(u16(i + (local ? 8 : 10)), 8u) << member << " is not deflated";
        const size_t at = i + (local ? 14 : 16) + (field == Field::Size ? 8 : 0);
        uint32_t v = 0;
        for (int k = 3; k >= 0; --k) v = v << 8 | zip[at + static_cast<size_t>(k)];
        v = change(v);
        for (size_t k = 0; k < 4; ++k) zip[at + k] = static_cast<uint8_t>(v >> (8 * k));
        ++patched;
    }
    EXPECT_EQ(patched, 2) << member;
    return zip;
}

// The members of an archive, but those named in `leave` left out.
std::vector<Member> Members(const std::vector<uint8_t>& bytes, const std::vector<String>& leave = {}) {
    std::vector<Member> out;
    zip_error_t err;
    zip_error_init(&err);
    zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
    zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
    EXPECT_NE(za, nullptr);
    for (zip_int64_t i = 0; za && i < zip_get_num_entries(za, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st);
        if (std::find(leave.begin(), leave.end(), String(st.name)) != leave.end()) continue;
        String text(st.size, '\0');
        zip_file_t* f = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
        if (!text.empty()) {
            EXPECT_EQ(zip_fread(f, text.data(), text.size()), static_cast<zip_int64_t>(text.size()));
        }
        zip_fclose(f);
        out.push_back({st.name, text});
    }
    if (za) zip_discard(za);
    zip_error_fini(&err);
    return out;
}

}  // namespace

// What Excel and LibreOffice open too: entries whose recorded inflated size is wrong
// (the deflate stream's own end decides), and a package without its root relationships
// (the workbook at its usual name).
TEST(XlsxOtherWriters, MisrecordedSizesAndMissingRootRelationships) {
    String rows;
    for (int r = 1; r <= 300; ++r) rows += "<row><c t=\"inlineStr\"><is><t>行" + std::to_string(r) + "</t></is></c></row>";
    const std::vector<uint8_t> good = WithSheet(Sheet(rows));
    const Grid expected = Query(OpenWorkbook(good), "select * from [$A1:A300]", true);
    ASSERT_EQ(expected.size(), 300u);
    const String rels = "xl/_rels/workbook.xml.rels", sheet = "xl/s.xml";
    const struct { const char* what; std::vector<uint8_t> bytes; } cases[] = {
        {"relationships recorded smaller", Misrecorded(good, rels, Field::Size, [](uint32_t n) { return n - 10; })},
        {"worksheet recorded smaller", Misrecorded(good, sheet, Field::Size, [](uint32_t n) { return n / 3; })},
        {"worksheet recorded larger", Misrecorded(good, sheet, Field::Size, [](uint32_t n) { return n + 5000; })},
        {"worksheet recorded as empty", Misrecorded(good, sheet, Field::Size, [](uint32_t) { return 0u; })},
        {"worksheet recorded past every cap", Misrecorded(good, sheet, Field::Size, [](uint32_t) { return 0xFFFFFFF0u; })},
        {"no _rels/.rels", Zip(Members(good, {"_rels/.rels"}))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ReadOrError(c.bytes, "select * from [$A1:A300]"), expected);
    }
    // What stands: the check sum, the caps on what comes out, and a package with neither
    // root relationships nor a workbook at its usual name.
    ExpectError(Misrecorded(good, sheet, Field::Crc, [](uint32_t v) { return v ^ 1; }), EXlsError::Damaged,
                "部件“xl/s.xml”的压缩数据有误（校验和不符）");
    XlsxLimits small;
    small.memberBytes = 4000;
    ExpectError(Misrecorded(good, sheet, Field::Size, [](uint32_t) { return 100u; }), EXlsError::Damaged,
                "部件“xl/s.xml”解压后超过 4000 字节的上限", small);
    ExpectError(Zip(Members(good, {"_rels/.rels", "xl/workbook.xml"})), EXlsError::NotWorkbook,
                "不是 Excel 工作簿（缺少部件“_rels/.rels”）");
}

// What Excel, LibreOffice and openpyxl take without a word, read as they show it: an
// empty attribute as its default, an empty value as an empty cell, an ISO date, date-time
// or time of day.
TEST(XlsxReader, EmptyAttributesAndValuesAreTheirDefaults) {
    const struct { const char* data; Grid cells; } cases[] = {
        {"<row><c r=\"A1\" s=\"\"><v>1.5</v></c></row>", {{"1.5"}}},
        {"<row><c r=\"A1\" t=\"s\"><v></v></c><c r=\"B1\" t=\"s\"><v>0</v></c></row>", {{"", "共享"}}},
        {"<row><c t=\"d\"><v>10:10:10</v></c><c t=\"d\"><v>07:05</v></c><c t=\"d\"><v>23:59:59</v></c></row>",
         {{"10:10:10", "07:05:00", "23:59:59"}}},
        {"<row><c t=\"d\"><v>2024-05-31</v></c><c t=\"d\"><v>2024-05-31T10:10:10</v></c>"
         "<c t=\"d\"><v>2024-05-31T10:10:10.25Z</v></c></row>",
         {{"2024-05-31", "2024-05-31 10:10:10", "2024-05-31 10:10:10"}}},
        // An empty row or cell number: the next row, the next column.
        {"<row r=\"2\"><c r=\"B2\"><v>1</v></c><c r=\"\"><v>2</v></c></row><row r=\"\"><c><v>3</v></c></row>",
         {{"", "", ""}, {"", "1", "2"}, {"3", "", ""}}},
        {"<row><c t=\"\"><v>4</v></c></row>", {{"4"}}},
        // Empty values of kinds without an empty form are empty cells; an empty text
        // formula result stays an empty text.
        {"<row><c t=\"n\"><v></v></c><c t=\"b\"><v/></c><c t=\"e\"><v></v></c><c t=\"d\"><v></v></c>"
         "<c t=\"str\"><v></v></c><c><v>5</v></c></row>",
         {{"", "", "", "", "", "5"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        EXPECT_EQ(ReadOrError(WithSheet(Sheet(c.data), "<si><t>共享</t></si>"), "select * from [$A1:F3]"), c.cells);
    }
}

TEST(XlsxHostile, MalformedWorksheetXml) {
    const struct { const char* data; const char* part; } cases[] = {
        {"<row r=\"1\"><c r=\"A1\"><v>1</v></c>", "第 1 行：结束标记“sheetData”与开始标记“row”不匹配"},
        {"<row r=\"1\"><c r=\"A1\" t=\"s><v>\"/></row>", "属性“t”的值中有“<”"},
        {"<row r=\"1\"><c r=\"A1\" t=s><v>1</v></c></row>", "的值没有引号"},
        {"<row><c><v>&nbsp;</v></c></row>", "未知的实体引用“&nbsp;”"},
        {"<row><c><v>&#xD800;</v></c></row>", "字符引用“&#xD800;”无效"},
        {"<row><y:c><v>1</v></y:c></row>", "前缀“y”未声明"},
        {"<row><c r=\"A1\" r=\"B1\"/></row>", "属性“r”重复"},
        {"<row r=\"1\" customFormat=\"0\" customHeight=\"1\" ht=\"2\" customHeight=\"0\"/>", "属性“customHeight”重复"},
        {"<row><c r=\"1A\"><v>1</v></c></row>", "单元格引用“1A”无效"},
        {"<row r=\"0\"/>", "行号“0”无效"},
        {"<row><c r=\"A1\"><v>12x</v></c></row>", "单元格 A1 数值“12x”无效"},
        {"<row><c r=\"B2\" t=\"s\"><v>0</v></c></row>", "单元格 B2 引用的共享字符串“0”不存在"},
        {"<row><c r=\"C3\" t=\"b\"><v>2</v></c></row>", "逻辑值“2”无效"},
        {"<row><c r=\"D4\" t=\"q\"><v>2</v></c></row>", "类型“q”未知"},
        {"<row><c r=\"E5\" s=\"x\"><v>2</v></c></row>", "样式编号“x”无效"},
        {"<row><c r=\"F6\" t=\"d\"><v>10-10</v></c></row>", "单元格 F6 日期“10-10”无效"},
        {"<row><c r=\"G7\" t=\"d\"><v>2024-05-31 10:10</v></c></row>", "日期“2024-05-31 10:10”无效"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        ExpectError(WithSheet(Sheet(c.data)), EXlsError::Damaged, c.part);
    }
    ExpectError(WithSheet(Sheet("") + "<more/>"), EXlsError::Damaged, "根元素之后还有元素");
    ExpectError(WithSheet(Sheet("") + "text"), EXlsError::Damaged, "根元素之外有文本");
    ExpectError(WithSheet(String("<worksheet xmlns=\"") + kMain + "\"><sheetData>"), EXlsError::Damaged,
                "文档在元素“sheetData”结束之前就结束了");
    ExpectError(WithSheet(""), EXlsError::Damaged, "没有根元素");
}

// Every proper prefix of a package lacks its central directory: an error, never a crash
// (the address checker watches the reads).
TEST(XlsxHostile, EveryTruncationIsAnError) {
    const std::vector<uint8_t> book = Load("xlsx", "features_handmade.xlsx");
    for (size_t n = 0; n < book.size(); n += 13) {
        const std::vector<uint8_t> cut(book.begin(), book.begin() + static_cast<ptrdiff_t>(n));
        try {
            OpenWorkbook(cut);
            ADD_FAILURE() << "a prefix of " << n << " bytes was read";
        } catch (const EXlsError& e) {
            EXPECT_FALSE(e.Message().empty());
        }
    }
}

TEST(XlsxReader, SheetXmlForms) {
    // A default namespace, a prefixed one, a UTF-16 part, CR LF in text.
    const struct { String xml; Grid cells; } cases[] = {
        {Sheet("<row><c t=\"inlineStr\"><is><t>a\r\nb</t></is></c><c><v> 2 </v></c></row>"), {{"a\nb", "2"}}},
        {String("<s:worksheet xmlns:s=\"") + kMain + "\"><s:sheetData><s:row><s:c><s:v>1</s:v></s:c></s:row>"
             "</s:sheetData></s:worksheet>",
         {{"1"}}},
        // Elements of another namespace are not cells.
        {String("<worksheet xmlns=\"") + kMain + "\" xmlns:o=\"urn:other\"><sheetData><row><o:c><v>9</v></o:c>"
             "<c><v>1</v></c></row></sheetData></worksheet>",
         {{"1"}}},
        // Two cells at one place: the later wins, as in an .xls.
        {Sheet("<row r=\"1\"><c r=\"A1\"><v>1</v></c><c r=\"A1\"><v>2</v></c></row>"), {{"2"}}},
        // Rows out of order.
        {Sheet("<row r=\"2\"><c r=\"A2\"><v>2</v></c></row><row r=\"1\"><c r=\"B1\"><v>1</v></c></row>"),
         {{"", "1"}, {"2", ""}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(Query(OpenWorkbook(WithSheet(c.xml)), "select * from [$A1:IU65535]", true), c.cells);
    }
    // UTF-16LE with its byte-order mark.
    const String text = Sheet("<row><c t=\"inlineStr\"><is><t>中</t></is></c></row>");
    String utf16 = "\xFF\xFE";
    for (char16_t u : std::u16string(u"<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                                     u"<sheetData><row><c t=\"inlineStr\"><is><t>中</t></is></c></row></sheetData></worksheet>")) {
        utf16.push_back(static_cast<char>(u & 0xFF));
        utf16.push_back(static_cast<char>(u >> 8));
    }
    EXPECT_EQ(Query(OpenWorkbook(WithSheet(utf16)), "select * from [$A1:A1]", true), (Grid{{"中"}}));
}

// A number cell's text reads as its number's text, whether the reader keeps the text
// as written (when it already is that text) or goes through the number: leading and
// trailing zeros, signs, exponents, 15 and 16 digits, the bounds of E notation, halves.
TEST(XlsxReader, NumberTextsReadAsTheirNumbers) {
    std::vector<String> texts = {
        "0", "-0", "0.0", "00", "007", "-007.50", "1.50", "1.", ".5", "-.5", "+1", "1e3", "1E-7", "-1.5e+2",
        "123456789012345", "-123456789012345", "1234567890123456", "999999999999999", "1000000000000000",
        "999999999999999.9", "99999999999999.9", "9999999999999.99", "0.1", "0.00001", "-0.00001", "0.000001",
        "0.0000123456789012345", "0.00001234567890123", "0.000012345678901234", "0.30000000000000004", "2.675",
        "1.005", "0.125", "4.35", "0.5", "2.5", "-2.5", "9007199254740993", "1.2345678901234567",
        "12345678.9012345", "12345678.90123456", "-3523344.7033", "100", "1e15", "1e-5", "5e-324", "1.7976931348623157e308",
    };
    std::mt19937 rng(20261225);
    auto digits = [&](int n, bool leadingZeroOk) {
        String d;
        for (int i = 0; i < n; ++i) d += static_cast<char>('0' + (i == 0 && !leadingZeroOk ? 1 + rng() % 9 : rng() % 10));
        return d;
    };
    for (int i = 0; i < 20000; ++i) {
        String t = rng() % 3 == 0 ? "-" : "";
        const int whole = static_cast<int>(rng() % 18), frac = static_cast<int>(rng() % 18);
        t += whole == 0 ? String("0") : digits(whole, rng() % 8 == 0);
        if (frac) t += "." + (rng() % 4 == 0 ? String(rng() % 7, '0') : String()) + digits(frac, true);
        if (rng() % 10 == 0) t += "e" + std::to_string(static_cast<int>(rng() % 41) - 20);
        texts.push_back(t);
    }
    String data;
    for (size_t i = 0; i < texts.size(); ++i) {
        if (i % 10 == 0) data += "<row>";
        data += "<c><v>" + texts[i] + "</v></c>";
        if (i % 10 == 9 || i + 1 == texts.size()) data += "</row>";
    }
    const XlsWorkbook wb = OpenWorkbook(WithSheet(Sheet(data)));
    ASSERT_EQ(wb.sheets.size(), 1u);
    const std::vector<XlsCell>& cells = wb.sheets[0].cells;
    ASSERT_EQ(cells.size(), texts.size());
    size_t kept = 0;
    for (size_t i = 0; i < texts.size(); ++i) {
        const String want = XlsNumberText(std::strtod(texts[i].c_str(), nullptr));
        EXPECT_EQ(wb.CellText(cells[i]), want) << texts[i];
        kept += cells[i].kind == XlsCellKind::NumberText;
    }
    // Both ways were taken: a statement's amount is kept as written, "1.50" is not.
    auto at = [&](const char* t) { return static_cast<size_t>(std::find(texts.begin(), texts.end(), t) - texts.begin()); };
    EXPECT_EQ(cells[at("-3523344.7033")].kind, XlsCellKind::NumberText);
    EXPECT_EQ(cells[at("1.50")].kind, XlsCellKind::Number);
    EXPECT_GT(kept, texts.size() / 4);
    EXPECT_LT(kept, texts.size());

    // Through a narrow window no cell is taken whole, and each text is judged the other
    // way, with nothing read past it: the same texts are kept.
    XlsxLimits narrow;
    narrow.scanWindow = 17;
    const XlsWorkbook slow = OpenWorkbook(WithSheet(Sheet(data)), narrow);
    ASSERT_EQ(slow.sheets[0].cells.size(), cells.size());
    for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(slow.sheets[0].cells[i].kind, cells[i].kind) << texts[i];
}

// A cell written `<v>text</v>` is read in one step; every other form of a cell's content,
// and the same form with a space or a prefix more, through the scanner's events, to the
// same cells and faults.
TEST(XlsxReader, CellContentFormsReadAlike) {
    const struct { String xml; Grid cells; } cases[] = {
        {Sheet("<row><c><v >1</v ></c ><c><v>2</v></c ></row>"), {{"1", "2"}}},
        {Sheet("<row><c><v>1</v><f>A1</f></c><c><f>A1</f></c><c><v>&#51;</v></c><c><v>4<!-- x --></v></c></row>"),
         {{"1", "", "3", "4"}}},
        {Sheet(String("<row><c t=\"inlineStr\"><is>no t</is></c><c t=\"str\"><v>a_x0042_</v></c><c><x:v xmlns:x=\"") +
               kMain + "\">5</x:v></c></row>"),
         {{"", "aB", "5"}}},
        // Cells written less plainly than nearly all are: spaces around "=", a tab,
        // single quotes, many attributes, a prefixed attribute, no content, a namespace
        // declaration that takes the cell out of the cells' namespace.
        {Sheet("<row><c r = \"A1\"\ts='0'><v>1</v></c><c r='B1' t='n' a=\"1\" b=\"2\" d=\"3\" e=\"4\" f=\"5\" "
               "g=\"6\" h=\"7\"><v>2</v></c><c r=\"C1\" x:y=\"1\"><v>3</v></c><c r=\"D1\"></c><c r=\"E1\"/>"
               "<c r=\"F1\" xmlns=\"urn:other\"><v>6</v></c><c r=\"G1\"><v>7</v></c></row>"),
         {{"1", "2", "3", "", "", "", "7"}}},
        // A child without a prefix is in the default namespace, here not the cells' one.
        {String("<s:worksheet xmlns:s=\"") + kMain + "\" xmlns=\"urn:other\"><s:sheetData><s:row><s:c><v>1</v></s:c>"
             "<s:c><s:v>2</s:v></s:c><s:c xmlns=\"" + kMain + "\"><v>3</v></s:c></s:row></s:sheetData></s:worksheet>",
         {{"", "2", "3"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        EXPECT_EQ(Query(OpenWorkbook(WithSheet(c.xml)), "select * from [$A1:IU65535]", true), c.cells);
    }
    ExpectError(WithSheet(Sheet("<row><c><v>1</v></C></row>")), EXlsError::Damaged, "结束标记“C”与开始标记“c”不匹配");
    ExpectError(WithSheet(Sheet("<row><c><v>1</V></c></row>")), EXlsError::Damaged, "结束标记“V”与开始标记“v”不匹配");
}

// A large part is read through a window that moves along it. Through windows of a few
// bytes, where tokens of every kind and a line end straddle an edge, every package reads
// to the same cells, and every fault is the same message at the same place (offset,
// line, character), as through the default window.
TEST(XlsxReader, AnyWindowReadsAlike) {
    auto outcome = [](const std::vector<uint8_t>& bytes, size_t window) {
        XlsxLimits limits;
        limits.scanWindow = window;
        try {
            return testing::PrintToString(Sheets(OpenWorkbook(bytes, limits)));
        } catch (const EXlsError& e) {
            return String(e.what()) + " @" + std::to_string(e.Offset()) + ":" + std::to_string(e.Line()) + ":" +
                   std::to_string(e.Column());
        }
    };
    std::vector<std::pair<String, std::vector<uint8_t>>> packages;
    for (const auto& f : std::filesystem::directory_iterator(String(QV_SOURCE_DIR) + "/tests/fixtures/xlsx"))
        packages.emplace_back(f.path().filename().string(), Load("xlsx", f.path().filename().string()));
    // Faults after line ends and characters of several bytes, on one line and on many,
    // in a tag, a text, a comment and a CDATA section.
    String rows;
    for (int r = 1; r <= 60; ++r)
        rows += "<row r=\"" + std::to_string(r) + "\"><c t=\"inlineStr\"><is><t>中文" + std::to_string(r) +
                "</t></is></c><c s=\"0\"><v>" + std::to_string(r) + ".5</v></c>" + (r % 7 ? "" : "<!-- 注释 -->") +
                "</row>" + (r % 3 ? "\n" : "");
    for (const String& tail : {String("<row><c><v>1</x></c></row>"), String("<row><c r=\"A\"><v>1</v></c></row>"),
                               String("<row><c><v>&bad;</v></c></row>"), String("<row><!-- 没有结束"),
                               String("<row><c t=\"str\"><v><![CDATA[中文</v></c></row>"), String("")}) {
        packages.emplace_back("rows + " + tail, WithSheet(Sheet(rows + tail), "<si><t>共享</t></si>"));
        String oneLine = rows;
        std::replace(oneLine.begin(), oneLine.end(), '\n', ' ');
        packages.emplace_back("one line + " + tail, WithSheet(Sheet(oneLine + tail)));
    }
    for (const auto& [name, bytes] : packages) {
        SCOPED_TRACE(name);
        const String whole = outcome(bytes, XlsxLimits{}.scanWindow);
        for (size_t window : {16, 17, 23, 61, 256})
            EXPECT_EQ(outcome(bytes, window), whole) << "window " << window;
    }
}

// A large sheet: every row in order, rows without a number after a numbered one, inline
// strings, shared strings and errors, and a fault near its end named with its place.
TEST(XlsxReader, LargeSheetReadsEveryRowInOrder) {
    String rows, unnumbered;
    for (int r = 1; r <= 40000; ++r) {
        const String n = std::to_string(r);
        String row = "<c t=\"inlineStr\"><is><t>行" + n + "</t></is></c><c><v>" + n + ".25</v></c><c t=\"b\"><v>" +
                     std::to_string(r % 2) + "</v></c><c t=\"s\"><v>0</v></c><c t=\"e\"><v>#N/A</v></c>";
        // Every fifth row has no number: it follows the row before it.
        rows += (r % 5 ? "<row r=\"" + n + "\">" : String("<row>")) + row + "</row>";
        unnumbered += "<row>" + row + "</row>";
    }
    const String shared = "<si><t>共享</t></si>";
    const Grid ra = Query(OpenWorkbook(WithSheet(Sheet(rows), shared)), "select * from [$A1:IU65535]", true);
    ASSERT_EQ(ra.size(), 40000u);
    EXPECT_EQ(ra[0], (std::vector<String>{"行1", "1.25", "TRUE", "共享", "#N/A"}));
    EXPECT_EQ(ra[39999], (std::vector<String>{"行40000", "40000.25", "FALSE", "共享", "#N/A"}));
    EXPECT_EQ(Query(OpenWorkbook(WithSheet(Sheet(unnumbered), shared)), "select * from [$A1:IU65535]", true), ra);
    String broken = rows;
    broken.replace(broken.rfind("<v>1</v>"), 8, "<v>1</x>");
    ExpectError(WithSheet(Sheet(broken), shared), EXlsError::Damaged, "结束标记“x”与开始标记“v”不匹配");
}

namespace {

// A table query's answer, or its refusal.
struct TableAnswer {
    std::vector<String> fields;
    Grid records;
    String error;
    bool operator==(const TableAnswer&) const = default;
};

void PrintTo(const TableAnswer& a, std::ostream* os) {
    *os << (a.error.empty() ? testing::PrintToString(a.fields) + " " + testing::PrintToString(a.records) : a.error);
}

// Over the whole workbook, as the .xls reader's tables are made.
TableAnswer OverWorkbook(const std::vector<uint8_t>& bytes, const char* query, bool noHeadingRow,
                         const XlsxLimits& limits, const XlsTableBounds& bounds) {
    TableAnswer a;
    try {
        const XlsWorkbook wb = OpenWorkbook(bytes, limits);
        const XlsTableQuery q(wb, query, noHeadingRow, bounds);
        a.fields = q.Headings();
        q.FillRecords(0, q.RecordCount(), [&](size_t, std::vector<String>& texts) { a.records.push_back(texts); });
    } catch (const EXlsError& e) {
        a.error = e.what();
    }
    return a;
}

// Made as the sheet is read.
TableAnswer AsRead(const std::vector<uint8_t>& bytes, const char* query, bool noHeadingRow, const XlsxLimits& limits,
                   const XlsTableBounds& bounds) {
    TableAnswer a;
    const std::unique_ptr<XlsTableBuilder> table = XlsTableBuilder::For(query, noHeadingRow, bounds);
    if (!table) {
        ADD_FAILURE() << "no table for " << query;
        return a;
    }
    try {
        const XlsWorkbook wb = OpenWorkbook(bytes, limits, table.get());
        EXPECT_TRUE(table->Begun());
        const RefPtr<TRecordset> rs = table->Finish(wb);
        for (const TFieldDef& d : rs->FieldDefs()) a.fields.push_back(d.Name);
        for (size_t r = 0; r < rs->RowCount(); ++r) {
            std::vector<String>& texts = a.records.emplace_back();
            for (int c = 0; c < rs->FieldCount(); ++c) {
                EXPECT_EQ(rs->Get(r, c).VarType(), TVarType::String);
                texts.emplace_back(rs->Get(r, c).StrRef());
            }
        }
    } catch (const EXlsError& e) {
        a.error = e.what();
    }
    return a;
}

// An .xls workbook of the given worksheets, their names in UTF-16.
std::vector<uint8_t> XlsBook(const xlsb::Bytes& globals, const std::vector<std::pair<std::u16string, xlsb::Bytes>>& sheets) {
    using namespace xlsb;
    Bytes s = Bof(0x0005);
    Append(s, globals);
    std::vector<size_t> posAt;
    for (const auto& [name, cells] : sheets) {
        Bytes bs;
        Put32(bs, 0);
        bs.push_back(0);
        bs.push_back(0);
        bs.push_back(uint8_t(name.size()));
        bs.push_back(1);
        Append(bs, Utf16(name));
        posAt.push_back(s.size() + 4);
        Append(s, Rec(0x0085, bs));
    }
    Append(s, Eof());
    for (size_t i = 0; i < sheets.size(); ++i) {
        Set32(s, posAt[i], uint32_t(s.size()));
        Append(s, Bof(0x0010));
        Append(s, sheets[i].second);
        Append(s, Eof());
    }
    return MakeCfb(s).bytes;
}

}  // namespace

// A table made as its sheet is read has the fields, records and refusals of the same
// query over the whole workbook: every fixture of both formats, and sheets whose cells
// come in the orders and shapes the row-by-row making must put right.
TEST(XlsxTableAsRead, AnswersAsTheQueryOverTheWholeWorkbook) {
    std::vector<std::pair<String, std::vector<uint8_t>>> packages;
    for (const auto& f : std::filesystem::directory_iterator(String(QV_SOURCE_DIR) + "/tests/fixtures/xlsx"))
        packages.emplace_back(f.path().filename().string(), Load("xlsx", f.path().filename().string()));
    const String shared = "<si><t>共享</t></si><si><t></t></si><si><t>标题</t></si>";
    auto add = [&](const String& name, const String& rows) { packages.emplace_back(name, WithSheet(Sheet(rows), shared)); };
    // Rows out of order, a place written twice (a later blank one empties it), blank
    // cells past the last column and row that has a text.
    add("out of order",
        "<row r=\"4\"><c r=\"A4\"><v>4</v></c><c r=\"B4\" t=\"s\"><v>0</v></c><c r=\"F4\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>2</v></c><c r=\"C2\" t=\"s\"><v>2</v></c><c r=\"D2\" t=\"s\"><v>1</v></c></row>"
        "<row r=\"4\"><c r=\"B4\" t=\"str\"><v></v></c><c r=\"C4\"><v>-0.5</v></c></row>"
        "<row r=\"9\"><c r=\"A9\" t=\"s\"><v>1</v></c></row><row r=\"3\"><c r=\"E3\" t=\"b\"><v>1</v></c></row>");
    add("only headings", "<row r=\"2\"><c r=\"B2\" t=\"s\"><v>2</v></c><c r=\"C2\" t=\"s\"><v>2</v></c></row>");
    add("no cells", "");
    add("blank cells only", "<row r=\"3\"><c r=\"A3\" t=\"s\"><v>1</v></c><c r=\"B3\" t=\"str\"><v></v></c></row>");
    // Columns that first appear after many rows, further right each time; numbers,
    // texts, dates by style, errors.
    String rows;
    for (int r = 2; r <= 5000; ++r) rows += "<row r=\"" + std::to_string(r) + "\"><c><v>" + std::to_string(r) + ".5</v></c></row>";
    add("widening", rows + "<row><c r=\"B5001\" t=\"s\"><v>0</v></c></row><row><c r=\"C5002\" t=\"e\"><v>#N/A</v></c>"
                           "</row><row><c r=\"E5003\"><v>1E300</v></c></row><row><c r=\"D1\"><v>0.1</v></c></row>");
    // Tables too large for the bounds below, by their cells or their texts; a fault after
    // that is told first.
    const String wide = rows + "<row><c r=\"IU6000\" t=\"s\"><v>0</v></c></row>";
    String texts;
    for (int r = 1; r <= 1000; ++r) texts += "<row><c t=\"s\"><v>" + std::to_string(r % 3) + "</v></c></row>";
    add("too many cells", wide);
    add("too many cells, then a fault", wide + "<row><c r=\"A\"><v>1</v></c></row>");
    add("too much text", texts);
    add("too much text, then a fault", texts + "<row><c><v>1</x></c></row>");
    {
        // The same shapes in .xls workbooks, and a formula's text, which comes in the STRING
        // record after its cell, perhaps with other cells between.
        using namespace xlsb;
        for (const auto& f : std::filesystem::directory_iterator(String(QV_SOURCE_DIR) + "/tests/fixtures/xls"))
            packages.emplace_back(f.path().filename().string(), Load("xls", f.path().filename().string()));
        Bytes sst;
        Put32(sst, 3);
        Put32(sst, 3);
        for (const char16_t* t : {u"共享", u"", u"标题"}) Append(sst, UStr(t, true));
        const Bytes globals = Rec(0x00FC, sst);
        const Bytes badText = LabelSst(7000, 0, 9);   // names no shared string
        auto xls = [&](const String& name, const Bytes& cells, const Bytes& other = {}) {
            packages.emplace_back("xls " + name, XlsBook(globals, {{u"s", cells}, {u"数据", other}}));
        };
        auto text = [](const char16_t* t) { return Rec(0x0207, UStr(t, true)); };
        Bytes outOfOrder;
        for (const Bytes& b : {Number(3, 0, 4), LabelSst(3, 1, 0), LabelSst(3, 5, 1), LabelSst(1, 0, 2), LabelSst(1, 2, 2),
                               LabelSst(1, 3, 1), Formula(3, 1, FormulaSpecial(3)), Number(3, 2, -0.5), LabelSst(8, 0, 1),
                               BoolErr(2, 4, 1, false)})
            Append(outOfOrder, b);
        xls("out of order", outOfOrder);
        Bytes formulas;
        for (const Bytes& b : {
                 Formula(1, 0, FormulaSpecial(0)), Number(1, 1, 2), text(u"甲"),            // A2: its text
                 Formula(2, 0, FormulaSpecial(0)), Number(2, 0, 7), text(u"乙"),            // A3: the number after it
                 Formula(3, 1, FormulaSpecial(0)), Formula(3, 2, FormulaSpecial(1, 1)),       // B4: no text came
                 text(u"丙"),                                                               // no formula to take it
                 Formula(4, 0, FormulaSpecial(0)), LabelSst(4, 0, 1), text(u"丁"),          // A5: blank after it
                 Formula(5, 4, FormulaSpecial(0)), LabelSst(5, 1, 0), text(u"戊"),          // E6: widens the table
                 Formula(0, 2, FormulaSpecial(0)), text(u"头"),                              // C1: a heading
                 Number(6, 3, 5), Formula(6, 3, FormulaSpecial(0))})   // D7: emptied, its text never came
            Append(formulas, b);
        xls("formula texts", formulas);
        xls("formula texts in the second sheet", outOfOrder, formulas);
        xls("a fault in the second sheet", formulas, badText);
        Bytes xlsRows;
        for (uint16_t r = 1; r < 5000; ++r) Append(xlsRows, Number(r, 0, r + 0.5));
        Bytes widening = xlsRows;
        for (const Bytes& b : {LabelSst(5000, 1, 0), BoolErr(5001, 2, 0x2A, true), Number(5002, 4, 1e300), Number(0, 3, 0.1)})
            Append(widening, b);
        xls("widening", widening);
        Bytes xlsWide = xlsRows;
        Append(xlsWide, LabelSst(5999, 254, 0));
        xls("too many cells", xlsWide);
        Append(xlsWide, badText);
        xls("too many cells, then a fault", xlsWide);
        Bytes xlsTexts;
        for (uint16_t r = 0; r < 1500; ++r) Append(xlsTexts, LabelSst(r, 0, r % 3));
        xls("too much text", xlsTexts);
        xls("too much text, then a fault in the second sheet", xlsTexts, badText);
    }
    const char* const queries[] = {
        "select * from [$A2:IU65535]", "select * from [$A1:IV65536]", "select * from [$B2:D4]",
        "select * from [s$C1:C5001]",  "select * from [数据$A1:F20]",  "select * from [其他$A1:B5]",
        "select * from [Nope$A1:B2]",  "select * from [$D3:D3]",
    };
    XlsTableBounds small;
    small.cells = 1500 * 12;
    small.textBytes = 5000;
    // A narrow window leaves few bytes readable after a number's text: the module's query
    // is read through one too.
    XlsxLimits narrow;
    narrow.scanWindow = 17;
    for (const auto& [name, bytes] : packages)
        for (const char* query : queries)
            for (const bool noHeadingRow : {false, true})
                for (const bool bounded : {false, true})
                    for (const bool throughNarrow : {false, true}) {
                        if (throughNarrow && query != queries[0]) continue;
                        // Refused before any query, and slow to refuse: once is enough.
                        if (name == "bomb.xlsx" && (query != queries[0] || noHeadingRow || bounded)) continue;
                        SCOPED_TRACE(name + " " + query + (noHeadingRow ? " no headings" : "") +
                                     (bounded ? " small bounds" : "") + (throughNarrow ? " narrow window" : ""));
                        const XlsxLimits limits = throughNarrow ? narrow : XlsxLimits{};
                        const XlsTableBounds bounds = bounded ? small : XlsTableBounds{};
                        EXPECT_EQ(AsRead(bytes, query, noHeadingRow, limits, bounds),
                                  OverWorkbook(bytes, query, noHeadingRow, limits, bounds));
                    }
    // A whole sheet's corner is the used area's, known only at its end; a faulty query
    // is told after the workbook's own faults: both are left to the whole workbook.
    for (const char* query : {"select * from [S$]", "select * from [$]", "select * from S", "select * from [$A1:ZZZ9]"})
        EXPECT_FALSE(XlsTableBuilder::For(query, false)) << query;
}
