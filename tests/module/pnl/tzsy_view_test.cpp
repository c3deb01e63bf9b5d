// The profit-and-loss view as a host drives it: its layout, the query, the two column
// layouts, the highlight, the difference filter, the export and the remembered folder.
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/vcl/application.h"
#include "tests/module/pnl/tzsy_support.h"

namespace {

using Fields = std::vector<String>;

// Twelve names in display order: the account set name, then the eleven own amounts in the order of
// kCodes. ShownFields is compared with this list as a whole, so a column that moves fails the test
// just like a missing one.
Fields OwnLayoutFields() {
    Fields f{"vc_name"};
    for (const char* c : kCodes) f.push_back(String("en_") + c + "_fa");
    return f;
}
// One name plus 11 x 3 amounts gives 34 fields, in the order statement, own, difference for each
// code. vc_eas_name is left out because its column stays hidden.
Fields ComparisonLayoutFields() {
    Fields f{"vc_name"};
    for (const char* c : kCodes)
        for (const char* s : {"_eas", "_fa", "_ce"}) f.push_back(String("en_") + c + s);
    return f;
}

// Parallel to kCodes: entry m is the caption of code m, so the two arrays must be reordered
// together. Index 9, for example, pairs this array's interest income caption with mrfslxsr.
const std::array<const char*, 11> kCaptions{
    "交易性金融资产-投资收益", "交易性金融资产-公允价值变动损益", "可供出售金融资产-投资收益",
    "可供出售金融资产-公允价值变动损益", "持有至到期投资-投资收益", "交易性金融负债-投资收益",
    "交易性金融负债-公允价值变动损益", "衍生工具-投资收益", "衍生工具-公允价值变动损益",
    "买入返售利息收入", "卖出回购利息支出"};

// Compared character by character with the dataset's filter text, so spacing, the "or" joins and
// the order of the eleven terms count. The terms follow the order of kCodes.
const String kFilter =
    "en_jtzsy_ce<>0 or en_jgyjzbd_ce<>0 or en_ktzsy_ce<>0 or en_kgyjzbd_ce<>0 or en_ctzsy_ce<>0 or "
    "en_ftzsy_ce<>0 or en_fgyjzbd_ce<>0 or en_ytzsy_ce<>0 or en_ygyjzbd_ce<>0 or en_mrfslxsr_ce<>0 or "
    "en_mchglxzc_ce<>0";

TEST_F(TzsyView, ControlsSitWhereTheFormPutsThem) {
    Open();
    struct Place { const char* name; const char* caption; int left, top, width, height; };
    // The order of the entries matters: the loop below takes an entry's position as its expected
    // tab order, from 0 for DiffCheck to 8 for dtpDate2.
    const Place places[] = {
        {"DiffCheck", "只显示有差异项", 647, 51, 105, 17}, {"cbZT", "", 81, 15, 200, 20},
        {"FileDirName", "", 81, 49, 200, 21},           {"dtpDate", "", 400, 15, 120, 20},
        {"BtnImport", "导入", 341, 47, 75, 25},          {"BtnExport", "导出", 441, 47, 75, 25},
        {"btnClose", "关闭", 549, 47, 74, 25},           {"BtnQuery", "查询", 765, 13, 75, 25},
        {"dtpDate2", "", 608, 15, 120, 20},
    };
    TPanel* top = C<TPanel>("Panel1");
    int order = 0;
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        auto* c = C<TWinControl>(p.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Parent(), top);
        // The table holds sizes while TRect holds edges: DiffCheck at 647, 51 with size 105 x 17
        // must end at 752, 68.
        EXPECT_EQ(c->BoundsRect(), (TRect{p.left, p.top, p.left + p.width, p.top + p.height}));
        EXPECT_EQ(c->Caption(), p.caption);
        EXPECT_EQ(c->TabOrder(), order++);
    }
    struct LabelAt { const char* name; const char* caption; int left, top; };
    for (const LabelAt& l : {LabelAt{"Label1", "开始日期", 341, 19}, LabelAt{"Label2", "选择账套", 15, 19},
                             LabelAt{"Label3", "选择对账单", 15, 53}, LabelAt{"Label4", "结束日期", 549, 19}}) {
        auto* c = C<TLabel>(l.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Parent(), top);
        EXPECT_EQ(c->Caption(), l.caption);
        EXPECT_EQ(c->Left(), l.left);
        EXPECT_EQ(c->Top(), l.top);
    }
    EXPECT_EQ(top->Height(), 89);
    EXPECT_EQ(top->Align(), alTop);
    EXPECT_EQ(Grid()->Parent(), C<TPanel>("Panel2"));
    EXPECT_EQ(Grid()->Align(), alClient);
    EXPECT_EQ(Grid()->TitleFont(), (TFont{"宋体", 12, GB2312_CHARSET, clWindowText}));
    EXPECT_EQ(Grid()->FooterFont(), Grid()->TitleFont());
    EXPECT_TRUE(Grid()->Options().Contains(dgRowSelect));
    EXPECT_FALSE(Grid()->Options().Contains(dgEditing));
    EXPECT_EQ(C<TButton>("BtnImport")->Hint(), "请先查询数据再导入比对");
    EXPECT_EQ(C<TButton>("BtnExport")->Action(), C<TAction>("actExcel"));
    EXPECT_EQ(C<TFilenameEdit>("FileDirName")->Filter(), "Excel文件 (*.xls;*.xlsx)|*.xls;*.xlsx");
    auto* books = C<TqvComboBook>("cbZT");
    EXPECT_EQ(books->BookType(), "基金账套");
    EXPECT_TRUE(books->MultiSelect());
    EXPECT_TRUE(books->ShowEditButton());
    EXPECT_FALSE(books->AutoSize());
    // The two account sets that SetUp registers under this book type before the view is opened.
    EXPECT_EQ(books->ItemCount(), 2);
    auto* exporter = C<TRepExportExcel>("actExportExcel");
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(exporter->Caption(), "导出Excel");
    EXPECT_EQ(exporter->Hint(), "导出到Excel");
    EXPECT_EQ(exporter->ImageIndex(), 2);
    EXPECT_EQ(exporter->Title(), "财务对账--损益对账");
    EXPECT_EQ(exporter->SheetTitle(), "财务对账--损益对账");
    EXPECT_EQ(exporter->DBGrid(), Grid());
    EXPECT_EQ(exporter->ActionList(), nullptr);
}

