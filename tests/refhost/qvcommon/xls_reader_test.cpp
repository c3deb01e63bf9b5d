// The reader on workbooks built byte by byte: compound-file structure and its damage,
// the BIFF8 records and their corner cases, cell texts, and the table query.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "refhost/qvcommon/cfb.h"
#include "refhost/qvcommon/xls_reader.h"
#include "tests/refhost/qvcommon/xls_builder.h"

using namespace xlsb;

namespace {

using Grid = std::vector<std::vector<String>>;

Grid ReadAll(const Bytes& file, std::string_view query = "select * from [$A1:IV65536]") {
    XlsWorkbook wb = OpenXls(file);
    XlsQueryResult r = RunStatementQuery(wb, query, true);
    return r.Records();
}

// A one-sheet workbook whose globals end with `sst` (records already built).
Bytes Book(const Bytes& globals, const Bytes& sheet) { return MakeCfb(Workbook(globals, sheet)).bytes; }

void ExpectError(const std::function<void()>& f, EXlsError::Kind kind, std::string_view part) {
    try {
        f();
        ADD_FAILURE() << "no error; expected one containing \"" << part << "\"";
    } catch (const EXlsError& e) {
        EXPECT_EQ(e.kind(), kind) << e.what();
        EXPECT_NE(std::string_view(e.what()).find(part), std::string_view::npos) << e.what();
        // A record the message places is the place in the fields too.
        const String message = e.what();
        const String at = "工作簿流偏移 ";
        if (const size_t k = message.find(at); k != String::npos) {
            EXPECT_EQ(e.Source(), "workbook stream");
            EXPECT_EQ(e.Offset(), std::stoull(message.substr(k + at.size())));
        }
        if (kind == EXlsError::Damaged) {
            EXPECT_FALSE(e.Source().empty()) << e.what();
        }
        EXPECT_EQ(e.Line(), 0);
        EXPECT_EQ(e.Column(), 0);
    }
}

Bytes SstRecord(uint32_t unique, const Bytes& strings) {
    Bytes d;
    Put32(d, unique);
    Put32(d, unique);
    Append(d, strings);
    return Rec(0x00FC, d);
}

}  // namespace

// A ledger's sums carry binary noise; the cell reads as the amount a spreadsheet shows.
TEST(XlsText, NumbersAreTheGeneralTextOfFifteenSignificantDigits) {
    const struct { double x; const char* text; } cases[] = {
        {0, "0"}, {-0.0, "0"}, {3, "3"}, {-2500.5, "-2500.5"}, {100, "100"},
        {0.1 + 0.2, "0.3"}, {1234.5600000000002, "1234.56"}, {-1234.5600000000002, "-1234.56"},
        {1e15, "1E15"}, {999999999999999, "999999999999999"}, {999999999999999.9, "1E15"},
        {123456789012345678.0, "1.23456789012346E17"}, {123456789012345.6, "123456789012346"},
        {1e-5, "0.00001"}, {9.99999e-6, "9.99999E-6"}, {-1.5e-7, "-1.5E-7"}, {5e-324, "4.94065645841247E-324"},
        {1e300, "1E300"}, {-1234567.89, "-1234567.89"},
        // At the 15th digit: exact ties round away from zero, and the exact binary value,
        // not a longer rounded form of it, decides (…8831|4998… stays down).
        {123456789012344.5, "123456789012345"}, {-123456789012344.5, "-123456789012345"},
        {0x1p-22, "2.38418579101563E-7"}, {42443.12790688315, "42443.1279068831"},
        {1.0 / 3, "0.333333333333333"}, {2.0 / 3, "0.666666666666667"},
        {std::numeric_limits<double>::quiet_NaN(), "#NUM!"}, {std::numeric_limits<double>::infinity(), "#NUM!"},
    };
    for (const auto& c : cases) EXPECT_EQ(XlsNumberText(c.x), c.text) << std::hexfloat << c.x;
}

