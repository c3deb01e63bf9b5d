// The contract of "ReadExcelFile" as the module calls it: ANSI texts in the host code
// page (a null pointer for an empty text), a byte option, the recordset and the error
// text as outputs; 1 on success, 0 and an error text otherwise.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/data/recordset.h"
#include "platform/rtl/bstr.h"
#include "platform/rtl/codepage.h"
#include "tests/refhost/qvcommon/xls_builder.h"

extern "C" uint8_t QV_STDCALL ReadExcelFile(const char* query, const char* fileName, uint8_t option,
                                            TRecordset** recordset, BSTR* error);

namespace {

const String kFixtures = String(QV_SOURCE_DIR) + "/tests/fixtures/xls/";
const String kStatement = kFixtures + "statement_xlwt.xls";
constexpr const char* kQuery = "select * from [$A2:IU65535]";

struct Answer {
    uint8_t result = 0;
    RefPtr<TRecordset> rs;
    String error;
};

Answer Call(const char* query, const char* file, uint8_t option = 0) {
    Answer a;
    TRecordset* rs = nullptr;
    BSTR err = nullptr;
    a.result = ReadExcelFile(query, file, option, &rs, &err);
    a.rs = RefPtr<TRecordset>::Adopt(rs);
    a.error = BstrToUtf8(err);
    SysFreeString(err);
    return a;
}

class ReadExcelFileTest : public ::testing::Test {
protected:
    void TearDown() override { SetHostCodePage(65001); }
};

}  // namespace

TEST_F(ReadExcelFileTest, StatementBecomesTextFieldsNamedByTheHeadingsWithOneReferenceForTheCaller) {
    TRecordset* raw = nullptr;
    BSTR err = nullptr;
    ASSERT_EQ(ReadExcelFile(kQuery, kStatement.c_str(), 0, &raw, &err), 1);
    EXPECT_EQ(err, nullptr);
    ASSERT_NE(raw, nullptr);
    RefPtr<TRecordset> rs = RefPtr<TRecordset>::Adopt(raw);
    ASSERT_EQ(rs->FieldCount(), 5);
    EXPECT_EQ(rs->FieldDefs()[0].Name, "资产分类");
    EXPECT_EQ(rs->FieldDefs()[4].Name, "利息/股息");
    for (const auto& d : rs->FieldDefs()) EXPECT_EQ(d.DataType, ftString);
    ASSERT_EQ(rs->RowCount(), 7u);
    for (size_t r = 0; r < rs->RowCount(); ++r)
        for (int c = 0; c < rs->FieldCount(); ++c) EXPECT_EQ(rs->Get(r, c).VarType(), TVarType::String);
    EXPECT_EQ(rs->Get(0, 2).StrRef(), "1234567.89");
    EXPECT_EQ(rs->Get(3, 0).StrRef(), "");   // the all-empty middle row
    EXPECT_EQ(rs->Get(4, 3).StrRef(), "2024-05-31");
    // Exactly one reference was handed over: one more and two releases free it.
    EXPECT_EQ(raw->_AddRef(), 2);
    EXPECT_EQ(raw->_Release(), 1);
}

TEST_F(ReadExcelFileTest, OptionOneMeansNoHeadingRow) {
    Answer a = Call(kQuery, kStatement.c_str(), 1);
    ASSERT_EQ(a.result, 1) << a.error;
    ASSERT_EQ(a.rs->FieldCount(), 5);
    EXPECT_EQ(a.rs->FieldDefs()[0].Name, "F1");
    EXPECT_EQ(a.rs->FieldDefs()[4].Name, "F5");
    ASSERT_EQ(a.rs->RowCount(), 8u);
    EXPECT_EQ(a.rs->Get(0, 0).StrRef(), "资产分类");
}

TEST_F(ReadExcelFileTest, FailuresAnswerZeroNoRecordsetAndTheirErrorText) {
    const String missing = kFixtures + "no_such_file.xls";
    const String png = kFixtures + "png_renamed.xls";
    const String cut = kFixtures + "truncated.xls", empty = kFixtures + "empty.xls";
    const struct { const char* query; const char* file; const char* part; } cases[] = {
        {kQuery, nullptr, "没有指定对账单文件（文件名为空）"},
        {nullptr, kStatement.c_str(), "没有给出读取对账单“"},
        {kQuery, missing.c_str(), "no_such_file.xls”：文件夹或文件不存在"},
        {kQuery, kFixtures.c_str(), "这是文件夹或设备，不是文件"},
        {kQuery, png.c_str(), "这不是 .xls 工作簿：这是 PNG 图片"},
        {kQuery, cut.c_str(), "：文件已损坏："},
        {kQuery, empty.c_str(), "文件是空的"},
        {"select * from [Nope$A1:B2]", kStatement.c_str(), "工作簿中没有工作表“Nope”"},
        {"select * from Sheet1", kStatement.c_str(), "不能理解查询“select * from Sheet1”"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.part);
        Answer a = Call(c.query, c.file);
        EXPECT_EQ(a.result, 0);
        EXPECT_FALSE(a.rs);
        EXPECT_NE(a.error.find(c.part), String::npos) << a.error;
    }
    // No place for the recordset: still an answer, never a crash.
    BSTR err = nullptr;
    EXPECT_EQ(ReadExcelFile(kQuery, kStatement.c_str(), 0, nullptr, &err), 0);
    EXPECT_NE(BstrToUtf8(err), "");
    SysFreeString(err);
}

