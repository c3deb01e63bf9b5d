// The securities view's own components and settings; the common ones are the frame's.
#include "module/common/view_layout.h"
#include "module/securities/qvAsComp_Zq.h"

void TAsCompZqFrm::CreateComponents() {
    dtpDate->SetCalAlignment(dtaLeft);
    BtnImport->SetShowHint(true);

    AddColumn(DBGridEh1, "vc_zcfl", "资产分类");
    AddColumn(DBGridEh1, "vc_ywlb", "类别");
    AddMeasureColumns(DBGridEh1, kZqMeasures, false);

    SetTabOrders({DiffCheck, cbZT, BtnQuery, FileDirName, dtpDate, BtnImport, BtnExport, btnClose});
}
