/*
 * Gives labels, buttons and check boxes their initial sizes and turns user clicks into events.
 * Both Click methods first ask AcceptsInput, then run the handler through the application's
 * HandleEvent, whose result they ignore, so an accepted click answers true.
 */
#include "platform/vcl/std_ctrls.h"

#include "platform/vcl/actions.h"
#include "platform/vcl/application.h"

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) { SetBounds(0, 0, 65, 13); }

TLabel::~TLabel() = default;

TButton::TButton(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 75, 25);
    SetTabStop(true);
}

TButton::~TButton() = default;

bool TButton::Click() {
    if (!AcceptsInput()) return false;
    // OnClick takes precedence: with a handler set, the bound action is not executed from here.
    if (OnClick)
        Application().HandleEvent(this, [this] { OnClick(this); });
    else if (TAction* a = Action())
        // Execute handles its own errors; the outer event still ends with the update pass.
        Application().HandleEvent(this, [a] { a->Execute(); });
    else
        Application().HandleEvent(this, [] {});
    return true;
}

void TButton::SetImageIndex(int i) {
    if (i == imageIndex_) return;
    imageIndex_ = i;
    Changed(piImageIndex);
}

void TButton::ActionChange(const TAction& a) {
    TWinControl::ActionChange(a);
    SetImageIndex(a.ImageIndex());
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 97, 17);
    SetTabStop(true);
}

TCheckBox::~TCheckBox() = default;

void TCheckBox::SetChecked(bool v) {
    if (v == checked_) return;
    checked_ = v;
    Changed(piChecked);
}

bool TCheckBox::Click() {
    if (!AcceptsInput()) return false;
    // Toggles before the event, so OnClick reads the new state; a failing handler does not undo
    // it.
    SetChecked(!checked_);
    Application().HandleEvent(this, [this] {
        if (OnClick) OnClick(this);
    });
    return true;
}
