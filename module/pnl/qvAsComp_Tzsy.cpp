#include "module/pnl/qvAsComp_Tzsy.h"

#include <array>

#include "module/common/view_support.h"
#include "module/host/qvPubUtils.h"
#include "module/pnl/tzsy_measures.h"
#include "platform/vcl/application.h"

TAsCompTzsyFrm* AsCompTzsyFrm = nullptr;

namespace {

constexpr const char* kReportName = "财务对账--损益对账";
const String kStatementQuery = "select * from [$A2:IU65535]";
const String kImportCaption = "导入对账单数据";
const String kDiffFilter =
    "en_jtzsy_ce<>0 or en_jgyjzbd_ce<>0 or en_ktzsy_ce<>0 or en_kgyjzbd_ce<>0 or en_ctzsy_ce<>0 or en_ftzsy_ce<>0 or "
    "en_fgyjzbd_ce<>0 or en_ytzsy_ce<>0 or en_ygyjzbd_ce<>0 or en_mrfslxsr_ce<>0 or en_mchglxzc_ce<>0";

const TViewDesign kDesign{"AsCompTzsyFrm", 979, 692, "开始日期", 765, kReportName, "qvAsComp_Tzsydz"};

bool Editing(const TADODataSet* ds) { return ds->State() == dsEdit || ds->State() == dsInsert; }

// The result dataset's fields of one kind, looked up once per pass: a per-row lookup by
// name would be paid 65,534 times over.
using MeasureFields = std::array<TField*, kTzsyMeasures.size()>;
MeasureFields FieldsOf(const TADODataSet* ds, String (TMeasure::*name)() const) {
    MeasureFields f{};
    for (size_t i = 0; i < f.size(); ++i) f[i] = ds->FieldByName((kTzsyMeasures[i].*name)());
    return f;
}

// One statement row as read: the account set's name and its eleven amounts.
struct StatementRow {
    Variant Name;
    std::array<double, kTzsyMeasures.size()> Amounts{};
};

// A cell's text trimmed as Trim trims it, read in place when the cell holds a text;
// `scratch` holds the text of any other value. `row` is the browsed record's row when
// the dataset has one, its values then read there rather than through the field.
std::string_view CellText(const TField* f, const Variant* row, String& scratch) {
    const Variant& v = row ? row[f->Index()] : f->Value();
    if (v.VarType() == TVarType::String) return TrimmedView(v.StrRef());
    scratch = f->AsString();
    return TrimmedView(scratch);
}

}  // namespace

TAsCompTzsyFrm::TAsCompTzsyFrm(TComponent* owner) : TAsCompViewFrm(owner, kDesign) {
    TViewPointerGuard pointer(AsCompTzsyFrm);
    CreateComponents();
    pointer.Set(this);
    TakeStart();
    dtpDate2->SetDateTime(GetWorkingDate());
    queriedFrom_ = dtpDate->GetDate();
    queriedTo_ = dtpDate2->GetDate();
    pointer.Built();
}

TAsCompTzsyFrm::~TAsCompTzsyFrm() {
    DestroyComponents();
    AsCompTzsyFrm = nullptr;
}

void TAsCompTzsyFrm::BtnQueryClick(TObject*) {
    const String codes = cbZT->BookCodes();
    if (codes.empty()) return;
    String codesAttr;
    if (!CodesAttr(codes, "获取自营财务对账数据", codesAttr)) return;
    const TDateTime from = dtpDate->GetDate(), to = dtpDate2->GetDate();
    const String params = "<Params ztbh=\"" + codesAttr + "\" vc_date_b=\"" + qvDateToStr(from) + "\" vc_date_e=\"" +
                          qvDateToStr(to) + "\"/>";
    Variant answer;
    WideString error;
    if (CallHost("Query_lqxtcwdztzsyfa", params, answer, error) < 0) {
        ShowHostError(error, "获取自营财务对账数据");
        return;
    }
    // No recordset, or one that cannot tell its count: the grid keeps what it held.
    if (_RecordsetPtr rs = AnswerRecordset(answer)) {
        ADODataSet1->SetFiltered(false);
        ADODataSet1->SetRecordset(rs);
        SetAmountFormats(ADODataSet1, kTzsyMeasures);
        queriedFrom_ = from;
        queriedTo_ = to;
    }
    OwnDataQueried = true;
    BtnImport->SetEnabled(true);
    SetDbField(1);
}

