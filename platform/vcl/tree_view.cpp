/*
 * Keeps a tree whose nodes are owned by their parent's child list, or by the root list at the top
 * level, together with the view's selection. A node comes from CreateNode, is linked by AddNode
 * and counts as placed from then on. Edits to placed nodes reach the view through ItemsChanged,
 * which is silent while an update is open. The selection is a raw pointer, so removal must reset
 * it before the node is destroyed, and handlers hear of the loss only afterwards.
 */
#include "platform/vcl/tree_view.h"

#include <algorithm>

#include "platform/vcl/application.h"
#include "platform/vcl/image_list.h"

namespace {
// A node counts as part of its own subtree; a null node is in none.
bool IsInSubtree(const TTreeNode* node, const TTreeNode* root) {
    for (const TTreeNode* n = node; n; n = n->Parent())
        if (n == root) return true;
    return false;
}
}  // namespace

// --- TTreeNode --------------------------------------------------------------

TTreeNode::TTreeNode(TTreeNodes* owner) : owner_(owner) {}

TTreeNode::~TTreeNode() = default;

TTreeView* TTreeNode::TreeView() const { return owner_ ? owner_->Owner() : nullptr; }

// The list that owns this node. An unplaced node has no parent and so gets the root list without
// being in it, which is why Index tests placed_ first.
std::vector<std::unique_ptr<TTreeNode>>& TTreeNode::Siblings() const {
    return parent_ ? parent_->children_ : owner_->roots_;
}

void TTreeNode::SetText(const String& s) {
    if (s == text_) return;
    text_ = s;
    // A node not yet placed can be filled in, for instance by the factory, without any notice
    // going out.
    if (placed_) owner_->ItemsChanged();
}

void TTreeNode::SetImageIndex(int i) {
    if (i == imageIndex_) return;
    imageIndex_ = i;
    if (placed_) owner_->ItemsChanged();
}

void TTreeNode::SetSelectedIndex(int i) {
    if (i == selectedIndex_) return;
    selectedIndex_ = i;
    if (placed_) owner_->ItemsChanged();
}

int TTreeNode::Index() const {
    if (!placed_) return -1;
    auto& sib = Siblings();
    // A linear search, so Index and the two sibling getters cost time in proportion to the number
    // of siblings.
    for (size_t i = 0; i < sib.size(); ++i)
        if (sib[i].get() == this) return static_cast<int>(i);
    return -1;
}

int TTreeNode::Level() const {
    int level = 0;
    for (const TTreeNode* n = parent_; n; n = n->parent_) ++level;
    return level;
}

TTreeNode* TTreeNode::GetNextSibling() const {
    int i = Index();
    auto& sib = Siblings();
    return i >= 0 && static_cast<size_t>(i) + 1 < sib.size() ? sib[static_cast<size_t>(i) + 1].get() : nullptr;
}

TTreeNode* TTreeNode::GetPrevSibling() const {
    int i = Index();
    return i > 0 ? Siblings()[static_cast<size_t>(i) - 1].get() : nullptr;
}

TTreeNode* TTreeNode::GetNext() const {
    // With A holding B and C, and D after A, the order is A, B, C, D: from C there is no child or
    // sibling, so the loop climbs to A and finds D. Expansion plays no part.
    if (!children_.empty()) return children_.front().get();
    for (const TTreeNode* n = this; n; n = n->parent_)
        if (TTreeNode* s = n->GetNextSibling()) return s;
    return nullptr;
}

void TTreeNode::SetExpanded(bool v) {
    if (v == expanded_) return;
    expanded_ = v;
    // This goes straight to the view, so an open update does not hold it back.
    if (TTreeView* tv = TreeView(); tv && placed_) tv->Changed(piExpanded);
}

void TTreeNode::Expand(bool recursive) {
    SetExpanded(true);
    // Leaves get the flag too, and each placed node whose flag flips sends its own notice.
    if (recursive)
        for (auto& c : children_) c->Expand(true);
}

void TTreeNode::Collapse(bool recursive) {
    SetExpanded(false);
    if (recursive)
        for (auto& c : children_) c->Collapse(true);
}

bool TTreeNode::IsVisible() const {
    // The node's own flag is not tested: a collapsed node is still visible, only its children are
    // not.
    for (const TTreeNode* n = parent_; n; n = n->parent_)
        if (!n->expanded_) return false;
    return placed_;
}

bool TTreeNode::Selected() const {
    TTreeView* tv = TreeView();
    return tv && tv->Selected() == this;
}

// The node is destroyed during this call when it is placed, so the caller must not use it
// afterwards.
void TTreeNode::Delete() { owner_->Delete(this); }

// --- TTreeNodes -------------------------------------------------------------

TTreeNodes::~TTreeNodes() = default;

