// Text: case folding, UTF-8/UTF-16 and BSTR, the host code page, paths, GUIDs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "platform/rtl/bstr.h"
#include "platform/rtl/codepage.h"
#include "platform/rtl/com.h"
#include "platform/rtl/sysutils.h"

namespace {

// Checks the text layer mostly through tables of inputs and expected results, looped over with the
// failing input usually streamed into the message. The folding cases run through FoldCase,
// IsCaseFolded and FoldCaseInto, so the three must agree on the same text. Broken UTF-8 is treated
// differently by layer: folding passes it through, UTF-16 conversion replaces it, and code page
// conversion throws. The host code page is state that outlives a call, so tests that touch it use
// a fixture that puts UTF-8 back. Raw BSTRs are freed by hand, while WideString owns its own.
TEST(FoldCase, LowersTheCasedScriptsAndLeavesTheRest) {
    const struct { const char* in; const char* out; } cases[] = {
        {"EN_COST_FA", "en_cost_fa"},
        {"Vc_Kmdm 123", "vc_kmdm 123"},
        {"ÀÉÎÕÜ×Þß", "àéîõü×þß"},            // × (U+00D7) has no case
        {"ĀĂĄĲŁŃŇŊŒŠŽŸ", "āăąĳłńňŋœšžÿ"},    // Latin Extended-A, both parities
        {"İıĸ", "iıĸ"},
        {"ΑΒΓΔΣΩΆΈΏ", "αβγδσωάέώ"},
        {"ДОБРО ЁЖИК Ѐ", "добро ёжик ѐ"},
        {"ＡＢＣｄ", "ａｂｃｄ"},              // fullwidth Latin
        {"电子对账证券", "电子对账证券"},
        {"总账账套ABC对账Ä\xEE\x80\x80Ｚ", "总账账套abc对账ä\xEE\x80\x80ｚ"},   // caseless runs between cased letters
        {"账\xEC\xBF" "A", "账\xEC\xBF" "a"},
        {"A\xFF" "B\xC3", "a\xFF" "b\xC3"},   // broken UTF-8 passes through
        {"\xE4\xB8" "A", "\xE4\xB8" "a"},     // a truncated sequence keeps the next letter
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FoldCase(c.in), c.out) << c.in;
        // Telling a folded text without folding it: the same answer, and every fold's
        // result is one.
        EXPECT_EQ(IsCaseFolded(c.in), String(c.in) == c.out) << c.in;
        EXPECT_TRUE(IsCaseFolded(c.out)) << c.out;
    }
    // Into one reused buffer, each after a longer or shorter one: nothing of the last stays.
    String out = "a previous text, longer than any of the cases";
    for (const auto& c : cases) {
        FoldCaseInto(c.in, out);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// Equality is decided on the folded forms, so ß matches only itself and is not expanded to SS.
// Invalid bytes still count: a\xFF equals A\xFF, but differs from A\xFE.
TEST(SameText, ComparesFoldedTexts) {
    const struct { const char* a; const char* b; bool same; } cases[] = {
        {"en_cost_EAS", "EN_COST_eas", true},
        {"abc", "abd", false},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"", "", true},
        {"Straße", "STRAßE", true},
        {"ÉCOLE", "école", true},
        {"Ёлка", "ёЛКА", true},
        {"证券A", "证券a", true},
        {"证券", "证劵", false},
        {"a\xFF", "A\xFF", true},
        {"a\xFF", "A\xFE", false},
    };
    for (const auto& c : cases) EXPECT_EQ(SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

TEST(Utf, Utf8AndUtf16RoundTripIncludingSurrogatePairs) {
    const String text = "电子对账 a😀é";
    const std::u16string wide = Utf8ToUtf16(text);
    // U+1F600 lies above the 16-bit range: 0x1F600 - 0x10000 = 0xF600, whose top ten bits 0x3D
    // give D83D and low ten bits 0x200 give DE00.
    const std::u16string expected = u"电子对账 a\xD83D\xDE00\x00E9";
    EXPECT_EQ(wide, expected);
    EXPECT_EQ(Utf16ToUtf8(wide), text);
}

TEST(Utf, InvalidInputBecomesReplacementCharacters) {
    const struct { std::string_view in; std::u16string out; } cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},               // overlong
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},     // an encoded surrogate
        {"\xE4\xB8", u"\uFFFD"},                     // truncated at the end
        {"\xE4\xB8" "x", u"\uFFFDx"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},   // above U+10FFFF
    };
    // The number of U+FFFD matters. A truncated but well-started sequence such as E4 B8 yields
    // one, while in ED A0 80 the second byte can never follow the first, so the three bytes yield
    // one each.
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
    // The literal is split because a hex escape takes as many hex digits as follow, and b is one.
    EXPECT_EQ(Utf16ToUtf8(u"a\xD800" "b"), "a\xEF\xBF\xBD" "b");   // lone high surrogate
    EXPECT_EQ(Utf16ToUtf8(u"\xDC00"), "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD83D')), "\xEF\xBF\xBD");   // pair cut at the end
}

TEST(IsValidUtf8, AcceptsWellFormedOnly) {
    EXPECT_TRUE(IsValidUtf8("电子对账 😀 plain"));
    EXPECT_TRUE(IsValidUtf8(""));
    // In order: an overlong zero, an encoded surrogate, a lead byte beyond U+10FFFF, a
    // continuation byte with no lead, and a sequence cut off at the end.
    for (const char* bad : {"\xC0\x80", "\xED\xBF\xBF", "\xF5\x80\x80\x80", "\x80", "ab\xE4\xB8"})
        EXPECT_FALSE(IsValidUtf8(bad)) << bad;
}

// Spaces and tabs are trimmed only around a code, so the space inside 甲 乙 survives. Order and
// duplicates are kept: A2,A1,A2 gives three codes.
TEST(SplitCodeList, TrimsEachCodeAndLeavesOutEmptyOnes) {
    const struct { const char* list; std::vector<String> codes; } cases[] = {
        {"", {}},
        {" , ,", {}},
        {"A1", {"A1"}},
        {" A1 ,A2,, A3\t", {"A1", "A2", "A3"}},
        {"A2,A1,A2", {"A2", "A1", "A2"}},
        {",甲 乙,", {"甲 乙"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCodeList(c.list), c.codes) << c.list;
}

TEST(TextPositionAt, CountsLinesAndCharacters) {
    const String text = "ab\n甲乙c\n\nz";
    const struct { size_t offset; int64_t line, column; } cases[] = {
        {0, 1, 1}, {2, 1, 3}, {3, 2, 1}, {6, 2, 2}, {9, 2, 3}, {10, 2, 4}, {11, 3, 1}, {12, 4, 1}, {13, 4, 2}, {99, 4, 2},
    };
    for (const auto& c : cases) {
        const TTextPosition at = TextPositionAt(text, c.offset);
        EXPECT_EQ(at.line, c.line) << c.offset;
        EXPECT_EQ(at.column, c.column) << c.offset;
    }
}

TEST(Bstr, LayoutHasByteLengthBeforeAndTerminatorAfter) {
    const char16_t text[] = u"电子x";
    BSTR b = SysAllocStringLen(text, 3);
    ASSERT_NE(b, nullptr);
    uint32_t prefix;
    // The prefix sits in the four bytes before the pointer and counts bytes, not units: 3 units of
    // 2 bytes give 6. The terminator is not included.
    std::memcpy(&prefix, reinterpret_cast<const char*>(b) - 4, 4);
    EXPECT_EQ(prefix, 6u);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(b[0], u'电');
    EXPECT_EQ(b[3], 0);
    SysFreeString(b);

    // Embedded zeros count: the length is the prefix, not the terminator.
    const char16_t withZero[] = {u'a', 0, u'b'};
    BSTR z = SysAllocStringLen(withZero, 3);
    EXPECT_EQ(SysStringLen(z), 3u);
    // The explicit length is needed here, since a String built from the bare literal would stop at
    // the embedded zero.
    EXPECT_EQ(BstrToUtf8(z), String("a\0b", 3));
    SysFreeString(z);

    // With no source text the call still allocates the requested length, giving a buffer to fill
    // in later.
    BSTR filled = SysAllocStringLen(nullptr, 2);
    EXPECT_EQ(filled[0], 0);
    EXPECT_EQ(SysStringLen(filled), 2u);
    SysFreeString(filled);

    BSTR c = SysAllocString(u"abc");
    EXPECT_EQ(SysStringLen(c), 3u);
    SysFreeString(c);
    // A null BSTR stands for the empty string: it has length 0 and may be freed.
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    SysFreeString(nullptr);
}

TEST(Bstr, Utf8ConversionsAndOwner) {
    // Empty text converts to a null BSTR rather than an allocated empty one, and null converts
    // back to empty text.
    EXPECT_EQ(BstrFromUtf8(""), nullptr);
    EXPECT_EQ(BstrToUtf8(nullptr), "");
    WideString w("证券对账😀");
    EXPECT_EQ(SysStringLen(w.Get()), 6u);   // the emoji takes two units
    EXPECT_EQ(w.ToUtf8(), "证券对账😀");
    // Moving hands the BSTR over and leaves the source empty, so the two objects never own the
    // same allocation.
    WideString moved(std::move(w));
    EXPECT_TRUE(w.IsEmpty());
    EXPECT_EQ(moved.ToUtf8(), "证券对账😀");
    BSTR* slot = moved.Address();   // releases the old text for a callee to fill
    EXPECT_EQ(*slot, nullptr);
    *slot = BstrFromUtf8("new");
    EXPECT_EQ(moved.ToUtf8(), "new");
}

class CodePage : public ::testing::Test {
protected:
    // Runs even after a failed assertion, so a test that switched to 936 cannot change the results
    // of the ones after it.
    void TearDown() override { SetHostCodePage(65001); }

    // Takes a plain function pointer, which is why the lambdas passed in capture nothing. If
    // nothing is thrown, the fallback text makes the comparison fail readably; another exception
    // type goes through to the test framework.
    static String MessageOf(void (*f)()) {
        try {
            f();
        } catch (const EEncodingError& e) {
            return e.what();
        }
        return "(no EEncodingError)";
    }
};

TEST_F(CodePage, Utf8HostPassesValidTextAndRefusesBroken) {
    EXPECT_EQ(HostCodePage(), 65001u);
    EXPECT_EQ(ToHostCodePage("电子对账"), "电子对账");
    EXPECT_EQ(FromHostCodePage("电子对账"), "电子对账");
    EXPECT_THROW(ToHostCodePage("a\xFF"), EEncodingError);
    // Byte positions in the message start at 1: a, b, then the unfinished 0xC3 as the third.
    EXPECT_EQ(MessageOf([] { FromHostCodePage("ab\xC3"); }), "第 3 个字节（0xC3）不是有效的 UTF-8 文字");
}

TEST_F(CodePage, GbkRoundTripAndRefusals) {
    SetHostCodePage(936);
    const std::string gbk = ToHostCodePage("电子对账");
    // GBK uses two bytes for each of these characters, so four characters become eight bytes.
    EXPECT_EQ(gbk, "\xB5\xE7\xD7\xD3\xB6\xD4\xD5\xCB");
    EXPECT_EQ(FromHostCodePage(gbk), "电子对账");
    EXPECT_EQ(ToHostCodePage("abc"), "abc");
    EXPECT_EQ(ToHostCodePage(""), "");

    // Towards the host page the position counts characters, not bytes: the emoji is the 3rd
    // character although it starts at the 7th UTF-8 byte. In the other direction the message
    // counts bytes.
    const String refusal = MessageOf([] { ToHostCodePage("证券😀"); });
    EXPECT_EQ(refusal, "第 3 个字符“😀”（U+1F600）不能用代码页 936（GBK）表示");
    const String badBytes = MessageOf([] { FromHostCodePage("ab\xB5"); });   // a lead byte with no trail
    EXPECT_EQ(badBytes, "第 3 个字节（0xB5）不是代码页 936（GBK）的有效文字");
    EXPECT_THROW(FromHostCodePage("\xFF\xFF"), EEncodingError);
    EXPECT_THROW(ToHostCodePage("\xFF"), EEncodingError);   // not UTF-8 to begin with
}

TEST_F(CodePage, OnlyTheTwoKnownPages) {
    EXPECT_THROW(SetHostCodePage(1252), EEncodingError);
    // A refused page leaves the current one in force.
    EXPECT_EQ(HostCodePage(), 65001u);
}

TEST(Paths, ExtractFileDirAndChangeFileExt) {
    const struct { const char* path; const char* dir; } dirs[] = {
        {"a.xls", ""},
        {"/a.xls", "/"},
        {"/home/u/a.xls", "/home/u"},
        {"rel/a.xls", "rel"},
        {"/home/u/", "/home/u"},
        {"/home//a.xls", "/home"},
        {"", ""},
    };
    // The separator before the last name is dropped, and a doubled one goes entirely, but the root
    // keeps its slash. A path ending in a slash names the folder itself.
    for (const auto& c : dirs) EXPECT_EQ(ExtractFileDir(c.path), c.dir) << c.path;
    const struct { const char* path; const char* ext; const char* out; } exts[] = {
        {"/a/b.xls", ".ini", "/a/b.ini"},
        {"/a/b", ".ini", "/a/b.ini"},
        {"/a.d/b", ".ini", "/a.d/b.ini"},   // a dot in a folder is no extension
        {"b.tar.gz", ".zip", "b.tar.zip"},
        {"/a/b.xls", "", "/a/b"},
    };
    // Only the last extension is replaced, a missing one is appended, and an empty new one removes
    // the old.
    for (const auto& c : exts) EXPECT_EQ(ChangeFileExt(c.path, c.ext), c.out) << c.path;
}

TEST(Paths, FileExistsMeansARegularFile) {
    const String exe = ExeFileName();
    EXPECT_EQ(exe.front(), '/');
    // Ties the test to the name of its executable: renaming the build target breaks this check.
    EXPECT_NE(exe.find("rtl_text_test"), String::npos) << exe;
    EXPECT_TRUE(FileExists(exe));
    EXPECT_FALSE(FileExists(ExtractFileDir(exe)));   // a folder
    EXPECT_FALSE(FileExists(exe + ".missing"));
    EXPECT_FALSE(FileExists(""));
}

TEST(Guid, RoundTripAndRefusals) {
    const char* text = "{49ABFB68-728E-467A-95FF-FA0C042DD4B4}";
    GUID g{};
    ASSERT_TRUE(TryStringToGUID(text, g));
    EXPECT_EQ(g.Data1, 0x49ABFB68u);
    EXPECT_EQ(g.Data2, 0x728E);
    EXPECT_EQ(g.Data3, 0x467A);
    // Data1 to Data3 are compared as numbers, but Data4 is eight bytes in the order they are
    // written, running across the last dash.
    const uint8_t tail[8] = {0x95, 0xFF, 0xFA, 0x0C, 0x04, 0x2D, 0xD4, 0xB4};
    EXPECT_EQ(std::memcmp(g.Data4, tail, 8), 0);
    EXPECT_EQ(GUIDToString(g), text);

    GUID lower{};
    // Lower-case digits parse to the same value, while GUIDToString writes upper case.
    ASSERT_TRUE(TryStringToGUID("{49abfb68-728e-467a-95ff-fa0c042dd4b4}", lower));
    EXPECT_TRUE(lower == g);
    EXPECT_FALSE(lower == IID_IUnknown);
    EXPECT_EQ(GUIDToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");

    // In order: no braces, one digit short, a misplaced dash, a non-hex digit, text after the
    // closing brace, and empty input.
    for (const char* bad : {"49ABFB68-728E-467A-95FF-FA0C042DD4B4", "{49ABFB68-728E-467A-95FF-FA0C042DD4B}",
                            "{49ABFB68-728E-467A-95FFFA0C-042DD4B4}", "{49ABFB6G-728E-467A-95FF-FA0C042DD4B4}",
                            "{49ABFB68-728E-467A-95FF-FA0C042DD4B4}x", ""}) {
        // Starts from a known value so the check below can prove that a failed parse leaves the
        // output untouched.
        GUID out = g;
        EXPECT_FALSE(TryStringToGUID(bad, out)) << bad;
        EXPECT_TRUE(out == g);
    }
}

}  // namespace

TEST(OSErrorText, NamesTheCauseTheUserCanActOnAndNeverGuesses) {
    // EACCES and EPERM share one text. EPROTO shows the fallback for a code without its own text:
    // the number is reported, built from the macro because its value depends on the platform.
    const struct { int err; String text; } cases[] = {
        {ENOENT, "文件夹或文件不存在"}, {EACCES, "没有访问权限"}, {EPERM, "没有访问权限"},
        {ENOSPC, "磁盘已满"}, {EROFS, "磁盘或文件夹是只读的"}, {EBUSY, "文件正被其他程序使用"},
        {ENOTDIR, "路径中有一部分不是文件夹"}, {EISDIR, "这是一个文件夹，不是文件"},
        {EPROTO, "操作系统错误（错误码 " + std::to_string(EPROTO) + "）"},
    };
    for (const auto& c : cases) EXPECT_EQ(OSErrorText(c.err), c.text) << c.err;
}
