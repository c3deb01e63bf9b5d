#include "module/pnl/qvAsComp_Tzsy.h"

#include <array>

#include "module/common/view_support.h"
#include "module/host/qvPubUtils.h"
#include "module/pnl/tzsy_measures.h"
#include "platform/vcl/application.h"

TAsCompTzsyFrm* AsCompTzsyFrm = nullptr;

namespace {

const String kFolderKey = "qvAsComp_Tzsydz";
const String kReportName = "财务对账--损益对账";
const String kStatementQuery = "select * from [$A2:IU65535]";
// Reads "en_jtzsy_ce<>0 or en_jgyjzbd_ce<>0 or ... or en_mchglxzc_ce<>0".
const String kDiffFilter = DiffFilter(kTzsyMeasures, {"<>0", " or ", " or ", ""});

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
    String Name;
    std::array<double, kTzsyMeasures.size()> Amounts{};
};

}  // namespace

TAsCompTzsyFrm::TAsCompTzsyFrm(TComponent* owner) : TFrame(owner) {
    TViewPointerGuard pointer(AsCompTzsyFrm);
    CreateComponents();
    pointer.Set(this);

    actExportExcel_ = CreateExportAction(this, DBGridEh1, kReportName);
    LoadStatementFolder(FileDirName, kFolderKey);
    OwnDataQueried = false;
    dtpDate->SetDateTime(GetWorkingDate());
    dtpDate2->SetDateTime(GetWorkingDate());
    pointer.Built();
}

TAsCompTzsyFrm::~TAsCompTzsyFrm() {
    DestroyComponents();
    AsCompTzsyFrm = nullptr;
}

void TAsCompTzsyFrm::FileDirNameChange(TObject*) { RememberStatementFolder(FileDirName, kFolderKey); }

void TAsCompTzsyFrm::BtnQueryClick(TObject*) {
    const String codes = cbZT->BookCodes();
    if (codes.empty()) return;
    String codesAttr;
    if (!CodesAttr(codes, "获取自营财务对账数据", codesAttr)) return;
    const String params = "<Params ztbh=\"" + codesAttr + "\" vc_date_b=\"" +
                          qvDateToStr(dtpDate->GetDate()) + "\" vc_date_e=\"" + qvDateToStr(dtpDate2->GetDate()) +
                          "\"/>";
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
    }
    OwnDataQueried = true;
    BtnImport->SetEnabled(true);
    SetDbField(1);
}

TColumnEh* TAsCompTzsyFrm::FindColumn(const String& fieldName) { return FindGridColumn(DBGridEh1, fieldName); }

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

void TAsCompTzsyFrm::actExcelExecute(TObject*) {
    const String title = kReportName + "[" + "日期：" + FormatYMD(dtpDate->GetDate()) + "~" +
                         FormatYMD(dtpDate2->GetDate()) + "]";
    actExportExcel_->SetTitle(title);
    actExportExcel_->Execute();
}

void TAsCompTzsyFrm::actExcelUpdate(TObject* Sender) { UpdateExportAction(Sender, ADODataSet1); }

void TAsCompTzsyFrm::btnCloseClick(TObject*) {
    if (TForm* window = GetParentForm(this)) window->Close();
}

void TAsCompTzsyFrm::BtnImportClick(TObject*) {
    if (!ImportDzd()) return;
    SetDbField(2);
    BtnImport->SetEnabled(false);
    DiffCheckClick(nullptr);
}

bool TAsCompTzsyFrm::ImportDzd() {
    bool result = false;
    if (!FileExists(FileDirName->Text())) {
        ViewMessage("请选择需要导入的对账单", "财务证券对账");
        return false;
    }
    if (!OwnDataQueried) {
        ViewMessage("请先查询澄岚数据", "财务证券对账");
        return false;
    }
    ShowWaitForm("导入对账单数据开始，请稍候...");
    const TImportCleanUp cleanUp(TImportCleanUp::TOrder::FlagThenWaitWindow, OwnDataQueried, ADOExcel, ADOConnection1);
    // A row that failed half-way is dropped, so that it keeps what it had rather than a
    // mix of old and new amounts.
    auto dropPendingRow = [this] {
        if (Editing(ADODataSet1)) ADODataSet1->Cancel();
    };

    // Import step.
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
        const TFields& cells = ADOExcel->Fields();
        StatementRow row;
        while (!ADOExcel->Eof()) {
            row.Name = Trim(cells[0]->AsString());
            for (size_t i = 0; i < row.Amounts.size(); ++i)
                row.Amounts[i] = StrToFloatDef(Trim(cells[static_cast<int>(i) + 1]->AsString()), 0);
            if (!row.Name.empty()) {
                if (ADODataSet1->Locate("vc_eas_name", Variant(row.Name), loCaseInsensitive)) {
                    resolve();
                    if (!Editing(ADODataSet1)) ADODataSet1->Edit();
                    for (size_t i = 0; i < eas.size(); ++i) eas[i]->SetAsFloat(row.Amounts[i]);
                    vcName->SetAsVariant(vcEasName->AsVariant());
                    if (Editing(ADODataSet1)) ADODataSet1->Post();
                } else {
                    resolve();
                    if (Editing(ADODataSet1)) ADODataSet1->Post();
                    ADODataSet1->Insert();
                    vcName->SetAsVariant(Variant(row.Name));
                    vcEasName->SetAsVariant(Variant(row.Name));
                    for (size_t i = 0; i < eas.size(); ++i) eas[i]->SetAsFloat(row.Amounts[i]);
                    for (TField* f : fa) f->SetAsFloat(0);
                    ADODataSet1->Post();
                }
            }
            ADOExcel->Next();
        }
    } catch (...) {
        dropPendingRow();
        ViewMessage("导入对账单数据失败,请检查导入文件是否正确！", "导入对账单数据");
    }

    // Comparison step.
    ShowWaitForm("开始比对，请稍候...");
    try {
        // A closed result dataset (a fresh view whose query gave no recordset) counts
        // as one without rows.
        if (ADODataSet1->Active() && ADODataSet1->RecordCount() > 0) {
            const MeasureFields eas = FieldsOf(ADODataSet1, &TMeasure::EasField);
            const MeasureFields fa = FieldsOf(ADODataSet1, &TMeasure::FaField);
            const MeasureFields ce = FieldsOf(ADODataSet1, &TMeasure::CeField);
            ADODataSet1->First();
            while (!ADODataSet1->Eof()) {
                if (Editing(ADODataSet1)) ADODataSet1->Post();
                ADODataSet1->Edit();
                for (size_t i = 0; i < ce.size(); ++i) ce[i]->SetAsFloat(eas[i]->AsFloat() - fa[i]->AsFloat());
                if (Editing(ADODataSet1)) ADODataSet1->Post();
                ADODataSet1->Next();
            }
        }
    } catch (const Exception& e) {
        dropPendingRow();
        ShowWaitForm("比对对账单失败");
        ViewMessage("更新差额失败!\n\r" + e.Message(), "比对对账单");
    }

    result = true;
    ShowWaitForm("比对完成");
    return result;
}

void ShowAsCompTzsyFrm(TWinControl* parent) { ShowView(AsCompTzsyFrm, parent); }
