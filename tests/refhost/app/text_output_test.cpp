// The terminal table and the JSON texts qvhost prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <cmath>
#include <cstdlib>

#include "platform/grid/db_grid_eh.h"
#include "platform/vcl/ui_backend.h"
#include "refhost/app/grid_output.h"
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

namespace {
// What WriteGridJson writes, to a text.
String GridJson(const TGridSnapshot& snap) {
    char* buf = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&buf, &size);
    WriteGridJson(f, snap, {}, "");
    std::fclose(f);
    String out(buf, size);
    std::free(buf);
    return out;
}

// The JSON the grid's rows should give, made the slow way from the snapshot's own rows.
String ExpectedGridJson(const TGridSnapshot& snap, int& rows) {
    String want = "{\"columns\": [";
    for (int c = 0; c < snap.ColumnCount(); ++c)
        want += String(c ? ", " : "") + "{\"field\": " + JsonString(snap.Columns()[c].FieldName) +
                ", \"title\": " + JsonString(snap.Columns()[c].Caption) + "}";
    want += "],\n \"rows\": [";
    rows = 0;
    snap.ReadRows(0, snap.RowCount(), [&](const TGridRow& row) {
        String texts, values;
        for (size_t c = 0; c < row.Cells.size(); ++c) {
            const String key = String(c ? ", " : "") + JsonString(snap.Columns()[c].FieldName) + ": ";
            texts += key + JsonString(row.Cells[c].Text);
            values += key + JsonValue(row.Cells[c].Value);
        }
        want += String(rows++ ? ",\n  " : "\n  ") + "{\"texts\": {" + texts + "}, \"values\": {" + values +
                "}, \"highlighted\": " + (row.AnyHighlighted() ? "true" : "false") + "}";
        return true;
    });
    want += "],\n \"messages\": []}\n";
    return want;
}

// A grid on a dataset of the given fields, each row set from `rows`.
struct GridOnRows {
    RecordingUiBackend ui;
    const bool installed = (SetUiBackend(&ui), true);   // before the components are made
    TComponent* root = new TComponent(nullptr);
    TADODataSet* ds = new TADODataSet(root);
    TDataSource* src = new TDataSource(root);
    TDBGridEh* grid = new TDBGridEh(root);
    GridOnRows(std::vector<TFieldDef> fields, const std::vector<std::vector<Variant>>& rows) {
        _RecordsetPtr rs = TRecordset::Create(std::move(fields));
        for (const auto& values : rows) {
            auto row = rs->Row(rs->AppendRow());
            for (size_t i = 0; i < values.size(); ++i) row[i] = values[i];
        }
        ds->SetRecordset(rs);
        src->SetDataSet(ds);
        grid->SetDataSource(src);
    }
    ~GridOnRows() {
        root->Free();
        SetUiBackend(nullptr);
    }
};
}  // namespace

// The rows' texts are the grid's own (DisplayText of each kind of cell: amounts through
// their picture, numbers without one, an integer, a number in a text field, null, a
// column without a field) and the values are the stored ones, highlighting as the cell
// event leaves it; with the dataset filtered and not.
TEST(TextOutput, GridJsonRowsAreWhatTheGridShows) {
    GridOnRows g({{"name", ftString}, {"amount", ftFloat}, {"plain", ftFloat}, {"count", ftInteger}, {"note", ftString},
                  {"when", ftDateTime}},
                 {
                     {Variant(String("总账账套00001")), Variant(1234567.5), Variant(0.1 + 0.2), Variant(int64_t{7}),
                      Variant(2.5), Variant(EncodeDate(2024, 3, 29))},
                     {Variant(String("a\"b")), Variant(-0.0), Variant(-1e20), Variant(int64_t{-3}),
                      Variant(String("x\ty")), Variant::Null()},
                     {Variant::Null(), Variant(-0.004), Variant(5e-324), Variant::Null(), Variant::Null(),
                      Variant::Null()},
                     {Variant(String("")), Variant(123456789012.345), Variant(std::nan("")), Variant(int64_t{0}),
                      Variant(String("总")), Variant(EncodeDateTime(2024, 3, 29, 10, 10, 10))},
                     {Variant(String("z")), Variant::Null(), Variant(2.0), Variant(int64_t{1}), Variant(String("")),
                      Variant::Null()},
                 });
    g.ds->FieldByName("amount")->SetDisplayFormat("#,##0.00###");
    g.ds->FieldByName("count")->SetDisplayFormat("0.0;(0.0);\"nil\"");
    for (const char* f : {"name", "amount", "plain", "count", "note", "when", ""}) {
        TColumnEh* c = g.grid->Columns().Add();
        c->SetFieldName(f);
        c->Title().SetCaption(String("title ") + f);
    }
    g.grid->OnGetCellParams = [&](TObject*, TColumnEh* column, TFont*, TColor& bg, TGridDrawState) {
        if (column->FieldName() == "plain" && g.ds->FieldByName("count")->AsInteger() > 0) bg = clYellow;
    };
    for (bool filtered : {false, true}) {
        SCOPED_TRACE(filtered ? "filtered" : "unfiltered");
        g.ds->SetFilter("count<>0");
        g.ds->SetFiltered(filtered);
        const TGridSnapshot snap = g.grid->Snapshot();
        int n = 0;
        const String want = ExpectedGridJson(snap, n);
        EXPECT_EQ(n, filtered ? 3 : 5);
        EXPECT_NE(want.find("\"highlighted\": true"), String::npos);
        EXPECT_EQ(GridJson(snap), want);
    }
}

// An amount written again down its column or beside itself (the same one, zero of
// either sign, one the picture cannot show between two others, one next to a column
// of another picture or of the same) is written as the grid shows it each time.
TEST(TextOutput, GridJsonRepeatedAmountsAreWrittenAsShownEachTime) {
    const double amounts[][3] = {{1234567.5, 0.0, 0.0},         {1234567.5, -0.0, 0.0},
                                 {-1234567.5, 0.0, 7.0},        {0.125, 0.004, 0.004},
                                 {1234567.5, 0.004, 1234567.5}, {123456789012.35, -0.0, -0.0},
                                 {123456789012.35, 7.0, 7.0},   {-0.0, 7.0, -0.0},
                                 {0.0, 0.0, 0.0},               {7.0, 7.0, 7.0}};
    std::vector<std::vector<Variant>> rows;
    for (const auto& amount : amounts) rows.push_back({Variant(amount[0]), Variant(amount[1]), Variant(amount[2])});
    GridOnRows g({{"a", ftFloat}, {"b", ftFloat}, {"c", ftFloat}}, rows);
    g.ds->FieldByName("a")->SetDisplayFormat("#,##0.00");
    g.ds->FieldByName("b")->SetDisplayFormat("0.00;(0.00);\"-\"");
    g.ds->FieldByName("c")->SetDisplayFormat("0.00;(0.00);\"-\"");
    for (const char* f : {"a", "b", "c"}) g.grid->Columns().Add()->SetFieldName(f);
    const TGridSnapshot snap = g.grid->Snapshot();
    int n = 0;
    const String want = ExpectedGridJson(snap, n);
    EXPECT_EQ(n, 10);
    EXPECT_NE(want.find("\"a\": \"0.13\""), String::npos);   // 0.125 rounds half up in the picture
    EXPECT_EQ(GridJson(snap), want);
}
