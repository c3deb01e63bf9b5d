/*
 * Keeps the tree of controls, its stacking, tab order, layout and fonts, and passes changes to
 * native peers. Setters ignore a value that is already set, store a new one and then report it
 * through Changed, which does nothing without a peer. Layout runs from a child's RequestAlign to
 * the parent's Realign, which calls SetBounds on the children; a changed size then reaches
 * BoundsChanged and lays out the next level down. The parent_ field and the parent's lists change
 * together in InsertControl and RemoveControl.
 */
#include "platform/vcl/controls.h"

#include <algorithm>

#include "platform/vcl/actions.h"

TControl::TControl(TComponent* owner) : TComponent(owner) {}

TControl::~TControl() {
    BeginDestroy();
    // Unregisters from the action, which would otherwise keep a pointer to a dead control.
    SetAction(nullptr);
    // Children's peers are gone by now (TWinControl frees its children first).
    peer_.reset();
    if (parent_) parent_->RemoveControl(this);
}

void TControl::SetParent(TWinControl* parent) {
    if (parent == parent_) return;
    // RemoveControl also clears parent_, so a null `parent` needs no more than this.
    if (parent_) parent_->RemoveControl(this);
    if (parent) {
        parent->InsertControl(this);
        if (parentFont_) InheritFont(parent->Font());
        // A control that joins a parent with a peer gets its own now; one that already has a peer
        // keeps it and hears of the move below.
        if (parent->HandleAllocated()) HandleNeeded();
    }
    Changed(piParent);
}

void TControl::SetBounds(int left, int top, int width, int height) {
    width = std::max(0, width);
    height = std::max(0, height);
    if (left == left_ && top == top_ && width == width_ && height == height_) return;
    bool sizeChanged = width != width_ || height != height_;
    left_ = left;
    top_ = top;
    width_ = width;
    height_ = height;
    Changed(piBounds);
    // While the parent is in Realign it is the one setting these bounds, so asking for another
    // pass would be pointless.
    if (align_ != alNone && parent_ && !parent_->aligning_) RequestAlign();
    BoundsChanged(sizeChanged);
}

void TControl::BoundsChanged(bool) {}

TRect TControl::ClientRect() const { return {0, 0, width_, height_}; }

void TControl::SetAlign(TAlign a) {
    if (a == align_) return;
    TAlign old = align_;
    align_ = a;
    // Leaving an alignment counts as well, since the siblings can take the space given up.
    if (parent_ && (old != alNone || a != alNone)) RequestAlign();
}

void TControl::RequestAlign() {
    if (parent_) parent_->Realign();
}

void TControl::SetVisible(bool v) {
    if (v == visible_) return;
    visible_ = v;
    Changed(piVisible);
    // Realign skips hidden children, so showing or hiding one changes the room for the others.
    if (align_ != alNone) RequestAlign();
}

bool TControl::Showing() const {
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->visible_) return false;
    return true;
}

void TControl::SetEnabled(bool v) {
    if (v == enabled_) return;
    enabled_ = v;
    Changed(piEnabled);
}

bool TControl::AcceptsInput() const {
    if (!visible_) return false;
    for (const TControl* c = this; c; c = c->parent_)
        if (!c->enabled_) return false;
    return true;
}

void TControl::SetCaption(const String& s) {
    if (s == caption_) return;
    caption_ = s;
    Changed(piCaption);
}

void TControl::SetHint(const String& s) {
    if (s == hint_) return;
    hint_ = s;
    Changed(piHint);
}

void TControl::SetColor(TColor c) {
    if (c == color_) return;
    color_ = c;
    Changed(piColor);
}

void TControl::SetFont(const TFont& f) {
    // The virtual InheritFont does the rest, so a windowed control also hands the font to its
    // children.
    parentFont_ = false;
    InheritFont(f);
}

void TControl::InheritFont(const TFont& f) {
    if (f == font_) return;
    font_ = f;
    Changed(piFont);
}

void TControl::SetParentFont(bool v) {
    // Turning it off keeps the font the control has at that moment.
    parentFont_ = v;
    if (v && parent_) InheritFont(parent_->Font());
}

void TControl::BringToFront() {
    if (!parent_) return;
    auto& g = parent_->GroupOf(this);
    auto it = std::find(g.begin(), g.end(), this);
    // With A, B, C in the group, bringing A to the front gives B, C, A. The others keep their
    // order, and a graphic control cannot pass a windowed one because only its own group is
    // rotated.
    std::rotate(it, it + 1, g.end());
    parent_->Changed(piChildOrder);
}

void TControl::SendToBack() {
    if (!parent_) return;
    auto& g = parent_->GroupOf(this);
    auto it = std::find(g.begin(), g.end(), this);
    // With A, B, C in the group, sending C to the back gives C, A, B.
    std::rotate(g.begin(), it, it + 1);
    parent_->Changed(piChildOrder);
}

