// The reconciliation window's components and their settings.
#include "module/shell/qvAsCompForm.h"
#include "module/shell/tree_images.h"

// Each component is owned by the form, which frees it, while SetParent decides where it is shown.
// The left panel keeps its width of 185 and PanelClient takes the rest. The tree stays empty until
// BuildTree fills it, by which time its handlers are in place.
void TAsCompForm::CreateComponents() {
    SetName("AsCompForm");
    SetCaption("电子对账");
    SetBounds(0, 0, 870, 500);
    SetFont(TFont{"宋体", 12, GB2312_CHARSET, clWindowText});
    SetColor(clBtnFace);

    pneLeft = new TPanel(this);
    pneLeft->SetName("pneLeft");
    pneLeft->SetParent(this);
    pneLeft->SetWidth(185);
    pneLeft->SetAlign(alLeft);

    TreeView1 = new TTreeView(this);
    TreeView1->SetName("TreeView1");
    TreeView1->SetParent(pneLeft);
    TreeView1->SetAlign(alClient);
    TreeView1->SetIndent(19);
    TreeView1->SetReadOnly(true);
    TreeView1->SetNodeClass<TMyNode>();
    TreeView1->OnChange = [this](TObject* s, TTreeNode* n) { TreeView1Change(s, n); };
    TreeView1->OnChanging = [this](TObject* s, TTreeNode* n, bool& allow) { TreeView1Changing(s, n, allow); };
    TreeView1->OnGetSelectedIndex = [this](TObject* s, TTreeNode* n) { TreeView1GetSelectedIndex(s, n); };

    PanelClient = new TPanel(this);
    PanelClient->SetName("PanelClient");
    PanelClient->SetParent(this);
    PanelClient->SetAlign(alClient);

    imglTreeView = new TImageList(this);
    imglTreeView->SetName("imglTreeView");
    // Pictures are added in array order, so the image indexes BuildTree gives its nodes are
    // positions in TreeImages.
    for (const TEmbeddedPng& png : TreeImages) imglTreeView->AddPng({png.Data, png.Size});
    TreeView1->SetImages(imglTreeView);
}
