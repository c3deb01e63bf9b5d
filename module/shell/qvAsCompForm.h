#pragma once
// The reconciliation window: the navigation tree on the left, the views in PanelClient.
#include <cstdint>

#include "hostapi/host_window.h"
#include "platform/vcl/forms.h"
#include "platform/vcl/image_list.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/tree_view.h"

// Creates a leaf's view in `parent`, or brings the existing one to the front.
using TViewFactory = void (*)(TWinControl* parent);

// Every node of TreeView1; group nodes have no factory.
class TMyNode : public TTreeNode {
public:
    using TTreeNode::TTreeNode;
    TViewFactory ViewFactory = nullptr;
};

// The frame notification message and the only first parameter acted upon.
constexpr uint32_t WM_FRAMENOTIFY = 1594;
constexpr intptr_t FRAMENOTIFY_WPARAM = 9999;

class TAsCompForm : public TForm, public IHostWindow {
public:
    explicit TAsCompForm(TComponent* owner);

    TPanel* pneLeft = nullptr;
    TTreeView* TreeView1 = nullptr;
    TPanel* PanelClient = nullptr;
    TImageList* imglTreeView = nullptr;

    // IHostWindow
    HRESULT QueryInterface(const GUID& iid, void** obj) override;
    int32_t _AddRef() override { return -1; }
    int32_t _Release() override { return -1; }
    TPanel* GetLeftPanel() override { return pneLeft; }
    void BuildTree() override;

    bool GetInterface(const GUID& iid, void** obj) override;

    void TreeView1Change(TObject* Sender, TTreeNode* Node);
    void TreeView1Changing(TObject* Sender, TTreeNode* Node, bool& AllowChange);
    void TreeView1GetSelectedIndex(TObject* Sender, TTreeNode* Node);

private:
    void CreateComponents();   // qvAsCompForm_layout.cpp
    void WMFrameNotify(TMessage& Message);
};
