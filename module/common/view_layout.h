#pragma once
// The builders of both views' layouts: the components every reconciliation view has, made
// the same way, and the small makers the views place their own controls with. A view's
// layout file keeps the positions, captions and what is its own.
#include <initializer_list>

#include "module/common/measure.h"
#include "hostapi/qvLib.h"
#include "hostapi/qvfaLib.h"
#include "platform/data/ado_connection.h"
#include "platform/data/ado_dataset.h"
#include "platform/data/data_source.h"
#include "platform/grid/db_grid_eh.h"
#include "platform/rx/filename_edit.h"
#include "platform/vcl/actions.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"

// The font of the views and of their grids' titles and footers.
extern const TFont kViewFont;

// A control owned by `owner`, named, in `parent`, at left/top with its own size.
template <class C>
C* Place(TComponent* owner, TWinControl* parent, const char* name, int left, int top) {
    C* c = new C(owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(left, top, c->Width(), c->Height());
    return c;
}

// The same with the given size.
template <class C>
C* Place(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height) {
    C* c = new C(owner);
    c->SetName(name);
    c->SetParent(parent);
    c->SetBounds(left, top, width, height);
    return c;
}

TLabel* PlaceLabel(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int left, int top);
TButton* PlaceButton(TComponent* owner, TWinControl* parent, const char* name, const char* caption, int left, int top,
                     int width, int height);
// A date picker, 120 × 20, for a date only with a drop-down calendar and the short format.
TqvfDateTimePicker* PlaceDatePicker(TComponent* owner, TWinControl* parent, const char* name, int left, int top);

// A grid column 120 wide unless told otherwise.
TColumnEh* AddColumn(TDBGridEh* grid, const String& field, const String& title, int width = 120);
// Each measure's three columns in measure order: statement "<caption>|金蝶EAS", own
// "<caption>|自营", difference "<caption>|差额", 120 wide, cells right-aligned on request.
void AddMeasureColumns(TDBGridEh* grid, TMeasures measures, bool rightAligned);

// The tab order of `controls`, from 0 in the order given.
void SetTabOrders(std::initializer_list<TWinControl*> controls);

// The parts every reconciliation view makes alike, in this order: the top panel, the
// labels of the account sets and of the statement, the difference check box, the client
// panel, the account-set selector, the statement picker, the import, export and close
// buttons, the connection, the statement and result datasets, the data source, the
// action list with the export action, and the grid over the result dataset. A view makes
// its own controls around these, and fills the grid's columns.
template <class V>
void MakeTopPanel(V* v) {
    v->Panel1 = new TPanel(v);
    v->Panel1->SetName("Panel1");
    v->Panel1->SetParent(v);
    v->Panel1->SetHeight(89);
    v->Panel1->SetAlign(alTop);
    v->Panel1->SetBevelOuter(bvNone);
}

template <class V>
void MakeDiffCheck(V* v) {
    v->DiffCheck = Place<TCheckBox>(v, v->Panel1, "DiffCheck", 647, 51, 105, 17);
    v->DiffCheck->SetCaption("只显示有差异项");
    v->DiffCheck->SetChecked(true);
    v->DiffCheck->OnClick = [v](TObject* s) { v->DiffCheckClick(s); };
}

template <class V>
void MakeClientPanel(V* v) {
    v->Panel2 = new TPanel(v);
    v->Panel2->SetName("Panel2");
    v->Panel2->SetParent(v);
    v->Panel2->SetAlign(alClient);
    v->Panel2->SetBevelOuter(bvNone);
}

template <class V>
void MakeBookSelector(V* v) {
    v->cbZT = new TqvComboBook(v);
    v->cbZT->SetName("cbZT");
    v->cbZT->SetParent(v->Panel1);
    v->cbZT->SetAutoSize(false);
    v->cbZT->SetBounds(81, 15, 200, 20);
    v->cbZT->SetMultiSelect(true);
    v->cbZT->SetShowEditButton(true);
    v->cbZT->SetEntryID(0);
    v->cbZT->SetItemHeight(16);
    v->cbZT->SetBookType("基金账套");
}

template <class V>
void MakeStatementPicker(V* v) {
    v->FileDirName = Place<TFilenameEdit>(v, v->Panel1, "FileDirName", 81, 49, 200, 21);
    v->FileDirName->SetFilter("Excel文件  (*.xls) | *.xls");
    v->FileDirName->OnChange = [v](TObject* s) { v->FileDirNameChange(s); };
}

template <class V>
void MakeImportButton(V* v) {
    v->BtnImport = PlaceButton(v, v->Panel1, "BtnImport", "导入", 341, 47, 75, 25);
    v->BtnImport->SetEnabled(false);
    v->BtnImport->SetHint("请先查询数据再导入比对");
    v->BtnImport->OnClick = [v](TObject* s) { v->BtnImportClick(s); };
}

template <class V>
void MakeExportAndCloseButtons(V* v) {
    v->BtnExport = PlaceButton(v, v->Panel1, "BtnExport", "导出", 441, 47, 75, 25);
    v->btnClose = PlaceButton(v, v->Panel1, "btnClose", "关闭", 549, 47, 74, 25);
    v->btnClose->OnClick = [v](TObject* s) { v->btnCloseClick(s); };
}

// The connection, both datasets, the data source and the export action bound to BtnExport.
template <class V>
void MakeDataAndActions(V* v) {
    v->ADOConnection1 = new TADOConnection(v);
    v->ADOConnection1->SetName("ADOConnection1");
    v->ADOExcel = new TADODataSet(v);
    v->ADOExcel->SetName("ADOExcel");
    v->ADODataSet1 = new TADODataSet(v);
    v->ADODataSet1->SetName("ADODataSet1");
    v->dsData = new TDataSource(v);
    v->dsData->SetName("dsData");
    v->dsData->SetDataSet(v->ADODataSet1);

    v->ActionList1 = new TActionList(v);
    v->ActionList1->SetName("ActionList1");
    v->actExcel = new TAction(v);
    v->actExcel->SetName("actExcel");
    v->actExcel->SetActionList(v->ActionList1);
    v->actExcel->SetCaption("导出");
    v->actExcel->OnExecute = [v](TObject* s) { v->actExcelExecute(s); };
    v->actExcel->OnUpdate = [v](TObject* s) { v->actExcelUpdate(s); };
    v->BtnExport->SetAction(v->actExcel);
}

// The grid filling Panel2 over the result dataset, with two-line titles and no columns.
template <class V>
void MakeGrid(V* v) {
    TDBGridEh* g = v->DBGridEh1 = new TDBGridEh(v);
    g->SetName("DBGridEh1");
    g->SetParent(v->Panel2);
    g->SetAlign(alClient);
    g->SetDataSource(v->dsData);
    g->SetTitleFont(kViewFont);
    g->SetFooterFont(kViewFont);
    g->SetFooterColor(clWindow);
    g->SetOptions({dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
                   dgConfirmDelete, dgCancelOnExit});
    g->SetUseMultiTitle(true);
    g->OnGetCellParams = [v](TObject* s, TColumnEh* c, TFont* f, TColor& b, TGridDrawState st) {
        v->DBGridEh1GetCellParams(s, c, f, b, st);
    };
}
