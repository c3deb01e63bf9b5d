// The profit-and-loss view's components and their settings.
#include "module/pnl/qvAsComp_Tzsy.h"
#include "module/pnl/tzsy_measures.h"

namespace {

const TFont kSimSun12{"宋体", 12, GB2312_CHARSET, clWindowText};

TLabel* NewLabel(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int left, int top) {
    auto* l = new TLabel(owner);
    l->SetName(name);
    l->SetParent(parent);
    l->SetLeft(left);
    l->SetTop(top);
    l->SetCaption(caption);
    return l;
}

TButton* NewButton(TComponent* owner, TWinControl* parent, const char* name, const char* caption, TRect r) {
    auto* b = new TButton(owner);
    b->SetName(name);
    b->SetParent(parent);
    b->SetBounds(r.Left, r.Top, r.Width(), r.Height());
    b->SetCaption(caption);
    return b;
}

TqvfDateTimePicker* NewDatePicker(TComponent* owner, TWinControl* parent, const char* name, int left, int top) {
    auto* p = new TqvfDateTimePicker(owner);
    p->SetName(name);
    p->SetParent(parent);
    p->SetBounds(left, top, 120, 20);
    p->SetKind(dtkDate);
    p->SetDateMode(dmComboBox);
    p->SetDateFormat(dfShort);
    return p;
}

TColumnEh* AddColumn(TDBGridEh* grid, const String& field, const String& title, int width, bool rightAligned) {
    TColumnEh* c = grid->Columns().Add();
    c->SetFieldName(field);
    c->Title().SetCaption(title);
    c->SetWidth(width);
    if (rightAligned) c->SetAlignment(taRightJustify);
    return c;
}

}  // namespace

void TAsCompTzsyFrm::CreateComponents() {
    SetName("AsCompTzsyFrm");
    SetBounds(0, 0, 979, 692);
    SetFont(kSimSun12);

    Panel1 = new TPanel(this);
    Panel1->SetName("Panel1");
    Panel1->SetParent(this);
    Panel1->SetHeight(89);
    Panel1->SetAlign(alTop);
    Panel1->SetBevelOuter(bvNone);

    Label1 = NewLabel(this, Panel1, "Label1", "开始日期", 341, 19);
    Label2 = NewLabel(this, Panel1, "Label2", "选择账套", 15, 19);

    DiffCheck = new TCheckBox(this);
    DiffCheck->SetName("DiffCheck");
    DiffCheck->SetParent(Panel1);
    DiffCheck->SetBounds(647, 51, 105, 17);
    DiffCheck->SetCaption("只显示有差异项");
    DiffCheck->SetChecked(true);
    DiffCheck->OnClick = [this](TObject* s) { DiffCheckClick(s); };

    Panel2 = new TPanel(this);
    Panel2->SetName("Panel2");
    Panel2->SetParent(this);
    Panel2->SetAlign(alClient);
    Panel2->SetBevelOuter(bvNone);

    cbZT = new TqvComboBook(this);
    cbZT->SetName("cbZT");
    cbZT->SetParent(Panel1);
    cbZT->SetAutoSize(false);
    cbZT->SetBounds(81, 15, 200, 20);
    cbZT->SetMultiSelect(true);
    cbZT->SetShowEditButton(true);
    cbZT->SetEntryID(0);
    cbZT->SetItemHeight(16);
    cbZT->SetBookType("基金账套");

    FileDirName = new TFilenameEdit(this);
    FileDirName->SetName("FileDirName");
    FileDirName->SetParent(Panel1);
    FileDirName->SetBounds(81, 49, 200, 21);
    FileDirName->SetFilter("Excel文件  (*.xls) | *.xls");
    FileDirName->OnChange = [this](TObject* s) { FileDirNameChange(s); };

    dtpDate = NewDatePicker(this, Panel1, "dtpDate", 400, 15);
    Label3 = NewLabel(this, Panel1, "Label3", "选择对账单", 15, 53);

    BtnImport = NewButton(this, Panel1, "BtnImport", "导入", {341, 47, 416, 72});
    BtnImport->SetEnabled(false);
    BtnImport->SetHint("请先查询数据再导入比对");
    BtnImport->OnClick = [this](TObject* s) { BtnImportClick(s); };

    BtnExport = NewButton(this, Panel1, "BtnExport", "导出", {441, 47, 516, 72});

    btnClose = NewButton(this, Panel1, "btnClose", "关闭", {549, 47, 623, 72});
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
    DBGridEh1->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                           dgConfirmDelete, dgCancelOnExit});
    DBGridEh1->SetTitleFont(kSimSun12);
    DBGridEh1->SetFooterFont(kSimSun12);
    DBGridEh1->SetUseMultiTitle(true);
    AddColumn(DBGridEh1, "vc_name", "账套名称", 200, false);
    AddColumn(DBGridEh1, "vc_eas_name", "账套名称", 200, false)->SetVisible(false);
    for (const TzsyMeasure& m : kTzsyMeasures) {
        AddColumn(DBGridEh1, EasField(m), String(m.Caption) + "|金蝶EAS", 120, true);
        AddColumn(DBGridEh1, FaField(m), String(m.Caption) + "|自营", 120, true);
        AddColumn(DBGridEh1, CeField(m), String(m.Caption) + "|差额", 120, true);
    }
    DBGridEh1->OnGetCellParams = [this](TObject* s, TColumnEh* c, TFont* f, TColor& bg, TGridDrawState st) {
        DBGridEh1GetCellParams(s, c, f, bg, st);
    };

    BtnQuery = NewButton(this, Panel1, "BtnQuery", "查询", {765, 13, 840, 38});
    BtnQuery->OnClick = [this](TObject* s) { BtnQueryClick(s); };

    Label4 = NewLabel(this, Panel1, "Label4", "结束日期", 549, 19);
    dtpDate2 = NewDatePicker(this, Panel1, "dtpDate2", 608, 15);

    int order = 0;
    for (TWinControl* c : std::initializer_list<TWinControl*>{DiffCheck, cbZT, FileDirName, dtpDate, BtnImport,
                                                              BtnExport, btnClose, BtnQuery, dtpDate2})
        c->SetTabOrder(order++);
}
