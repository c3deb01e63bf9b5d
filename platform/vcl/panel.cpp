/*
 * Keeps a panel's bevel and border settings and turns them into the inset for its children. A
 * setter that changes a value calls Realign, and one given the present value does nothing.
 */
#include "platform/vcl/panel.h"

TPanel::TPanel(TComponent* owner) : TWinControl(owner) { SetBounds(0, 0, 185, 41); }

TPanel::~TPanel() = default;

void TPanel::SetBevelOuter(TPanelBevel b) {
    if (b == bevelOuter_) return;
    bevelOuter_ = b;
    Realign();
}

void TPanel::SetBevelInner(TPanelBevel b) {
    if (b == bevelInner_) return;
    bevelInner_ = b;
    Realign();
}

void TPanel::SetBevelWidth(int w) {
    if (w == bevelWidth_) return;
    bevelWidth_ = w;
    Realign();
}

void TPanel::SetBorderWidth(int w) {
    if (w == borderWidth_) return;
    borderWidth_ = w;
    Realign();
}

void TPanel::AdjustClientRect(TRect& r) const {
    // Border 3 with both bevels on at width 2 gives 3 + 2 + 2 = 7 on each side.
    int inset = borderWidth_;
    if (bevelOuter_ != bvNone) inset += bevelWidth_;
    if (bevelInner_ != bvNone) inset += bevelWidth_;
    r.Left += inset;
    r.Top += inset;
    r.Right -= inset;
    r.Bottom -= inset;
}
