// The securities view's components and their settings.
#include "module/common/view_layout.h"
#include "module/securities/qvAsComp_Zq.h"

void TAsCompZqFrm::CreateComponents() {
    SetName("AsCompZqFrm");
    SetBounds(0, 0, 1086, 586);
    SetFont(kViewFont);

    MakeTopPanel(this);
    Label1 = PlaceLabel(this, Panel1, "Label1", "选择日期", 341, 19);
    Label2 = PlaceLabel(this, Panel1, "Label2", "选择账套", 15, 19);
    MakeDiffCheck(this);
    MakeClientPanel(this);
    MakeBookSelector(this);

    BtnQuery = PlaceButton(this, Panel1, "BtnQuery", "查询", 549, 13, 75, 25);
    BtnQuery->OnClick = [this](TObject* s) { BtnQueryClick(s); };

    MakeStatementPicker(this);

    dtpDate = PlaceDatePicker(this, Panel1, "dtpDate", 400, 15);
    dtpDate->SetCalAlignment(dtaLeft);

    Label3 = PlaceLabel(this, Panel1, "Label3", "选择对账单", 15, 53);

    MakeImportButton(this);
    BtnImport->SetShowHint(true);
    MakeExportAndCloseButtons(this);
    MakeDataAndActions(this);

    MakeGrid(this);
    AddColumn(DBGridEh1, "vc_zcfl", "资产分类");
    AddColumn(DBGridEh1, "vc_ywlb", "类别");
    AddMeasureColumns(DBGridEh1, kZqMeasures, false);

    SetTabOrders({DiffCheck, cbZT, BtnQuery, FileDirName, dtpDate, BtnImport, BtnExport, btnClose});
}