TEST_F(ReadExcelFileTest, FileNamesAreTextsOfTheHostCodePage) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("qvcommon-cp-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const String utf8Name = (dir / "对账单.xls").string();
    fs::copy_file(kStatement, utf8Name, fs::copy_options::overwrite_existing);

    SetHostCodePage(936);
    const std::string gbk = ToHostCodePage(utf8Name);
    ASSERT_NE(gbk, utf8Name);
    Answer a = Call(kQuery, gbk.c_str());
    EXPECT_EQ(a.result, 1) << a.error;
    // The UTF-8 bytes of the name are another name in GBK, or none at all.
    Answer wrong = Call(kQuery, utf8Name.c_str());
    EXPECT_EQ(wrong.result, 0);
    // A byte sequence GBK cannot hold.
    Answer bad = Call(kQuery, "\x81\x20.xls");
    EXPECT_EQ(bad.result, 0);
    EXPECT_NE(bad.error.find("文件名不是主机代码页 936 的有效文字"), String::npos) << bad.error;

    SetHostCodePage(65001);
    Answer plain = Call(kQuery, utf8Name.c_str());
    EXPECT_EQ(plain.result, 1) << plain.error;
    fs::remove_all(dir);
}

// A statement large enough to be filled on several threads: every row lands in its place.
TEST_F(ReadExcelFileTest, LargeStatementKeepsEveryRowInOrder) {
    using namespace xlsb;
    constexpr uint16_t kRows = 30000;
    Bytes sheet = Number(1, 0, -1);   // sheet row 2: the heading row
    for (uint16_t r = 2; r < kRows + 2; ++r) {
        Append(sheet, Number(r, 0, r));
        if (r % 7 == 0) Append(sheet, Number(r, 1, r * 0.5));
    }
    const Bytes file = MakeCfb(Workbook({}, sheet)).bytes;
    const String path = std::filesystem::temp_directory_path() / ("qvcommon-large-" + std::to_string(::getpid()) + ".xls");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));

    Answer a = Call(kQuery, path.c_str());
    std::filesystem::remove(path);
    ASSERT_EQ(a.result, 1) << a.error;
    ASSERT_EQ(a.rs->RowCount(), size_t{kRows});
    ASSERT_EQ(a.rs->FieldCount(), 2);
    EXPECT_EQ(a.rs->FieldDefs()[0].Name, "-1");
    for (size_t i = 0; i < kRows; ++i) {
        const size_t r = i + 2;
        ASSERT_EQ(a.rs->Get(i, 0).StrRef(), std::to_string(r)) << i;
        const String half = std::to_string(r / 2) + (r % 2 ? ".5" : "");
        ASSERT_EQ(a.rs->Get(i, 1).StrRef(), r % 7 == 0 ? half : String()) << i;
    }
}

// The format is told by the content: an .xlsx named .xls and an .xls named .xlsx both
// read; the .xlsx reader's failures come in Chinese after the file's name.
TEST_F(ReadExcelFileTest, WorkbookFormatIsToldByContentAndXlsxFailuresNameTheFile) {
    namespace fs = std::filesystem;
    const String xlsxDir = String(QV_SOURCE_DIR) + "/tests/fixtures/xlsx/";
    Answer renamed = Call("select * from [$A1:A2]", (kFixtures + "xlsx_renamed.xls").c_str());
    ASSERT_EQ(renamed.result, 1) << renamed.error;
    EXPECT_EQ(renamed.rs->FieldDefs()[0].Name, "a");
    ASSERT_EQ(renamed.rs->RowCount(), 1u);
    EXPECT_EQ(renamed.rs->Get(0, 0).StrRef(), "1");

    const String asXlsx = (fs::temp_directory_path() / ("qvcommon-" + std::to_string(::getpid()) + ".xlsx")).string();
    fs::copy_file(kStatement, asXlsx, fs::copy_options::overwrite_existing);
    Answer xls = Call(kQuery, asXlsx.c_str());
    fs::remove(asXlsx);
    ASSERT_EQ(xls.result, 1) << xls.error;
    // The same statement written as .xlsx gives the same recordset.
    for (const char* writer : {"openpyxl", "libreoffice", "ssconvert"}) {
        SCOPED_TRACE(writer);
        Answer x = Call(kQuery, (xlsxDir + "statement_" + writer + ".xlsx").c_str());
        ASSERT_EQ(x.result, 1) << x.error;
        ASSERT_EQ(x.rs->FieldCount(), xls.rs->FieldCount());
        for (int c = 0; c < x.rs->FieldCount(); ++c) EXPECT_EQ(x.rs->FieldDefs()[c].Name, xls.rs->FieldDefs()[c].Name);
        ASSERT_EQ(x.rs->RowCount(), xls.rs->RowCount());
        // 0.1 + 0.2 is the one number that two writers store to 15 or 16 digits.
        for (size_t r = 0; r < x.rs->RowCount(); ++r)
            for (int c = 0; c < x.rs->FieldCount(); ++c) {
                const bool rounded = r == 5 && c == 2 && String(writer) != "ssconvert";
                EXPECT_EQ(x.rs->Get(r, c).StrRef(), rounded ? String("0.3") : xls.rs->Get(r, c).StrRef()) << r << "," << c;
            }
    }

    const String cut = xlsxDir + "truncated.xlsx", strict = xlsxDir + "strict.xlsx";
    for (const auto& [file, reason] : {std::pair{cut, String("文件已损坏：ZIP 压缩包不完整或已损坏")},
                                       std::pair{strict, String("工作簿中没有工作表")}}) {
        Answer a = Call(kQuery, file.c_str());
        EXPECT_EQ(a.result, 0);
        EXPECT_FALSE(a.rs);
        EXPECT_EQ(a.error.rfind("不能读取对账单“" + file + "”：" + reason, 0), 0u) << a.error;
    }
}

