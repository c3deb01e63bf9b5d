#include "module/securities/qvAsComp_Zq.h"

TAsCompZqFrm* AsCompZqFrm = nullptr;

TAsCompZqFrm::TAsCompZqFrm(TComponent* owner) : TFrame(owner) {
    AsCompZqFrm = this;
    // No destructor runs when a constructor throws: drop the pointer then, so that the
    // next selection of the leaf tries again.
    ScopeGuard clearPointer([] { AsCompZqFrm = nullptr; });
    CreateComponents();
    clearPointer.Dismiss();
}

TAsCompZqFrm::~TAsCompZqFrm() {
    DestroyComponents();
    AsCompZqFrm = nullptr;
}

void ShowAsCompZqFrm(TWinControl* parent) {
    if (AsCompZqFrm) {
        AsCompZqFrm->BringToFront();
        return;
    }
    new TAsCompZqFrm(parent);
    TAsCompZqFrm* view = AsCompZqFrm;
    view->SetParentFont(false);
    view->SetParent(parent);
    view->SetAlign(alClient);
    view->SetParentFont(true);
}
