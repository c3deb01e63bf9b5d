/*
 * Runs a form's life from hidden creation to closing, and converts between outer size and client
 * area. SetVisible calls HandleNeeded before the flag changes and raises OnShow or OnHide after
 * it, so a handler reads the new state. Close asks OnCloseQuery, then OnClose, and only then acts
 * on the action.
 */
#include "platform/vcl/forms.h"

#include <algorithm>

#include "platform/vcl/application.h"

namespace {
constexpr int kFrameWidth = 4;
constexpr int kCaptionHeight = 26;
}  // namespace

TForm::TForm(TComponent* owner) : TWinControl(owner) {
    // The qualified call sets the flag without passing through TForm::SetVisible, so creation
    // raises no OnHide.
    TControl::SetVisible(false);
    SetParentFont(false);
    SetBounds(0, 0, 320, 240);
}

TForm::~TForm() { Application().Forget(this); }

void TForm::SetVisible(bool v) {
    if (v == Visible()) return;
    if (v) HandleNeeded();
    TControl::SetVisible(v);
    TNotifyEvent& ev = v ? OnShow : OnHide;
    if (ev) Application().HandleEvent(this, [&] { ev(this); });
}

void TForm::Close() {
    bool canClose = true;
    if (OnCloseQuery) OnCloseQuery(this, canClose);
    if (!canClose) return;
    TCloseAction action = caHide;
    if (OnClose) OnClose(this, action);
    if (action == caNone) return;
    // caNone has already returned, so an OnClose handler can keep even the main form open; any
    // other action ends the application here.
    if (Application().MainForm() == this) {
        Application().Terminate();
        return;
    }
    if (action == caHide)
        Hide();
    else if (action == caFree)
        Application().Release(this);
}

void TForm::SetBorderStyle(TFormBorderStyle s) {
    if (s == borderStyle_) return;
    borderStyle_ = s;
    Realign();
}

TRect TForm::ClientRect() const {
    if (borderStyle_ == bsNone) return {0, 0, Width(), Height()};
    // With the initial 320 x 240 and a frame this gives 312 x 206; max keeps tiny windows from
    // going negative.
    return {0, 0, std::max(0, Width() - 2 * kFrameWidth), std::max(0, Height() - 2 * kFrameWidth - kCaptionHeight)};
}

void TForm::SetClientWidth(int w) { SetWidth(w + Width() - ClientWidth()); }

void TForm::SetClientHeight(int h) { SetHeight(h + Height() - ClientHeight()); }

TFrame::TFrame(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 320, 240);
    SetTabStop(true);
}

TFrame::~TFrame() = default;

TForm* GetParentForm(TControl* control, bool topForm) {
    if (!control) return nullptr;
    if (!topForm) {
        for (TControl* c = control; c; c = c->Parent())
            if (auto* f = dynamic_cast<TForm*>(c)) return f;
        return nullptr;
    }
    TControl* top = control;
    while (top->Parent()) top = top->Parent();
    // If the topmost control is not a form the answer is nullptr, even when a form lies lower in
    // the chain.
    return dynamic_cast<TForm*>(top);
}