void TAsCompTzsyFrm::SetDbField(int mode) {
    const bool own = mode == 1;
    DBGridEh1->SetUseMultiTitle(!own);
    if (own)
        if (TColumnEh* c = FindColumn("vc_name")) c->Title().SetAlignment(taCenter);
    for (size_t i = 0; i < kTzsyMeasures.size(); ++i) {
        const TMeasure& m = kTzsyMeasures[i];
        if (TColumnEh* c = FindColumn(m.EasField())) c->SetVisible(!own);
        if (TColumnEh* c = FindColumn(m.CeField())) c->SetVisible(!own);
        if (TColumnEh* c = FindColumn(m.FaField())) {
            c->SetVisible(true);
            c->Title().SetCaption(own ? String(m.Caption) : String(m.Caption) + "|自营");
            // Centred titles stay centred in the comparison layout.
            if (own) c->Title().SetAlignment(taCenter);
            if (i < kTzsyWidenedMeasures) c->SetWidth(own ? 200 : 120);
        }
    }
}

void TAsCompTzsyFrm::DBGridEh1GetCellParams(TObject*, TColumnEh*, TFont* AFont, TColor& Background, TGridDrawState) {
    if (ceFields_.AnyDifference(ADODataSet1)) {
        Background = clYellow;
        AFont->Color = clBlack;
    }
}

void TAsCompTzsyFrm::DiffCheckClick(TObject*) {
    if (!ADODataSet1->Active()) return;
    if (BtnImport->Enabled()) return;
    if (DiffCheck->Checked()) {
        ADODataSet1->SetFiltered(false);
        ADODataSet1->SetFilter(kDiffFilter);
        ADODataSet1->SetFiltered(true);
    } else {
        ADODataSet1->SetFilter("");
        ADODataSet1->SetFiltered(false);
    }
}

// The dates of the figures, not the pickers': a picker changed after the query would
// label the export with days its figures are not from.
void TAsCompTzsyFrm::actExcelExecute(TObject*) {
    Export(String(kReportName) + "[日期：" + FormatYMD(queriedFrom_) + "~" + FormatYMD(queriedTo_) + "]");
}

void TAsCompTzsyFrm::BtnImportClick(TObject*) {
    if (!ImportDzd()) return;
    SetDbField(2);
    BtnImport->SetEnabled(false);
    DiffCheckClick(nullptr);
}

bool TAsCompTzsyFrm::ImportDzd() {
    if (!FileExists(FileDirName->Text())) {
        ViewMessage("请选择需要导入的对账单", "财务证券对账");
        return false;
    }
    if (!OwnDataQueried) {
        ViewMessage("请先查询澄岚数据", "财务证券对账");
        return false;
    }
    ShowWaitForm("导入对账单数据开始，请稍候...");
    TImportCleanUp cleanUp(kImportCaption, [this](TImportSteps& end) {
        end.Step([] { Screen().SetCursor(crDefault); });
        end.Step([this] { OwnDataQueried = false; });
        end.Step([] { CloseWaitForm(); });
        end.Step([this] { ADOExcel->Close(); });
        end.Step([this] { ADOConnection1->Close(); });
    });
    const bool read = MatchStatement();
    if (read) {
        ComputeDifferences();
        ShowWaitForm("比对完成");
    }
    cleanUp.Finish();
    return read;
}

void TAsCompTzsyFrm::DropPendingRow() {
    if (Editing(ADODataSet1)) ADODataSet1->Cancel();
}

