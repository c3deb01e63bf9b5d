// The securities view's components and their settings.
#include "module/securities/qvAsComp_Zq.h"

void TAsCompZqFrm::CreateComponents() {
    SetName("AsCompZqFrm");
    SetBounds(0, 0, 1086, 586);
    SetFont(TFont{"宋体", 12, GB2312_CHARSET, clWindowText});

    Panel1 = new TPanel(this);
    Panel1->SetName("Panel1");
    Panel1->SetParent(this);
    Panel1->SetHeight(89);
    Panel1->SetAlign(alTop);
    Panel1->SetBevelOuter(bvNone);

    Panel2 = new TPanel(this);
    Panel2->SetName("Panel2");
    Panel2->SetParent(this);
    Panel2->SetAlign(alClient);
    Panel2->SetBevelOuter(bvNone);
}