void TControl::SetAction(TAction* a) {
    if (a == action_) return;
    if (action_) action_->RemoveClient(this);
    action_ = a;
    if (a) {
        a->AddClient(this);
        ActionChange(*a);
    }
}

// Overwrites the control's own values. Unbinding the action later does not bring them back.
void TControl::ActionChange(const TAction& a) {
    SetCaption(a.Caption());
    SetEnabled(a.Enabled());
    SetHint(a.Hint());
    SetVisible(a.Visible());
}

intptr_t TControl::Perform(uint32_t msg, intptr_t wparam, intptr_t lparam) {
    TMessage m{msg, wparam, lparam, 0};
    WndProc(m);
    return m.Result;
}

void TControl::WndProc(TMessage& m) { Dispatch(m); }

void TControl::Dispatch(TMessage& m) {
    for (auto& [msg, handler] : handlers_)
        if (msg == m.Msg) {
            handler(m);
            return;
        }
    DefaultHandler(m);
}

void TControl::DefaultHandler(TMessage&) {}

void TControl::SetMessageHandler(uint32_t msg, std::function<void(TMessage&)> handler) {
    for (auto& [m, h] : handlers_)
        if (m == msg) {
            // Replacing in place keeps one entry per message, so the first match in Dispatch is
            // the only one. A derived constructor runs after its base's and therefore wins.
            h = std::move(handler);
            return;
        }
    handlers_.emplace_back(msg, std::move(handler));
}

void TControl::Changed(TPropId what) {
    if (peer_) peer_->PropertyChanged(what);
}

void TControl::HandleNeeded() {
    if (peer_ || Destroying()) return;
    IWidgetBackend* backend = WidgetBackend();
    if (!backend) return;
    if (parent_ && !parent_->HandleAllocated()) {
        parent_->HandleNeeded();   // makes ours too, as one of its children
        // The parent's call comes back to this control through its child loop; going on would
        // create a second peer.
        if (peer_) return;
    }
    peer_ = backend->CreatePeer(*this);
}

TGraphicControl::~TGraphicControl() = default;

// ---------------------------------------------------------------------------

TWinControl::TWinControl(TComponent* owner) : TControl(owner) {}

// The children must go while this class's lists still exist, because each child removes itself
// from them. After Free there are none left.
TWinControl::~TWinControl() {
    BeginDestroy();
    DestroyChildren();
}

// Graphic controls take the low indexes: with two graphic and three windowed ones, index 3 is
// windowed_[1]. The index is not checked.
TControl* TWinControl::Controls(int i) const {
    size_t k = static_cast<size_t>(i);
    return k < graphic_.size() ? graphic_[k] : windowed_[k - graphic_.size()];
}

int TWinControl::IndexOfControl(const TControl* c) const {
    for (int i = 0; i < ControlCount(); ++i)
        if (Controls(i) == c) return i;
    return -1;
}

std::vector<TControl*>& TWinControl::GroupOf(const TControl* c) {
    return dynamic_cast<const TWinControl*>(c) ? windowed_ : graphic_;
}

void TWinControl::InsertControl(TControl* c) {
    GroupOf(c).push_back(c);
    // Must precede SetTabOrder below, which without a parent would only store the order as pending
    // again.
    c->parent_ = this;
    if (auto* w = dynamic_cast<TWinControl*>(c)) {
        tabList_.push_back(w);
        if (w->pendingTabOrder_ >= 0) {
            int order = w->pendingTabOrder_;
            w->pendingTabOrder_ = -1;
            w->SetTabOrder(order);
        }
    }
    Changed(piChildOrder);
    if (c->Align() != alNone) Realign();
}

void TWinControl::RemoveControl(TControl* c) {
    // Both groups: from the control's own destructor its class can no longer be told.
    graphic_.erase(std::remove(graphic_.begin(), graphic_.end(), c), graphic_.end());
    windowed_.erase(std::remove(windowed_.begin(), windowed_.end(), c), windowed_.end());
    tabList_.erase(std::remove(tabList_.begin(), tabList_.end(), c), tabList_.end());
    c->parent_ = nullptr;
    // A parent being destroyed needs no new layout or stacking report.
    if (Destroying()) return;
    Changed(piChildOrder);
    if (c->Align() != alNone) Realign();
}

int TWinControl::TabOrder() const {
    if (!Parent()) return pendingTabOrder_;
    const auto& list = Parent()->tabList_;
    auto it = std::find(list.begin(), list.end(), this);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void TWinControl::SetTabOrder(int order) {
    if (!Parent()) {
        // Never negative, because -1 means that no order was asked for.
        pendingTabOrder_ = std::max(0, order);
        return;
    }
    auto& list = Parent()->tabList_;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    // Clamped after the removal: in A, B, C, moving A to 2 or to 9 leaves B, C and gives B, C, A.
    size_t at = static_cast<size_t>(std::clamp(order, 0, static_cast<int>(list.size())));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), this);
    Changed(piTabOrder);
}

