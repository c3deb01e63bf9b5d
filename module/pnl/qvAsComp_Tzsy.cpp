#include "module/pnl/qvAsComp_Tzsy.h"

TAsCompTzsyFrm* AsCompTzsyFrm = nullptr;

TAsCompTzsyFrm::TAsCompTzsyFrm(TComponent* owner) : TFrame(owner) {
    AsCompTzsyFrm = this;
    // No destructor runs when a constructor throws: drop the pointer then, so that the
    // next selection of the leaf tries again.
    ScopeGuard clearPointer([] { AsCompTzsyFrm = nullptr; });
    CreateComponents();
    clearPointer.Dismiss();
}

TAsCompTzsyFrm::~TAsCompTzsyFrm() {
    DestroyComponents();
    AsCompTzsyFrm = nullptr;
}

void ShowAsCompTzsyFrm(TWinControl* parent) {
    if (AsCompTzsyFrm) {
        AsCompTzsyFrm->BringToFront();
        return;
    }
    new TAsCompTzsyFrm(parent);
    TAsCompTzsyFrm* view = AsCompTzsyFrm;
    view->SetParentFont(false);
    view->SetParent(parent);
    view->SetAlign(alClient);
    view->SetParentFont(true);
}
