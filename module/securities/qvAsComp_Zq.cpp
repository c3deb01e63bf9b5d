/*
 * Takes the securities reconciliation through stages that share one result dataset: a query loads
 * the own figures, an import sends the statement to the host record by record, and the host's
 * comparison then takes the place of the figures in the grid. OwnDataQueried lets an import start
 * only after a query, and an import that got past the deletion of earlier rows clears it, whether
 * it succeeds or not. The import button's state separates the stages: the difference filter is
 * touched only while the button is disabled. Host calls go by name, and a negative result means
 * failure.
 */
#include "module/securities/qvAsComp_Zq.h"

#include "module/common/view_support.h"
#include "module/host/qvPubUtils.h"
#include "platform/data/adoxml.h"
#include "platform/vcl/application.h"

TAsCompZqFrm* AsCompZqFrm = nullptr;

namespace {
constexpr const char* kReportName = "财务对账--证券对账";
const String kStepCaption = "财务证券对账";
const String kQueryCaption = "获取自营财务对账数据";
const String kImportCaption = "导入对账单数据";
// The blanks are the filter's own: two after the first "or", one at the end.
const String kDiffFilter = "en_cb_ce <> 0 or  en_gzzz_ce <> 0 or en_lxgx_ce <> 0 ";

const TViewDesign kDesign{"AsCompZqFrm", 1086, 586, "选择日期", 549, kReportName, "qvAsComp_Zqdz"};
}  // namespace

TAsCompZqFrm::TAsCompZqFrm(TComponent* owner) : TAsCompViewFrm(owner, kDesign) {
    TViewPointerGuard pointer(AsCompZqFrm);
    CreateComponents();
    pointer.Set(this);
    TakeStart();
    // Gives the export title a date even before a query has delivered figures.
    FQueriedDate = dtpDate->GetDate();
    pointer.Built();
}

TAsCompZqFrm::~TAsCompZqFrm() {
    DestroyComponents();
    AsCompZqFrm = nullptr;
}

void TAsCompZqFrm::BtnQueryClick(TObject*) {
    const String codes = cbZT->BookCodes();
    // Without a chosen account set nothing is asked, and the grid keeps its layout and figures.
    if (codes.empty()) return;
    // The layout changes before the host is asked, so also when the call fails.
    SetDbField(1);
    String codesAttr;
    if (!CodesAttr(codes, kQueryCaption, codesAttr)) return;
    const TDateTime date = dtpDate->GetDate();
    const String params = "<Params ztbh=\"" + codesAttr + "\" vc_date=\"" + qvDateToStr(date) + "\" dztype=\"1\"/>";
    Variant answer;
    WideString error;
    if (CallHost("Rpt_lqxtcwdzzq", params, answer, error) < 0) {
        ShowHostError(error, kQueryCaption);
        return;
    }
    if (_RecordsetPtr rs = AnswerRecordset(answer)) {
        // Opening a recordset applies an active filter to it at once, so the difference filter of
        // an earlier comparison is lifted before the own figures come in.
        ADODataSet1->SetFiltered(false);
        ADODataSet1->SetRecordset(rs);
        SetAmountFormats(ADODataSet1, kZqMeasures);
        FQueriedDate = date;
    }
    OwnDataQueried = true;
    BtnImport->SetEnabled(true);
}

// Switches layouts through visibility and titles alone; no column is created or freed. A column
// that FindColumn does not find is skipped.
void TAsCompZqFrm::SetDbField(int mode) {
    if (mode == 1) {
        DBGridEh1->SetUseMultiTitle(false);
        if (TColumnEh* c = FindColumn("vc_zcfl")) c->SetVisible(false);
        if (TColumnEh* c = FindColumn("vc_ywlb")) c->Title().SetAlignment(taCenter);
        for (const TMeasure& m : kZqMeasures) {
            if (TColumnEh* c = FindColumn(m.EasField())) c->SetVisible(false);
            if (TColumnEh* c = FindColumn(m.FaField())) {
                c->Title().SetCaption(m.Caption);
                c->Title().SetAlignment(taCenter);
            }
            if (TColumnEh* c = FindColumn(m.CeField())) c->SetVisible(false);
        }
        return;
    }
    DBGridEh1->SetUseMultiTitle(true);
    if (TColumnEh* c = FindColumn("vc_zcfl")) c->SetVisible(false);
    for (const TMeasure& m : kZqMeasures) {
        if (TColumnEh* c = FindColumn(m.EasField())) c->SetVisible(true);
        // With multi-titles on, the grid splits a caption at the bar: 成本|自营 puts 自营 below a 成本
        // heading.
        if (TColumnEh* c = FindColumn(m.FaField())) c->Title().SetCaption(String(m.Caption) + "|自营");
        if (TColumnEh* c = FindColumn(m.CeField())) c->SetVisible(true);
    }
}

// Subtotal and total rows are marked like rows with a difference. Their category text is read only
// when the difference test found nothing.
void TAsCompZqFrm::DBGridEh1GetCellParams(TObject*, TColumnEh*, TFont* AFont, TColor& Background, TGridDrawState) {
    bool marked = FDiffFields.AnyDifference(ADODataSet1);
    if (!marked) {
        const String category = ADODataSet1->FieldByName("vc_ywlb")->AsString();
        marked = category == "小计" || category == "合计";
    }
    if (marked) {
        Background = clYellow;
        AFont->Color = clBlack;
    }
}

