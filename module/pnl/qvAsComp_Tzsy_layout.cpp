// The profit-and-loss view's own components and settings; the common ones are the frame's.
#include "module/common/view_layout.h"
#include "module/pnl/qvAsComp_Tzsy.h"
#include "module/pnl/tzsy_measures.h"

void TAsCompTzsyFrm::CreateComponents() {
    AddColumn(DBGridEh1, "vc_name", "账套名称", 200);
    AddColumn(DBGridEh1, "vc_eas_name", "账套名称", 200)->SetVisible(false);
    AddMeasureColumns(DBGridEh1, kTzsyMeasures, true);

    Label4 = PlaceLabel(this, Panel1, "Label4", "结束日期", 549, 19);
    dtpDate2 = PlaceDatePicker(this, Panel1, "dtpDate2", 608, 15);

    SetTabOrders({DiffCheck, cbZT, FileDirName, dtpDate, BtnImport, BtnExport, btnClose, BtnQuery, dtpDate2});
}