// The view of a cell's text, which the recordset is made from, is the cell's text for
// every kind of cell, and stays so when its scratch space serves the next cell.
TEST(XlsText, TextViewsAreTheCellTextsOfEveryKind) {
    XlsWorkbook wb;
    wb.strings = {"股票", "", "a text longer than any value keeps inside"};
    wb.xfIsDate = {false, true};
    wb.numberTexts = "12.5-3";
    auto cell = [](XlsCellKind kind, uint16_t xf, double number, uint32_t text, uint8_t code) {
        XlsCell c;
        c.kind = kind;
        c.xf = xf;
        c.code = code;
        if (kind == XlsCellKind::Number) c.number = number;
        else c.text = text;
        return c;
    };
    const XlsCell cells[] = {
        cell(XlsCellKind::Number, 0, -1234567.8912, 0, 0), cell(XlsCellKind::Number, 0, 0.1 + 0.2, 0, 0),
        cell(XlsCellKind::Number, 1, 45443.5, 0, 0),       // a date
        cell(XlsCellKind::Number, 7, 45443.5, 0, 0),       // an XF past the table: a number
        cell(XlsCellKind::Number, 0, 1e20, 0, 0),          cell(XlsCellKind::Number, 0, 1.0 / 3, 0, 0),
        cell(XlsCellKind::Number, 0, std::numeric_limits<double>::quiet_NaN(), 0, 0),
        cell(XlsCellKind::Text, 0, 0, 0, 0),               cell(XlsCellKind::Text, 0, 0, 1, 0),
        cell(XlsCellKind::Text, 0, 0, 2, 0),               cell(XlsCellKind::Text, 0, 0, 9, 0),   // no such string
        cell(XlsCellKind::EmptyText, 0, 0, 0, 0),          cell(XlsCellKind::Boolean, 0, 0, 0, 1),
        cell(XlsCellKind::Error, 0, 0, 0, 0x07),           cell(XlsCellKind::NumberText, 0, 0, 4, 2),
    };
    XlsTextScratch scratch;
    for (const XlsCell& a : cells)
        for (const XlsCell& b : cells) {
            EXPECT_EQ(wb.CellTextView(a, scratch), wb.CellText(a));
            EXPECT_EQ(wb.CellTextView(b, scratch), wb.CellText(b)) << "after " << wb.CellText(a);
        }
}

TEST(XlsText, DateSerialsOfBothSystems) {
    const struct { double serial; bool d1904; const char* text; } cases[] = {
        {45443, false, "2024-05-31"}, {45443.99, false, "2024-05-31 23:45:36"}, {1, false, "1900-01-01"},
        {59, false, "1900-02-28"}, {60, false, "1900-02-29"}, {61, false, "1900-03-01"},
        {36526, false, "2000-01-01"}, {2958465, false, "9999-12-31"}, {2958466, false, "2958466"},
        {-1, false, "-1"}, {0, true, "1904-01-01"}, {43981, true, "2024-05-31"},
        // The time of day, to the nearest second; midnight shows none.
        {46387 + 15.5 / 24, false, "2026-12-31 15:30:00"}, {46387 + 15.5 / 24, true, "2031-01-01 15:30:00"},
        {45443 + 1.4 / 86400, false, "2024-05-31 00:00:01"}, {45443 + 0.4 / 86400, false, "2024-05-31"},
        {45443 + 86399.6 / 86400, false, "2024-06-01"}, {45443 + 86399.4 / 86400, false, "2024-05-31 23:59:59"},
        {60.75, false, "1900-02-29 18:00:00"}, {59.25, false, "1900-02-28 06:00:00"},
        // Below one day: a time of day alone, in either system; midnight of day 0 stays a date.
        {(10 * 3600 + 10 * 60 + 10) / 86400.0, false, "10:10:10"}, {0.5, true, "12:00:00"},
        {0.4 / 86400, false, "1899-12-30"}, {86399.6 / 86400, false, "1900-01-01"},
    };
    for (const auto& c : cases) EXPECT_EQ(XlsDateText(c.serial, c.d1904), c.text) << c.serial;
}

