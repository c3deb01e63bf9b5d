// The securities view worked through the module: its layout, the query, the two column
// layouts, the highlight, the difference filter, the export, the remembered folder, the
// import's two failure tables and the view pointer when construction fails.
#include <gtest/gtest.h>

#include "platform/vcl/application.h"
#include "tests/module/securities/zq_fixture.h"

namespace {

// Compared with the dataset's Filter() character for character, so the doubled blank after the
// first "or" and the trailing blank are part of the expected value. A null difference does not
// satisfy "<> 0", so a row whose three differences are null is filtered out like a row of zeros.
const String kDiffFilter = "en_cb_ce <> 0 or  en_gzzz_ce <> 0 or en_lxgx_ce <> 0 ";

// Three query rows: an ordinary one with a difference, one without, a subtotal.
RefPtr<TRecordset> ThreeRows() {
    // The interest difference is 1.5, 0 and 1.5, so the same recordset shows 3 rows after a query
    // and 2 once the difference filter is on. The state tests rely on these two counts to tell a
    // filtered grid from an unfiltered one.
    return ZqRows({DiffRow("股票", "上海A股", 0.0, 0.0, 1.5), DiffRow("股票", "深圳A股", 0.0, 0.0, 0.0),
                   DiffRow("股票", "小计", 0.0, 0.0, 1.5)});
}

using ViewLayout = ZqViewTest;

// Walks a table of expected places for the controls on Panel1, then pins the panels, the starting
// values, the fonts and the columns. It runs no query, so what it sees is the state the view has
// right after it is made.
TEST_F(ViewLayout, ComponentsSitWhereTheFormPutsThem) {
    // A width of -1 means the size is not checked; the three labels use it, so for them position,
    // parent and caption are what counts.
    struct Place { const char* name; int left, top, width, height; const char* caption; };
    const Place places[] = {
        {"Label1", 341, 19, -1, -1, "选择日期"},   {"Label2", 15, 19, -1, -1, "选择账套"},
        {"Label3", 15, 53, -1, -1, "选择对账单"}, {"DiffCheck", 647, 51, 105, 17, "只显示有差异项"},
        {"cbZT", 81, 15, 200, 20, ""},            {"BtnQuery", 549, 13, 75, 25, "查询"},
        {"FileDirName", 81, 49, 200, 21, ""},     {"dtpDate", 400, 15, 120, 20, ""},
        {"BtnImport", 341, 47, 75, 25, "导入"},   {"BtnExport", 441, 47, 75, 25, "导出"},
        {"btnClose", 549, 47, 74, 25, "关闭"},
    };
    Open();
    TPanel* panel1 = Find<TPanel>(kZqView, "Panel1");
    for (const Place& p : places) {
        SCOPED_TRACE(p.name);
        TControl* c = Find<TControl>(kZqView, p.name);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Parent(), panel1);
        EXPECT_EQ(c->Left(), p.left);
        EXPECT_EQ(c->Top(), p.top);
        // One test covers both dimensions: a row with width -1 carries height -1 too, and neither
        // is compared.
        if (p.width >= 0) {
            EXPECT_EQ(c->Width(), p.width);
            EXPECT_EQ(c->Height(), p.height);
        }
        EXPECT_EQ(c->Caption(), p.caption);
    }
    // The tab order is checked apart from the positions because it does not follow them: DiffCheck
    // comes first although it sits furthest right, at 647.
    std::vector<String> tabs;
    for (TWinControl* c : panel1->TabList()) tabs.push_back(c->Name());
    EXPECT_EQ(tabs, (std::vector<String>{"DiffCheck", "cbZT", "BtnQuery", "FileDirName", "dtpDate", "BtnImport",
                                         "BtnExport", "btnClose"}));
    EXPECT_EQ(panel1->Align(), alTop);
    EXPECT_EQ(panel1->Height(), 89);
    EXPECT_EQ(panel1->BevelOuter(), bvNone);
    TPanel* panel2 = Find<TPanel>(kZqView, "Panel2");
    EXPECT_EQ(panel2->Align(), alClient);
    EXPECT_EQ(panel2->BevelOuter(), bvNone);
    EXPECT_EQ(DBGridEh1->Parent(), panel2);
    EXPECT_EQ(DBGridEh1->Align(), alClient);
    EXPECT_EQ(View(kZqView)->Align(), alClient);

    EXPECT_EQ(FileDirName->Filter(), "Excel文件 (*.xls;*.xlsx)|*.xls;*.xlsx");
    EXPECT_EQ(BtnImport->Hint(), "请先查询数据再导入比对");
    EXPECT_FALSE(BtnImport->Enabled());
    EXPECT_TRUE(DiffCheck->Checked());
    EXPECT_EQ(cbZT->BookType(), "基金账套");
    // The fixture offers three entries, two of the kind 基金账套 and one of the kind 其他; the last must
    // not appear in the list.
    EXPECT_EQ(cbZT->ItemCount(), 2);   // the account sets of that kind only
    EXPECT_TRUE(cbZT->MultiSelect());
    EXPECT_TRUE(cbZT->ShowEditButton());
    EXPECT_EQ(cbZT->ItemHeight(), 16);
    EXPECT_FALSE(cbZT->AutoSize());
    EXPECT_EQ(dtpDate->Kind(), dtkDate);
    EXPECT_EQ(dtpDate->DateFormat(), dfShort);
    EXPECT_EQ(dtpDate->CalAlignment(), dtaLeft);
    // The button is tied to actExcel, not to the export action that writes the workbook. Its
    // caption 导出 and its enabled state therefore come from actExcel.
    EXPECT_EQ(BtnExport->Action(), actExcel);
    EXPECT_EQ(actExcel->Caption(), "导出");

