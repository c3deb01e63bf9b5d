#pragma once
// The profit-and-loss view, hosted in the reconciliation window's client panel.
#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"

class TAsCompTzsyFrm : public TFrame {
public:
    // Builds the view and sets AsCompTzsyFrm to it.
    explicit TAsCompTzsyFrm(TComponent* owner);
    // Frees the components first, then clears AsCompTzsyFrm.
    ~TAsCompTzsyFrm() override;

    TPanel* Panel1 = nullptr;
    TPanel* Panel2 = nullptr;

private:
    void CreateComponents();   // qvAsComp_Tzsy_layout.cpp
};

// The profit-and-loss view pointer: the one view of this kind in the process, or nullptr.
extern TAsCompTzsyFrm* AsCompTzsyFrm;

// Creates the view in `parent` (owned by it, filling it, in the parent's font), or
// brings the existing one to the front.
void ShowAsCompTzsyFrm(TWinControl* parent);
