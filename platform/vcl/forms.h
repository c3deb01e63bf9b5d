#pragma once
// TForm (a top-level window) and TFrame (a reusable part placed inside another control).
#include <functional>

#include "platform/vcl/controls.h"

enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TFormBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

class QV_API TForm : public TWinControl {
public:
    // Not visible when created.
    explicit TForm(TComponent* owner);
    ~TForm() override;

    // Showing makes the peers when a widget backend is installed, then raises OnShow;
    // hiding raises OnHide.
    void SetVisible(bool v) override;
    // OnCloseQuery may refuse. Closing the main form terminates the application;
    // otherwise OnClose gets caHide by default: caHide hides, caFree frees the form once
    // the current event has ended, caNone and caMinimize leave it as it is. Never frees by default.
    void Close();

    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle s);
    // Width and Height are the outer size; a framed window's client area is 8 pixels
    // narrower (4 each side) and 34 lower (frame and caption). bsNone has no frame.
    TRect ClientRect() const override;
    void SetClientWidth(int w);
    void SetClientHeight(int h);

    std::function<void(TObject* Sender, bool& CanClose)> OnCloseQuery;
    std::function<void(TObject* Sender, TCloseAction& Action)> OnClose;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;

private:
    TFormBorderStyle borderStyle_ = bsSizeable;
};

class QV_API TFrame : public TWinControl {
public:
    explicit TFrame(TComponent* owner);   // 320 x 240
    ~TFrame() override;
};

// The outermost form among the control and its parents (TopForm), or the first form
// met walking up (TopForm false); nullptr when the chain does not end in a form.
QV_API TForm* GetParentForm(TControl* control, bool topForm = true);