    const TFont simSun{"宋体", 12, GB2312_CHARSET, clWindowText};
    EXPECT_EQ(DBGridEh1->TitleFont(), simSun);
    EXPECT_EQ(DBGridEh1->FooterFont(), simSun);
    EXPECT_EQ(DBGridEh1->FooterColor(), clWindow);
    EXPECT_EQ(DBGridEh1->Options(), (TGridOptions{dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines,
                                                  dgTabs, dgRowSelect, dgConfirmDelete, dgCancelOnExit}));
    EXPECT_EQ(DBGridEh1->DataSource()->DataSet(), ADODataSet1);
    std::vector<String> fields;
    for (int i = 0; i < DBGridEh1->Columns().Count(); ++i) {
        fields.push_back(DBGridEh1->Columns()[i]->FieldName());
        EXPECT_EQ(DBGridEh1->Columns()[i]->Width(), 120);
    }
    // Two text columns, then three groups of three amounts, in the same order as ZqRows lays out
    // its fields. Columns are later addressed by index, for example 0 for the asset class, so a
    // changed order would break more than this check.
    EXPECT_EQ(fields, (std::vector<String>{"vc_zcfl", "vc_ywlb", "en_cb_eas", "en_cb_fa", "en_cb_ce", "en_gzzz_eas",
                                           "en_gzzz_fa", "en_gzzz_ce", "en_lxgx_eas", "en_lxgx_fa", "en_lxgx_ce"}));
    // The fresh layout is the comparison layout with 资产分类 in front: that column is visible until
    // the first query with an account set hides it.
    EXPECT_EQ(Layout(), kFreshLayout);

    ASSERT_NE(exportAction, nullptr);
    EXPECT_EQ(exportAction->Owner(), View(kZqView));
    EXPECT_EQ(exportAction->Caption(), "导出Excel");
    EXPECT_EQ(exportAction->Hint(), "导出到Excel");
    EXPECT_EQ(exportAction->ImageIndex(), 2);
    EXPECT_EQ(exportAction->Title(), "财务对账--证券对账");
    EXPECT_EQ(exportAction->SheetTitle(), "财务对账--证券对账");
    EXPECT_EQ(exportAction->DBGrid(), DBGridEh1);
    // The export action stands on its own, with no action list and no client control; the visible
    // button reaches it through actExcel.
    EXPECT_EQ(exportAction->ActionList(), nullptr);
    EXPECT_EQ(exportAction->ClientCount(), 0);
}

TEST_F(ViewLayout, TheDateIsTheWorkingDateAndTheFolderTheRememberedOne) {
    // Both settings have to be on disk before Open, because the view takes its date and folder
    // while it is being made.
    WriteFile(offsetIni, "[SysInfo]\nAccountDateStep=-1\n");
    WriteIniValue(IniFilename, "qvZizivezidero", "qvAsComp_Zqdz", Variant("/srv/对账单"));
    Open();
    // Without a step the default query carries 2024-05-31, so a step of -1 gives 30 May. Comparing
    // with EncodeDate also requires the time of day to be gone, not merely hidden by the picker's
    // format.
    EXPECT_EQ(dtpDate->DateTime(), EncodeDate(2024, 5, 30));
    EXPECT_EQ(FileDirName->InitialDir(), "/srv/对账单");
    // Remembering a folder fills the browse dialog's starting place but leaves the file box empty,
    // so the user still has to choose a statement.
    EXPECT_EQ(FileDirName->Text(), "");
}

TEST_F(ViewLayout, WithoutARememberedFolderTheInitialFolderStaysEmpty) {
    // Same section, different key: a value stored under another view's key must not be taken for
    // this one's folder.
    WriteIniValue(IniFilename, "qvZizivezidero", "qvAsComp_Tzsydz", Variant("/other"));
    Open();
    EXPECT_EQ(FileDirName->InitialDir(), "");
}

// Goes from the own-figures layout to the comparison layout in one view, because the second
// inherits title alignments from the first. Opening a new view in between would hide that.
TEST_F(ViewLayout, OwnFiguresLayoutThenComparisonLayoutKeepWidthsAndCentredTitles) {
    Open();
    QueryWith(ThreeRows());
    EXPECT_EQ(Layout(), kOwnLayout);
    TGridSnapshot own = DBGridEh1->Snapshot();
    ASSERT_EQ(own.HeaderRowCount(), 1);
    for (const auto& c : own.Columns()) {
        EXPECT_EQ(c.TitleAlignment, taCenter) << c.Caption;
        EXPECT_EQ(c.Width, 120);
    }

    // A statement without records causes no insert calls but still counts as a successful import,
    // which makes it the shortest way to the comparison layout.
    AcceptImport(StatementRows({}));
    AnswerRows(kCompareMethod, *ThreeRows());
    ASSERT_TRUE(BtnImport->Click());
    EXPECT_EQ(Layout(), kCompareLayout);
    // Passing true brings the hidden columns into the snapshot. That is why 资产分类 is in the header
    // below although Layout(), which takes the snapshot without it, does not list it.
    TGridSnapshot cmp = DBGridEh1->Snapshot(true);
    ASSERT_EQ(cmp.HeaderRowCount(), 2);
    std::vector<String> upper;
    // Text and span are joined to check both at once. The spans 1 + 1 + 3 + 3 + 3 add up to the
    // eleven columns, so none has dropped out of the header.
    for (const auto& h : cmp.HeaderRows()[0]) upper.push_back(h.Text + "/" + IntToStr(h.ColSpan));
    EXPECT_EQ(upper, (std::vector<String>{"资产分类/1", "类别/1", "成本/3", "估值增值/3", "利息/股息/3"}));
    std::map<String, TAlignment> titleAlign;
    for (const auto& c : cmp.Columns()) {
        titleAlign[c.FieldName] = c.TitleAlignment;
        EXPECT_EQ(c.Width, 120);
    }
    // Centred by the own-figures layout, left as the form made them otherwise.
    EXPECT_EQ(titleAlign["vc_ywlb"], taCenter);
    // The own-figures layout shows the en_*_fa columns and centres them. The eas and ce columns
    // were hidden at that time and keep the left alignment checked next.
    EXPECT_EQ(titleAlign["en_gzzz_fa"], taCenter);
    EXPECT_EQ(titleAlign["en_gzzz_eas"], taLeftJustify);
    EXPECT_EQ(titleAlign["en_lxgx_ce"], taLeftJustify);
    EXPECT_FALSE(DBGridEh1->Columns()[0]->Visible());   // the asset class stays hidden
}

// ---------------------------------------------------------------------------
using ViewQuery = ZqViewTest;