int TTreeNodes::Count() const {
    int n = 0;
    // Walks the whole tree, collapsed branches included, so the cost grows with its size.
    for (TTreeNode* p = GetFirstNode(); p; p = p->GetNext()) ++n;
    return n;
}

TTreeNode* TTreeNodes::Item(int i) const {
    if (i < 0) return nullptr;
    // Item(2) takes two steps from the first node. Calling Item for each index restarts the walk
    // every time; following GetNext avoids that.
    TTreeNode* p = GetFirstNode();
    while (p && i-- > 0) p = p->GetNext();
    return p;
}

TTreeNode* TTreeNodes::Add(TTreeNode* sibling, const String& text) { return AddObject(sibling, text, nullptr); }

TTreeNode* TTreeNodes::AddObject(TTreeNode* sibling, const String& text, void* data) {
    return AddNode(tree_->CreateNode(), sibling, text, data, naAdd);
}

TTreeNode* TTreeNodes::AddChild(TTreeNode* parent, const String& text) { return AddChildObject(parent, text, nullptr); }

TTreeNode* TTreeNodes::AddChildObject(TTreeNode* parent, const String& text, void* data) {
    return AddNode(tree_->CreateNode(), parent, text, data, naAddChild);
}

TTreeNode* TTreeNodes::AddNode(std::unique_ptr<TTreeNode> node, TTreeNode* relative, const String& text, void* data,
                               TNodeAttachMode mode) {
    if (!node) throw Exception("TTreeNodes.AddNode: no node");
    // The node is held by value, so a throw from here on destroys it instead of leaking it.
    if (node->owner_ != this || node->placed_) throw Exception("TTreeNodes.AddNode: the node belongs elsewhere");
    if (relative && (relative->owner_ != this || !relative->placed_))
        throw Exception("TTreeNodes.AddNode: the relative node is not in this tree");
    TTreeNode* parent = nullptr;
    std::vector<std::unique_ptr<TTreeNode>>* list = &roots_;
    size_t at = 0;
    switch (mode) {
        case naAdd:
        case naAddFirst:
            parent = relative ? relative->parent_ : nullptr;
            list = parent ? &parent->children_ : &roots_;
            // With three siblings present, naAdd places at 3 and naAddFirst at 0.
            at = mode == naAdd ? list->size() : 0;
            break;
        case naAddChild:
        case naAddChildFirst:
            parent = relative;
            list = parent ? &parent->children_ : &roots_;
            at = mode == naAddChild ? list->size() : 0;
            break;
        case naInsert:
            parent = relative ? relative->parent_ : nullptr;
            list = parent ? &parent->children_ : &roots_;
            // Taking relative's own index pushes relative one place on; with no relative the node
            // goes to the end of the top level.
            at = relative ? static_cast<size_t>(relative->Index()) : list->size();
            break;
    }
    // The raw pointer is taken now because node is empty once it has been moved into the list.
    TTreeNode* p = node.get();
    p->text_ = text;
    p->data_ = data;
    p->parent_ = parent;
    p->placed_ = true;
    list->insert(list->begin() + static_cast<std::ptrdiff_t>(at), std::move(node));
    // Sent only when text, parent and list are all in place, so a listener finds the node
    // complete.
    ItemsChanged();
    return p;
}

void TTreeNodes::Delete(TTreeNode* node) {
    // Null, a node of another tree and one not yet placed are ignored without an error.
    if (!node || node->owner_ != this || !node->placed_) return;
    // This has to be worked out while the subtree still exists, since the test follows parent
    // links up from the selected node.
    bool lost = tree_->selected_ && IsInSubtree(tree_->selected_, node);
    if (lost) tree_->selected_ = nullptr;
    auto& sib = node->Siblings();
    auto it = std::find_if(sib.begin(), sib.end(), [node](const auto& p) { return p.get() == node; });
    // Unlinked first and destroyed second, so node destructors run when the tree no longer holds
    // the subtree. After the reset, node itself dangles.
    std::unique_ptr<TTreeNode> doomed = std::move(*it);
    sib.erase(it);
    doomed.reset();
    ItemsChanged();
    if (lost) tree_->SelectionLost();
}

void TTreeNodes::Clear() {
    bool lost = tree_->selected_ != nullptr;
    tree_->selected_ = nullptr;
    // The nodes are gone before anyone hears of it, so a handler sees an empty tree.
    std::vector<std::unique_ptr<TTreeNode>> doomed;
    // The swap empties the root list before the first node is destroyed.
    doomed.swap(roots_);
    doomed.clear();
    ItemsChanged();
    if (lost) tree_->SelectionLost();
}

void TTreeNodes::EndUpdate() {
    // Updates nest: two BeginUpdate calls need two EndUpdate calls before the notice goes out,
    // whether or not anything changed. A surplus EndUpdate is ignored.
    if (updateCount_ > 0 && --updateCount_ == 0) ItemsChanged();
}

