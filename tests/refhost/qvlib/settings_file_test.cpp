/*
 * Checks how INI settings are read and written through ReadIniValue and WriteIniValue, down to the
 * bytes on disk. SettingsFileTest gives a test its own temporary folder; the parameterised
 * fixtures derive from it to run tables of cases, and SettingsEncoding adds a recording backend
 * and a host code page. A typical test puts raw bytes with Put, calls the function, then compares
 * the file through Slurp and the folder through Entries. The rename step, the backend and the code
 * page outlive a test, so the TearDown methods put them back. The default file name is tested with
 * environment variables that ScopedEnv restores.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "hostapi/qvLib.h"
#include "platform/rtl/codepage.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/qvlib/settings_file.h"
#include "tests/support/file_bytes.h"

namespace fs = std::filesystem;

namespace {

class SettingsFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        String tmpl = (fs::temp_directory_path() / "qvlib-settings-XXXXXX").string();
        // mkdtemp replaces the six X characters in place, so it needs the writable buffer of tmpl,
        // and dir is set only once the folder exists.
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    // Runs after a failed test too, so it undoes what a test may have left: a replaced rename step
    // and a folder without write permission, which could not be emptied. The error_code overloads
    // keep a failed clean-up from throwing.
    void TearDown() override {
        SetSettingsRenameStep(nullptr);
        std::error_code ec;
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(dir, ec);
    }
    String Path(const String& name) const { return (fs::path(dir) / name).string(); }
    // Names in the folder, so that a test sees a temporary file left behind.
    // The folder's files, but for the lock files (".<name>.lock") every write holds.
    std::vector<String> Entries() const {
        std::vector<String> names;
        for (const auto& e : fs::directory_iterator(dir)) {
            const String name = e.path().filename().string();
            // Skips a name such as ".host.ini.lock"; a leftover temporary file with another ending
            // still shows up in the list.
            if (name.front() == '.' && name.ends_with(".lock")) continue;
            names.push_back(name);
        }
        // A directory is iterated in no particular order, so the names are sorted to make two
        // lists comparable.
        std::sort(names.begin(), names.end());
        return names;
    }
    String dir;
};

// ---------------------------------------------------------------------------------

struct TextReadCase {
    const char* name;
    const char* file;
    const char* section;
    const char* key;
    std::optional<String> expected;   // nullopt: not found
};

// Runs one read of a text value per TextReadCase, each in a fresh folder.
class TextRead : public SettingsFileTest, public ::testing::WithParamInterface<TextReadCase> {};

TEST_P(TextRead, FindsWhatTheFileHolds) {
    const TextReadCase& c = GetParam();
    const String path = Path("s.ini");
    Put(path, c.file);
    // A marker value: when the key is not found, the caller's variable must keep what it held, so
    // a default set beforehand survives.
    String value = "untouched";
    EXPECT_EQ(ReadIniValue(path, c.section, c.key, value), c.expected.has_value());
    EXPECT_EQ(value, c.expected.value_or("untouched"));
}

// An empty value counts as found, unlike a missing key. In malformed_line the key k=1 stands
// before the bad line and is still not found, so one bad line makes the whole file unreadable
// rather than only the lines after it. The name of a case becomes part of the test name, so it has
// to be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, TextRead,
    ::testing::Values(
        TextReadCase{"plain", "[qv]\nfolder=/home/a\n", "qv", "folder", "/home/a"},
        TextReadCase{"case_of_names_ignored", "[QvZ]\nFolder=x\n", "qvz", "FOLDER", "x"},
        TextReadCase{"blanks_around_equals", "[s]\n  k  =  v w  \n", "s", "k", "v w"},
        TextReadCase{"chinese_value", "[s]\nk=D:/对账/证券.xls\n", "s", "k", "D:/对账/证券.xls"},
        TextReadCase{"byte_order_mark", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "1"},
        TextReadCase{"crlf_lines", "[s]\r\nk=1\r\nj=2\r\n", "s", "j", "2"},
        TextReadCase{"empty_value_exists", "[s]\nk=\n", "s", "k", ""},
        TextReadCase{"equals_in_value", "[s]\nk=a=b\n", "s", "k", "a=b"},
        TextReadCase{"comment_is_no_key", "[s]\n;k=1\n", "s", "k", std::nullopt},
        TextReadCase{"other_section", "[a]\nk=1\n[b]\nj=2\n", "b", "k", std::nullopt},
        TextReadCase{"missing_section", "[a]\nk=1\n", "z", "k", std::nullopt},
        TextReadCase{"key_before_any_section", "k=1\n[s]\n", "s", "k", std::nullopt},
        TextReadCase{"malformed_line", "[s]\nk=1\njunk\n", "s", "k", std::nullopt},
        TextReadCase{"unclosed_section", "[s\nk=1\n", "s", "k", std::nullopt}),
    [](const auto& info) { return String(info.param.name); });

TEST_F(SettingsFileTest, ReadOfAMissingOrUnreadableFileAnswersFalse) {
    // A folder with the name of a settings file: the path exists, but there is no file content to
    // read. The list also covers a missing file, missing parent folders and an empty path, for the
    // text and the number overload alike.
    fs::create_directory(Path("folder.ini"));
    for (const String& path : {Path("absent.ini"), Path("no/such/folder.ini"), Path("folder.ini"), String()}) {
        String text = "t";
        int number = 7;
        EXPECT_FALSE(ReadIniValue(path, "s", "k", text)) << path;
        EXPECT_FALSE(ReadIniValue(path, "s", "k", number)) << path;
        EXPECT_EQ(text, "t");
        EXPECT_EQ(number, 7);
    }
}

// A NUL inside the file cannot pass through a C string literal, so it is written here.
TEST_F(SettingsFileTest, ReadOfAFileWithANulByteAnswersFalse) {
    const String path = Path("nul.ini");
    // The length is given because a String built from the literal alone would end at the NUL. The
    // 10 bytes are 4 for the section line, 3 for k=1, then the NUL, the x and the line break.
    Put(path, String("[s]\nk=1\0x\n", 10));
    String value = "t";
    EXPECT_FALSE(ReadIniValue(path, "s", "k", value));
    EXPECT_EQ(value, "t");
}

// The text after the equals sign and the int it must give; nullopt means that the read answers
// false and leaves the variable alone.
struct NumberCase {
    const char* text;
    std::optional<int> expected;
};

// Runs the int overload of ReadIniValue once per NumberCase.
class NumberRead : public SettingsFileTest, public ::testing::WithParamInterface<NumberCase> {};

TEST_P(NumberRead, TakesOnlyAWholeDecimalNumber) {
    const String path = Path("n.ini");
    Put(path, String("[SysInfo]\nAccountDateStep=") + GetParam().text + "\n");
    // No case expects 12345, so finding it afterwards means that nothing was stored.
    int value = 12345;
    EXPECT_EQ(ReadIniValue(path, "SysInfo", "AccountDateStep", value), GetParam().expected.has_value());
    EXPECT_EQ(value, GetParam().expected.value_or(12345));
}

// Both ends of the int range are taken and the next number beyond each is refused, not wrapped or
// clamped. Leading zeros stay decimal, so 007 is 7, and blanks around the number are dropped. The
// smallest int is written as -2147483647 - 1 because 2147483648 does not fit an int before the
// minus applies. The last case is a full-width digit, which is not an ASCII one.
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberRead,
    ::testing::Values(NumberCase{"5", 5}, NumberCase{"-1", -1}, NumberCase{"+1", 1}, NumberCase{"007", 7},
                      NumberCase{" 3 ", 3}, NumberCase{"2147483647", 2147483647},
                      NumberCase{"-2147483648", -2147483647 - 1}, NumberCase{"2147483648", std::nullopt},
                      NumberCase{"-2147483649", std::nullopt}, NumberCase{"99999999999999999999", std::nullopt},
                      NumberCase{"", std::nullopt}, NumberCase{"-", std::nullopt}, NumberCase{"+-1", std::nullopt},
                      NumberCase{"1.5", std::nullopt}, NumberCase{"1e3", std::nullopt},
                      NumberCase{"0x10", std::nullopt}, NumberCase{"$10", std::nullopt},
                      NumberCase{"1 2", std::nullopt}, NumberCase{"abc", std::nullopt},
                      NumberCase{"１", std::nullopt}));

// ---------------------------------------------------------------------------------

struct WriteCase {
    const char* name;
    std::optional<String> before;   // nullopt: no file yet
    const char* section;
    const char* key;
    Variant value;
    // The whole file expected after the write, byte for byte, so that changes to comments, line
    // ends or other sections are noticed.
    String after;
};

// Runs one write per WriteCase, on a given file or on none.
class Write : public SettingsFileTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(Write, ChangesOnlyTheKeyAndReadsBack) {
    const WriteCase& c = GetParam();
    const String path = Path("w.ini");
    // Without earlier content no file is put, so the write has to create it.
    if (c.before) Put(path, *c.before);
    WriteIniValue(path, c.section, c.key, c.value);
    EXPECT_EQ(Slurp(path), c.after);
    String back;
    // Reading back with the names given to the write shows that writer and reader agree on them,
    // even where the file spells them differently, as with K and k.
    EXPECT_TRUE(ReadIniValue(path, c.section, c.key, back));
    EXPECT_EQ(back, c.value.AsString());
    // Only the settings file may remain; a temporary file used during the write would show up
    // here.
    EXPECT_EQ(Entries(), std::vector<String>{"w.ini"});
}

// A new key goes after the last key of its section, before the blank line and the comment that
// lead to the next one. With a repeated section, x is set to 9 in both [A] and [a], so either copy
// gives the new value. A file ending in x=2 without a line break gets one before the added y=1,
// and added lines follow the file's CRLF.
INSTANTIATE_TEST_SUITE_P(
    Cases, Write,
    ::testing::Values(
        WriteCase{"new_file", std::nullopt, "qvZizivezidero", "qvAsComp_Zqdz", "/data/对账",
                  "[qvZizivezidero]\nqvAsComp_Zqdz=/data/对账\n"},
        WriteCase{"replaces_value_keeps_spelling_and_comments", "; host settings\n[A]\n; about k\nK = 1\nx=2\n; tail\n",
                  "a", "k", 7, "; host settings\n[A]\n; about k\nK = 7\nx=2\n; tail\n"},
        WriteCase{"adds_after_last_key_of_section", "[A]\nx=2\n\n; about B\n[B]\ny=3\n", "A", "new", "v",
                  "[A]\nx=2\nnew=v\n\n; about B\n[B]\ny=3\n"},
        WriteCase{"adds_to_empty_section", "[A]\n[B]\ny=3\n", "A", "k", "v", "[A]\nk=v\n[B]\ny=3\n"},
        WriteCase{"appends_section_after_trailing_comment", "[A]\nx=2\n; last words\n", "N", "k", "v",
                  "[A]\nx=2\n; last words\n\n[N]\nk=v\n"},
        WriteCase{"file_without_final_line_break", "[A]\nx=2", "A", "y", 1, "[A]\nx=2\ny=1\n"},
        WriteCase{"keeps_crlf", "[A]\r\nx=2\r\n", "A", "y", 1, "[A]\r\nx=2\r\ny=1\r\n"},
        WriteCase{"keeps_byte_order_mark", "\xEF\xBB\xBF[A]\nx=2\n", "A", "x", 3, "\xEF\xBB\xBF[A]\nx=3\n"},
        WriteCase{"repeated_section_and_key", "[A]\nx=1\n[B]\nq=0\n[a]\nx=5\nz=2\n", "A", "x", 9,
                  "[A]\nx=9\n[B]\nq=0\n[a]\nx=9\nz=2\n"},
        WriteCase{"same_key_in_other_section_untouched", "[B]\nk=b\n[A]\nj=a\n", "A", "k", "new",
                  "[B]\nk=b\n[A]\nj=a\nk=new\n"},
        WriteCase{"empty_value", "[A]\nk=old\n", "A", "k", "", "[A]\nk=\n"},
        WriteCase{"global_keys_kept", "top=1\n[A]\nk=1\n", "A", "k", 2, "top=1\n[A]\nk=2\n"}),
    [](const auto& info) { return String(info.param.name); });

TEST_F(SettingsFileTest, WriteCreatesMissingFolders) {
    // None of the three folders exists beforehand; the write has to make all of them.
    const String path = Path("a/b/c/host.ini");
    WriteIniValue(path, "S", "k", "v");
    EXPECT_EQ(Slurp(path), "[S]\nk=v\n");
}

TEST_F(SettingsFileTest, WriteKeepsPermissionsAndLinks) {
    const String real = Path("real.ini"), link = Path("link.ini");
    Put(real, "[S]\nk=1\n");
    // Set explicitly, so that the starting mode does not depend on the umask of the test run.
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    fs::create_symlink(real, link);
    // Written through the link: renaming a new file onto the link's own path would replace the
    // link and leave real.ini with the old value.
    WriteIniValue(link, "S", "k", 2);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Slurp(real), "[S]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SettingsFileTest, NewFileFollowsTheUmask) {
    // With this umask a file asked for with 0666 ends up as 0640, since 0666 & ~0027 is 0640. The
    // umask belongs to the whole process, so it is put back before any assertion can leave the
    // test.
    const mode_t old = ::umask(027);
    WriteIniValue(Path("new.ini"), "S", "k", 1);
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(Path("new.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Stands in for the rename step and fails as rename does, with -1 and errno set. The message
// expected for EIO rests on this errno.
int FailingRename(const char*, const char*) {
    errno = EIO;
    return -1;
}

// A crash or failure between writing the new file and renaming it must leave the
// user's settings as they were, and no stray file beside them.
TEST_F(SettingsFileTest, FailureBeforeTheRenameLeavesTheOriginal) {
    const String path = Path("host.ini");
    const String original = "; mine\n[A]\nk=1\n";
    Put(path, original);
    // Stays in force until TearDown resets it, so every write in this test would fail at the
    // rename.
    SetSettingsRenameStep(&FailingRename);
    try {
        WriteIniValue(path, "A", "k", 2);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(String(e.what()).find(path), String::npos) << e.what();
        EXPECT_EQ(String(e.what()), "不能保存设置文件“" + path + "”（替换原文件）：读写磁盘时出错");
    }
    EXPECT_EQ(Slurp(path), original);
    // The new content had already been written beside the original when the rename failed, so this
    // shows that it was removed again.
    EXPECT_EQ(Entries(), std::vector<String>{"host.ini"});
}

TEST_F(SettingsFileTest, ReadOnlyFolderLeavesTheOriginal) {
    // For root the folder would stay writable, and the expected exception would not come.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind a privileged user";
    const String path = Path("host.ini");
    Put(path, "[A]\nk=1\n");
    // Read and execute still let the folder be listed and entered, but no new file can be created
    // in it.
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(WriteIniValue(path, "A", "k", 2), EOSError);
    fs::permissions(dir, fs::perms::owner_all);
    EXPECT_EQ(Slurp(path), "[A]\nk=1\n");
}

// A write that must raise, with the file it is tried on and a part of the message that has to
// appear.
struct RefusedCase {
    const char* name;
    const char* file;       // content of target.ini, or nullptr for a folder of that name
    const char* section;
    const char* key;
    Variant value;
    const char* inMessage;
};

// Runs one write that must be refused per RefusedCase.
class RefusedWrite : public SettingsFileTest, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RefusedWrite, RaisesAndLeavesEverythingAsItWas) {
    const RefusedCase& c = GetParam();
    const String path = Path("target.ini");
    if (c.file)
        Put(path, c.file);
    else
        fs::create_directory(path);
    // Taken after the set-up and before the write, so the comparison at the end also notices files
    // the refused write left behind.
    const auto before = Entries();
    try {
        WriteIniValue(path, c.section, c.key, c.value);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_NE(String(e.what()).find(c.inMessage), String::npos) << e.what();
    }
    if (c.file) {
        EXPECT_EQ(Slurp(path), c.file);
    }
    EXPECT_EQ(Entries(), before);
}

// The cases cover a bad file, a bad target and bad arguments. The value with line breaks would
// otherwise become a section [B] with a key of its own. In not_utf8_file the section line takes 4
// bytes and k= another 2, which makes 0xFF the 7th byte of the message.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedWrite,
    ::testing::Values(
        RefusedCase{"malformed_file", "[A]\nk=1\nnot a setting\n", "A", "k", 2, "的格式不对（第 3 行："},
        RefusedCase{"not_utf8_file", "[A]\nk=\xFF\xFE\n", "A", "k", 2, "不是 UTF-8 文字：第 7 个字节（0xFF）无效"},
        RefusedCase{"target_is_a_folder", nullptr, "A", "k", 2, "target.ini"},
        RefusedCase{"line_break_in_value", "[A]\nk=1\n", "A", "k", "x\n[B]\nevil=1", "设置“k”的值含有换行符"},
        RefusedCase{"equals_in_key", "[A]\nk=1\n", "A", "k=2", 2, "k=2"},
        RefusedCase{"bracket_in_section", "[A]\nk=1\n", "A]\n[B", "k", 2, "设置的节名"},
        RefusedCase{"empty_key", "[A]\nk=1\n", "A", "", 2, "设置的键名为空"}),
    [](const auto& info) { return String(info.param.name); });

// ---------------------------------------------------------------------------------
// Encodings: UTF-8 always; under the host code page 936 also GBK, written back as GBK.

class SettingsEncoding : public SettingsFileTest {
protected:
    // The base class makes the folder first; after that message boxes go to ui, where a test can
    // look at them.
    void SetUp() override {
        SettingsFileTest::SetUp();
        SetUiBackend(&ui);
    }
    // The backend is removed while ui, a member of the fixture, still exists. The code page goes
    // back to 65001, which is UTF-8, so that later tests do not inherit 936.
    void TearDown() override {
        SetUiBackend(nullptr);
        SetHostCodePage(65001);
        SettingsFileTest::TearDown();
    }
    // Turns each recorded box into one line of text, caption and flags, so that a whole list can
    // be compared at once.
    std::vector<String> Boxes() const {
        std::vector<String> out;
        for (const auto& b : ui.MessageBoxes()) out.push_back(b.text + " | " + b.caption + " | " + IntToStr(b.flags));
        return out;
    }
    RecordingUiBackend ui;
};

TEST_F(SettingsEncoding, GbkFileIsReadAndWrittenBackInGbkUnderCodePage936) {
    SetHostCodePage(936);
    const String path = Path("host.ini");
    Put(path, "; \xC9\xE8\xD6\xC3\r\n[qv]\r\nfolder=D:/\xB6\xD4\xD5\xCB\r\n");   // "; 设置", "D:/对账"
    String value;
    ASSERT_TRUE(ReadIniValue(path, "qv", "folder", value));
    EXPECT_EQ(value, "D:/对账");
    // The value is passed as UTF-8 and must reach the disk as GBK, while the comment and the CRLF
    // line ends keep their bytes.
    WriteIniValue(path, "qv", "folder", Variant(String("E:/证券")));
    EXPECT_EQ(Slurp(path), "; \xC9\xE8\xD6\xC3\r\n[qv]\r\nfolder=E:/\xD6\xA4\xC8\xAF\r\n");
    ASSERT_TRUE(ReadIniValue(path, "qv", "folder", value));
    EXPECT_EQ(value, "E:/证券");

    // A UTF-8 file stays UTF-8 under the same code page.
    const String utf8 = Path("utf8.ini");
    Put(utf8, "[qv]\nfolder=D:/对账\n");
    WriteIniValue(utf8, "qv", "more", Variant(String("证券")));
    EXPECT_EQ(Slurp(utf8), "[qv]\nfolder=D:/对账\nmore=证券\n");
    EXPECT_TRUE(Boxes().empty());
}

TEST_F(SettingsEncoding, AValueGbkCannotHoldLeavesTheGbkFileAsItWas) {
    SetHostCodePage(936);
    const String path = Path("host.ini");
    const String original = "[qv]\nfolder=\xB6\xD4\xD5\xCB\n";
    Put(path, original);
    try {
        WriteIniValue(path, "qv", "folder", Variant(String("한")));
        ADD_FAILURE() << "no exception";
    } catch (const EEncodingError& e) {
        // The position counts characters from the start of the file's text, not of the value: 5
        // for [qv] and its line break, 7 for folder=, so the new character is the 13th.
        EXPECT_EQ(String(e.what()), "设置文件“" + path + "”是 GBK 文字，不能写入“folder”的值：第 13 个字符“한”（U+D55C）不能用代码页 936（GBK）表示");
    }
    EXPECT_EQ(Slurp(path), original);
    EXPECT_EQ(Entries(), std::vector<String>{"host.ini"});
}

// A file in neither encoding is never taken for an empty one: the user is told which
// file and where, and a write leaves it alone.
TEST_F(SettingsEncoding, AFileInNoEncodingOfTheHostIsReportedWithItsByteOffset) {
    // The place a write's error gives: the byte, and its line and column; none for GBK,
    // whose decoder names the byte in its message only.
    const struct { unsigned codePage; const char* bytes; const char* why; size_t offset; int64_t line, column; } cases[] = {
        {65001, "[qv]\nfolder=\xB6\xD4\n", "不是 UTF-8 文字：第 13 个字节（0xB6）无效", 12, 2, 8},
        {65001, "\xEF\xBB\xBF[qv]\nk=\xFF\n", "不是 UTF-8 文字：第 11 个字节（0xFF）无效", 10, 2, 3},
        {936, "[qv]\nfolder=\xB6\xD4\xFF\xFF\n", "既不是 UTF-8 文字，也不是 GBK 文字：第 15 个字节（0xFF）不是代码页 936（GBK）的有效文字",
         EParseError::npos, 0, 0},
        {936, "\xEF\xBB\xBF[qv]\nk=\xB6\xD4\n", "不是 UTF-8 文字：第 11 个字节（0xB6）无效", 10, 2, 3},   // the mark says UTF-8
    };
    const String path = Path("host.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        SetHostCodePage(c.codePage);
        // Drops the boxes of the case before, so that the count below belongs to this case alone.
        ui.events.clear();
        Put(path, c.bytes);
        String text = "untouched";
        int number = 7;
        EXPECT_FALSE(ReadIniValue(path, "qv", "folder", text));
        EXPECT_FALSE(ReadIniValue(path, "qv", "k", number));
        EXPECT_EQ(text, "untouched");
        EXPECT_EQ(number, 7);
        const String message = "设置文件“" + path + "”" + c.why;
        // Two boxes, one for each read: the report concerns the file, so it comes whether or not
        // the key exists. The flags are 48.
        EXPECT_EQ(Boxes(), (std::vector<String>(2, message + "，其中的设置没有读取。 | 读取设置 | 48")));
        try {
            WriteIniValue(path, "qv", "folder", 1);
            ADD_FAILURE() << "no exception";
        } catch (const EParseError& e) {
            EXPECT_EQ(String(e.what()), message + "，没有写入设置。");
            EXPECT_EQ(e.Source(), path);
            EXPECT_EQ(e.Offset(), c.offset);
            EXPECT_EQ(e.Line(), c.line);
            EXPECT_EQ(e.Column(), c.column);
        }
        EXPECT_EQ(Slurp(path), c.bytes);
    }
}

TEST_F(SettingsFileTest, WriteWhereAFolderCannotBeMadeRaises) {
    // A plain file stands where the path needs a folder, so file/sub cannot be made, and the file
    // itself must survive the attempt.
    Put(Path("file"), "x");
    EXPECT_THROW(WriteIniValue(Path("file/sub/host.ini"), "A", "k", 1), EOSError);
    EXPECT_EQ(Slurp(Path("file")), "x");
}

// ---------------------------------------------------------------------------------

class ScopedEnv {
public:
    // Copies the old value into a String, because the pointer from getenv may stop being valid
    // once the variable is changed. A null value removes the variable for the lifetime of the
    // object.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // A variable that was not set before is removed again rather than set to an empty text.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // The pointer is kept without copying the name, so the name must outlive the object; the
    // literals used here do.
    const char* name_;
    // Empty when the variable was not set, which differs from a variable set to an empty text.
    std::optional<String> old_;
};

TEST(DefaultHostIniFilename, FollowsTheConfigurationFolder) {
    struct Case { const char* xdg; const char* expected; };
    const Case cases[] = {
        {"/cfg", "/cfg/qvhost/qvhost.ini"},
        {nullptr, "/home/u/.config/qvhost/qvhost.ini"},
        {"", "/home/u/.config/qvhost/qvhost.ini"},
        {"relative/cfg", "/home/u/.config/qvhost/qvhost.ini"},
    };
    // Fixed for the whole loop, so that the result does not depend on who runs the test.
    ScopedEnv home("HOME", "/home/u");
    for (const Case& c : cases) {
        // Lives for one round of the loop; its destructor restores the variable before the next
        // case sets it.
        ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(DefaultHostIniFilename(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace

// A file that is no settings file: the write's error names the line, and its start.
TEST_F(SettingsEncoding, AMalformedFileRefusesAWriteNamingTheLine) {
    // The offset is that of the first byte of the bad line. In the first case two lines of 4 bytes
    // each come before it, giving 8; in the second the mark's 3 bytes and a line of 4 give 7.
    const struct { const char* bytes; const char* why; size_t offset; int64_t line; } cases[] = {
        {"[A]\nk=1\nnot a setting\n", "第 3 行：既不是节，也不是“键=值”，也不是注释", 8, 3},
        {"\xEF\xBB\xBF[A]\n=1\n", "第 2 行：值没有键名", 7, 2},
    };
    const String path = Path("host.ini");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Put(path, c.bytes);
        try {
            WriteIniValue(path, "A", "k", 2);
            ADD_FAILURE() << "no exception";
        } catch (const EParseError& e) {
            EXPECT_EQ(String(e.what()), "设置文件“" + path + "”的格式不对（" + c.why + "），没有写入设置。");
            EXPECT_EQ(e.Source(), path);
            EXPECT_EQ(e.Offset(), c.offset);
            EXPECT_EQ(e.Line(), c.line);
            // The error points at the start of the line, so the column is 1 in both cases,
            // whatever is wrong further along.
            EXPECT_EQ(e.Column(), 1);
        }
        EXPECT_EQ(Slurp(path), c.bytes);
    }
}