// Two codes travel as one comma-joined attribute, escaped as a whole: A&1,B"2 becomes
// A&amp;1,B&quot;2. The date sent is the picked one, 2012-03-29, not the working date the view
// opened with.
TEST_F(ViewQuery, SendsTheCodesEscapedWithThePickedDateAndTheType) {
    Open();
    AnswerRows(kQueryMethod, *ThreeRows());
    cbZT->SelectCodes("A&1,B\"2");
    dtpDate->UserSetDateTime(EncodeDate(2012, 3, 29));
    ASSERT_TRUE(BtnQuery->Click());
    EXPECT_EQ(ParamsOf(kQueryMethod),
              (std::vector<String>{"<Params ztbh=\"A&amp;1,B&quot;2\" vc_date=\"2012-03-29\" dztype=\"1\"/>"}));
    EXPECT_EQ(RowsShown(), 3);
    EXPECT_TRUE(BtnImport->Enabled());
    // The thousands format belongs to the amount fields, and the text field checked below has
    // none. The fields are looked up after the click because it is the answer's recordset that
    // supplies them.
    EXPECT_EQ(ADODataSet1->FieldByName("en_cb_fa")->DisplayFormat(), "#,##0.00###");
    EXPECT_EQ(ADODataSet1->FieldByName("en_lxgx_ce")->DisplayFormat(), "#,##0.00###");
    EXPECT_EQ(ADODataSet1->FieldByName("vc_ywlb")->DisplayFormat(), "");
    // A query that succeeds leaves no trace in the user interface log, so any message box on this
    // path would fail the test.
    EXPECT_TRUE(ui.events.empty());
}

// Presses the button directly instead of calling Query(), which would tick an account set first.
// Click() still answers true, as the button is enabled; the handler simply ends before the layout
// or the host is touched.
TEST_F(ViewQuery, WithNoAccountSetNothingHappens) {
    Open();
    AnswerRows(kQueryMethod, *ThreeRows());
    ASSERT_TRUE(BtnQuery->Click());
    EXPECT_EQ(CallsOf(kQueryMethod), 0);
    EXPECT_EQ(Layout(), kFreshLayout);
    EXPECT_FALSE(BtnImport->Enabled());
    EXPECT_TRUE(log.empty());
}

TEST_F(ViewQuery, AFailureShowsTheTextOrNothingAndOnlyTheLayoutChanges) {
    const String kQueryCall = "call Rpt_lqxtcwdzzq <Params ztbh=\"A&amp;1\" vc_date=\"2024-05-31\" dztype=\"1\"/>";
    struct Case { const char* error; std::vector<String> log; };
    // The error text decides whether a box appears: with a text the user sees it, with an empty
    // one the failure is silent. The host call and the resulting state are the same in both cases.
    const Case cases[] = {
        {"账套不存在", {kQueryCall, "box 账套不存在 | 获取自营财务对账数据 | 48"}},
        {"", {kQueryCall}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        Open();
        AnswerFail(kQueryMethod, c.error);
        // Clearing after Open drops whatever opening the window logged, so the comparison starts
        // at the query call.
        log.clear();
        Query();
        // Takes at most one entry more than expected. With two expected entries up to three are
        // compared, so an extra third entry makes the vectors differ; std::min keeps the end
        // iterator inside a log that turns out shorter.
        EXPECT_EQ(std::vector<String>(log.begin(), log.begin() + std::min(log.size(), c.log.size() + 1)), c.log);
        // The layout switches to own figures before the host is asked, so it has changed even
        // though no rows arrived and the dataset is still closed (-1).
        EXPECT_EQ(Layout(), kOwnLayout);
        EXPECT_EQ(RowsShown(), -1);
        EXPECT_FALSE(BtnImport->Enabled());
        // The next case needs a new view: a closed dataset and a disabled import button are
        // expected at its end, and leftovers from this case would blur that.
        Application().DestroyComponents();
    }
}

// The host answers 0, so the call itself counts as successful and the fault shows when the text is
// loaded. The box then carries flags 16, unlike the 48 of the view's own messages, and the import
// button stays off because loading did not complete.
TEST_F(ViewQuery, AMalformedAnswerReachesTheDefaultHandlingAndMarksNothing) {
    Open();
    Answer(kQueryMethod, [](const String&, Variant& answer, String&) {
        answer = Variant("<xml");
        return 0;
    });
    Query();
    auto boxes = ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].flags, 16);
    EXPECT_NE(boxes[0].text.find("ADO XML"), String::npos) << boxes[0].text;
    EXPECT_FALSE(BtnImport->Enabled());
}

TEST_F(ViewQuery, CodesThatXmlCannotCarryAreNotSentAndTheUserIsToldInChinese) {
    // The entry must be added before Open so that the combo box can list it. XML 1.0 cannot carry
    // U+0001, not even as a character reference, so escaping is no way out. The literal is split
    // because "\x013" would be read as one hex escape.
    book.entries.push_back({"基金账套", {"C\x01" "3", "丙基金"}});
    // Makes the source of a box visible: a box from the default handling would carry "host" as its
    // caption, while the expected one carries the view's own caption.
    Application().SetTitle("host");
    Open();
    AnswerRows(kQueryMethod, *ThreeRows());
    cbZT->CheckCode("C\x01" "3", true);
    ASSERT_TRUE(BtnQuery->Click());
    EXPECT_EQ(CallsOf(kQueryMethod), 0);
    std::vector<String> boxes;
    for (const auto& b : ui.MessageBoxes()) boxes.push_back(b.text + " | " + b.caption + " | " + IntToStr(b.flags));
    EXPECT_EQ(boxes, (std::vector<String>{"账套代码含有不能传送给主机的字符 | 获取自营财务对账数据 | 48"}));
    EXPECT_EQ(Layout(), kOwnLayout);   // the layout changes before the text is built
    EXPECT_FALSE(BtnImport->Enabled());
}

// An open dataset without rows (0) is a different state from a closed one (-1). Import depends on
// an answer having been loaded, export on there being rows to write, hence one on and the other
// off. Click() on the disabled button answers false.
TEST_F(ViewQuery, AnAnswerWithoutRowsShowsAnEmptyGridWithImportOnAndExportOff) {
    Open();
    QueryWith(ZqRows({}));
    EXPECT_EQ(RowsShown(), 0);
    EXPECT_TRUE(BtnImport->Enabled());
    EXPECT_FALSE(actExcel->Enabled());
    EXPECT_FALSE(BtnExport->Click());
}

// ---------------------------------------------------------------------------
// The view's states and the steps between them.
struct ViewState {
    int rows;          // shown; -1 closed
    String layout;
    bool importEnabled;
    // The dataset's filter switch, not its text: unchecking the box turns the switch off while the
    // text stays set.
    bool filtered;
    // Member-wise equality lets a test compare a whole state in one EXPECT_EQ, so a side effect on
    // a member it was not thinking of still shows up.
    bool operator==(const ViewState&) const = default;
};
// GoogleTest finds this overload through the argument's namespace and uses it to print a mismatch;
// it must stay in the same namespace as ViewState.
void PrintTo(const ViewState& s, std::ostream* os) {
    *os << "{rows " << s.rows << ", " << s.layout << ", import " << s.importEnabled << ", filtered " << s.filtered
        << "}";
}