namespace {

// 44,000 rows of 255 cells, each one of 100 shared strings of 600 bytes: a package of a
// couple of megabytes whose records would hold 6.7 GB of text.
void WriteManyCellsOfLongStrings(const String& path) {
    const String main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
    const String rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const String pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
    String sst = "<sst xmlns=\"" + main + "\">";
    for (int i = 0; i < 100; ++i) sst += "<si><t>" + String(600, static_cast<char>('a' + i % 26)) + std::to_string(i) + "</t></si>";
    sst += "</sst>";
    String row = "<row>";
    for (int c = 0; c < 255; ++c) row += "<c t=\"s\"><v>" + std::to_string((c * 7) % 100) + "</v></c>";
    row += "</row>";
    String sheet = "<worksheet xmlns=\"" + main + "\"><sheetData>";
    sheet.reserve(sheet.size() + row.size() * 44000 + 64);
    for (int r = 0; r < 44000; ++r) sheet += row;
    sheet += "</sheetData></worksheet>";
    const std::pair<String, String> parts[] = {
        {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r1\" Type=\"" + rel +
                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                                "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"a\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"a\" Type=\"" + rel +
                                           "/worksheet\" Target=\"s.xml\"/><Relationship Id=\"b\" Type=\"" + rel +
                                           "/sharedStrings\" Target=\"t.xml\"/></Relationships>"},
        {"xl/t.xml", sst},
        {"xl/s.xml", sheet},
    };
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    ASSERT_NE(za, nullptr);
    for (const auto& [name, text] : parts) {
        const zip_int64_t i = zip_file_add(za, name.c_str(), zip_source_buffer(za, text.data(), text.size(), 0), 0);
        ASSERT_GE(i, 0);
        zip_set_file_compression(za, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 9);
    }
    ASSERT_EQ(zip_close(za), 0);
}

}  // namespace

// The workbook is refused with the bound in its message, by a process of its own whose
// peak memory and time are its own.
TEST_F(ReadExcelFileTest, AFewMegabytesNamingMillionsOfLongStringsAreRefusedWithinBounds) {
    const String file = (std::filesystem::temp_directory_path() /
                         ("qvcommon-long-strings-" + std::to_string(::getpid()) + ".xlsx")).string();
    WriteManyCellsOfLongStrings(file);
    ASSERT_LT(std::filesystem::file_size(file), 4u << 20);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
#if !defined(__SANITIZE_ADDRESS__)
        // A reader that multiplied the texts fails here rather than take the machine's memory.
        const struct rlimit most {rlim_t{3} << 30, rlim_t{3} << 30};
        setrlimit(RLIMIT_AS, &most);
#endif
        const Answer a = Call(kQuery, file.c_str());
        const String said = std::to_string(a.result) + " " + a.error;
        const ssize_t n = write(out[1], said.data(), said.size());
        _exit(n == static_cast<ssize_t>(said.size()) ? 0 : 3);
    }
    close(out[1]);
    String said;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    struct rusage usage {};
    ASSERT_EQ(wait4(child, &status, 0, &usage), child);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::filesystem::remove(file);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(said, "0 不能读取对账单“" + file + "”：对账单太大：表中单元格的文字超过 512 MB 的上限，无法读取；"
                    "请只保留对账所需的行和列后再导入");
#if !defined(__SANITIZE_ADDRESS__)
    // Bounds, not a measurement: the address checker's own memory and pace would not fit.
    EXPECT_LT(usage.ru_maxrss, 1024L * 1024) << "peak KB";
    EXPECT_LT(seconds, 10.0);
#endif
    RecordProperty("peak_kb", std::to_string(usage.ru_maxrss));
    RecordProperty("seconds", std::to_string(seconds));
}
