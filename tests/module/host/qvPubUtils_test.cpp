#include <cstdio>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include "module/host/qvPubUtils.h"
#include "hostapi/qvfaLib.h"
#include "platform/rtl/codepage.h"
#include "refhost/qvfalib/host_book.h"
#include "refhost/qvfalib/host_libraries.h"
#include "tests/module/host/fake_host_call.h"

namespace {

constexpr const char* kQuery = "select * from [$A2:IU65535]";

// Each test picks a stand-in host library folder and writes the day-offset file beside
// this executable, where the working date looks for it.
class PubUtils : public ::testing::Test {
protected:
    void SetUp() override {
        // The file is removed before the test as well as after it, since a run that was cut short
        // could leave one behind and shift the dates.
        offsetFile = ChangeFileExt(ExeFileName(), ".ini");
        std::remove(offsetFile.c_str());
    }
    void TearDown() override {
        std::remove(offsetFile.c_str());
        SetHostLibraryDir("");
        SetHostBook(nullptr);
        // 65001 is UTF-8; a test that switches to 936 must not leave that setting to the next one.
        SetHostCodePage(65001);
    }
    static void UseHost(const char* folder) { SetHostLibraryDir(String(QV_HOST_FAKES_DIR) + "/" + folder); }
    void WriteOffsetFile(const String& text) const { std::ofstream(offsetFile, std::ios::binary) << text; }
    // The name is looked up in the folder chosen last, so UseHost has to come first. The check for
    // null does not stop the test, and a caller that uses the result at once would then call
    // through null.
    template <class Fn>
    static Fn Entry(const char* name) {
        auto fn = reinterpret_cast<Fn>(GetLibProcAddress("qvCommon.dll", name));
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }
    static const FakeReadCall& LastCall() { return *Entry<FakeLastCallFn>("FakeLastCall")(); }

