// The profit-and-loss view's components and their settings.
#include "module/common/view_layout.h"
#include "module/pnl/qvAsComp_Tzsy.h"
#include "module/pnl/tzsy_measures.h"

void TAsCompTzsyFrm::CreateComponents() {
    SetName("AsCompTzsyFrm");
    SetBounds(0, 0, 979, 692);
    SetFont(kViewFont);

    MakeTopPanel(this);
    Label1 = PlaceLabel(this, Panel1, "Label1", "开始日期", 341, 19);
    Label2 = PlaceLabel(this, Panel1, "Label2", "选择账套", 15, 19);
    MakeDiffCheck(this);
    MakeClientPanel(this);
    MakeBookSelector(this);
    MakeStatementPicker(this);

    dtpDate = PlaceDatePicker(this, Panel1, "dtpDate", 400, 15);
    Label3 = PlaceLabel(this, Panel1, "Label3", "选择对账单", 15, 53);

    MakeImportButton(this);
    MakeExportAndCloseButtons(this);
    MakeDataAndActions(this);

    MakeGrid(this);
    AddColumn(DBGridEh1, "vc_name", "账套名称", 200);
    AddColumn(DBGridEh1, "vc_eas_name", "账套名称", 200)->SetVisible(false);
    AddMeasureColumns(DBGridEh1, kTzsyMeasures, true);

    BtnQuery = PlaceButton(this, Panel1, "BtnQuery", "查询", 765, 13, 75, 25);
    BtnQuery->OnClick = [this](TObject* s) { BtnQueryClick(s); };

    Label4 = PlaceLabel(this, Panel1, "Label4", "结束日期", 549, 19);
    dtpDate2 = PlaceDatePicker(this, Panel1, "dtpDate2", 608, 15);

    SetTabOrders({DiffCheck, cbZT, FileDirName, dtpDate, BtnImport, BtnExport, btnClose, BtnQuery, dtpDate2});
}