void TAsCompZqFrm::DiffCheckClick(TObject*) {
    // Counted without the filter: a filter that hides every row must still be undone.
    if (!HoldsRows(ADODataSet1)) return;
    // An enabled button means that no comparison has been completed since the last query, so there
    // are no differences to filter by.
    if (BtnImport->Enabled()) return;
    if (DiffCheck->Checked()) {
        // With the filter off, SetFilter only stores the text, so the rows are evaluated at most
        // once, by SetFiltered(true).
        ADODataSet1->SetFiltered(false);
        ADODataSet1->SetFilter(kDiffFilter);
        ADODataSet1->SetFiltered(true);
    } else {
        ADODataSet1->SetFiltered(false);
    }
}

// The date of the figures, not the picker's: a picker changed after the query would
// label the export with a day its figures are not from.
void TAsCompZqFrm::actExcelExecute(TObject*) { Export(String(kReportName) + "[日期：" + FormatYMD(FQueriedDate) + "]"); }

bool TAsCompZqFrm::ImportDzd() {
    bool result = false;
    if (!FileExists(FileDirName->Text())) {
        ViewMessage("请选择需要导入的对账单", kStepCaption);
        return false;
    }
    if (!OwnDataQueried) {
        ViewMessage("请先查询澄岚数据", kStepCaption);
        return false;
    }
    Variant answer;
    WideString error;
    // The host drops its earlier statement rows first, so that the rows sent below do not mix with
    // those of a previous or broken-off import.
    if (CallHost("Delete_lqxtcwdzzqeas", "", answer, error) < 0) {
        ShowHostError(error, kStepCaption);
        return false;
    }
    ShowWaitForm("导入对账单数据开始，请稍候...");
    // Set up before the reading starts, so that an early return or an exception there still ends
    // with these steps. Clearing OwnDataQueried makes a new query necessary before the next
    // attempt.
    TImportCleanUp cleanUp(kImportCaption, [this](TImportSteps& end) {
        end.Step([] { Screen().SetCursor(crDefault); });
        end.Step([] { CloseWaitForm(); });
        end.Step([this] { OwnDataQueried = false; });
        end.Step([this] { ADOExcel->Close(); });
        end.Step([this] { ADOConnection1->Close(); });
    });
    try {
        // The reading runs in a lambda called on the spot: a return inside it leaves only the
        // reading, with result still false, and control goes on to cleanUp.Finish().
        [&] {
            Screen().SetCursor(crHourGlass);
            _RecordsetPtr statement;
            WideString readError;
            if (!ReadStatementWorkbook("select * from [$A2:IU65535]", FileDirName->Text(), false, statement,
                                       readError) &&
                !readError.IsEmpty()) {
                ViewMessage(readError.ToUtf8(), "导入数据");
                return;
            }
            // Without a recordset the dataset stays closed and First raises: a failure
            // of the reading like any other.
            ADOExcel->SetRecordset(statement);
            ADOExcel->First();
            static const char* const kNames[] = {"vc_zcfl", "vc_ywlb", "vc_cb_eas", "vc_gzzz_eas", "vc_lxgx_eas"};
            String params;
            String values[5];
            // The number sent as l_hh counts the records read, starting at 1; it is not the row
            // number in the sheet.
            for (int row = 1; !ADOExcel->Eof(); ++row) {
                error.Clear();
                // All five cells are read before the text is built: a statement with
                // fewer than five columns fails as a file, whatever its values hold.
                for (int pos = 0; pos < 5; ++pos) values[pos] = Trim(ADOExcel->Fields()[pos]->AsString());
                // The first record gives param l_hh = "1" followed by five attributes named from
                // kNames. Values are matched to names by position, so the order of the statement's
                // columns decides which attribute each one fills.
                params = "<param l_hh = \"" + IntToStr(row) + "\"";
                for (int pos = 0; pos < 5; ++pos) {
                    params += ' ';
                    params += kNames[pos];
                    params += "=\"";
                    if (!XmlEscapeAttr(values[pos], params)) {
                        // A value XML cannot carry would not reach the host as it is.
                        ViewMessage("对账单第" + IntToStr(row) + "行含有不能导入的控制字符", kImportCaption);
                        return;
                    }
                    params += '"';
                }
                params += "/>";
                if (CallHost("Insert_lqxtcwdzzqeas", params, answer, error) < 0) {
                    ShowHostError(error, kImportCaption);
                    return;
                }
                ADOExcel->Next();
            }
            result = true;
        }();
    } catch (...) {
        // Whatever is thrown while reading or sending ends in this one message, and result stays
        // false.
        ViewMessage("导入对账单数据失败,请检查导入文件是否正确！", kImportCaption);
    }
    cleanUp.Finish();
    return result;
}

void TAsCompZqFrm::BtnImportClick(TObject*) {
    if (!ImportDzd()) return;
    Variant answer;
    WideString error;
    const int result = CallHost("Compare_lqxtcwdz", "", answer, error);
    if (result < 0 && !error.IsEmpty()) {
        ViewMessage(error.ToUtf8(), kQueryCaption);
        return;
    }
    if (result >= 0) {
        if (_RecordsetPtr rs = AnswerRecordset(answer)) {
            ADODataSet1->SetRecordset(rs);
            SetAmountFormats(ADODataSet1, kZqMeasures);
        }
        SetDbField(2);
    }
    // Must come before DiffCheckClick, which does nothing while the button is enabled. That call
    // then filters the comparison if the box is already checked.
    BtnImport->SetEnabled(false);
    DiffCheckClick(nullptr);
}

void ShowAsCompZqFrm(TWinControl* parent) { ShowView(AsCompZqFrm, parent); }