    String offsetFile;
};

// ---------------------------------------------------------------------------------
// Working date

struct WorkingDateCase {
    const char* name;
    // No file and a file without the key are separate cases, though both mean an offset of 0.
    std::optional<String> offsetFile;   // nullopt: no file
    TDateTime expected;
};

class WorkingDate : public PubUtils, public ::testing::WithParamInterface<WorkingDateCase> {};

TEST_P(WorkingDate, IsTheDatabaseDateMovedByTheOffsetAtMidnight) {
    UseHost("dbdate");   // 31 May 2024, 15:30
    if (GetParam().offsetFile) WriteOffsetFile(*GetParam().offsetFile);
    // The exact comparison also proves that 15:30 is gone: the expected values are whole days.
    EXPECT_EQ(GetWorkingDate().Value, GetParam().expected.Value);
}

// The offset counts days across month ends: 31 May less 31 is 30 April. Section and key ignore
// letter case, while 1.5, a key in another section and a broken section line all leave the date
// unmoved.
INSTANTIATE_TEST_SUITE_P(
    Cases, WorkingDate,
    ::testing::Values(
        WorkingDateCase{"no_file", std::nullopt, EncodeDate(2024, 5, 31)},
        WorkingDateCase{"no_key", "[SysInfo]\nOther=3\n", EncodeDate(2024, 5, 31)},
        WorkingDateCase{"back_one_day", "[SysInfo]\nAccountDateStep=-1\n", EncodeDate(2024, 5, 30)},
        WorkingDateCase{"forward_over_month_end", "[SysInfo]\nAccountDateStep=1\n", EncodeDate(2024, 6, 1)},
        WorkingDateCase{"key_letter_case", "[sysinfo]\naccountdatestep=-31\n", EncodeDate(2024, 4, 30)},
        WorkingDateCase{"not_a_whole_number", "[SysInfo]\nAccountDateStep=1.5\n", EncodeDate(2024, 5, 31)},
        WorkingDateCase{"key_in_another_section", "[Other]\nAccountDateStep=5\n", EncodeDate(2024, 5, 31)},
        WorkingDateCase{"malformed_file", "[SysInfo\nAccountDateStep=5\n", EncodeDate(2024, 5, 31)}),
    [](const auto& info) { return String(info.param.name); });

// The offset goes in before the truncation toward zero; the difference shows on the
// days before 30 December 1899, whose time of day makes them less negative.
TEST_F(PubUtils, WorkingDateTruncatesTheSumTowardZero) {
    struct Case { double date; int step; double expected; };
    // With 0.5 and -1 the sum is -0.5, which truncates to 0; truncating 0.5 first would give -1.
    // With -1.5 and 0 the result is -1, where rounding down would give -2.
    const Case cases[] = {{45443.999, 1, 45444}, {0.5, -1, 0}, {-1.5, 0, -1}, {-0.25, -2, -2}};
    UseHost("recorder");
    for (const Case& c : cases) {
        Entry<FakeSetDateFn>("FakeSetDate")(c.date);
        WriteOffsetFile("[SysInfo]\nAccountDateStep=" + std::to_string(c.step) + "\n");
        EXPECT_EQ(GetWorkingDate().Value, c.expected) << c.date << " " << c.step;
    }
}

TEST_F(PubUtils, WithoutTheDateEntryTheWorkingDateIsTodayPlusTheOffset) {
    WriteOffsetFile("[SysInfo]\nAccountDateStep=2\n");
    for (const char* folder : {"empty", "absent"}) {
        UseHost(folder);
        // Today is taken on both sides of the call, and a match with either one is accepted.
        const double before = DateOf(Now()).Value;
        const double got = GetWorkingDate().Value;
        const double after = DateOf(Now()).Value;   // the test may run across midnight
        EXPECT_TRUE(got == before + 2 || got == after + 2) << folder << ": " << got;
    }
}

TEST_F(PubUtils, WorkingDateReadsTheSettingAndAsksTheHostAtEveryCall) {
    UseHost("recorder");
    auto setDate = Entry<FakeSetDateFn>("FakeSetDate");
    setDate(45443.5);
    WriteOffsetFile("[SysInfo]\nAccountDateStep=1\n");
    EXPECT_EQ(GetWorkingDate().Value, 45444);
    WriteOffsetFile("[SysInfo]\nAccountDateStep=-1\n");
    EXPECT_EQ(GetWorkingDate().Value, 45442);
    setDate(45000.5);
    EXPECT_EQ(GetWorkingDate().Value, 44999);
}

TEST_F(PubUtils, DatabaseDateKeepsItsTimeOfDay) {
    UseHost("dbdate");
    EXPECT_EQ(GetDatabaseDateOrNow().Value, 45443.645833);
}

// The reference host's own entry: the book's business date, else the machine's clock.
TEST_F(PubUtils, ReferenceHostAnswersTheBooksDateOrNow) {
    UseHost("book");
    MemoryHostBook book;
    book.date = TDateTime(45000.25);
    SetHostBook(&book);
    EXPECT_EQ(GetDatabaseDateOrNow().Value, 45000.25);

    // A book without a date and no book at all must both fall back to the clock. The clock moves
    // during the call, so the answer is checked against a range.
    book.date.reset();
    for (IHostBook* b : {static_cast<IHostBook*>(&book), static_cast<IHostBook*>(nullptr)}) {
        SetHostBook(b);
        const double before = Now().Value;
        const double got = GetDatabaseDateOrNow().Value;
        const double after = Now().Value;
        EXPECT_GE(got, before);
        EXPECT_LE(got, after);
    }
}

// ---------------------------------------------------------------------------------
// Statement reader

TEST_F(PubUtils, MissingReaderEntryAnswersNoWithEmptyOutputs) {
    // The dbdate library does load but offers only the date entry, so a library without the reader
    // is treated like one that is absent.
    for (const char* folder : {"absent", "empty", "dbdate"}) {
        UseHost(folder);
        // Both outputs start filled, to show that the call empties them even when no host function
        // runs.
        _RecordsetPtr rs = TRecordset::Create({TFieldDef{"stale"}});
        WideString error("stale");
        EXPECT_FALSE(ReadStatementWorkbook(kQuery, "/tmp/a.xls", false, rs, error)) << folder;
        EXPECT_FALSE(rs) << folder;
        EXPECT_TRUE(error.IsEmpty()) << folder;
    }
}

TEST_F(PubUtils, OnlyAnAnswerOfOneIsSuccess) {
    struct Case { uint8_t answer; bool success; };
    // 2 and 255 are there because a plain test for non-zero would take them for success.
    const Case cases[] = {{1, true}, {0, false}, {2, false}, {255, false}};
    UseHost("recorder");
    for (const Case& c : cases) {
        Entry<FakeSetAnswerFn>("FakeSetAnswer")(c.answer);
        _RecordsetPtr rs;
        WideString error;
        EXPECT_EQ(ReadStatementWorkbook(kQuery, "/tmp/a.xls", false, rs, error), c.success) << int(c.answer);
        // What the host left is handed on, on failure too.
        ASSERT_TRUE(rs) << int(c.answer);
        EXPECT_EQ(rs->RecordCount(), 1);
        EXPECT_EQ(rs->Get(0, 0).AsString(), "行");
        EXPECT_EQ(error.ToUtf8(), c.success ? "" : "answered " + std::to_string(c.answer));
    }
    Entry<FakeSetAnswerFn>("FakeSetAnswer")(1);
}

TEST_F(PubUtils, FailureKeepsTheHostsMessage) {
    UseHost("answers2");
    _RecordsetPtr rs;
    WideString error;
    EXPECT_FALSE(ReadStatementWorkbook(kQuery, "/tmp/a.xls", false, rs, error));
    EXPECT_EQ(error.ToUtf8(), "工作簿已损坏");
    EXPECT_FALSE(rs);
}

struct ArgumentCase {
    const char* name;
    String query, file;
    bool option;
    // An empty text is expected to reach the host as a null pointer, not as a pointer to an empty
    // string.
    bool queryNull, fileNull;
    uint32_t optionByte;
};

class ReaderArguments : public PubUtils, public ::testing::WithParamInterface<ArgumentCase> {};

TEST_P(ReaderArguments, ReachTheHostInItsForm) {
    const ArgumentCase& c = GetParam();
    UseHost("recorder");
    _RecordsetPtr rs = TRecordset::Create({TFieldDef{"stale"}});
    WideString error("stale");
    ReadStatementWorkbook(c.query, c.file, c.option, rs, error);
    const FakeReadCall& call = LastCall();
    EXPECT_EQ(call.queryNull, c.queryNull);
    EXPECT_EQ(call.fileNull, c.fileNull);
    EXPECT_EQ(call.query, c.query);
    EXPECT_EQ(call.file, c.file);
    EXPECT_EQ(call.option, c.optionByte);
    EXPECT_TRUE(call.recordsetWasEmpty);
    EXPECT_TRUE(call.errorWasEmpty);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderArguments,
    ::testing::Values(ArgumentCase{"both_texts", kQuery, "/data/对账单.xls", false, false, false, 0},
                      ArgumentCase{"empty_file_name", kQuery, "", false, false, true, 0},
                      ArgumentCase{"empty_query", "", "/data/a.xls", false, true, false, 0},
                      ArgumentCase{"both_empty_option_yes", "", "", true, true, true, 1}),
    [](const auto& info) { return String(info.param.name); });

TEST_F(PubUtils, TextsGoInTheHostCodePage) {
    UseHost("recorder");
    SetHostCodePage(936);
    _RecordsetPtr rs;
    WideString error;
    EXPECT_TRUE(ReadStatementWorkbook(kQuery, "D:/对账/证券.xls", false, rs, error));
    // Each Chinese character becomes two bytes in code page 936, and the ASCII parts stay as they
    // are.
    EXPECT_EQ(LastCall().file, "D:/\xB6\xD4\xD5\xCB/\xD6\xA4\xC8\xAF.xls");
    EXPECT_EQ(LastCall().query, kQuery);
}

TEST_F(PubUtils, TextTheCodePageCannotHoldIsRefusedWithoutCallingTheHost) {
    UseHost("recorder");
    SetHostCodePage(936);
    const String unheld = "/data/\xF0\x9F\x98\x80.xls";   // an emoji: not in GBK
    String expected;
    // The expected wording is taken from the converter itself, so the test requires its message to
    // be included without fixing the text here.
    try {
        ToHostCodePage(unheld);
    } catch (const EEncodingError& e) {
        expected = e.what();
    }
    ASSERT_FALSE(expected.empty());
    // The count is copied, because LastCall refers to a record that changes with each read.
    const int callsBefore = LastCall().calls;
    // The unheld text is tried once as the file and once as the query; the other argument is
    // convertible each time, so the refusal has one cause.
    for (const auto& [query, file] : {std::pair{String(kQuery), unheld}, std::pair{unheld, String("/data/a.xls")}}) {
        _RecordsetPtr rs = TRecordset::Create({TFieldDef{"stale"}});
        WideString error;
        EXPECT_FALSE(ReadStatementWorkbook(query, file, false, rs, error));
        const String text = error.ToUtf8();
        EXPECT_NE(text.find(expected), String::npos) << text;
        // The user is told which text: the file by its name, or the query.
        EXPECT_NE(text.find(file == unheld ? "对账单文件“" + unheld + "”" : String("查询文本")), String::npos) << text;
        EXPECT_FALSE(rs);
    }
    EXPECT_EQ(LastCall().calls, callsBefore);
}

}  // namespace