// Adds a snapshot of the view's visible state and a probe for the one state that cannot be seen,
// the flag that own figures have been queried.
class ViewStates : public ZqViewTest {
public:
    // The member order is that of ViewState: rows, layout, import, filtered. The last two are both
    // bool, so swapping them would compile and quietly compare the wrong things.
    ViewState State() const { return {RowsShown(), Layout(), BtnImport->Enabled(), ADODataSet1->Filtered()}; }
    // Whether a new import gets past the "own figures queried" check.
    bool FlagSet() {
        const size_t before = log.size();
        // A silently refused deletion ends the import just after the flag check and leaves the
        // flag as it was, so probing does not change what it measures. The refusal stays scripted
        // afterwards; a test that imports later must call AcceptImport again.
        AnswerFail(kDeleteMethod, "");
        // With an existing file in the box, the message about choosing a statement cannot be what
        // ends the attempt.
        FileDirName->UserSetText(statementPath);
        const bool enabled = BtnImport->Enabled();
        // After a comparison the button is disabled and a click would do nothing, which would look
        // like a set flag. It is switched on for the probe and put back to its former state.
        BtnImport->SetEnabled(true);
        BtnImport->Click();
        BtnImport->SetEnabled(enabled);
        // The size test comes first: it keeps back() off an empty log and prevents a refusal
        // logged before the probe from being taken for the probe's own.
        const bool refused = log.size() > before && log.back() == "box 请先查询澄岚数据 | 财务证券对账 | 48";
        // Cuts the log back to its length before the probe, so callers can go on comparing it. The
        // scripted deletion answer and the text in the file box are not restored.
        log.resize(before);
        return !refused;
    }
};

// One view taken through its states in sequence: fresh, own figures, compared, filter off and on,
// queried again, import failed. The steps build on each other, so they cannot be reordered or
// split without setting up the earlier state.
TEST_F(ViewStates, FreshOwnFiguresComparedAgainAndImportFailed) {
    Open();
    EXPECT_EQ(State(), (ViewState{-1, kFreshLayout, false, false}));
    EXPECT_FALSE(FlagSet());

    QueryWith(ThreeRows());
    EXPECT_EQ(State(), (ViewState{3, kOwnLayout, true, false}));
    EXPECT_TRUE(FlagSet());
    DiffCheck->Click();   // before an import: no change
    DiffCheck->Click();
    EXPECT_EQ(State(), (ViewState{3, kOwnLayout, true, false}));

    AcceptImport(StatementRows({{"a", "b", "1", "2", "3"}}));
    AnswerRows(kCompareMethod, *ZqRows({DiffRow("股票", "上海A股", 0.0, 2.0, 0.0), DiffRow("股票", "小计", 0.0, 0.0, 0.0),
                                        DiffRow("合计", "合计", 0.0, 2.0, 0.0), DiffRow("债券", "国债", Variant(), Variant(), Variant())}));
    // Of the four compared rows the first and the total have a difference of 2.0 and remain. The
    // subtotal with zeros and the bond row with nulls are hidden, which gives the 2 rows expected
    // next.
    ASSERT_TRUE(BtnImport->Click());
    EXPECT_EQ(State(), (ViewState{2, kCompareLayout, false, true}));   // the subtotal without a difference hidden
    EXPECT_EQ(ADODataSet1->Filter(), kDiffFilter);
    // The import has used up the flag: a further import needs a new query, even if the button were
    // enabled.
    EXPECT_FALSE(FlagSet());

    DiffCheck->Click();   // unchecked: every row again, the text kept
    EXPECT_EQ(State(), (ViewState{4, kCompareLayout, false, false}));
    EXPECT_EQ(ADODataSet1->Filter(), kDiffFilter);
    DiffCheck->Click();
    EXPECT_EQ(State(), (ViewState{2, kCompareLayout, false, true}));

    QueryWith(ThreeRows());   // a loaded answer switches the filter off
    EXPECT_EQ(State(), (ViewState{3, kOwnLayout, true, false}));

    // Besides supplying a new statement this replaces the refused deletion that the last FlagSet()
    // left scripted; otherwise the import would stop before its first insert.
    AcceptImport(StatementRows({{"a", "b", "1", "2", "3"}, {"c", "d", "4", "5", "6"}}));
    // Must follow AcceptImport, which scripts the inserts as accepted; the later answer is the one
    // that holds.
    AnswerFail(kInsertMethod, "第2行有误");
    ASSERT_TRUE(BtnImport->Click());
    EXPECT_EQ(State(), (ViewState{3, kOwnLayout, true, false}));   // import failed
    EXPECT_FALSE(FlagSet());
    log.clear();
    calls.clear();
    // Here the button is really still enabled after the failed import, so this is the path a user
    // can take, without the forcing that FlagSet() does.
    ASSERT_TRUE(BtnImport->Click());
    // The refusal is the whole log. No deletion was sent, so the flag is checked before anything
    // on the host is touched.
    EXPECT_EQ(log, (std::vector<String>{"box 请先查询澄岚数据 | 财务证券对账 | 48"}));
}

TEST_F(ViewStates, AFailingQueryAfterAComparisonKeepsItsRowsUnderTheOwnLayout) {
    Open();
    QueryWith(ThreeRows());
    AcceptImport(StatementRows({}));
    AnswerRows(kCompareMethod, *ThreeRows());
    ASSERT_TRUE(BtnImport->Click());
    ASSERT_EQ(State(), (ViewState{2, kCompareLayout, false, true}));
    AnswerFail(kQueryMethod, "");
    Query();
    // The layout changes before the host is asked and the rows only on a loaded answer. A failed
    // query thus leaves the 2 filtered comparison rows, and the import button still off, under the
    // own-figures columns.
    EXPECT_EQ(State(), (ViewState{2, kOwnLayout, false, true}));
}

// Neither row has a difference, and the subtotal gets no exception from the filter although the
// grid highlights it. The dataset holds 2 rows but shows 0, and export follows the shown count.
TEST_F(ViewStates, WhenTheFilterHidesEveryRowUncheckingShowsThemAgain) {
    Open();
    QueryWith(ThreeRows());
    AcceptImport(StatementRows({}));
    AnswerRows(kCompareMethod, *ZqRows({DiffRow("股票", "上海A股", 0.0, 0.0, 0.0), DiffRow("股票", "小计", 0.0, 0.0, 0.0)}));
    ASSERT_TRUE(BtnImport->Click());
    EXPECT_EQ(State(), (ViewState{0, kCompareLayout, false, true}));
    EXPECT_FALSE(BtnExport->Click());   // nothing to export
    DiffCheck->Click();
    EXPECT_EQ(State(), (ViewState{2, kCompareLayout, false, false}));
    EXPECT_TRUE(actExcel->Enabled());
}