void TWinControl::EnableAlign() {
    // Calls nest: after two DisableAlign calls only the second EnableAlign runs the pass, and only
    // if one was asked for meanwhile.
    if (alignDisabled_ > 0 && --alignDisabled_ == 0 && alignPending_) Realign();
}

void TWinControl::Realign() {
    if (Destroying()) return;
    if (alignDisabled_ > 0 || aligning_) {
        // A request under DisableAlign is remembered for EnableAlign; one made during a running
        // pass alone is dropped.
        alignPending_ = alignDisabled_ > 0;
        return;
    }
    alignPending_ = false;
    TRect r = ClientRect();
    AdjustClientRect(r);

    std::vector<TControl*> kids;
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        if (c->Align() != alNone && c->Visible()) kids.push_back(c);
    }
    aligning_ = true;
    // Each kind takes its strip from what the earlier ones left in `r`. In a 200 by 100 area, a
    // top child 20 high gets (0, 0, 200, 20), a bottom one 30 high gets (0, 70, 200, 30), a left
    // one 50 wide gets (0, 20, 50, 50) and the client child gets (50, 20, 150, 50), as left, top,
    // width and height.
    for (TAlign kind : {alTop, alBottom, alLeft, alRight, alClient}) {
        std::vector<TControl*> group;
        for (TControl* c : kids)
            if (c->Align() == kind) group.push_back(c);
        // Keys that keep a stack in the order it shows on screen.
        auto key = [kind](const TControl* c) {
            switch (kind) {
                case alTop: return c->Top();
                // Negated so that the lowest edge sorts first: bottoms at 300 and 280 give -300
                // and -280, and the control at 300 is placed at the edge again.
                case alBottom: return -(c->Top() + c->Height());
                case alLeft: return c->Left();
                case alRight: return -(c->Left() + c->Width());
                default: return 0;
            }
        };
        std::stable_sort(group.begin(), group.end(),
                         [&](const TControl* a, const TControl* b) { return key(a) < key(b); });
        for (TControl* c : group) {
            // Children larger than the area can push `r` below zero size.
            int w = std::max(0, r.Width()), h = std::max(0, r.Height());
            switch (kind) {
                case alTop:
                    c->SetBounds(r.Left, r.Top, w, c->Height());
                    // Read after SetBounds, so the strip matches the height the child really has.
                    r.Top += c->Height();
                    break;
                case alBottom:
                    c->SetBounds(r.Left, r.Bottom - c->Height(), w, c->Height());
                    r.Bottom -= c->Height();
                    break;
                case alLeft:
                    c->SetBounds(r.Left, r.Top, c->Width(), h);
                    r.Left += c->Width();
                    break;
                case alRight:
                    c->SetBounds(r.Right - c->Width(), r.Top, c->Width(), h);
                    r.Right -= c->Width();
                    break;
                default:
                    // `r` is not reduced, so several client children cover the same area.
                    c->SetBounds(r.Left, r.Top, w, h);
                    break;
            }
        }
    }
    aligning_ = false;
}

void TWinControl::BoundsChanged(bool sizeChanged) {
    // A mere move needs no layout, as children's positions are relative to this control.
    if (sizeChanged) Realign();
}

void TWinControl::InheritFont(const TFont& f) {
    if (f == Font()) return;
    TControl::InheritFont(f);
    for (int i = 0; i < ControlCount(); ++i) {
        TControl* c = Controls(i);
        // Virtual, so the font goes down level by level and stops at a child with a font of its
        // own.
        if (c->ParentFont()) c->InheritFont(f);
    }
}

void TWinControl::HandleNeeded() {
    if (!HandleAllocated()) TControl::HandleNeeded();
    // Still no peer when no backend is installed or the control is being destroyed; the children
    // then wait too.
    if (!HandleAllocated()) return;
    for (int i = 0; i < ControlCount(); ++i) Controls(i)->HandleNeeded();
}

void TWinControl::DestroyChildren() {
    // Each child leaves the lists as it goes; windowed ones stack in front, so go last first.
    while (ControlCount() > 0) {
        TControl* c = Controls(ControlCount() - 1);
        // Parenthood decides here: a child goes even when another component owns it, and its
        // destructor takes it off that owner's list.
        c->Free();
    }
}

void TWinControl::DestroyContents() {
    DestroyChildren();
    TControl::DestroyContents();
}

intptr_t SendMessage(TControl* target, uint32_t msg, intptr_t wparam, intptr_t lparam) {
    return target ? target->Perform(msg, wparam, lparam) : 0;
}
