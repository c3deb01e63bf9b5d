// The terminal table and the JSON texts qvhost prints.
#include <gtest/gtest.h>

#include <cstdio>

#include "refhost/app/json_out.h"
#include "refhost/app/text_table.h"

TEST(TextOutput, DisplayWidthCountsWideCharactersTwice) {
    const struct {
        const char* text;
        int width;
    } cases[] = {
        {"", 0},          {"abc", 3},        {"类别", 4},     {"金蝶EAS", 7}, {"利息/股息", 9},
        {"（全角）", 8},  {"\xff" "a", 2},   {"e\xcc\x81", 1},  // a stray byte counts one; a combining mark none
    };
    for (const auto& c : cases) EXPECT_EQ(DisplayWidth(c.text), c.width) << c.text;
}

TEST(TextOutput, PadAlignsByDisplayCells) {
    EXPECT_EQ(Pad("类别", 6, CellAlign::Left), "类别  ");
    EXPECT_EQ(Pad("类别", 6, CellAlign::Right), "  类别");
    EXPECT_EQ(Pad("类别", 7, CellAlign::Center), " 类别  ");
    EXPECT_EQ(Pad("长文本", 2, CellAlign::Right), "长文本");
    EXPECT_EQ(OneLine("a\tb\r\nc"), "a b  c");
}

// No text reaches the terminal with a control character in it: a name holding an escape
// sequence is shown as its escapes, in a table's cell and in a whole output alike.
TEST(TextOutput, ControlCharactersAreShownEscapedNeverRaw) {
    using namespace std::string_view_literals;
    const struct {
        std::string_view text, terminal, cell;
    } cases[] = {
        {"甲\x1b[2J乙"sv, "甲\\x1b[2J乙"sv, "甲\\x1b[2J乙"sv},
        {"a\0b\x07\x7f"sv, "a\\x00b\\x07\\x7f"sv, "a\\x00b\\x07\\x7f"sv},
        {"x\xC2\x9B" "31m\xC2\x85"sv, "x\\u009b31m\\u0085"sv, "x\\u009b31m\\u0085"sv},
        {"行一\n行二\t\r"sv, "行一\n行二\\x09\\x0d"sv, "行一 行二  "sv},
        {"\xC2\xA0\xC3\xA9\xFF"sv, "\xC2\xA0\xC3\xA9\xFF"sv, "\xC2\xA0\xC3\xA9\xFF"sv},   // no controls
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalText(c.text), c.terminal) << c.text;
        EXPECT_EQ(OneLine(c.text), c.cell) << c.text;
    }
    TextTable t;
    t.rows.push_back({{"A1", "\x1b]0;title\x07名称"}, false});
    std::FILE* out = std::tmpfile();
    t.Print(out, false);
    std::rewind(out);
    char buf[256] = {};
    const size_t n = std::fread(buf, 1, sizeof buf - 1, out);
    std::fclose(out);
    const std::string printed(buf, n);
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
    EXPECT_NE(printed.find("\\x1b]0;title\\x07名称"), std::string::npos) << printed;
}

// A caption wider than the columns beneath it widens them, so that the
// rule and every row stay as wide as the header.
TEST(TextOutput, SpanningCaptionWidensItsColumns) {
    TextTable t;
    t.align = {CellAlign::Left, CellAlign::Right, CellAlign::Right};
    t.header = {{{"类别", 0, 1}, {"交易性金融资产-投资收益", 1, 2}}, {{"金蝶EAS", 1, 1}, {"差额", 2, 1}}};
    t.rows = {{{"国债", "1.00", "-0.005"}, true}, {{"可转债", "2.00", "0.00"}, false}};
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&buf, &size);
    t.Print(out, false);
    std::fclose(out);
    const std::string text(buf, size);
    std::free(buf);
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(text.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 5u);
    const int ruleWidth = DisplayWidth(lines[2]);
    EXPECT_EQ(DisplayWidth(lines[0]), ruleWidth) << text;
    EXPECT_EQ(DisplayWidth(lines[3]), ruleWidth) << text;
    EXPECT_EQ(lines[3].rfind("* 国债", 0), 0u) << text;
    EXPECT_EQ(lines[4].rfind("  可转债", 0), 0u) << text;
    EXPECT_EQ(lines[3].substr(lines[3].size() - 6), "-0.005");   // right-aligned to the rule's end
}

TEST(TextOutput, JsonTexts) {
    const struct {
        Variant value;
        const char* json;
    } cases[] = {
        {Variant(), "null"},
        {Variant::Null(), "null"},
        {Variant(int64_t{-42}), "-42"},
        {Variant(-0.005), "-0.005"},
        {Variant(1e300 * 1e10), "null"},
        {Variant(true), "true"},
        {Variant(String("a\"b\\c\n\x01类")), "\"a\\\"b\\\\c\\n\\u0001类\""},
        {Variant(String("bad\xff")), "\"bad\xef\xbf\xbd\""},
        {Variant(String("")), "\"\""},
        {Variant(String("\tx\x1f\r")), "\"\\tx\\u001f\\r\""},
        // Plain ASCII goes out as it is; one byte to escape or check anywhere is not lost.
        {Variant(String(" 1,234.56 ~\x7f")), "\" 1,234.56 ~\x7f\""},
        {Variant(String("abcdefghijklmnopqrstuvwxyz0123456789\"")), "\"abcdefghijklmnopqrstuvwxyz0123456789\\\"\""},
        {Variant(String("\\")), "\"\\\\\""},
        {Variant(String("\x80")), "\"\xef\xbf\xbd\""},
        {Variant(String("总账账套00001")), "\"总账账套00001\""},
        {Variant(EncodeDate(2024, 6, 28)), "\"2024-06-28\""},
        {Variant(EncodeDateTime(2024, 6, 28, 15, 30, 5)), "\"2024-06-28T15:30:05\""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonValue(c.value), c.json);
        // Appended, the same bytes follow what is already there.
        String out = "k: ";
        AppendJsonValue(out, c.value);
        EXPECT_EQ(out, String("k: ") + c.json);
    }
}