// After a successful import, the comparison call as its table says.
struct CompareCase {
    const char* name;
    // Scripts the host's answer to the comparison call; it runs after the query and the import
    // have been set up to succeed.
    std::function<void(ZqViewTest&)> answer;
    std::vector<String> boxes;   // "text | caption | flags"
    ViewState after;
};

// Builds on ViewStates so that each outcome can be compared as one complete state.
class CompareTable : public ViewStates, public ::testing::WithParamInterface<CompareCase> {};

TEST_P(CompareTable, LoadsOrKeepsAsItsResultSays) {
    const CompareCase& c = GetParam();
    Open();
    // Two own rows, one of them with a difference of 1.0, so the counts tell whose rows are shown
    // and how: 2 means kept and unfiltered, 1 means kept and filtered. A comparison that loads is
    // recognised by its layout, as ThreeRows() also filters to 2.
    QueryWith(ZqRows({DiffRow("股票", "上海A股", 0.0, 0.0, 0.0), DiffRow("股票", "深圳A股", 1.0, 0.0, 0.0)}));
    AcceptImport(StatementRows({}));
    c.answer(*this);
    ASSERT_TRUE(BtnImport->Click());
    std::vector<String> boxes;
    for (const auto& b : ui.MessageBoxes()) boxes.push_back(b.text + " | " + b.caption + " | " + IntToStr(b.flags));
    EXPECT_EQ(boxes, c.boxes);
    EXPECT_EQ(State(), c.after);
    // The comparison is asked for once whatever its outcome; a failure does not lead to a second
    // attempt.
    EXPECT_EQ(CallsOf(kCompareMethod), 1);
    EXPECT_EQ(ParamsOf(kCompareMethod), (std::vector<String>{""}));
}

// The rows differ in what the comparison call brings back. Only a loaded answer brings the
// comparison layout; an empty one leaves the filter off, since there is nothing to filter. With an
// error text the view stays as queried, while a silent failure keeps the own rows but turns import
// off and the filter on, leaving 1 of 2.
INSTANTIATE_TEST_SUITE_P(
    Securities, CompareTable,
    ::testing::Values(
        CompareCase{"usable", [](ZqViewTest& t) { t.AnswerRows(kCompareMethod, *ThreeRows()); }, {},
                    {2, kCompareLayout, false, true}},
        CompareCase{"noRows", [](ZqViewTest& t) { t.AnswerRows(kCompareMethod, *ZqRows({})); }, {},
                    {0, kCompareLayout, false, false}},
        CompareCase{"failsWithText", [](ZqViewTest& t) { t.AnswerFail(kCompareMethod, "比对失败"); },
                    {"比对失败 | 获取自营财务对账数据 | 48"}, {2, kOwnLayout, true, false}},
        CompareCase{"failsSilently", [](ZqViewTest& t) { t.AnswerFail(kCompareMethod, ""); }, {},
                    {1, kOwnLayout, false, true}},
        CompareCase{"malformedAnswer",
                    [](ZqViewTest& t) {
                        // Returning 0 reports success, so the error comes from loading the text,
                        // not from the call. It ends in the default box with flags 16, and the own
                        // figures stay as they were queried.
                        t.Answer(kCompareMethod, [](const String&, Variant& a, String&) {
                            a = Variant("");
                            return 0;
                        });
                    },
                    {"记录集文本（ADO XML）有误：文本是空的 | host | 16"}, {2, kOwnLayout, true, false}}),
    [](const auto& info) { return String(info.param.name); });

// ---------------------------------------------------------------------------
using ViewHighlight = ZqViewTest;

