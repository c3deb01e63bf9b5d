/*
 * Exports a small in-memory recordset through a grid and judges the result by the file on disk.
 * ExportTest wires dataset, source, grid and action together; a test changes some of them and
 * exports into its own folder, and ReadBack has a Python script turn the workbook into strings to
 * compare. Later tests watch the file system instead: the path the chooser gives, the messages of
 * failures, refused targets, and replacement of the target even when the writer is killed. UI
 * backend, export chooser and IniFilename are process-wide, so they are reset after use.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/vcl/ui_backend.h"
#include "tests/support/file_bytes.h"

namespace {

namespace fs = std::filesystem;

// Fields stay as the script prints them. The type is "n" for a number, "inlineStr" for a text and
// "blank" for a cell with a format or fill but no value; fill is hex such as FFFFFF00, and empty
// when the cell is unpainted.
struct Cell {
    String type, value, format, fill;
    bool bold = false;
};

// Cells are keyed by reference, such as "B4", and one the script did not print is absent, so tests
// use count() to show that a column or row was left out.
struct Workbook {
    std::vector<String> sheets, merges;
    std::map<String, Cell> cells;
    String page, titles, pane;   // how the sheet prints and scrolls, as xlsx_cells.py prints it
};

// Reads the written file back with Python's zipfile, independently of the writer.
Workbook ReadBack(const String& path) {
    // Quoted: the clone may sit in a folder whose name has blanks.
    const String cmd = "/usr/bin/python3 '" QV_SOURCE_DIR "/tests/refhost/host_controls/xlsx_cells.py' '" + path + "'";
    // pclose as the deleter ends the child process on leaving the function. Its exit status is not
    // looked at: a script that cannot run shows up as an empty Workbook.
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    Workbook wb;
    if (!p) return wb;
    String out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    std::istringstream lines(out);
    for (String line; std::getline(lines, line);) {
        std::vector<String> f;
        std::istringstream parts(line);
        // getline keeps an empty field between two tabs but yields nothing after a final tab. An
        // unpainted cell therefore reaches the six fields required below only if another tab
        // follows its empty fill.
        for (String x; std::getline(parts, x, '\t');) f.push_back(x);
        if (f.size() == 2 && f[0] == "sheet") wb.sheets.push_back(f[1]);
        else if (f.size() == 2 && f[0] == "merge") wb.merges.push_back(f[1]);
        else if (f.size() >= 6 && f[0] == "cell") wb.cells[f[1]] = {f[2], f[3], f[4], f[5], f.size() > 6 && f[6] == "bold"};
        else if (!f.empty() && (f[0] == "page" || f[0] == "titles" || f[0] == "pane"))
            (f[0] == "page" ? wb.page : f[0] == "titles" ? wb.titles : wb.pane) = line.substr(f[0].size() + 1);
    }
    std::sort(wb.merges.begin(), wb.merges.end());   // the file's order is the writer's affair
    return wb;
}

// A whole .xlsx ends with the ZIP end-of-central-directory record (the writer adds no comment).
bool IsCompleteZip(const String& bytes) {
    // Without a comment the record is 22 bytes long, so its signature must stand exactly there.
    // The size test comes first because the subtraction would wrap on a shorter file.
    return bytes.size() >= 22 && bytes.compare(bytes.size() - 22, 4, "PK\x05\x06") == 0;
}

// Gives 0 when the path cannot be read. Two files that exist together on one file system have
// different numbers, so a file written beside the old one and renamed over it shows a new inode,
// while a rewrite in place keeps the old.
ino_t Inode(const String& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// The rows cover the cases the tests tell apart: a zero en_cb_ce that stays unpainted, a non-zero
// one that is painted, and a 小计 row painted for its name despite its zero. Among the amounts are a
// null, a very large and a very small one.
_RecordsetPtr Statement() {
    _RecordsetPtr rs = TRecordset::Create(
        {{"vc_ywlb", ftString}, {"en_cb_eas", ftFloat}, {"en_cb_fa", ftFloat}, {"en_cb_ce", ftFloat}, {"note", ftString}});
    const std::vector<std::vector<Variant>> rows = {
        {Variant(String("股票")), Variant(-1234.5), Variant(-1234.5), Variant(0.0), Variant(String("a"))},
        {Variant(String("债券")), Variant(1e15), Variant(0.000002), Variant(12.25), Variant::Null()},
        {Variant(String("小计")), Variant::Null(), Variant(3.0), Variant(0.0), Variant(String("c"))},
    };
    for (const auto& values : rows) {
        auto row = rs->Row(rs->AppendRow());
        for (size_t i = 0; i < values.size(); ++i) row[i] = values[i];
    }
    return rs;
}

class ExportTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUiBackend(&ui);
        // The process id and the test name keep parallel runs and other tests out of this folder,
        // so a test can list it and expect nothing but its own files.
        dir = fs::temp_directory_path() / ("qv_export_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
        ds->SetRecordset(Statement());
        for (const char* f : {"en_cb_eas", "en_cb_fa", "en_cb_ce"}) ds->FieldByName(f)->SetDisplayFormat("#,##0.00###");
        src->SetDataSet(ds);
        grid->SetDataSource(src);
        grid->SetUseMultiTitle(true);
        // With multi-title on, "|" divides a caption into header lines: the three captions
        // starting with 成本 share the merged cell B2:D2 above their own B3 to D3, while 类别 has one
        // part and fills A2:A3.
        struct C { const char* field; const char* title; bool visible; };
        for (const C& c : {C{"vc_ywlb", "类别", true}, C{"en_cb_eas", "成本|金蝶EAS", true}, C{"en_cb_fa", "成本|自营", true},
                           C{"en_cb_ce", "成本|差额", true}, C{"note", "备注", false}}) {
            TColumnEh* col = grid->Columns().Add();
            col->SetFieldName(c.field);
            col->Title().SetCaption(c.title);
            col->SetVisible(c.visible);
            col->SetWidth(120);
        }
        // The handler reads the dataset's current record, so the expected fills come out right
        // only if the export makes a row current before asking for its cells. 债券 is painted for
        // its 12.25, 小计 for its name.
        grid->OnGetCellParams = [this](TObject*, TColumnEh*, TFont* font, TColor& bg, TGridDrawState) {
            if (ds->FieldByName("en_cb_ce")->AsFloat() != 0 || ds->FieldByName("vc_ywlb")->AsString() == "小计") {
                bg = clYellow;
                font->Color = clBlack;
            }
        };
        action->SetTitle("财务对账--证券对账[日期：2012-03-29]");
        action->SetSheetTitle("财务对账--证券对账");
        action->SetDBGrid(grid);
    }
    void TearDown() override {
        // root owns dataset, source, grid and action, so one Free ends them together, while the
        // backend is still installed. The chooser is cleared because a test's lambda may refer to
        // locals that are gone by now.
        root->Free();
        SetUiBackend(nullptr);
        SetExportFileChooser(nullptr);
        fs::remove_all(dir);
    }
    // The name may hold subfolders or "./"; it is only joined to the folder, and nothing is
    // created.
    String Path(const char* name) const { return (dir / name).string(); }

    RecordingUiBackend ui;
    fs::path dir;
    // Declared ahead of the components below, because members are initialised in this order and
    // root must exist when they name it as owner.
    TComponent* root = new TComponent(nullptr);
    TADODataSet* ds = new TADODataSet(root);
    TDataSource* src = new TDataSource(root);
    TDBGridEh* grid = new TDBGridEh(root);
    TRepExportExcel* action = new TRepExportExcel(root);
};

TEST_F(ExportTest, WritesTitleHeaderAndRowsAsTheGridShowsThem) {
    const String path = Path("out.xlsx");
    action->ExportTo(path);
    const Workbook wb = ReadBack(path);

    EXPECT_EQ(wb.sheets, (std::vector<String>{"财务对账--证券对账"}));
    // The title takes row 1 across the four visible columns and the two header lines take rows 2
    // and 3, which puts the first record in row 4.
    EXPECT_EQ(wb.merges, (std::vector<String>{"A1:D1", "A2:A3", "B2:D2"}));
    ASSERT_TRUE(wb.cells.count("A1"));
    EXPECT_EQ(wb.cells.at("A1").value, "财务对账--证券对账[日期：2012-03-29]");
    EXPECT_TRUE(wb.cells.at("A1").bold);

    struct Expect { const char* ref; const char* type; const char* value; const char* format; const char* fill; };
    const std::vector<Expect> expected = {
        {"A2", "inlineStr", "类别", "General", "FFF0F0F0"},
        {"B2", "inlineStr", "成本", "General", "FFF0F0F0"},
        {"B3", "inlineStr", "金蝶EAS", "General", "FFF0F0F0"},
        {"D3", "inlineStr", "差额", "General", "FFF0F0F0"},
        // Data from row 4: texts as texts, amounts as numbers with the display format.
        {"A4", "inlineStr", "股票", "General", ""},
        {"B4", "n", "-1234.5", "#,##0.00###", ""},
        {"D4", "n", "0", "#,##0.00###", ""},
        {"A5", "inlineStr", "债券", "General", "FFFFFF00"},
        {"B5", "n", "1000000000000000", "#,##0.00###", "FFFFFF00"},
        {"C5", "n", "1.9999999999999999E-6", "#,##0.00###", "FFFFFF00"},
        {"D5", "n", "12.25", "#,##0.00###", "FFFFFF00"},
        {"A6", "inlineStr", "小计", "General", "FFFFFF00"},
        {"B6", "blank", "", "#,##0.00###", "FFFFFF00"},   // a null amount, painted like its row
    };
    for (const Expect& e : expected) {
        SCOPED_TRACE(e.ref);
        ASSERT_TRUE(wb.cells.count(e.ref));
        const Cell& c = wb.cells.at(e.ref);
        EXPECT_EQ(c.type, e.type);
        // Numbers are compared by value, so a different spelling of the same double passes. The
        // String around "n" makes this a comparison of contents and not of pointers.
        if (e.type == String("n")) EXPECT_DOUBLE_EQ(std::stod(c.value), std::stod(e.value));
        else EXPECT_EQ(c.value, e.value);
        EXPECT_EQ(c.format, e.format);
        EXPECT_EQ(c.fill, e.fill);
    }
    EXPECT_FALSE(wb.cells.count("E4"));   // the hidden column
    EXPECT_FALSE(wb.cells.count("A7"));
}

TEST_F(ExportTest, OptionsIncludeHiddenColumnsAndDropDisplayFormats) {
    action->SetVisibleColumnsOnly(false);
    action->SetUseDisplayFormats(false);
    const String path = Path("all.xlsx");
    action->ExportTo(path);
    const Workbook wb = ReadBack(path);
    // The hidden column becomes E: the title now spans five columns, and 备注, a caption without
    // "|", fills both header lines.
    EXPECT_EQ(wb.merges, (std::vector<String>{"A1:E1", "A2:A3", "B2:D2", "E2:E3"}));
    ASSERT_TRUE(wb.cells.count("E4"));
    EXPECT_EQ(wb.cells.at("E4").value, "a");
    EXPECT_EQ(wb.cells.at("B4").format, "General");
    EXPECT_EQ(wb.cells.at("B4").type, "n");
}

TEST_F(ExportTest, OneLineTitlesWithoutMultiTitleAndAFilteredGrid) {
    grid->SetUseMultiTitle(false);
    ds->SetFilter("en_cb_ce <> 0");
    ds->SetFiltered(true);
    const String path = Path("filtered.xlsx");
    action->ExportTo(path);
    const Workbook wb = ReadBack(path);
    // Without multi-title a caption keeps its "|" and needs one line, so records start in row 3.
    // Of the differences 0, 12.25 and 0 the filter passes the second alone, which leaves row 4
    // empty.
    EXPECT_EQ(wb.merges, (std::vector<String>{"A1:D1"}));
    EXPECT_EQ(wb.cells.at("B2").value, "成本|金蝶EAS");
    EXPECT_EQ(wb.cells.at("A3").value, "债券");
    EXPECT_FALSE(wb.cells.count("A4"));
}

// Printed: landscape A4, one page wide however many columns, the title and every header
// line repeated on each page; on screen the header and the row names stay in view.
TEST_F(ExportTest, PrintsLandscapeOnePageWideWithTitlesOnEveryPageAndFrozenPanes) {
    // The repeated and frozen rows are the title plus the header lines: 1 + 2, 1 + 1 and 1 + 0.
    // With one visible column no column is frozen, and 类别 by itself needs a single header line
    // even with multi-title on, hence $1:$2.
    struct Case {
        const char* name;
        bool multiTitle, titles;
        int visibleColumns;
        const char* repeated;   // the rows printed on every page
        const char* pane;       // columns and rows frozen
    } cases[] = {
        {"two header lines", true, true, 4, "$1:$3", "1\t3\tfrozen"},
        {"one header line", false, true, 4, "$1:$2", "1\t2\tfrozen"},
        {"no header", false, false, 4, "$1:$1", "1\t1\tfrozen"},
        {"one column", true, true, 1, "$1:$2", "0\t2\tfrozen"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The grid carries over from case to case, so title mode, title option and visibility are
        // all set anew. The fifth column stays hidden from SetUp.
        grid->SetUseMultiTitle(c.multiTitle);
        TGridOptions o = grid->Options();
        if (c.titles) o.Include(dgTitles); else o.Exclude(dgTitles);
        grid->SetOptions(o);
        for (int i = 0; i < 4; ++i) grid->Columns()[i]->SetVisible(i < c.visibleColumns);
        const String path = Path("print.xlsx");
        action->ExportTo(path);
        const Workbook wb = ReadBack(path);
        EXPECT_EQ(wb.page, "landscape\t9\t1\t1\t0") << "landscape, A4, fit to 1 page wide and any number tall";
        EXPECT_EQ(wb.titles, c.repeated);
        EXPECT_EQ(wb.pane, c.pane);
    }
}

TEST_F(ExportTest, SheetNameIsCutToWhatExcelAccepts) {
    struct Case { String title; String name; };
    String longTitle;
    for (int i = 0; i < 40; ++i) longTitle += "账";
    String cut;
    // These are 31 characters of three UTF-8 bytes, 93 bytes in all. The limit counts characters:
    // a cut at 31 bytes would split the eleventh.
    for (int i = 0; i < 31; ++i) cut += "账";
    // Characters a sheet name may not hold are dropped, not replaced, and so are apostrophes at
    // either end. A title with nothing left falls back to Sheet1.
    const std::vector<Case> cases = {
        {"财务对账--证券对账", "财务对账--证券对账"},
        {"a[b]:c*d?e/f\\g", "abcdefg"},
        {longTitle, cut},
        {"'quoted'", "quoted"},
        {"[]", "Sheet1"},
        {"", "Sheet1"},
    };
    for (const Case& c : cases) {
        action->SetSheetTitle(c.title);
        EXPECT_EQ(action->SheetName(), c.name) << c.title;
    }
    action->SetSheetTitle(longTitle);
    const String path = Path("long.xlsx");
    action->ExportTo(path);
    EXPECT_EQ(ReadBack(path).sheets, (std::vector<String>{cut}));
}

TEST_F(ExportTest, FileComesFromTheChooserWithTheSheetTitleAsDefaultName) {
    String offered;
    const String path = Path("chosen.xlsx");
    SetExportFileChooser([&](const TRepExportExcel&, const String& defaultName) {
        offered = defaultName;
        return path;
    });
    EXPECT_TRUE(action->Execute());
    EXPECT_EQ(offered, "财务对账--证券对账.xlsx");
    EXPECT_TRUE(fs::exists(path));
    EXPECT_TRUE(ui.MessageBoxes().empty());

    // The action's own chooser wins; cancelling writes nothing.
    action->FileChooser = [](const TRepExportExcel&, const String&) { return String(); };
    // The chooser set above is still installed and would have answered with chosen.xlsx, so the
    // empty result shows that the action's own was asked. Cancelling is no error: nothing is
    // thrown.
    EXPECT_EQ(action->Export(), "");
}

TEST_F(ExportTest, ChooserStartsInTheFolderOfTheLastExport) {
    const String saved = IniFilename;
    // Moved into the test's folder, where config does not exist yet, so that no earlier setting
    // can supply a folder and the first offer is a bare file name.
    IniFilename = Path("config/qvhost.ini");
    fs::create_directories(dir / "first");
    std::vector<String> offered;
    String answer = Path("first/mine.xlsx");
    action->FileChooser = [&](const TRepExportExcel&, const String& defaultName) {
        offered.push_back(defaultName);
        return answer;
    };
    EXPECT_EQ(action->Export(), answer);
    answer.clear();   // cancelled: nothing written, the folder stays
    EXPECT_EQ(action->Export(), "");
    answer = Path("unwritable/x.xlsx");   // a failed export is not remembered
    EXPECT_THROW(action->Export(), Exception);
    answer = "";
    action->Export();
    // Restored before the ASSERT below, which would leave the test on failure and pass the changed
    // name on to later tests.
    IniFilename = saved;
    ASSERT_EQ(offered.size(), 4u);
    EXPECT_EQ(offered[0], "财务对账--证券对账.xlsx") << "nothing remembered yet";
    for (size_t i = 1; i < offered.size(); ++i) EXPECT_EQ(offered[i], Path("first/财务对账--证券对账.xlsx")) << i;
}

TEST_F(ExportTest, FailuresAreClearExceptions) {
    try {
        // SetUp installs no chooser, neither the shared one nor the action's, so Export has no way
        // to get a path.
        action->Export();
        FAIL() << "no exception without a chooser";
    } catch (const Exception& e) {
        EXPECT_EQ(String(e.what()), "导出Excel：没有给出文件名，也无法询问文件名");
    }
    // Through Execute the same failure reaches the default handling of errors.
    EXPECT_TRUE(action->Execute());
    // Execute turns the exception into one message box and still returns true, so its result does
    // not tell whether a file was written.
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);

    // The cause is the system's, in the user's words.
    fs::create_directories(Path("a folder.xlsx"));
    const struct { String path; const char* cause; } unwritable[] = {
        {Path("missing/folder/out.xlsx"), "文件夹或文件不存在"},
        {Path("a folder.xlsx"), "这是一个文件夹，不是文件"},
    };
    for (const auto& c : unwritable) {
        try {
            action->ExportTo(c.path);
            // Unlike FAIL, this does not return, so the other path is still tried.
            ADD_FAILURE() << "no exception for " << c.path;
        } catch (const Exception& e) {
            EXPECT_EQ(String(e.what()), "不能导出到“" + c.path + "”：" + c.cause);
        }
    }

    // A failing cell event ends the export and leaves no file.
    grid->OnGetCellParams = [](TObject*, TColumnEh*, TFont*, TColor&, TGridDrawState) { throw EConvertError("bad amount"); };
    const String path = Path("broken.xlsx");
    // The handler's exception reaches the caller with its own type, not wrapped in an export
    // error.
    EXPECT_THROW(action->ExportTo(path), EConvertError);
    EXPECT_FALSE(fs::exists(path));

    action->SetDBGrid(nullptr);
    EXPECT_THROW(action->ExportTo(Path("x.xlsx")), Exception);
}

// The target is replaced in one step by a new file that keeps its mode, and a failed
// export leaves the earlier file as it was: nothing but the target stays in the folder.
TEST_F(ExportTest, ReplacesTheTargetWholeAndAFailureLeavesItAsItWas) {
    const String path = Path("out.xlsx");
    action->ExportTo(path);
    // 0640 is not what a new file usually gets (0644 under umask 022, 0600 from mkstemp), so
    // finding it after the second export shows that the mode was carried over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const ino_t first = Inode(path);

    action->SetTitle("第二次导出");
    action->ExportTo(path);
    EXPECT_NE(Inode(path), first) << "written in place, not replaced";
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask removes the file type bits, which st_mode holds beside the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBack(path).cells["A1"].value, "第二次导出");
    const String earlier = Slurp(path);

    grid->OnGetCellParams = [](TObject*, TColumnEh*, TFont*, TColor&, TGridDrawState) { throw EConvertError("bad amount"); };
    EXPECT_THROW(action->ExportTo(path), EConvertError);
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(Slurp(path) == earlier) << "the earlier export was changed or removed";
    std::vector<String> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<String>{"out.xlsx"});
}

// The book in use, the statements read and the settings file are refused by any path
// that leads to them, through the chooser as the window asks and by a given name alike.
TEST_F(ExportTest, NeverOverTheBookTheStatementsOrTheSettingsByAnyPath) {
    const String saved = IniFilename;
    IniFilename = Path("qvhost.ini");
    const String book = Path("book.db"), statement = Path("statement.xlsx");
    Put(book, "SQLite format 3");
    Put(statement, "the statement");
    Put(IniFilename, "[qvhost]\n");
    ProtectFromExport(book, "正在使用的账簿");
    ProtectFromExport(Path("book.db-wal"), "正在使用的账簿");
    ProtectFromExport(statement, "正在对账的对账单");
    // The hard link is a second name for the same inode and the symlink a name that resolves to
    // the statement; comparing path texts would miss both.
    ASSERT_EQ(::link(book.c_str(), Path("second name.db").c_str()), 0);
    fs::create_symlink(statement, Path("link.xlsx"));

    // The settings file was not passed to ProtectFromExport, so its refusal has to follow from
    // IniFilename, and the "./" makes its spelling differ from the one stored there.
    const struct { String path; const char* what; } refused[] = {
        {book, "正在使用的账簿"},
        {Path("second name.db"), "正在使用的账簿"},
        {Path("book.db-wal"), "正在使用的账簿"},   // not there yet: refused by its name
        {Path("link.xlsx"), "正在对账的对账单"},
        {Path("./qvhost.ini"), "主机的设置文件"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.path);
        for (bool chooser : {false, true}) {
            const String path = c.path;
            // The lambda holds its own copy of the path, because FileChooser stays set after this
            // pass of the loop has ended.
            action->FileChooser = [path](const TRepExportExcel&, const String&) { return path; };
            try {
                if (chooser) action->Export();
                else action->ExportTo(c.path);
                ADD_FAILURE() << "exported";
            } catch (const Exception& e) {
                // The message repeats the path as it was asked for: for link.xlsx it names the
                // link, not the statement behind it.
                EXPECT_EQ(String(e.what()), "不能导出到“" + c.path + "”：这是" + c.what + "，导出不能覆盖它");
            }
        }
    }
    // A message alone would not show that the refusal came before any writing, so the contents are
    // compared too.
    EXPECT_EQ(Slurp(book), "SQLite format 3");
    EXPECT_EQ(Slurp(statement), "the statement");
    EXPECT_EQ(Slurp(IniFilename), "[qvhost]\n");
    EXPECT_FALSE(fs::exists(Path("book.db-wal")));
    IniFilename = saved;
}

// Killed at any moment, an export leaves the target as the last complete export, never
// a broken workbook under its name; what the killed writers leave is named for what it
// is, and the next export removes those more than a day old.
TEST_F(ExportTest, AKilledExportNeverLeavesABrokenWorkbook) {
    // The fields are those of Statement, so the grid's columns and the cell event still apply. The
    // 20000 rows make an export long enough for a kill to land inside it.
    _RecordsetPtr rs = TRecordset::Create(
        {{"vc_ywlb", ftString}, {"en_cb_eas", ftFloat}, {"en_cb_fa", ftFloat}, {"en_cb_ce", ftFloat}, {"note", ftString}});
    for (int i = 0; i < 20000; ++i) {
        auto row = rs->Row(rs->AppendRow());
        row[0] = Variant(String("类别") + std::to_string(i));
        row[1] = Variant(i * 1.25);
        row[2] = Variant(i * 1.5);
        row[3] = Variant(i * 0.25);
        row[4] = Variant(String("备注"));
    }
    ds->SetRecordset(rs);
    const String path = Path("big.xlsx");
    const auto started = std::chrono::steady_clock::now();
    // One undisturbed export first: it provides the complete target that the kills must not
    // damage, and its duration sets the range of the delays.
    action->ExportTo(path);
    const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

    std::mt19937 rng(20240628);
    // Delays run up to twice the measured time. If an export takes 400 ms, the kills fall between
    // 0 and 800 ms: inside the first export, at the moment of replacement, or inside a later one.
    std::uniform_int_distribution<int64_t> delay(0, 2 * once.count());
    for (int k = 0; k < 24; ++k) {
        // The child gets a copy of the whole fixture and exports over and over to the same target
        // until it is killed.
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (;;) {
                try {
                    action->ExportTo(path);
                } catch (...) {
                    // Leaves at once: a child that returned from here would go on into TearDown
                    // and delete the folder the parent is still using.
                    _exit(3);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay(rng)));
        ASSERT_EQ(kill(writer, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        // kill also succeeds on a child that has exited but was not yet waited for, so the status
        // is what shows that the signal ended it.
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, status " << status;
        ASSERT_TRUE(IsCompleteZip(Slurp(path))) << "kill " << k << " left a broken workbook";
    }

    std::vector<fs::path> left;
    for (const auto& e : fs::directory_iterator(dir)) {
        const String name = e.path().filename().string();
        if (name == "big.xlsx") continue;
        // With position 0 rfind can match at the start alone, which makes this a test for the
        // prefix.
        EXPECT_EQ(name.rfind(".big.xlsx.unfinished-export-", 0), 0u) << name;
        left.push_back(e.path());
    }
    // Those left, and one planted, made old; a young one and a name of the user's stay.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(25);
    // Planted because the kills may happen to leave nothing. Its ending has six letters and
    // digits, as has Young1, while notes has five: that difference must save the user's file,
    // which is made just as old.
    Put(Path(".big.xlsx.unfinished-export-a1B2c3"), "old");
    left.push_back(Path(".big.xlsx.unfinished-export-a1B2c3"));
    // The times are set after the files are written, since writing makes a file new again. 25
    // hours is just past the one-day limit.
    for (const fs::path& p : left) fs::last_write_time(p, old);
    const String young = Path(".big.xlsx.unfinished-export-Young1"), mine = Path(".big.xlsx.unfinished-export-notes");
    Put(young, "running");
    Put(mine, "mine");
    fs::last_write_time(mine, old);

    action->ExportTo(path);
    for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
    // A recent leftover may belong to an export still running in another process, so it must
    // survive although its name fits.
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(mine));
    EXPECT_TRUE(IsCompleteZip(Slurp(path)));
}

TEST_F(ExportTest, FreedGridIsForgotten) {
    // The grid goes before the action that points to it, so DBGrid() must turn null instead of
    // returning the address of a freed object.
    grid->Free();
    EXPECT_EQ(action->DBGrid(), nullptr);
}

}  // namespace
