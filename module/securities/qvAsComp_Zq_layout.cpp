// The securities view's components and their settings.
#include "module/securities/qvAsComp_Zq.h"

namespace {
const TFont kViewFont{"宋体", 12, GB2312_CHARSET, clWindowText};

template <class C>
C* Make(TComponent* owner, TWinControl* parent, const char* name, int left, int top) {
    C* c = new C(owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(left, top, c->Width(), c->Height());
    return c;
}
}  // namespace

void TAsCompZqFrm::CreateComponents() {
    SetName("AsCompZqFrm");
    SetBounds(0, 0, 1086, 586);
    SetFont(kViewFont);

    Panel1 = new TPanel(this);
    Panel1->SetName("Panel1");
    Panel1->SetParent(this);
    Panel1->SetHeight(89);
    Panel1->SetAlign(alTop);
    Panel1->SetBevelOuter(bvNone);

    Label1 = Make<TLabel>(this, Panel1, "Label1", 341, 19);
    Label1->SetCaption("选择日期");
    Label2 = Make<TLabel>(this, Panel1, "Label2", 15, 19);
    Label2->SetCaption("选择账套");

    DiffCheck = Make<TCheckBox>(this, Panel1, "DiffCheck", 647, 51);
    DiffCheck->SetBounds(647, 51, 105, 17);
    DiffCheck->SetCaption("只显示有差异项");
    DiffCheck->SetChecked(true);
    DiffCheck->OnClick = [this](TObject* s) { DiffCheckClick(s); };

    Panel2 = new TPanel(this);
    Panel2->SetName("Panel2");
    Panel2->SetParent(this);
    Panel2->SetAlign(alClient);
    Panel2->SetBevelOuter(bvNone);

    cbZT = Make<TqvComboBook>(this, Panel1, "cbZT", 81, 15);
    cbZT->SetBookType("基金账套");
    cbZT->SetMultiSelect(true);
    cbZT->SetShowEditButton(true);
    cbZT->SetEntryID(0);
    cbZT->SetItemHeight(16);
    cbZT->SetAutoSize(false);
    cbZT->SetBounds(81, 15, 200, 20);

    BtnQuery = Make<TButton>(this, Panel1, "BtnQuery", 549, 13);
    BtnQuery->SetBounds(549, 13, 75, 25);
    BtnQuery->SetCaption("查询");
    BtnQuery->OnClick = [this](TObject* s) { BtnQueryClick(s); };

    FileDirName = Make<TFilenameEdit>(this, Panel1, "FileDirName", 81, 49);
    FileDirName->SetBounds(81, 49, 200, 21);
    FileDirName->SetFilter("Excel文件  (*.xls) | *.xls");
    FileDirName->OnChange = [this](TObject* s) { FileDirNameChange(s); };

    dtpDate = Make<TqvfDateTimePicker>(this, Panel1, "dtpDate", 400, 15);
    dtpDate->SetBounds(400, 15, 120, 20);
    dtpDate->SetKind(dtkDate);
    dtpDate->SetDateMode(dmComboBox);
    dtpDate->SetCalAlignment(dtaLeft);
    dtpDate->SetDateFormat(dfShort);

    Label3 = Make<TLabel>(this, Panel1, "Label3", 15, 53);
    Label3->SetCaption("选择对账单");

    BtnImport = Make<TButton>(this, Panel1, "BtnImport", 341, 47);
    BtnImport->SetBounds(341, 47, 75, 25);
    BtnImport->SetCaption("导入");
    BtnImport->SetEnabled(false);
    BtnImport->SetHint("请先查询数据再导入比对");
    BtnImport->SetShowHint(true);
    BtnImport->OnClick = [this](TObject* s) { BtnImportClick(s); };

    BtnExport = Make<TButton>(this, Panel1, "BtnExport", 441, 47);
    BtnExport->SetBounds(441, 47, 75, 25);

    btnClose = Make<TButton>(this, Panel1, "btnClose", 549, 47);
    btnClose->SetBounds(549, 47, 74, 25);
    btnClose->SetCaption("关闭");
    btnClose->OnClick = [this](TObject* s) { btnCloseClick(s); };

    ADOConnection1 = new TADOConnection(this);
    ADOConnection1->SetName("ADOConnection1");
    ADOExcel = new TADODataSet(this);
    ADOExcel->SetName("ADOExcel");
    ADODataSet1 = new TADODataSet(this);
    ADODataSet1->SetName("ADODataSet1");
    dsData = new TDataSource(this);
    dsData->SetName("dsData");
    dsData->SetDataSet(ADODataSet1);

    ActionList1 = new TActionList(this);
    ActionList1->SetName("ActionList1");
    actExcel = new TAction(this);
    actExcel->SetName("actExcel");
    actExcel->SetActionList(ActionList1);
    actExcel->SetCaption("导出");
    actExcel->OnExecute = [this](TObject* s) { actExcelExecute(s); };
    actExcel->OnUpdate = [this](TObject* s) { actExcelUpdate(s); };
    BtnExport->SetAction(actExcel);

    DBGridEh1 = new TDBGridEh(this);
    DBGridEh1->SetName("DBGridEh1");
    DBGridEh1->SetParent(Panel2);
    DBGridEh1->SetAlign(alClient);
    DBGridEh1->SetDataSource(dsData);
    DBGridEh1->SetTitleFont(kViewFont);
    DBGridEh1->SetFooterFont(kViewFont);
    DBGridEh1->SetFooterColor(clWindow);
    DBGridEh1->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                           dgConfirmDelete, dgCancelOnExit});
    DBGridEh1->SetUseMultiTitle(true);
    auto addColumn = [this](const String& field, const String& title) {
        TColumnEh* c = DBGridEh1->Columns().Add();
        c->SetFieldName(field);
        c->Title().SetCaption(title);
        c->SetWidth(120);
    };
    addColumn("vc_zcfl", "资产分类");
    addColumn("vc_ywlb", "类别");
    for (const TZqMeasure& m : kZqMeasures) {
        const String field = String("en_") + m.Code;
        addColumn(field + "_eas", String(m.Caption) + "|金蝶EAS");
        addColumn(field + "_fa", String(m.Caption) + "|自营");
        addColumn(field + "_ce", String(m.Caption) + "|差额");
    }
    DBGridEh1->OnGetCellParams = [this](TObject* s, TColumnEh* c, TFont* f, TColor& b, TGridDrawState st) {
        DBGridEh1GetCellParams(s, c, f, b, st);
    };

    TWinControl* tabOrder[] = {DiffCheck, cbZT, BtnQuery, FileDirName, dtpDate, BtnImport, BtnExport, btnClose};
    for (int i = 0; i < 8; ++i) tabOrder[i]->SetTabOrder(i);
}
