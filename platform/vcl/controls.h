#pragma once
// TControl and TWinControl: parent and children, bounds and alignment, the visual
// properties, synchronous messages and the link to a native peer.
//
// A parent lists its children in stacking order, back to front: controls that are not
// windowed (TGraphicControl) first, then windowed ones, each group in creation order
// unless BringToFront or SendToBack moved one.
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "platform/vcl/classes.h"
#include "platform/vcl/graphics.h"
#include "platform/vcl/messages.h"
#include "platform/vcl/widget_backend.h"

// Where a control goes inside its parent's client area; the parent places aligned
// children in this order of kinds: top, bottom, left, right, then client.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TWinControl;
class TAction;

// A message handler that is a member function (a named type, so that it takes the
// visibility of the class it calls and a module exports nothing for it).
template <class C>
struct TMemberMessageHandler {
    C* self;
    void (C::*fn)(TMessage&);
    void operator()(TMessage& m) const { (self->*fn)(m); }
};

class QV_API TControl : public TComponent {
public:
    explicit TControl(TComponent* owner);
    ~TControl() override;

    TWinControl* Parent() const { return parent_; }
    // Moves the control to `parent`, at the front of its group; nullptr takes it out.
    // With ParentFont set it takes the new parent's font.
    void SetParent(TWinControl* parent);

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int v) { SetBounds(v, top_, width_, height_); }
    void SetTop(int v) { SetBounds(left_, v, width_, height_); }
    void SetWidth(int v) { SetBounds(left_, top_, v, height_); }
    void SetHeight(int v) { SetBounds(left_, top_, width_, v); }
    // Negative sizes become 0. An aligned control has its parent place it again.
    void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return {left_, top_, left_ + width_, top_ + height_}; }
    // The inner area in the control's own coordinates; (0, 0, Width, Height) unless a
    // class has a frame.
    virtual TRect ClientRect() const;
    int ClientWidth() const { return ClientRect().Width(); }
    int ClientHeight() const { return ClientRect().Height(); }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign a);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool v);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    bool Showing() const;   // visible, and every parent visible
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool v);
    // True when the user can operate it: visible and enabled, with every parent enabled.
    // (Parents' visibility does not count: batch mode drives hidden windows.)
    bool AcceptsInput() const;

    const String& Caption() const { return caption_; }
    void SetCaption(const String& s);
    const String& Hint() const { return hint_; }
    void SetHint(const String& s);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool v) { showHint_ = v; }
    TColor Color() const { return color_; }
    void SetColor(TColor c);

    const TFont& Font() const { return font_; }
    // Sets the control's own font and clears ParentFont; children that take their
    // parent's font follow.
    void SetFont(const TFont& f);
    bool ParentFont() const { return parentFont_; }
    // Turning it on takes the parent's font now and whenever the parent's font changes.
    void SetParentFont(bool v);

    // Moves the control in front of (to the end of) its group among its siblings.
    void BringToFront();
    void SendToBack();

    // The bound action: its caption, enabled state, hint, visibility (and image index,
    // for controls that show one) reach the control now and on every later change.
    TAction* Action() const { return action_; }
    void SetAction(TAction* a);
    virtual void ActionChange(const TAction& a);

    // Delivers a message synchronously to WndProc, with Result 0 at the start; answers Result.
    intptr_t Perform(uint32_t msg, intptr_t wparam, intptr_t lparam);
    virtual void WndProc(TMessage& m);    // default: Dispatch
    // Runs the handler registered for m.Msg, or DefaultHandler when there is none.
    void Dispatch(TMessage& m);
    virtual void DefaultHandler(TMessage& m);

    IControlPeer* Peer() const { return peer_.get(); }
    bool HandleAllocated() const { return peer_ != nullptr; }
    // Creates the peer (and those of the parents first) when a widget backend is installed.
    virtual void HandleNeeded();

protected:
    // Registers the class's handler of one message; a later registration replaces an
    // earlier one, so a derived class overrides its base's handler.
    void SetMessageHandler(uint32_t msg, std::function<void(TMessage&)> handler);
    template <class C>
    void MessageHandler(uint32_t msg, void (C::*fn)(TMessage&)) {
        SetMessageHandler(msg, TMemberMessageHandler<C>{static_cast<C*>(this), fn});
    }
    // Tells the peer what changed.
    void Changed(TPropId what);
    void RequestAlign();   // the parent places its aligned children again
    virtual void BoundsChanged(bool sizeChanged);
    virtual void InheritFont(const TFont& f);

private:
    friend class TWinControl;
    friend class TAction;
    TWinControl* parent_ = nullptr;
    int left_ = 0, top_ = 0, width_ = 0, height_ = 0;
    TAlign align_ = alNone;
    bool visible_ = true;
    bool enabled_ = true;
    bool showHint_ = false;
    bool parentFont_ = true;
    String caption_, hint_;
    TColor color_ = clBtnFace;
    TFont font_;
    TAction* action_ = nullptr;
    std::vector<std::pair<uint32_t, std::function<void(TMessage&)>>> handlers_;
    std::unique_ptr<IControlPeer> peer_;
};

// A control without a window of its own (a label); stacks behind windowed siblings.
class QV_API TGraphicControl : public TControl {
public:
    using TControl::TControl;
    ~TGraphicControl() override;
};

class QV_API TWinControl : public TControl {
public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    int ControlCount() const { return static_cast<int>(graphic_.size() + windowed_.size()); }
    TControl* Controls(int i) const;            // back to front
    int IndexOfControl(const TControl* c) const;   // -1 when not a child

    // Position in the parent's tab order, 0 first; -1 without a parent. Setting it moves the
    // control there (clamped) and renumbers the others.
    int TabOrder() const;
    void SetTabOrder(int order);
    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool v) { tabStop_ = v; }
    const std::vector<TWinControl*>& TabList() const { return tabList_; }

    // Places the aligned, visible children inside the client area (after AdjustClientRect):
    // top ones from the top down, bottom ones from the bottom up, left, right, and every
    // client-aligned one in what is left. Within a kind they go in order of their current
    // position (Top for top, Left for left ...), siblings' order breaking ties.
    void Realign();
    void DisableAlign() { ++alignDisabled_; }
    void EnableAlign();
    virtual void AdjustClientRect(TRect& r) const { (void)r; }

    void HandleNeeded() override;   // children's peers too, in child order

protected:
    void DestroyContents() override;   // child controls last first, then owned components
    void BoundsChanged(bool sizeChanged) override;
    void InheritFont(const TFont& f) override;

private:
    friend class TControl;
    void InsertControl(TControl* c);
    void RemoveControl(TControl* c);
    void DestroyChildren();
    std::vector<TControl*>& GroupOf(const TControl* c);
    std::vector<TControl*> graphic_, windowed_;
    std::vector<TWinControl*> tabList_;
    int pendingTabOrder_ = -1;
    bool tabStop_ = false;
    int alignDisabled_ = 0;
    bool aligning_ = false;
    bool alignPending_ = false;
};

// Delivers a message to `target` synchronously (Perform); 0 for a null target.
QV_API intptr_t SendMessage(TControl* target, uint32_t msg, intptr_t wparam, intptr_t lparam);
