// The components every reconciliation view has, and their settings.
#include "module/common/view_frame.h"
#include "module/common/view_layout.h"

// Every component is owned by the frame (this); its parent only decides where it shows. Things
// come before what refers to them: the panels before their controls, ADODataSet1 before dsData,
// dsData before the grid. The handlers capture this and reach the view's overrides through virtual
// calls, so none may fire before the view itself is constructed.
void TAsCompViewFrm::CreateCommonComponents() {
    SetName(design_.Name);
    SetBounds(0, 0, design_.Width, design_.Height);
    SetFont(kViewFont);

    Panel1 = new TPanel(this);
    Panel1->SetName("Panel1");
    Panel1->SetParent(this);
    Panel1->SetHeight(89);
    Panel1->SetAlign(alTop);
    Panel1->SetBevelOuter(bvNone);

    Label1 = PlaceLabel(this, Panel1, "Label1", design_.DateCaption, 341, 19);
    Label2 = PlaceLabel(this, Panel1, "Label2", "选择账套", 15, 19);

    DiffCheck = Place<TCheckBox>(this, Panel1, "DiffCheck", 647, 51, 105, 17);
    DiffCheck->SetCaption("只显示有差异项");
    DiffCheck->SetChecked(true);
    // Bound after the box is checked, so setting the start state cannot reach DiffCheckClick,
    // which has no implementation yet while the frame is being built.
    DiffCheck->OnClick = [this](TObject* s) { DiffCheckClick(s); };

    Panel2 = new TPanel(this);
    Panel2->SetName("Panel2");
    Panel2->SetParent(this);
    // Takes what Panel1 leaves: a view 692 high keeps 603 for the grid.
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

    // The date picker ends at 400 + 120 = 520; TAsCompTzsyFrm passes 765 to fit a second picker
    // between the two.
    BtnQuery = PlaceButton(this, Panel1, "BtnQuery", "查询", design_.QueryLeft, 13, 75, 25);
    BtnQuery->OnClick = [this](TObject* s) { BtnQueryClick(s); };

    FileDirName = Place<TFilenameEdit>(this, Panel1, "FileDirName", 81, 49, 200, 21);
    // Statements come as .xls or .xlsx workbooks.
    FileDirName->SetFilter("Excel文件 (*.xls;*.xlsx)|*.xls;*.xlsx");
    FileDirName->OnChange = [this](TObject* s) { FileDirNameChange(s); };

    dtpDate = PlaceDatePicker(this, Panel1, "dtpDate", 400, 15);
    Label3 = PlaceLabel(this, Panel1, "Label3", "选择对账单", 15, 53);

    BtnImport = PlaceButton(this, Panel1, "BtnImport", "导入", 341, 47, 75, 25);
    // Matches OwnDataQueried, which starts false; a query enables the button. TAsCompTzsyFrm also
    // reads this state in DiffCheckClick and leaves the filter alone while the button is enabled.
    BtnImport->SetEnabled(false);
    BtnImport->SetHint("请先查询数据再导入比对");
    BtnImport->OnClick = [this](TObject* s) { BtnImportClick(s); };

    BtnExport = PlaceButton(this, Panel1, "BtnExport", "导出", 441, 47, 75, 25);
    btnClose = PlaceButton(this, Panel1, "btnClose", "关闭", 549, 47, 74, 25);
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
    // The button has no OnClick of its own: caption, enabled state and click all come from the
    // action, so change them there.
    BtnExport->SetAction(actExcel);

    // The grid over the result dataset, with two-line titles; each view adds its columns.
    TDBGridEh* g = DBGridEh1 = new TDBGridEh(this);
    g->SetName("DBGridEh1");
    g->SetParent(Panel2);
    g->SetAlign(alClient);
    g->SetDataSource(dsData);
    g->SetTitleFont(kViewFont);
    g->SetFooterFont(kViewFont);
    g->SetFooterColor(clWindow);
    g->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                   dgConfirmDelete, dgCancelOnExit});
    // A bar in a caption splits it into levels, and neighbouring columns with the same text before
    // the bar share the upper title.
    g->SetUseMultiTitle(true);
    g->OnGetCellParams = [this](TObject* s, TColumnEh* c, TFont* f, TColor& b, TGridDrawState st) {
        DBGridEh1GetCellParams(s, c, f, b, st);
    };
    // Both views mark whole rows (a difference, a subtotal), whatever the column.
    g->CellParamsByRow = true;
}
