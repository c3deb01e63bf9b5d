#pragma once
// The securities view, hosted in the reconciliation window's client panel.
#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"

class TAsCompZqFrm : public TFrame {
public:
    // Builds the view and sets AsCompZqFrm to it.
    explicit TAsCompZqFrm(TComponent* owner);
    // Frees the components first, then clears AsCompZqFrm.
    ~TAsCompZqFrm() override;

    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;

private:
    void CreateComponents();   // qvAsComp_Zq_layout.cpp
};

// The securities view pointer: the one view of this kind in the process, or nullptr.
extern TAsCompZqFrm* AsCompZqFrm;

// Creates the view in `parent` (owned by it, filling it, in the parent's font), or
// brings the existing one to the front.
void ShowAsCompZqFrm(TWinControl* parent);