// A row is marked when a difference is not zero or when it is a subtotal or total. The same rows
// are checked under both layouts, since the highlight must not depend on which columns are
// visible.
TEST_F(ViewHighlight, MarksDifferencesSubtotalsAndTotalsOnly) {
    struct Case { ZqRow row; bool marked; };
    // The near misses matter most: "小计 " with a trailing blank and "股票小计" are not subtotals, so
    // the category is matched exactly. Negative differences count, 1e-9 counts, so there is no
    // tolerance; nulls count as no difference, and a null category is no error.
    const Case cases[] = {
        {DiffRow("股票", "上海A股", 0.0, 0.0, 0.0), false},
        {DiffRow("股票", "小计", 0.0, 0.0, 0.0), true},
        {DiffRow("合计", "合计", Variant(), Variant(), Variant()), true},
        {DiffRow("股票", "小计 ", 0.0, 0.0, 0.0), false},
        {DiffRow("股票", "股票小计", 0.0, 0.0, 0.0), false},
        {DiffRow("股票", "上海A股", 0.0, 0.0, 0.01), true},
        {DiffRow("股票", "上海A股", -5.0, 0.0, 0.0), true},
        {DiffRow("股票", "上海A股", 0.0, 1e-9, 0.0), true},
        {DiffRow("债券", "国债", Variant(), Variant(), Variant()), false},
        {DiffRow("债券", Variant(), Variant(), Variant(), Variant()), false},
    };
    std::vector<ZqRow> rows;
    // Keeps the order of the table, because the check pairs grid row i with cases[i].
    for (const Case& c : cases) rows.push_back(c.row);
    Application().SetTitle("host");
    Open();
    QueryWith(ZqRows(rows));
    auto check = [&](const char* when) {
        TGridSnapshot snap = DBGridEh1->Snapshot();
        // Asserted before the loop because i indexes cases as well; more grid rows than cases
        // would read past the array.
        ASSERT_EQ(snap.RowCount(), static_cast<int>(std::size(cases)));
        for (int i = 0; i < snap.RowCount(); ++i) {
            SCOPED_TRACE(IntToStr(i) + " " + when);
            const TGridRow row = snap.Row(i);
            // Colours are compared cell by cell, so a highlight that covers part of a row fails
            // too.
            for (const TGridCell& cell : row.Cells) {
                EXPECT_EQ(cell.Background, cases[i].marked ? clYellow : clWindow);
                EXPECT_EQ(cell.FontColor, cases[i].marked ? clBlack : clWindowText);
            }
        }
    };
    check("own figures");
    DiffCheck->SetChecked(false);   // every row stays visible after the comparison
    AcceptImport(StatementRows({}));
    AnswerRows(kCompareMethod, *ZqRows(rows));
    ASSERT_TRUE(BtnImport->Click());
    ASSERT_EQ(Layout(), kCompareLayout);
    check("compared");
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

// ---------------------------------------------------------------------------
using ViewExport = ZqViewTest;

// The title names the day of the figures the grid holds: a picker changed after the query
// does not relabel them, the next query's answer does.
TEST_F(ViewExport, TheTitleCarriesTheDateOfTheQueriedFigures) {
    Open();
    const String out = tempDir + "/out.xlsx";
    // Names the output file beforehand, which lets the click write to a known path in the test's
    // own folder.
    exportAction->SetFileName(out);
    dtpDate->UserSetDateTime(EncodeDate(2024, 3, 29));
    QueryWith(ThreeRows());
    // Moves the picker without querying. The grid still holds the figures of 29 March, and the
    // title must say so.
    dtpDate->UserSetDateTime(EncodeDate(2024, 3, 28));
    ASSERT_TRUE(BtnExport->Click());
    EXPECT_EQ(exportAction->Title(), "财务对账--证券对账[日期：2024-03-29]");
    EXPECT_EQ(exportAction->SheetTitle(), "财务对账--证券对账");
    EXPECT_TRUE(FileExists(out));

    QueryWith(ThreeRows());
    ASSERT_TRUE(BtnExport->Click());
    // The title is built afresh for an export: one date in brackets, not the new one appended to
    // 2024-03-29.
    EXPECT_EQ(exportAction->Title(), "财务对账--证券对账[日期：2024-03-28]");
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(ViewExport, FollowsTheVisibleRows) {
    Open();
    // Asks the action to work out its state now, with the dataset still closed, instead of relying
    // on the value it was created with.
    actExcel->Update();
    EXPECT_FALSE(actExcel->Enabled());   // closed
    QueryWith(ThreeRows());
    EXPECT_TRUE(actExcel->Enabled());
    // The button has no rule of its own here; it follows the action it is tied to.
    EXPECT_TRUE(BtnExport->Enabled());
}

// ---------------------------------------------------------------------------
using ViewFolder = ZqViewTest;

// The folder goes to the settings file for the next view and to this view's browse
// dialog; clearing the text changes neither.
TEST_F(ViewFolder, RemembersTheFolderWithoutQuotes) {
    struct Case { const char* typed; const char* text; const char* stored; const char* dialogDir; };
    // The rows run in order through one view, and the empty row expects what the row before it
    // stored. Quotes are removed inside the path too: /data/a"b/c.xls gives /data/ab. A bare file
    // name has an empty folder, and that does replace the stored one.
    const Case cases[] = {
        {"\"/data/对账/五月.xls\"", "/data/对账/五月.xls", "/data/对账", "/data/对账"},
        {"/data/a\"b/c.xls", "/data/ab/c.xls", "/data/ab", "/data/ab"},
        {"", "", "/data/ab", "/data/ab"},
        {"五月.xls", "五月.xls", "", ""},
    };
    // Opened once for the whole table; a new view per row would lose the browse folder that the
    // empty text must leave alone.
    Open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        FileDirName->UserSetText(c.typed);
        EXPECT_EQ(FileDirName->Text(), c.text);
        EXPECT_EQ(Setting("qvZizivezidero", "qvAsComp_Zqdz"), c.stored);
        EXPECT_EQ(FileDirName->InitialDir(), c.dialogDir);
    }
}

// The browse dialog offers both workbook kinds and opens in the view's statement folder:
// the remembered one at first, then the one of the statement last chosen.
TEST_F(ViewFolder, TheBrowseDialogOpensInTheStatementFolderForXlsAndXlsx) {
    WriteIniValue(IniFilename, "qvZizivezidero", "qvAsComp_Zqdz", Variant("/srv/对账单"));
    Open();
    std::vector<String> dirs;
    // Stands in for the user's choice: it notes the folder the dialog would open in and returns a
    // path as if it had been picked.
    FileDirName->BrowseDialog = [&](const TFilenameEdit& edit) {
        dirs.push_back(edit.InitialDir());
        EXPECT_EQ(edit.Filter(), "Excel文件 (*.xls;*.xlsx)|*.xls;*.xlsx");
        return String("/data/五月/对账单.xlsx");
    };
    ASSERT_TRUE(FileDirName->Browse());
    // The second call shows the effect of the first: the chosen file's folder, /data/五月, is now
    // the starting folder in place of the remembered one.
    ASSERT_TRUE(FileDirName->Browse());
    EXPECT_EQ(dirs, (std::vector<String>{"/srv/对账单", "/data/五月"}));
    EXPECT_EQ(FileDirName->Text(), "/data/五月/对账单.xlsx");
}

TEST_F(ViewFolder, ANewViewReadsTheFolderAndTheWorkingDateAgain) {
    Open();
    // Typing the path is enough to store its folder in the settings; no import is needed.
    FileDirName->UserSetText("/stmt/a.xls");
    // Destroys the first window with its view, so the next Open has to read the settings and the
    // date again.
    Application().DestroyComponents();
    // The added half day puts the database date at noon. The picker is expected at 2025-01-02
    // exactly, so the time part must be dropped.
    Script().databaseDate = EncodeDate(2025, 1, 2).Value + 0.5;
    Open();
    EXPECT_EQ(FileDirName->InitialDir(), "/stmt");
    EXPECT_EQ(dtpDate->DateTime(), EncodeDate(2025, 1, 2));
}

TEST_F(ViewFolder, CloseHidesTheWholeWindow) {
    Open();
    window->Show();
    ASSERT_TRUE(btnClose->Click());
    EXPECT_FALSE(window->Visible());
    EXPECT_EQ(Application().ComponentCount(), 1);   // closed, not destroyed
}

// ---------------------------------------------------------------------------
// ImportDzd, each row of its failure table; the log holds host calls and UI events.
struct ImportCase {
    const char* name;
    // Runs last in the set-up, so it overrides one of the accepting answers and leaves the others
    // in force.
    std::function<void(ZqViewTest&)> arrange;   // after a query whose rows are accepted
    std::vector<String> log;
    bool compared;       // ImportDzd answered true
    bool flagKept;       // OwnDataQueried still set
};

// These two texts must match the log entries exactly. The wait text has a second use: its presence
// in a row's log tells the test that the import got past the deletion.
const String kWait = "wait 导入对账单数据开始，请稍候...";
const String kFailed = "box 导入对账单数据失败,请检查导入文件是否正确！ | 导入对账单数据 | 48";
// Builds the logged insert call from values already trimmed and escaped; it does no escaping
// itself. The blanks around "=" after l_hh, and their absence elsewhere, are part of the expected
// text.
String Insert(int row, const char* a, const char* b, const char* c, const char* d, const char* e) {
    return String("call Insert_lqxtcwdzzqeas <param l_hh = \"") + IntToStr(row) + "\" vc_zcfl=\"" + a +
           "\" vc_ywlb=\"" + b + "\" vc_cb_eas=\"" + c + "\" vc_gzzz_eas=\"" + d + "\" vc_lxgx_eas=\"" + e + "\"/>";
}
RefPtr<TRecordset> TwoStatementRows() {
    // The first row has outer blanks to trim and an inner one to keep: " 上海 A股 " becomes "上海 A股".
    // The second is null throughout and is still expected to be sent, with five empty attributes.
    return StatementRows({{"股票", " 上海 A股 ", "1,234.5", "-2", Variant()}, {Variant(), Variant(), Variant(), Variant(), Variant()}});
}

class ImportTable : public ViewStates, public ::testing::WithParamInterface<ImportCase> {};

// Runs one import per table row and checks the log, the clean-up, the state and the flag. The
// common set-up accepts everything, so a row describes just its own deviation.
TEST_P(ImportTable, EndsAsItsRowSays) {
    const ImportCase& c = GetParam();
    Open();
    QueryWith(ThreeRows());
    AcceptImport(TwoStatementRows());
    AnswerRows(kCompareMethod, *ThreeRows());
    c.arrange(*this);
    // Opened by hand so that the check below can see whether the import closed it. An import that
    // ends before the wait window leaves it connected.
    ADOConnection1->Open();
    // Removes the entries of the query and of the arrangement; the notQueried case, for one,
    // already performs a whole import there.
    log.clear();
    ASSERT_TRUE(BtnImport->Click());
    std::vector<String> expected = c.log;
    // The comparison takes no parameters, so its entry is the bare method name. It follows the
    // closing of the wait window, which ends the logs of the rows that compare.
    if (c.compared) expected.push_back("call Compare_lqxtcwdz");
    EXPECT_EQ(log, expected);
    // Checked for failed and successful imports alike: the wait window, the cursor and the
    // statement dataset must be released on whichever path the import ends.
    EXPECT_FALSE(ui.waitOpen);
    EXPECT_EQ(Screen().Cursor(), crDefault);
    EXPECT_FALSE(ADOExcel->Active());
    const bool started = std::find(c.log.begin(), c.log.end(), kWait) != c.log.end();
    EXPECT_EQ(ADOConnection1->Connected(), !started);
    if (!c.compared) {
        // An import that does not reach the comparison leaves the queried figures, their layout
        // and the enabled button in place; what may change is the flag, checked next.
        EXPECT_EQ(State(), (ViewState{3, kOwnLayout, true, false}));
    }
    // Comes last because the probe starts another import and leaves the deletion scripted as
    // refused.
    EXPECT_EQ(FlagSet(), c.flagKept);
}

// The rows follow the import's own order: file and flag checks, deletion, wait window, reading,
// one insert per record. The flag survives an end up to and including a refused deletion, and is
// cleared from then on, whether the rest succeeds or not.
INSTANTIATE_TEST_SUITE_P(
    Securities, ImportTable,
    ::testing::Values(
        ImportCase{"emptyFileBox", [](ZqViewTest& t) { t.FileDirName->UserSetText(""); },
                   {"box 请选择需要导入的对账单 | 财务证券对账 | 48"}, false, true},
        ImportCase{"noFileAtThePath", [](ZqViewTest& t) { t.FileDirName->UserSetText(t.tempDir + "/无.xls"); },
                   {"box 请选择需要导入的对账单 | 财务证券对账 | 48"}, false, true},
        ImportCase{"notQueried",
                   [](ZqViewTest& t) {
                       // Makes the first import fail on its first row without a box; the second
                       // click, the one under test, then meets a cleared flag.
                       t.AnswerFail(kInsertMethod, "");
                       t.BtnImport->Click();   // a failed import clears the flag, the button stays on
                   },
                   {"box 请先查询澄岚数据 | 财务证券对账 | 48"}, false, false},
        ImportCase{"deletionRefusedWithText", [](ZqViewTest& t) { t.AnswerFail(kDeleteMethod, "不能删除"); },
                   {"call Delete_lqxtcwdzzqeas", "box 不能删除 | 财务证券对账 | 48"}, false, true},
        ImportCase{"deletionRefusedSilently", [](ZqViewTest& t) { t.AnswerFail(kDeleteMethod, ""); },
                   {"call Delete_lqxtcwdzzqeas"}, false, true},
        ImportCase{"readerFailedWithText",
                   [](ZqViewTest& t) {
                       // An answer of 0 with an error text stops the import before any row is
                       // sent. The silent variant in the next case does not: without a text the
                       // import goes on with the recordset it was given.
                       t.Script().readAnswer = 0;
                       t.Script().readError = "文件已损坏";
                   },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", "box 文件已损坏 | 导入数据 | 48", "cursor 0",
                    "wait closed"},
                   false, false},
        ImportCase{"readerFailedSilentlyGoesOnWithItsRecordset", [](ZqViewTest& t) { t.Script().readAnswer = 2; },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", Insert(1, "股票", "上海 A股", "1,234.5", "-2", ""),
                    Insert(2, "", "", "", "", ""), "cursor 0", "wait closed"},
                   true, false},
        ImportCase{"rowRefusedWithText",
                   [](ZqViewTest& t) {
                       // Accepts row 1 and refuses row 2 with a text. Both calls appear in the
                       // log, since a refusal stops the rows that follow but does not undo those
                       // already sent.
                       t.Answer(kInsertMethod, [](const String& p, Variant&, String& e) {
                           if (p.find("l_hh = \"2\"") == String::npos) return 0;
                           e = "第2行金额有误";
                           return -3;
                       });
                   },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", Insert(1, "股票", "上海 A股", "1,234.5", "-2", ""),
                    Insert(2, "", "", "", "", ""), "box 第2行金额有误 | 导入对账单数据 | 48", "cursor 0", "wait closed"},
                   false, false},
        ImportCase{"rowRefusedSilently", [](ZqViewTest& t) { t.AnswerFail(kInsertMethod, ""); },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", Insert(1, "股票", "上海 A股", "1,234.5", "-2", ""),
                    "cursor 0", "wait closed"},
                   false, false},
        ImportCase{"readerGaveNoRecordset", [](ZqViewTest& t) { t.Script().readRecordset = nullptr; },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", kFailed, "cursor 0", "wait closed"}, false, false},
        ImportCase{"readerFailedSilentlyWithoutRecordset",
                   [](ZqViewTest& t) {
                       // With neither an error text nor a recordset there is nothing to report or
                       // to read, and the general failure message takes over.
                       t.Script().readAnswer = 0;
                       t.Script().readRecordset = nullptr;
                   },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", kFailed, "cursor 0", "wait closed"}, false, false},
        ImportCase{"fewerThanFiveColumns",
                   [](ZqViewTest& t) { t.AcceptImport(StatementRows({{"a", "b", "c", "d"}}, 4)); },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", kFailed, "cursor 0", "wait closed"}, false, false},
        ImportCase{"fewerThanFiveColumnsWithoutRecords", [](ZqViewTest& t) { t.AcceptImport(StatementRows({}, 4)); },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", "cursor 0", "wait closed"}, true, false},
        // The five cells are read before anything is built, so a missing column wins.
        ImportCase{"fewerThanFiveColumnsAndAValueXmlCannotCarry",
                   [](ZqViewTest& t) { t.AcceptImport(StatementRows({{"a\x01" "z", "b", "c", "d"}}, 4)); },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", kFailed, "cursor 0", "wait closed"}, false, false},
        ImportCase{"aValueXmlCannotCarry",
                   [](ZqViewTest& t) {
                       // Records are built and sent one by one, so row 1 has gone out before the
                       // control character in row 2 is met, and row 3 is not sent. The message
                       // counts from 1, like l_hh.
                       t.AcceptImport(StatementRows({{"a", "b", "1", "2", "3"}, {"a", "b\x01" "c", "1", "2", "3"},
                                                     {"a", "b", "1", "2", "3"}}));
                   },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", Insert(1, "a", "b", "1", "2", "3"),
                    "box 对账单第2行含有不能导入的控制字符 | 导入对账单数据 | 48", "cursor 0", "wait closed"},
                   false, false},
        ImportCase{"everyRowAccepted", [](ZqViewTest&) {},
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", Insert(1, "股票", "上海 A股", "1,234.5", "-2", ""),
                    Insert(2, "", "", "", "", ""), "cursor 0", "wait closed"},
                   true, false},
        ImportCase{"emptyStatement", [](ZqViewTest& t) { t.AcceptImport(StatementRows({})); },
                   {"call Delete_lqxtcwdzzqeas", kWait, "cursor -11", "cursor 0", "wait closed"}, true, false}),
    [](const auto& info) { return String(info.param.name); });

using ImportDetails = ViewStates;

// Follows the path from the file box to the reader: one call, for the file the user entered. The
// range starts at A2, so the sheet's first row is not read as a record.
TEST_F(ImportDetails, TheReaderIsAskedForTheRangeOfTheFileInTheBox) {
    Open();
    QueryWith(ThreeRows());
    AcceptImport(StatementRows({}));
    AnswerRows(kCompareMethod, *ThreeRows());
    ASSERT_TRUE(BtnImport->Click());
    EXPECT_EQ(Script().readCalls, 1);
    EXPECT_EQ(Script().lastQuery, "select * from [$A2:IU65535]");
    EXPECT_EQ(Script().lastFile, statementPath);
    EXPECT_EQ(Script().lastOption, 0u);
    EXPECT_EQ(ParamsOf(kDeleteMethod), (std::vector<String>{""}));
}

TEST_F(ImportDetails, ValuesAreTrimmedAndEscaped) {
    Open();
    QueryWith(ThreeRows());
    // Blanks and tabs go at the ends only. Tab, line feed and carriage return inside a value
    // become character references, because an XML parser would turn them into plain blanks in an
    // attribute if they were sent as they are.
    AcceptImport(StatementRows({{"\t A&B ", "<小计>", "\"1\"", "it's", "a\tb\nc\rd"}}));
    AnswerRows(kCompareMethod, *ThreeRows());
    ASSERT_TRUE(BtnImport->Click());
    EXPECT_EQ(ParamsOf(kInsertMethod),
              (std::vector<String>{"<param l_hh = \"1\" vc_zcfl=\"A&amp;B\" vc_ywlb=\"&lt;小计&gt;\" "
                                   "vc_cb_eas=\"&quot;1&quot;\" vc_gzzz_eas=\"it&apos;s\" "
                                   "vc_lxgx_eas=\"a&#9;b&#10;c&#13;d\"/>"}));
}

// ---------------------------------------------------------------------------
using ViewPointer = ZqViewTest;

TEST_F(ViewPointer, AFailedConstructionIsReportedAndTheNextSelectionCreatesTheView) {
    Application().SetTitle("host");
    // Makes the view fail while it is being constructed, at the point where it asks for the
    // working date.
    Script().databaseDateThrows = true;
    // Calls OpenWindow instead of Open, which would go on to look up the controls of a view that
    // was not made.
    OpenWindow();
    EXPECT_EQ(View(kZqView), nullptr);
    // Nothing half-made may remain owned by the client area; the failure has to take its
    // components with it.
    EXPECT_EQ(Client()->ComponentCount(), 0);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "database date unavailable");
    EXPECT_EQ(ui.MessageBoxes()[0].flags, 16);

    Script().databaseDateThrows = false;
    // Selects another entry first, so that choosing 证券对账 is a change of selection and makes the
    // window show that view again.
    ASSERT_TRUE(SelectLeaf("损益对账"));
    ASSERT_TRUE(SelectLeaf("证券对账"));
    ASSERT_NE(View(kZqView), nullptr);
    // The last control in the list is the frontmost one, so this shows that the new view is on top
    // of the one selected before it.
    EXPECT_EQ(Client()->Controls(Client()->ControlCount() - 1), View(kZqView));
    // Kept to compare identity later: the second visit must give the same object, not an equal new
    // one.
    TWinControl* first = View(kZqView);
    ASSERT_TRUE(SelectLeaf("损益对账"));
    ASSERT_TRUE(SelectLeaf("证券对账"));
    EXPECT_EQ(View(kZqView), first);   // brought to the front, not made again
}

}  // namespace