TEST_F(TzsyView, GridColumnsAsTheFormDefinesThem) {
    Open();
    TDBGridEh* g = Grid();
    // Two name columns and eleven groups of three amounts: 2 + 3 * 11.
    ASSERT_EQ(g->Columns().Count(), 35);
    EXPECT_TRUE(g->UseMultiTitle());
    EXPECT_EQ(g->Columns()[0]->FieldName(), "vc_name");
    EXPECT_EQ(g->Columns()[0]->Title().Caption(), "账套名称");
    EXPECT_EQ(g->Columns()[0]->Width(), 200);
    EXPECT_EQ(g->Columns()[1]->FieldName(), "vc_eas_name");
    EXPECT_EQ(g->Columns()[1]->Title().Caption(), "账套名称");
    EXPECT_FALSE(g->Columns()[1]->Visible());
    const char* parts[] = {"|金蝶EAS", "|自营", "|差额"};
    const char* suffixes[] = {"_eas", "_fa", "_ce"};
    for (int m = 0; m < 11; ++m)
        for (int k = 0; k < 3; ++k) {
            // The amounts start behind the two name columns. Group m = 0, k = 0 is column 2; m =
            // 10, k = 2 is column 34, the last.
            TColumnEh* c = g->Columns()[2 + 3 * m + k];
            EXPECT_EQ(c->FieldName(), String("en_") + kCodes[m] + suffixes[k]);
            EXPECT_EQ(c->Title().Caption(), String(kCaptions[m]) + parts[k]);
            EXPECT_EQ(c->Width(), 120);
            EXPECT_EQ(c->Alignment(), taRightJustify);
            EXPECT_TRUE(c->Visible());
        }
    // Two title lines: each caption once, above its three columns.
    const TGridSnapshot s = g->Snapshot();
    ASSERT_EQ(s.HeaderRowCount(), 2);
    // One cell for the name and one per caption group make 12; the hidden second name column adds
    // none. The part of a caption before the bar becomes the upper title line.
    ASSERT_EQ(s.HeaderRows()[0].size(), 12u);
    EXPECT_EQ(s.HeaderRows()[0][1].Text, kCaptions[0]);
    EXPECT_EQ(s.HeaderRows()[0][1].ColSpan, 3);
    // The lower line begins with the first amount column, because the name has no bar in its
    // caption and so no lower cell of its own.
    EXPECT_EQ(s.HeaderRows()[1][0].Text, "金蝶EAS");
}

