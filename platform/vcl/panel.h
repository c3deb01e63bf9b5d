#pragma once
// TPanel: a container with bevels; children align inside its bevels and border.
#include "platform/vcl/controls.h"

enum TPanelBevel { bvNone, bvLowered, bvRaised, bvSpace };

class QV_API TPanel : public TWinControl {
public:
    explicit TPanel(TComponent* owner);   // 185 x 41, outer bevel raised, width 1
    ~TPanel() override;

    TPanelBevel BevelOuter() const { return bevelOuter_; }
    void SetBevelOuter(TPanelBevel b);
    TPanelBevel BevelInner() const { return bevelInner_; }
    void SetBevelInner(TPanelBevel b);
    int BevelWidth() const { return bevelWidth_; }
    void SetBevelWidth(int w);
    int BorderWidth() const { return borderWidth_; }
    void SetBorderWidth(int w);

    // Inset by BorderWidth, and by BevelWidth for each bevel that is not bvNone.
    void AdjustClientRect(TRect& r) const override;

private:
    TPanelBevel bevelOuter_ = bvRaised;
    TPanelBevel bevelInner_ = bvNone;
    int bevelWidth_ = 1;
    int borderWidth_ = 0;
};