TEST(XlsText, DateFormatsAreTheOnesWithDayMonthOrYearOutsideLiterals) {
    const struct { const char* fmt; bool date; } cases[] = {
        {"yyyy-mm-dd", true}, {"d-mmm-yy", true}, {"[$-804]yyyy\"年\"m\"月\"d\"日\"", true}, {"h:mm", true},
        {"General", false}, {"0.00", false}, {"#,##0.00_);[Red](#,##0.00)", false}, {"\"dm\"0.00", false},
        {"0\\d", false}, {"[Red]0", false}, {"* #,##0", false}, {"_(0_)", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsDateFormatText(c.fmt), c.date) << c.fmt;
}

TEST(XlsCfb, StreamsInTheMiniStreamInRegularSectorsAndBehindDifatSectorsReadTheSame) {
    Bytes sheet = Number(0, 0, 42.5);
    Append(sheet, LabelSst(0, 1, 0));
    const Bytes sst = SstRecord(1, UStr(u"ok", false));
    const Bytes small = Workbook(sst, sheet);
    Bytes big = sheet;
    for (uint16_t r = 1; r <= 400; ++r) Append(big, Number(r, 0, r));   // > 4096 bytes
    const Bytes large = Workbook(sst, big);

    const Cfb inMini = MakeCfb(small);
    const Cfb inFat = MakeCfb(large);
    const Cfb withDifat = MakeCfb(large, u"Workbook", 120);
    ASSERT_TRUE(inMini.mini);
    ASSERT_FALSE(inFat.mini);
    ASSERT_FALSE(withDifat.difatSectors.empty());
    const Grid expect{{"42.5", "ok"}};
    EXPECT_EQ(ReadAll(inMini.bytes), expect);
    const Grid fromFat = ReadAll(inFat.bytes);
    ASSERT_EQ(fromFat.size(), 401u);
    EXPECT_EQ(fromFat[0], expect[0]);
    EXPECT_EQ(fromFat[400][0], "400");
    EXPECT_EQ(ReadAll(withDifat.bytes), fromFat);
    // Excel 95 names the stream "Book"; the name is matched in any letter case.
    EXPECT_EQ(ReadAll(MakeCfb(small, u"BOOK").bytes), expect);
}

// A workbook is read through a window of the reader's own: one far larger than it, its
// shared strings spread over CONTINUE records and its sectors out of order across the
// window's edge, reads the same from memory and from a file. A file that another program
// cuts short while it is read is refused as such.
TEST(XlsCfb, WorkbooksLargerThanTheReadWindowFromMemoryAndFromAFile) {
    constexpr uint32_t kStrings = 20000;   // 9 bytes each: 180 KB in 23 records
    Bytes sst, record;
    Put32(record, kStrings);
    Put32(record, kStrings);
    uint16_t type = 0x00FC;
    for (uint32_t i = 0; i < kStrings; ++i) {
        char text[8];
        std::snprintf(text, sizeof text, "s%05u", i);
        Append(record, UStr(std::u16string(text, text + 6), false));
        if (record.size() > 8100 || i + 1 == kStrings) {
            Append(sst, Rec(type, record));
            record.clear();
            type = 0x003C;
        }
    }
    Bytes sheet;
    constexpr uint16_t kRows = 30000;   // 32 bytes a row: about 1 MB
    for (uint16_t r = 0; r < kRows; ++r) {
        Append(sheet, LabelSst(r, 0, (r * 7u) % kStrings));
        Append(sheet, Number(r, 1, r + 0.25));
    }
    Append(sheet, Formula(kRows, 0, FormulaSpecial(0)));
    Append(sheet, Rec(0x0207, UStr(u"last", false)));
    Cfb c = MakeCfb(Workbook(sst, sheet));
    const Grid expect = ReadAll(c.bytes);
    ASSERT_EQ(expect.size(), kRows + 1u);
    EXPECT_EQ(expect[12345], (std::vector<String>{"s06415", "12345.25"}));
    EXPECT_EQ(expect[kRows][0], "last");

    // Data sectors 1 and 2, and the two on either side of the window's edge, change
    // places in the file; the FAT still chains them in the stream's order.
    ASSERT_EQ(c.streamStart, 0u);
    for (uint32_t a : {1u, 511u}) {
        const uint32_t b = a + 1;
        std::swap_ranges(c.bytes.begin() + ptrdiff_t(c.Off(a)), c.bytes.begin() + ptrdiff_t(c.Off(a) + 512),
                         c.bytes.begin() + ptrdiff_t(c.Off(b)));
        Set32(c.bytes, c.FatEntryOffset(a - 1), b);
        Set32(c.bytes, c.FatEntryOffset(b), a);
        Set32(c.bytes, c.FatEntryOffset(a), b + 1);
    }
    EXPECT_EQ(ReadAll(c.bytes), expect);

    const String path = std::filesystem::temp_directory_path() / ("qvcommon-window-" + std::to_string(::getpid()) + ".xls");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
    EXPECT_EQ(RunStatementQuery(OpenXlsFile(path), "select * from [$A1:IV65536]", true).Records(), expect);

    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    {
        const CfbBytes file(fd, c.bytes.size());
        const CfbFile cfb(file);
        CfbStream stream;
        ASSERT_TRUE(cfb.OpenRootStream({"Workbook"}, stream));
        std::filesystem::resize_file(path, c.bytes.size() / 2);
        std::vector<uint8_t> out(stream.Size());
        ExpectError([&] { stream.Read(0, out.size(), out.data()); }, EXlsError::Damaged, "文件在读取时变短了");
    }
    ::close(fd);
    std::filesystem::remove(path);
}

TEST(XlsCfb, DamageIsReportedWithItsPlace) {
    Bytes big;
    for (uint16_t r = 0; r < 400; ++r) Append(big, Number(r, 0, r));
    const Bytes stream = Workbook({}, big);
    using Mutate = std::function<void(Cfb&)>;
    const struct { const char* name; Mutate mutate; bool mini; EXlsError::Kind kind; const char* part; } cases[] = {
        {"chain loops", [](Cfb& c) { Set32(c.bytes, c.FatEntryOffset(c.streamStart + 1), c.streamStart); }, false,
         EXlsError::Damaged, "的扇区链在扇区"},
        {"sector out of range", [](Cfb& c) { Set32(c.bytes, c.FatEntryOffset(c.streamStart), 90000); }, false,
         EXlsError::Damaged, "指向扇区 90000"},
        {"chain ends early", [](Cfb& c) { Set32(c.bytes, c.FatEntryOffset(c.streamStart + 1), kEnd); }, false,
         EXlsError::Damaged, "字节中的第 1024 字节之后就结束了"},
        {"truncated", [](Cfb& c) { c.bytes.resize(c.bytes.size() / 2); }, false, EXlsError::Damaged, "超出了文件末尾"},
        {"header cut", [](Cfb& c) { c.bytes.resize(300); }, false, EXlsError::Damaged, "文件头"},
        {"bad version", [](Cfb& c) { c.bytes[0x1A] = 7; }, false, EXlsError::Damaged, "版本 7"},
        {"FAT count", [](Cfb& c) { Set32(c.bytes, 0x2C, 100000); }, false, EXlsError::Damaged, "100000 个 FAT 扇区"},
        {"directory loop", [](Cfb& c) { Set32(c.bytes, c.Off(c.dirSector) + 128 + 68, 1); }, false,
         EXlsError::Damaged, "在目录项 1 处循环"},
        {"size beyond file", [](Cfb& c) { Set32(c.bytes, c.Off(c.dirSector) + 128 + 120, 1u << 30); }, false,
         EXlsError::Damaged, "超过了文件的大小"},
        {"no workbook stream", [](Cfb& c) { c.bytes[c.Off(c.dirSector) + 128] = 'X'; }, false, EXlsError::NotWorkbook,
         "没有工作簿流"},
        {"mini chain loops", [](Cfb& c) {
             // Mini sector 0 points to itself; the mini FAT is the sector after the directory.
             Set32(c.bytes, c.Off(c.dirSector + 1), 0);
         }, true, EXlsError::Damaged, "在小扇区 0 处循环"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Cfb cfb = MakeCfb(c.mini ? Workbook({}, Number(0, 0, 1)) : stream);
        ASSERT_EQ(cfb.mini, c.mini);
        c.mutate(cfb);
        ExpectError([&] { OpenXls(cfb.bytes); }, c.kind, c.part);
    }
}

TEST(XlsSst, StringsSplitOverContinueRecordsRichAndPhoneticRunsAndEmptyStrings) {
    // String 0 starts compressed in the SST and goes on as UTF-16 in the CONTINUE,
    // whose first byte restates the flag. String 1 carries rich-text runs and phonetic
    // data that the next CONTINUE boundary cuts, without a flag byte. String 2 is empty,
    // string 3 holds a character outside the BMP.
    Bytes sst;
    Put32(sst, 4); Put32(sst, 4);
    Put16(sst, 6); sst.push_back(0); Append(sst, Latin1("abc"));
    Bytes cont1{0x01};
    Append(cont1, Utf16(u"d中e"));
    Put16(cont1, 2); cont1.push_back(0x0C); Put16(cont1, 2); Put32(cont1, 6); Append(cont1, Latin1("rt"));
    Append(cont1, Bytes{1, 0, 0, 0, 2});   // first five bytes of the runs
    Bytes cont2{0, 0, 0};                  // the rest of the runs: raw bytes, no flag
    Append(cont2, Bytes{9, 9, 9, 9, 9, 9});   // phonetic data
    Put16(cont2, 0); cont2.push_back(0);
    Put16(cont2, 2); cont2.push_back(1); Append(cont2, Utf16(u"\xD83D\xDE00"));
    Bytes globals = Rec(0x00FC, sst);
    Append(globals, Rec(0x003C, cont1));
    Append(globals, Rec(0x003C, cont2));
    Bytes sheet;
    for (uint16_t i = 0; i < 4; ++i) Append(sheet, LabelSst(0, i, i));
    Append(sheet, Number(0, 4, 7));
    EXPECT_EQ(ReadAll(Book(globals, sheet)), (Grid{{"abcd中e", "rt", "", "\xF0\x9F\x98\x80", "7"}}));
}

TEST(XlsRecords, FormulaResultsAreTheirCachedValues) {
    Bytes sheet = Formula(0, 0, FormulaNumber(43));
    Append(sheet, Formula(0, 1, FormulaSpecial(0)));
    Append(sheet, Rec(0x04BC, Bytes(10, 0)));   // a shared formula may come between
    Bytes str = UStr(u"小计x", true);
    Append(sheet, Rec(0x0207, Bytes(str.begin(), str.begin() + 5)));   // split: count, flag, one unit
    Bytes rest{0x01};
    rest.insert(rest.end(), str.begin() + 5, str.end());
    Append(sheet, Rec(0x003C, rest));
    Append(sheet, Formula(0, 2, FormulaSpecial(1, 1)));
    Append(sheet, Formula(0, 3, FormulaSpecial(2, 0x07)));
    Append(sheet, Formula(0, 4, FormulaSpecial(3)));
    Append(sheet, Formula(0, 5, FormulaSpecial(2, 0x2A)));
    Append(sheet, Formula(0, 6, FormulaSpecial(1, 0)));
    Append(sheet, Formula(0, 7, FormulaNumber(0.1 + 0.2)));   // a sum's cached result with its noise
    EXPECT_EQ(ReadAll(Book({}, sheet)), (Grid{{"43", "小计x", "TRUE", "#DIV/0!", "", "#N/A", "FALSE", "0.3"}}));
}

TEST(XlsRecords, CellKindsRkFormsErrorsAndDates) {
    Bytes globals = Format(164, u"yyyy\"年\"m\"月\"d\"日\"");
    Append(globals, Xf(0));     // XF 0: General
    Append(globals, Xf(164));   // XF 1: custom date
    Append(globals, Xf(14));    // XF 2: built-in date
    Append(globals, Xf(4));     // XF 3: #,##0.00
    Bytes sheet = Rk(0, 0, (5u << 2) | 2);
    Append(sheet, Rk(0, 1, (1234u << 2) | 3));
    Append(sheet, Rk(0, 2, static_cast<uint32_t>(-7 * 4) | 2));
    Append(sheet, Rk(0, 3, 0x3FF80000));       // 1.5 as the high half of a double
    Append(sheet, Rk(0, 4, 0x3FF80000 | 1));   // 1.5 / 100
    Append(sheet, Number(1, 0, 45443, 1));
    Append(sheet, Rk(1, 1, (45443u << 2) | 2, 2));
    Append(sheet, Number(1, 2, 1234.5, 3));
    Append(sheet, BoolErr(1, 3, 1, false));
    Append(sheet, BoolErr(1, 4, 0x17, true));
    Bytes mulrk;
    Put16(mulrk, 2); Put16(mulrk, 1);
    for (uint32_t v : {1u, 2u}) { Put16(mulrk, 0); Put32(mulrk, (v << 2) | 2); }
    Put16(mulrk, 2);
    Append(sheet, Rec(0x00BD, mulrk));
    Append(sheet, Blank(3, 0, 1));   // a formatted blank below: no record
    EXPECT_EQ(ReadAll(Book(globals, sheet)),
              (Grid{{"5", "12.34", "-7", "1.5", "0.015"},
                    {"2024-05-31", "2024-05-31", "1234.5", "TRUE", "#REF!"},
                    {"", "1", "2", "", ""}}));

    Bytes d1904 = Rec(0x0022, Bytes{1, 0});
    Append(d1904, globals);
    EXPECT_EQ(ReadAll(Book(d1904, Number(0, 0, 43981, 1))), (Grid{{"2024-05-31"}}));

    // A date cell with its time of day, and a number cell with a ledger's binary noise.
    Bytes timed = Number(0, 0, 46387 + 15.5 / 24, 2);
    Append(timed, Number(0, 1, 0.1 + 0.2, 0));
    Append(timed, Number(0, 2, 1234.5600000000002, 3));
    EXPECT_EQ(ReadAll(Book(globals, timed)), (Grid{{"2026-12-31 15:30:00", "0.3", "1234.56"}}));
}

TEST(XlsRecords, EncryptedUnsupportedAndDamagedWorkbooks) {
    const Bytes sst = SstRecord(1, UStr(u"x", false));
    auto stream = [&](const Bytes& globals, const Bytes& sheet) { return Workbook(globals, sheet); };
    using Make = std::function<Bytes()>;
    const struct { const char* name; Make make; EXlsError::Kind kind; const char* part; } cases[] = {
        {"FILEPASS", [&] { return stream(Rec(0x002F, Bytes(54, 0)), {}); }, EXlsError::Encrypted, "已加密"},
        {"BIFF4", [&] { Bytes s = Rec(0x0409, Bytes{0, 0, 0x10, 0, 0, 0}); Append(s, Eof()); return s; },
         EXlsError::Unsupported, "Excel 2.x-4.x"},
        {"string index", [&] { return stream(sst, LabelSst(0, 0, 1)); }, EXlsError::Damaged,
         "处的记录 LABELSST（0x00FD）"},
        {"short NUMBER", [&] { return stream({}, Rec(0x0203, Bytes(6, 0))); }, EXlsError::Damaged,
         "处的记录 NUMBER（0x0203）"},
        {"cut SST", [&] { Bytes s; Put32(s, 2); Put32(s, 2); Append(s, UStr(u"ab", false)); Put16(s, 9); s.push_back(0);
                          Append(s, Latin1("abc")); return stream(Rec(0x00FC, s), {}); },
         EXlsError::Damaged, "在共享字符串 1内就结束了"},
        {"record past end", [&] { Bytes s = stream({}, {}); s.resize(s.size() - 2); Append(s, Bytes{0x03, 0x02, 0x40}); return s; },
         EXlsError::Damaged, "超出了工作簿流的末尾"},
        {"no sheet EOF", [&] { Bytes s = stream({}, Number(0, 0, 1)); s.resize(s.size() - 4); return s; },
         EXlsError::Damaged, "工作簿流在工作表“Sheet1”内就结束了"},
        {"sheet offset", [&] { Bytes s = stream({}, {}); Set32(s, 20 + 4, 99999); return s; }, EXlsError::Damaged,
         "超出了工作簿流"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = MakeCfb(c.make()).bytes;
        ExpectError([&] { OpenXls(file); }, c.kind, c.part);
    }
}

TEST(XlsQuery, TableFormsHeadingsAndTheExtentOfTheRecords) {
    // Row 0: headings with a repeat, an empty one and a repeat in other letter case.
    Bytes sst;
    for (const char16_t* s : {u"h1", u"H1", u"a", u"b", u"", u"z"}) Append(sst, UStr(s, false));
    const Bytes globals = SstRecord(6, sst);
    Bytes sheet = LabelSst(0, 0, 0);
    Append(sheet, LabelSst(0, 1, 0));
    Append(sheet, LabelSst(0, 3, 1));
    Append(sheet, LabelSst(1, 0, 2));
    Append(sheet, Number(3, 2, 2.5));   // row 2 stays empty: a record
    Append(sheet, LabelSst(4, 1, 4));   // an empty text: no record after row 3
    Append(sheet, Blank(5, 0));
    Append(sheet, LabelSst(7, 6, 5));   // outside the tables below
    const XlsWorkbook wb = OpenXls(Book(globals, sheet));

    XlsQueryResult r = RunStatementQuery(wb, "SELECT * FROM [Sheet1$A1:E6]", false);
    EXPECT_EQ(r.headings, (std::vector<String>{"h1", "h11", "F3", "H12"}));
    EXPECT_EQ(r.Records(), (Grid{{"a", "", "", ""}, {"", "", "", ""}, {"", "", "2.5", ""}}));

    r = RunStatementQuery(wb, "  select  *  from  [$B1:C3] ; ", true);
    EXPECT_EQ(r.headings, (std::vector<String>{"F1"}));
    EXPECT_EQ(r.Records(), (Grid{{"h1"}}));

    r = RunStatementQuery(wb, "select * from ['sheet1$']", false);   // the used area, from A1 to G8
    EXPECT_EQ(r.headings.size(), 7u);
    const Grid whole = r.Records();
    ASSERT_EQ(whole.size(), 7u);
    EXPECT_EQ(whole[6][6], "z");

    r = RunStatementQuery(wb, "select * from [Sheet1$D2:F3]", false);   // nothing in it
    EXPECT_EQ(r.headings, (std::vector<String>{"F1"}));
    EXPECT_TRUE(r.Records().empty());

    const struct { const char* query; EXlsError::Kind kind; const char* part; } bad[] = {
        {"select * from [Other$A1:B2]", EXlsError::NoSuchSheet, "没有工作表“Other”"},
        {"select a from [Sheet1$A1:B2]", EXlsError::BadQuery, "只支持“select *”"},
        {"delete from [Sheet1$]", EXlsError::BadQuery, "应以“select * from”开头"},
        {"select * from Sheet1$A1:B2", EXlsError::BadQuery, "方括号"},
        {"select * from [Sheet1$A1:B2", EXlsError::BadQuery, "缺少右方括号"},
        {"select * from [MyRange]", EXlsError::BadQuery, "不支持命名区域"},
        {"select * from [Sheet1$A0:B2]", EXlsError::BadQuery, "“A0:B2”不是 A1:B10 这样的单元格区域"},
        {"select * from [Sheet1$A1:IW2]", EXlsError::BadQuery, "不是 A1:B10 这样的单元格区域"},
        {"select * from [Sheet1$A1:B2] where x", EXlsError::BadQuery, "第 30 个字符处"},
        {"", EXlsError::BadQuery, "应以“select * from”开头"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.query);
        ExpectError([&] { RunStatementQuery(wb, c.query, false); }, c.kind, c.part);
    }
}

// Writers store a sheet row by row, but nothing obliges them to: the same cells with
// the rows in another order read the same, a later cell at one place still wins, and
// cells beside the table are left out either way.
TEST(XlsQuery, CellsOutOfRowOrderReadAsInRowOrder) {
    Bytes sst;
    for (const char16_t* s : {u"a", u"b", u"old", u"new", u"x"}) Append(sst, UStr(s, false));
    const Bytes globals = SstRecord(5, sst);
    std::vector<Bytes> rows(6);
    Append(rows[0], LabelSst(0, 1, 0));   // headings "a", "b" in B1:C1
    Append(rows[0], LabelSst(0, 2, 1));
    Append(rows[1], LabelSst(1, 0, 4));   // beside the table (column A)
    Append(rows[1], Number(1, 1, 1.5));
    Append(rows[1], LabelSst(1, 2, 2));
    Append(rows[1], LabelSst(1, 2, 3));   // the same place again: "new" wins
    Append(rows[3], Rk(3, 2, (7u << 2) | 2u));
    Append(rows[3], LabelSst(3, 5, 4));   // beside the table (column F)
    Append(rows[5], Number(5, 1, -2.25));
    Append(rows[5], LabelSst(5, 1, 4));   // the same place again: "x" wins
    Bytes inOrder, shuffled;
    for (const Bytes& r : rows) Append(inOrder, r);
    for (size_t i : {5u, 1u, 3u, 0u, 2u, 4u}) Append(shuffled, rows[i]);
    const Grid expected{{"1.5", "new"}, {"", ""}, {"", "7"}, {"", ""}, {"x", ""}};
    for (const Bytes* sheet : {&inOrder, &shuffled}) {
        SCOPED_TRACE(sheet == &inOrder ? "row order" : "rows shuffled");
        const XlsWorkbook wb = OpenXls(Book(globals, *sheet));
        const XlsQueryResult r = RunStatementQuery(wb, "select * from [Sheet1$B1:E6]", false);
        EXPECT_EQ(r.headings, (std::vector<String>{"a", "b"}));
        EXPECT_EQ(r.Records(), expected);
        const XlsQueryResult noHeadings = RunStatementQuery(wb, "select * from [Sheet1$B2:C5]", true);
        EXPECT_EQ(noHeadings.Records(), (Grid{{"1.5", "new"}, {"", ""}, {"", "7"}}));
    }
}

// One A1 parser for both formats, each within its own sheet limits.
TEST(XlsQuery, A1ReferencesWithinEachFormatsLimits) {
    const struct { const char* text; bool xlsx; bool ok; uint32_t row, col; } cases[] = {
        {"A1", false, true, 0, 0},          {"iv65536", false, true, 65535, 255}, {"IW1", false, false, 0, 0},
        {"A65537", false, false, 0, 0},     {"XFD1048576", true, true, 1048575, 16383},
        {"XFE1", true, false, 0, 0},        {"A1048577", true, false, 0, 0},      {"A0", true, false, 0, 0},
        {"A", true, false, 0, 0},           {"1A", true, false, 0, 0},            {"AAAA1", true, false, 0, 0},
        {"B2 ", true, false, 0, 0},         {"$A$1", true, false, 0, 0},          {"Ab012", true, true, 11, 27},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t row = 99, col = 99;
        const bool ok = c.xlsx ? ParseA1(c.text, kXlsxRows, kXlsxCols, row, col) : ParseA1(c.text, kXlsRows, kXlsCols, row, col);
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(std::pair(row, col), std::pair(c.row, c.col));
        }
    }
}

// A table is refused once its text cells' texts or its records x fields pass a bound,
// counted by what the records would hold: one shared string named by many cells counts
// each time, and cells outside the table count nothing.
TEST(XlsQuery, TablesPastTheBoundsAreRefusedNamingTheBound) {
    Bytes sst;
    Append(sst, UStr(u"0123456789", false));
    Bytes sheet;
    for (uint16_t row = 0; row < 10; ++row)
        for (uint16_t col = 0; col < 4; ++col) Append(sheet, LabelSst(row, col, 0));   // 40 cells of 10 bytes
    Append(sheet, Number(20, 9, 1));   // J21: only the used area reaches it
    const XlsWorkbook wb = OpenXls(Book(SstRecord(40, sst), sheet));
    const struct { const char* query; uint64_t text, cells; const char* refusal; } cases[] = {
        {"select * from [$A1:D10]", 400, 40, nullptr},
        {"select * from [$A1:D10]", 399, 40, "对账单太大：表中单元格的文字超过 399 字节的上限"},
        {"select * from [$A1:D10]", 400, 39, "表中有 10 行 4 列，超过 39 个单元格的上限"},
        {"select * from [$A1:B10]", 200, 20, nullptr},
        {"select * from [$]", 400, 209, "表中有 21 行 10 列，超过 209 个单元格的上限"},
        {"select * from [$]", 400, 210, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " " + std::to_string(c.text) + " " + std::to_string(c.cells));
        const XlsTableBounds bounds{c.text, c.cells};
        if (!c.refusal) {
            EXPECT_NO_THROW((void)XlsTableQuery(wb, c.query, true, bounds));
            continue;
        }
        ExpectError([&] { (void)XlsTableQuery(wb, c.query, true, bounds); }, EXlsError::TooLarge, c.refusal);
    }
}

// Whatever the bytes, the reader answers or throws its own error: corrupted copies of a
// small workbook, cut at every length and with bytes changed at random.
TEST(XlsRobustness, CorruptedBytesNeverEscapeAsAnythingButTheReadersError) {
    Bytes sst;
    Append(sst, UStr(u"中文", true));
    Append(sst, UStr(u"text", false));
    Bytes sheet = LabelSst(0, 0, 0);
    Append(sheet, LabelSst(0, 1, 1));
    Append(sheet, Formula(1, 0, FormulaSpecial(0)));
    Append(sheet, Rec(0x0207, UStr(u"s", false)));
    Append(sheet, Number(1, 1, 2));
    const Bytes good = Book(SstRecord(2, sst), sheet);
    auto attempt = [](const Bytes& b) {
        try {
            XlsWorkbook wb = OpenXls(b);
            RunStatementQuery(wb, "select * from [$A1:IV65536]", false);
        } catch (const EXlsError&) {
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped: " << e.what();
        }
    };
    for (size_t n = 0; n < good.size(); n += 7) attempt(Bytes(good.begin(), good.begin() + n));
    std::mt19937 rng(20240531);
    for (int round = 0; round < 3000; ++round) {
        Bytes b = good;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k) b[rng() % std::min<size_t>(b.size(), 2048)] = uint8_t(rng());
        attempt(b);
    }
}