TEST_F(TzsyView, ConstructionTakesTheRememberedFolderAndTheWorkingDateForBothPickers) {
    // Both settings must be on disk before Open, since the view picks them up while it is
    // constructed. A step of -2 turns 31 May into 29 May for both pickers.
    WriteFile(offsetIni, "[SysInfo]\nAccountDateStep=-2\n");
    WriteIniValue(IniFilename, "qvZizivezidero", "qvAsComp_Tzsydz", Variant("/data/对账单"));
    Open();
    EXPECT_EQ(C<TFilenameEdit>("FileDirName")->InitialDir(), "/data/对账单");
    // The scripted host's date is 31 May 2024, 15:30.
    EXPECT_EQ(C<TqvfDateTimePicker>("dtpDate")->Text(), "2024-05-29");
    EXPECT_EQ(C<TqvfDateTimePicker>("dtpDate2")->Text(), "2024-05-29");
    EXPECT_EQ(C<TqvfDateTimePicker>("dtpDate2")->Kind(), dtkDate);
    EXPECT_FALSE(C<TButton>("BtnImport")->Enabled());
    // The check box starts out on although there is no dataset to filter yet; later tests count
    // their clicks from this state.
    EXPECT_TRUE(C<TCheckBox>("DiffCheck")->Checked());
    EXPECT_FALSE(Data()->Active());
}

TEST_F(TzsyView, QueryParameterCarriesTheEscapedCodesAndBothDatesUnchecked) {
    Open();
    // An answer without rows is still a successful query: import is expected to be enabled at the
    // end.
    AnswerRows(kTzsyQuery, *OwnFigures({}));
    C<TqvComboBook>("cbZT")->SelectCodes("001,A&B");
    // The start is deliberately later than the end. The range must reach the host as it was
    // picked, neither swapped nor refused.
    C<TqvfDateTimePicker>("dtpDate")->UserSetDateTime(EncodeDate(2012, 3, 31));
    C<TqvfDateTimePicker>("dtpDate2")->UserSetDateTime(EncodeDate(2012, 3, 1));
    C<TButton>("BtnQuery")->Click();
    EXPECT_EQ(ParamsOf(kTzsyQuery),
              (Fields{"<Params ztbh=\"001,A&amp;B\" vc_date_b=\"2012-03-31\" vc_date_e=\"2012-03-01\"/>"}));
    EXPECT_TRUE(C<TButton>("BtnImport")->Enabled());
}

TEST_F(TzsyView, CodesThatXmlCannotCarryAreNotSentAndTheUserIsToldInChinese) {
    // The literal is split because a hex escape takes as many hex digits as follow: written in one
    // piece, the 3 would become part of the escape instead of a character of its own.
    book.entries.push_back({"基金账套", {"C\x01" "3", "丙基金"}});
    Application().SetTitle("host");
    Open();
    AnswerRows(kTzsyQuery, *OwnFigures({}));
    C<TqvComboBook>("cbZT")->SelectCodes("C\x01" "3");
    C<TButton>("BtnQuery")->Click();
    // The refusal has to come before the host is called, so the rows answered above stay unused.
    EXPECT_EQ(CallsOf(kTzsyQuery), 0);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "账套代码含有不能传送给主机的字符");
    EXPECT_EQ(ui.MessageBoxes()[0].caption, "获取自营财务对账数据");
    EXPECT_EQ(ui.MessageBoxes()[0].flags, 48);
    EXPECT_TRUE(Grid()->UseMultiTitle());   // nothing changed
    EXPECT_FALSE(C<TButton>("BtnImport")->Enabled());
}

