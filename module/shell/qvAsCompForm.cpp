/*
 * Fills the navigation tree and opens the view of the selected leaf inside PanelClient. BuildTree
 * stores a view factory in each leaf; TreeView1Changing refuses nodes without one, and
 * TreeView1Change calls it. A frame notification that reaches the window is passed on to the
 * frames in PanelClient.
 */
#include "module/shell/qvAsCompForm.h"

#include <vector>

#include "module/pnl/qvAsComp_Tzsy.h"
#include "module/securities/qvAsComp_Zq.h"

TAsCompForm::TAsCompForm(TComponent* owner) : TForm(owner) {
    CreateComponents();
    MessageHandler(WM_FRAMENOTIFY, &TAsCompForm::WMFrameNotify);
}

bool TAsCompForm::GetInterface(const GUID& iid, void** obj) {
    // The cast matters: with two base classes the IHostWindow part lies at its own address, and a
    // plain form pointer stored in a void* would be misread.
    if (iid == IID_IHostWindow) {
        *obj = static_cast<IHostWindow*>(this);
        return true;
    }
    return TForm::GetInterface(iid, obj);
}

HRESULT TAsCompForm::QueryInterface(const GUID& iid, void** obj) { return TForm::QueryInterface(iid, obj); }

void TAsCompForm::WMFrameNotify(TMessage& Message) {
    if (Message.WParam != FRAMENOTIFY_WPARAM) return;
    intptr_t flag = 0;
    // Taken before sending, so that a frame reacting by reordering or freeing siblings
    // cannot make us visit one twice or touch a freed one.
    std::vector<TControl*> children;
    for (int i = PanelClient->ControlCount() - 1; i >= 0; --i) children.push_back(PanelClient->Controls(i));
    for (TControl* child : children) {
        if (PanelClient->IndexOfControl(child) < 0) continue;
        if (!dynamic_cast<TFrame*>(child)) continue;
        // The first frame reached gets 0 as its last parameter, the later ones 1.
        child->Perform(Message.Msg, Message.WParam, flag);
        flag = 1;
    }
}

void TAsCompForm::BuildTree() {
    TMyNode* group = nullptr;
    TMyNode* firstLeaf = nullptr;

    auto AddTreeEntry = [&](const String& groupText, const String& leafText, TViewFactory factory) {
        if (!factory) return;
        TTreeNodes& items = TreeView1->Items();
        // A new group node is made only when the text differs from the previous entry's, so
        // entries of one group must follow each other: the two below share one 财务对账 node.
        if (!group || group->Text() != groupText) {
            auto node = std::make_unique<TMyNode>(&items);
            node->SetImageIndex(0);
            node->SetSelectedIndex(0);
            group = static_cast<TMyNode*>(items.AddNode(std::move(node), nullptr, groupText, nullptr, naAdd));
        }
        auto leaf = std::make_unique<TMyNode>(&items);
        leaf->SetImageIndex(2);
        leaf->SetSelectedIndex(3);
        leaf->ViewFactory = factory;
        TMyNode* added = static_cast<TMyNode*>(items.AddNode(std::move(leaf), group, leafText, nullptr, naAddChild));
        if (!firstLeaf) firstLeaf = added;
    };

    TTreeNodes& items = TreeView1->Items();
    items.BeginUpdate();
    {
        // Ends the update even if adding a node throws, and before the tree is expanded.
        ScopeGuard endUpdate([&items] { items.EndUpdate(); });
        items.Clear();
        AddTreeEntry("财务对账", "证券对账", ShowAsCompZqFrm);
        AddTreeEntry("财务对账", "损益对账", ShowAsCompTzsyFrm);
    }
    TreeView1->FullExpand();
    if (firstLeaf) TreeView1->Select(firstLeaf);
}

void TAsCompForm::TreeView1Changing(TObject*, TTreeNode* Node, bool& AllowChange) {
    auto* node = dynamic_cast<TMyNode*>(Node);
    AllowChange = node && node->ViewFactory;
}

void TAsCompForm::TreeView1Change(TObject*, TTreeNode* Node) {
    auto* node = dynamic_cast<TMyNode*>(Node);
    // No view is created any more once the window is being destroyed.
    if (node && node->ViewFactory && !Destroying()) node->ViewFactory(PanelClient);
}

void TAsCompForm::TreeView1GetSelectedIndex(TObject*, TTreeNode* Node) {
    if (!Node || !Node->HasChildren()) return;
    Node->SetImageIndex(Node->Expanded() ? 0 : 1);
}