bool TAsCompTzsyFrm::MatchStatement() {
    try {
        Screen().SetCursor(crHourGlass);
        _RecordsetPtr statement;
        WideString error;
        if (!ReadStatementWorkbook(kStatementQuery, FileDirName->Text(), false, statement, error) &&
            !error.IsEmpty()) {
            ViewMessage(error.ToUtf8(), "导入数据");
            return false;
        }
        ADOExcel->SetRecordset(statement);
        ADOExcel->First();

        MeasureFields eas{}, fa{};
        TField* vcName = nullptr;
        TField* vcEasName = nullptr;
        auto resolve = [&] {
            if (vcName) return;
            eas = FieldsOf(ADODataSet1, &TMeasure::EasField);
            fa = FieldsOf(ADODataSet1, &TMeasure::FaField);
            vcName = ADODataSet1->FieldByName("vc_name");
            vcEasName = ADODataSet1->FieldByName("vc_eas_name");
        };
        // The statement's name and amount columns, looked up once there is a row (a
        // statement without rows is read whatever its columns).
        const TFields& fields = ADOExcel->Fields();
        std::array<const TField*, 1 + kTzsyMeasures.size()> cells{};
        if (!ADOExcel->Eof())
            for (size_t i = 0; i < cells.size(); ++i) cells[i] = fields[static_cast<int>(i)];
        StatementRow row;
        String scratch;
        // The grid hears of the import once, when it is over, not of every row's moves
        // and posts.
        ADODataSet1->DisableControls();
        ScopeGuard enable([this] { ADODataSet1->EnableControls(); });
        while (!ADOExcel->Eof()) {
            const Variant* values = ADOExcel->BrowsedRow();
            row.Name = Variant::FromText(CellText(cells[0], values, scratch));
            for (size_t i = 0; i < row.Amounts.size(); ++i)
                row.Amounts[i] = StrToFloatDef(CellText(cells[i + 1], values, scratch), 0);
            if (!row.Name.StrRef().empty()) {
                if (ADODataSet1->Locate("vc_eas_name", row.Name, loCaseInsensitive)) {
                    resolve();
                    if (!Editing(ADODataSet1)) ADODataSet1->Edit();
                    for (size_t i = 0; i < eas.size(); ++i) eas[i]->SetAsFloat(row.Amounts[i]);
                    vcName->SetAsVariant(vcEasName->AsVariant());
                    if (Editing(ADODataSet1)) ADODataSet1->Post();
                } else {
                    resolve();
                    if (Editing(ADODataSet1)) ADODataSet1->Post();
                    ADODataSet1->Insert();
                    vcName->SetAsVariant(row.Name);
                    vcEasName->SetAsVariant(row.Name);
                    for (size_t i = 0; i < eas.size(); ++i) eas[i]->SetAsFloat(row.Amounts[i]);
                    for (TField* f : fa) f->SetAsFloat(0);
                    ADODataSet1->Post();
                }
            }
            ADOExcel->Next();
        }
    } catch (...) {
        DropPendingRow();
        ViewMessage("导入对账单数据失败,请检查导入文件是否正确！", kImportCaption);
    }
    return true;
}

void TAsCompTzsyFrm::ComputeDifferences() {
    ShowWaitForm("开始比对，请稍候...");
    try {
        // A closed result dataset (a fresh view whose query gave no recordset) counts
        // as one without rows.
        if (!ADODataSet1->Active() || ADODataSet1->RecordCount() <= 0) return;
        const MeasureFields eas = FieldsOf(ADODataSet1, &TMeasure::EasField);
        const MeasureFields fa = FieldsOf(ADODataSet1, &TMeasure::FaField);
        const MeasureFields ce = FieldsOf(ADODataSet1, &TMeasure::CeField);
        ADODataSet1->DisableControls();
        ScopeGuard enable([this] { ADODataSet1->EnableControls(); });
        ADODataSet1->First();
        while (!ADODataSet1->Eof()) {
            if (Editing(ADODataSet1)) ADODataSet1->Post();
            ADODataSet1->Edit();
            for (size_t i = 0; i < ce.size(); ++i) ce[i]->SetAsFloat(eas[i]->AsFloat() - fa[i]->AsFloat());
            if (Editing(ADODataSet1)) ADODataSet1->Post();
            ADODataSet1->Next();
        }
    } catch (const Exception& e) {
        DropPendingRow();
        ShowWaitForm("比对对账单失败");
        ViewMessage("更新差额失败!\n\r" + e.Message(), "比对对账单");
    }
}

void ShowAsCompTzsyFrm(TWinControl* parent) { ShowView(AsCompTzsyFrm, parent); }