// A query that does not get through leaves every part of the view as it was.
TEST_F(TzsyView, AQueryThatDoesNotGetThroughChangesNothing) {
    // The log field lists what may happen after the failed attempt: nothing without an account
    // set, a call and a box when the host gives a text, and the call alone when the text is empty.
    struct Case { const char* what; const char* codes; bool fails; const char* error; Fields log; };
    const Case cases[] = {
        {"no account set", "", false, "", {}},
        {"failure with a text", "001", true, "库连接失败",
         {"call " + String(kTzsyQuery), "box 库连接失败 | 获取自营财务对账数据 | 48"}},
        {"failure without a text", "001", true, "", {"call " + String(kTzsyQuery)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Open();
        Query({{"甲", "甲", {1.0}}});
        // Own 1 against statement 5 leaves a difference, so the row passes the filter and the view
        // is in its compared state before the failing query.
        Import(Statement({StatementRow("甲", {"5"})}));   // compared, filtered
        // Drops what the successful query and the import logged, so that the comparison below
        // covers the second press alone.
        log.clear();
        if (c.fails) AnswerFail(kTzsyQuery, c.error);
        C<TqvComboBook>("cbZT")->SelectCodes(c.codes);
        C<TButton>("BtnQuery")->Click();
        std::vector<String> seen;
        // Call entries are reduced to one fixed text without their parameters. The comparison
        // therefore checks how many calls were made and where they stand among the boxes, not what
        // they carried.
        for (const String& l : log)
            if (l.rfind("call ", 0) == 0) seen.push_back("call " + String(kTzsyQuery));
            else seen.push_back(l);
        EXPECT_EQ(seen, c.log);
        // These values belong to a compared view. A query that got through would show the
        // opposite: import enabled, a single title line and the filter off.
        EXPECT_FALSE(C<TButton>("BtnImport")->Enabled());
        EXPECT_TRUE(Grid()->UseMultiTitle());
        EXPECT_TRUE(Data()->Filtered());
        EXPECT_EQ(Rows().size(), 1u);
        // Each case opens its own view, so the components of this one have to go before the next
        // round.
        Application().DestroyComponents();
    }
}

TEST_F(TzsyView, OwnFiguresLayoutThenComparisonLayout) {
    Open();
    // The braces fill the first own amount, jtzsy; the other ten, and both other amount groups,
    // stay null.
    Query({{"甲", "甲", {1.0}}, {"乙", "乙", {2.0}}});
    TDBGridEh* g = Grid();
    EXPECT_FALSE(g->UseMultiTitle());
    EXPECT_EQ(ShownFields(), OwnLayoutFields());
    EXPECT_EQ(Column("vc_name")->Title().Alignment(), taCenter);
    for (int m = 0; m < 11; ++m) {
        TColumnEh* own = Column(String("en_") + kCodes[m] + "_fa");
        EXPECT_EQ(own->Title().Caption(), kCaptions[m]);
        EXPECT_EQ(own->Title().Alignment(), taCenter);
        // The first nine captions get wide columns, the last two (mrfslxsr and mchglxzc) keep 120.
        EXPECT_EQ(own->Width(), m < 9 ? 200 : 120) << kCodes[m];
    }
    EXPECT_EQ(g->Snapshot().HeaderRowCount(), 1);
    EXPECT_EQ(Data()->FieldByName("en_ktzsy_fa")->DisplayFormat(), "#,##0.00###");
    // The difference fields carry the format already, although their columns are hidden in this
    // layout.
    EXPECT_EQ(Data()->FieldByName("en_mchglxzc_ce")->DisplayFormat(), "#,##0.00###");

    // Equal amounts leave no difference, so the filter would hide this row; the click that follows
    // turns it off before the columns are examined.
    Import(Statement({StatementRow("甲", {"1"})}));
    C<TCheckBox>("DiffCheck")->Click();   // off: every row shown
    EXPECT_TRUE(g->UseMultiTitle());
    Fields all = ComparisonLayoutFields();
    EXPECT_EQ(ShownFields(), all);
    for (int m = 0; m < 11; ++m) {
        TColumnEh* own = Column(String("en_") + kCodes[m] + "_fa");
        EXPECT_EQ(own->Title().Caption(), String(kCaptions[m]) + "|自营");
        EXPECT_EQ(own->Title().Alignment(), taCenter);
        // The own columns were 200 wide a moment ago. Switching layouts must set the width back,
        // not just change captions and visibility.
        EXPECT_EQ(own->Width(), 120);
        EXPECT_EQ(Column(String("en_") + kCodes[m] + "_eas")->Title().Caption(), String(kCaptions[m]) + "|金蝶EAS");
        EXPECT_EQ(Column(String("en_") + kCodes[m] + "_ce")->Title().Caption(), String(kCaptions[m]) + "|差额");
    }
    EXPECT_EQ(Column("vc_name")->Title().Alignment(), taCenter);
    EXPECT_FALSE(Column("vc_eas_name")->Visible());
    EXPECT_EQ(g->Snapshot().HeaderRowCount(), 2);

    // A second query: own figures again, filter off, import possible.
    C<TCheckBox>("DiffCheck")->Click();   // on again
    // The check box is on at this point, yet the filter must be off afterwards: fresh own figures
    // have not been compared with a statement.
    Query({{"丙", "丙", {3.0}}});
    EXPECT_EQ(ShownFields(), OwnLayoutFields());
    EXPECT_FALSE(Data()->Filtered());
    EXPECT_TRUE(C<TButton>("BtnImport")->Enabled());
    EXPECT_EQ(Rows().size(), 1u);
}

// The differences come straight from the host's answer, without an import, so the colour has to
// depend on the row's difference fields alone. Null counts as no difference, like zero.
TEST_F(TzsyView, RowsWithANonZeroDifferenceAreYellowWithBlackText) {
    struct Case { const char* what; Amounts ce; bool yellow; };
    Amounts zeros;
    zeros.fill(0.0);
    Amounts lastOnly = zeros;
    lastOnly[10] = 0.01;
    Amounts firstNegative = zeros;
    firstNegative[0] = -5.0;
    Amounts tiny = zeros;
    // There is no tolerance: 1e-12 displays as 0.00 in the format of these fields but must still
    // be highlighted.
    tiny[4] = 1e-12;
    const Case cases[] = {
        {"all zero", zeros, false},
        {"all null", Amounts{}, false},
        {"only en_mchglxzc_ce", lastOnly, true},
        {"a negative first difference", firstNegative, true},
        {"a tiny difference", tiny, true},
    };
    std::vector<OwnRow> rows;
    for (const Case& c : cases) rows.push_back({c.what, c.what, {}, {}, c.ce});
    Open();
    Query(rows);
    const TGridSnapshot s = Grid()->Snapshot();
    ASSERT_EQ(s.RowCount(), static_cast<int>(std::size(cases)));
    for (int i = 0; i < s.RowCount(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const TGridRow row = s.Row(i);
        // The colour applies to the whole row, the name cell included, not just to the amount that
        // differs.
        for (const TGridCell& cell : row.Cells) {
            EXPECT_EQ(cell.Background, cases[i].yellow ? clYellow : clWindow);
            EXPECT_EQ(cell.FontColor, cases[i].yellow ? clBlack : clWindowText);
        }
    }
    // A new query brings new fields: the highlight follows the new rows, not the old ones.
    Query({{"now differs", "now differs", {}, {}, lastOnly}, {"now zero", "now zero", {}, {}, zeros}});
    const TGridSnapshot again = Grid()->Snapshot();
    ASSERT_EQ(again.RowCount(), 2);
    EXPECT_EQ(again.Row(0).Cells[0].Background, clYellow);
    EXPECT_EQ(again.Row(1).Cells[0].Background, clWindow);
}

TEST_F(TzsyView, DifferenceFilterFollowsTheCheckBoxOnlyAfterAnImport) {
    Open();
    Query({{"甲", "甲", {10.0}}, {"乙", "乙", {20.0}}, {"丙", "丙", {30.0}}});
    auto* check = C<TCheckBox>("DiffCheck");
    // The box starts checked, so this click switches it off and the next one on again.
    check->Click();   // before an import: no filter either way
    EXPECT_FALSE(Data()->Filtered());
    check->Click();
    EXPECT_FALSE(Data()->Filtered());
    EXPECT_EQ(Grid()->Snapshot().RowCount(), 3);

    // The own amounts are 10, 20 and 30. Only the second row differs, 25 against 20, so it alone
    // passes the filter.
    Import(Statement({StatementRow("甲", {"10"}), StatementRow("乙", {"25"}), StatementRow("丙", {"30"})}));
    EXPECT_TRUE(Data()->Filtered());
    EXPECT_EQ(Data()->Filter(), kFilter);
    const TGridSnapshot filtered = Grid()->Snapshot();
    ASSERT_EQ(filtered.RowCount(), 1);
    EXPECT_EQ(filtered.Row(0).Cells[0].Text, "乙");

    check->Click();
    EXPECT_FALSE(Data()->Filtered());
    // Switching off clears the filter text as well as the flag; switching on again has to rebuild
    // the text.
    EXPECT_EQ(Data()->Filter(), "");
    EXPECT_EQ(Grid()->Snapshot().RowCount(), 3);
    check->Click();
    EXPECT_TRUE(Data()->Filtered());
    EXPECT_EQ(Data()->Filter(), kFilter);
    EXPECT_EQ(Grid()->Snapshot().RowCount(), 1);
}

// The title names the range of the queried figures, not the pickers' later dates.
TEST_F(TzsyView, ExportCarriesTheQueriedDatesAndNeedsAVisibleRow) {
    Open();
    auto* exportButton = C<TButton>("BtnExport");
    EXPECT_FALSE(exportButton->Click());   // fresh: nothing to export
    auto* from = C<TqvfDateTimePicker>("dtpDate");
    auto* to = C<TqvfDateTimePicker>("dtpDate2");
    from->UserSetDateTime(EncodeDate(2012, 3, 1));
    to->UserSetDateTime(EncodeDate(2012, 3, 31));
    Query({{"甲", "甲", {10.0}}});
    // Moved after the query on purpose: February must not show up in the title, which has to keep
    // the range that was sent with the query.
    from->UserSetDateTime(EncodeDate(2012, 2, 1));
    to->UserSetDateTime(EncodeDate(2012, 2, 29));
    auto* exporter = C<TRepExportExcel>("actExportExcel");
    const String out = tempDir + "/损益.xlsx";
    exporter->SetFileName(out);
    ASSERT_TRUE(exportButton->Click());
    EXPECT_EQ(exporter->Title(), "财务对账--损益对账[日期：2012-03-01~2012-03-31]");
    EXPECT_EQ(exporter->SheetTitle(), "财务对账--损益对账");
    EXPECT_TRUE(std::filesystem::exists(out));
    EXPECT_TRUE(ui.MessageBoxes().empty());

    // A comparison without differences leaves no row visible: export disabled.
    Import(Statement({StatementRow("甲", {"10"})}));
    EXPECT_EQ(Grid()->Snapshot().RowCount(), 0);
    // The button is bound to this action, so disabling the action is what greys the button out as
    // well.
    EXPECT_FALSE(C<TAction>("actExcel")->Enabled());
    EXPECT_FALSE(exportButton->Enabled());
}

TEST_F(TzsyView, StatementFolderIsRememberedWithoutQuotes) {
    struct Case { const char* typed; const char* shown; const char* stored; };
    const Case cases[] = {
        {"\"/data/对账 单/五月.xls\"", "/data/对账 单/五月.xls", "/data/对账 单"},
        {"五月.xls", "五月.xls", ""},
        {"", "", "<none>"},
    };
    Open();
    auto* edit = C<TFilenameEdit>("FileDirName");
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // A separate settings file per case keeps a folder stored by one case from being read in
        // the next.
        IniFilename = tempDir + "/host" + IntToStr(n++) + ".ini";
        // The placeholder makes the typed text a real change, even for the empty case. The file is
        // removed afterwards so that anything the placeholder caused to be stored does not count.
        edit->SetText("placeholder");
        std::remove(IniFilename.c_str());
        ASSERT_TRUE(edit->UserSetText(c.typed));
        EXPECT_EQ(edit->Text(), c.shown);
        EXPECT_EQ(Setting("qvZizivezidero", "qvAsComp_Tzsydz"), c.stored);
    }
}

TEST_F(TzsyView, CloseHidesTheWholeWindowAndANewViewStartsAfresh) {
    Open();
    window->Show();
    Query({{"甲", "甲", {10.0}}});
    C<TButton>("btnClose")->Click();
    EXPECT_FALSE(window->Visible());
    // Closing hides the window but does not destroy it: one component is left, and the test frees
    // it below before opening again.
    EXPECT_EQ(Application().ComponentCount(), 1);

    // Written while the old window still exists; the new view must read the folder anew rather
    // than inherit the earlier one.
    WriteIniValue(IniFilename, "qvZizivezidero", "qvAsComp_Tzsydz", Variant("/later"));
    window->Free();
    Open();
    EXPECT_EQ(C<TFilenameEdit>("FileDirName")->InitialDir(), "/later");
    EXPECT_FALSE(C<TButton>("BtnImport")->Enabled());
    EXPECT_FALSE(Data()->Active());
}

TEST_F(TzsyView, AFailedConstructionLeavesNoViewAndTheNextSelectionMakesIt) {
    OpenWindow();   // the securities view is made first
    Script().databaseDateThrows = true;
    // Open cannot be used here, as it asserts that the view exists. The result is ignored because
    // the checks that follow decide.
    SelectLeaf(kTzsyLeaf);
    EXPECT_EQ(View(kTzsyView), nullptr);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "database date unavailable");
    Script().databaseDateThrows = false;
    // Going to the other leaf and back makes the second attempt a new selection of the leaf whose
    // view failed.
    ASSERT_TRUE(SelectLeaf("证券对账"));
    ASSERT_TRUE(SelectLeaf(kTzsyLeaf));
    ASSERT_NE(View(kTzsyView), nullptr);
    // The securities view and this one. A third control would mean that the failed attempt had
    // left something behind.
    EXPECT_EQ(Client()->ControlCount(), 2);
}

}  // namespace
