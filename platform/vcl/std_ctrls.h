#pragma once
// TLabel, TButton and TCheckBox.
#include "platform/vcl/controls.h"

class QV_API TLabel : public TGraphicControl {
public:
    explicit TLabel(TComponent* owner);
    ~TLabel() override;
    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool v) { autoSize_ = v; }

private:
    bool autoSize_ = true;
};

class QV_API TButton : public TWinControl {
public:
    explicit TButton(TComponent* owner);   // 75 x 25
    ~TButton() override;

    // A press by the user: refused (false, nothing runs) unless AcceptsInput(). Otherwise
    // runs OnClick, or without one the bound action's Execute, inside the application's
    // handling of errors, and answers true (also when the handler failed).
    bool Click();
    TNotifyEvent OnClick;

    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int i);
    void ActionChange(const TAction& a) override;   // also takes the image index

private:
    int imageIndex_ = -1;
};

class QV_API TCheckBox : public TWinControl {
public:
    explicit TCheckBox(TComponent* owner);   // 97 x 17
    ~TCheckBox() override;

    bool Checked() const { return checked_; }
    // Sets the state without raising OnClick (as while a layout is loaded).
    void SetChecked(bool v);
    // A click by the user: refused (false) unless AcceptsInput(); otherwise toggles
    // Checked, then raises OnClick inside the application's handling of errors.
    bool Click();
    TNotifyEvent OnClick;

private:
    bool checked_ = false;
};