void TTreeNodes::ItemsChanged() {
    if (updateCount_ == 0 && !tree_->Destroying()) tree_->Changed(piItems);
}

// --- TTreeView --------------------------------------------------------------

TTreeView::TTreeView(TComponent* owner) : TWinControl(owner) {
    SetBounds(0, 0, 121, 97);
    SetTabStop(true);
    SetColor(clWindow);
}

TTreeView::~TTreeView() {
    // Must come before Clear, because ItemsChanged and SelectionLost test Destroying() to keep
    // quiet and spare the handlers a half-destroyed view.
    BeginDestroy();
    items_.Clear();
    // Withdraws the free notification, so the image list keeps no link to a view that is gone.
    SetImages(nullptr);
}

bool TTreeView::Select(TTreeNode* node) {
    if (node && (node->owner_ != &items_ || !node->placed_))
        throw Exception("TTreeView.Select: the node is not in this tree");
    if (node == selected_) return true;
    bool allow = true;
    // A handler that fails counts as a refusal, whatever it had put in allow before failing.
    if (OnChanging && !Application().HandleEvent(this, [&] { OnChanging(this, node, allow); })) allow = false;
    if (!allow) return false;
    selected_ = node;
    Changed(piSelection);
    if (OnChange) Application().HandleEvent(this, [&] { OnChange(this, node); });
    // An OnChange handler may itself select another node, so the answer is read from selected_
    // again.
    return selected_ == node;
}

// The callers have already cleared selected_ and destroyed the nodes, so OnChanging is not asked:
// there is nothing left to refuse.
void TTreeView::SelectionLost() {
    Changed(piSelection);
    if (Destroying() || !OnChange) return;
    Application().HandleEvent(this, [this] { OnChange(this, nullptr); });
}

void TTreeView::FullExpand() {
    for (int i = 0; i < items_.TopLevelCount(); ++i) items_.TopLevelItem(i)->Expand(true);
}

void TTreeView::FullCollapse() {
    for (int i = 0; i < items_.TopLevelCount(); ++i) items_.TopLevelItem(i)->Collapse(true);
}

void TTreeView::SetImages(TImageList* images) {
    if (images == images_) return;
    // The old list is released before the new one is registered, so the view is tied to one list
    // at a time.
    if (images_) images_->RemoveFreeNotification(this);
    images_ = images;
    if (images_) images_->FreeNotification(this);
    Changed(piImages);
}

void TTreeView::Notification(TComponent* c, TOperation op) {
    TWinControl::Notification(c, op);
    // The image list is not owned by this pointer and may be freed first; dropping it here keeps
    // images_ from dangling.
    if (op == opRemove && c == images_) {
        images_ = nullptr;
        Changed(piImages);
    }
}

void TTreeView::SetNodeFactory(TNodeFactory f) { factory_ = std::move(f); }

std::unique_ptr<TTreeNode> TTreeView::CreateNode() {
    std::unique_ptr<TTreeNode> n = factory_ ? factory_(items_) : std::make_unique<TTreeNode>(&items_);
    // A factory may return nothing or a node built for another collection; both are stopped here
    // before AddNode sees them.
    if (!n || n->owner_ != &items_) throw Exception("TTreeView: the node factory made no node of this tree");
    return n;
}

int TTreeView::GetImageIndex(TTreeNode* node) {
    if (!node) return -1;
    // The handler may set the index on the node, so it is read only afterwards. If the handler
    // fails, the index as it then stands is returned.
    if (OnGetImageIndex) Application().HandleEvent(this, [&] { OnGetImageIndex(this, node); });
    return node->ImageIndex();
}

int TTreeView::GetSelectedIndex(TTreeNode* node) {
    if (!node) return -1;
    if (OnGetSelectedIndex) Application().HandleEvent(this, [&] { OnGetSelectedIndex(this, node); });
    return node->SelectedIndex();
}

std::vector<TTreeView::TDrawItem> TTreeView::Paint() {
    std::vector<TDrawItem> out;
    for (TTreeNode* n = items_.GetFirstNode(); n;) {
        // Both indexes are asked for every drawn node, selected or not; the values are read from
        // the node below, so the results are dropped here.
        GetImageIndex(n);
        GetSelectedIndex(n);
        bool sel = n == selected_;
        out.push_back({n, n->Level(), sel ? n->SelectedIndex() : n->ImageIndex(), sel});
        // Skip the children of a collapsed node.
        if (n->Expanded() && n->HasChildren()) {
            n = n->GetFirstChild();
            continue;
        }
        TTreeNode* next = nullptr;
        // GetNext would enter a collapsed node's children, so the walk looks for a sibling of the
        // node, then of each parent. If A is collapsed over B and D follows A, it goes from A to
        // D.
        for (TTreeNode* up = n; up && !next; up = up->Parent()) next = up->GetNextSibling();
        n = next;
    }
    return out;
}
