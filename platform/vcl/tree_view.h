#pragma once
// TTreeView with its node collection TTreeNodes and the nodes TTreeNode. Every node is
// made by the tree's node factory, so a program can have all nodes of its own class.
#include <functional>
#include <memory>
#include <vector>

#include "platform/vcl/controls.h"

class TTreeNodes;
class TTreeView;
class TImageList;

enum TNodeAttachMode { naAdd, naAddFirst, naAddChild, naAddChildFirst, naInsert };

class QV_API TTreeNode : public TObject {
public:
    // A node of `owner`, not yet in the tree (TTreeNodes::AddNode places it).
    explicit TTreeNode(TTreeNodes* owner);
    ~TTreeNode() override;
    TTreeNode(const TTreeNode&) = delete;
    TTreeNode& operator=(const TTreeNode&) = delete;

    TTreeNodes* Owner() const { return owner_; }
    TTreeView* TreeView() const;

    const String& Text() const { return text_; }
    void SetText(const String& s);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int i);
    int SelectedIndex() const { return selectedIndex_; }   // the image while selected
    void SetSelectedIndex(int i);
    void* Data() const { return data_; }
    void SetData(void* d) { data_ = d; }

    TTreeNode* Parent() const { return parent_; }
    int Count() const { return static_cast<int>(children_.size()); }
    TTreeNode* Item(int i) const { return children_[static_cast<size_t>(i)].get(); }
    bool HasChildren() const { return !children_.empty(); }
    int Index() const;   // among its siblings
    int Level() const;   // 0 at the top level
    TTreeNode* GetFirstChild() const { return children_.empty() ? nullptr : children_.front().get(); }
    TTreeNode* GetNextSibling() const;
    TTreeNode* GetPrevSibling() const;
    TTreeNode* GetNext() const;   // the next node in tree order (depth first)

    bool Expanded() const { return expanded_; }
    void SetExpanded(bool v);
    void Expand(bool recursive);
    void Collapse(bool recursive);
    bool IsVisible() const;   // every parent expanded
    bool Selected() const;

    void Delete();   // this node and its children

private:
    friend class TTreeNodes;
    friend class TTreeView;
    std::vector<std::unique_ptr<TTreeNode>>& Siblings() const;
    TTreeNodes* owner_;
    TTreeNode* parent_ = nullptr;
    std::vector<std::unique_ptr<TTreeNode>> children_;
    String text_;
    int imageIndex_ = -1;
    int selectedIndex_ = -1;
    void* data_ = nullptr;
    bool expanded_ = false;
    bool placed_ = false;
};

class QV_API TTreeNodes {
public:
    explicit TTreeNodes(TTreeView* owner) : tree_(owner) {}
    ~TTreeNodes();
    TTreeNodes(const TTreeNodes&) = delete;
    TTreeNodes& operator=(const TTreeNodes&) = delete;

    TTreeView* Owner() const { return tree_; }
    int Count() const;                  // all nodes
    TTreeNode* Item(int i) const;        // the i-th in tree order; nullptr when out of range
    TTreeNode* GetFirstNode() const { return roots_.empty() ? nullptr : roots_.front().get(); }
    int TopLevelCount() const { return static_cast<int>(roots_.size()); }
    TTreeNode* TopLevelItem(int i) const { return roots_[static_cast<size_t>(i)].get(); }

    // New nodes come from the tree's node factory.
    TTreeNode* Add(TTreeNode* sibling, const String& text);          // last of sibling's level (top level when null)
    TTreeNode* AddObject(TTreeNode* sibling, const String& text, void* data);
    TTreeNode* AddChild(TTreeNode* parent, const String& text);      // last child (top level when null)
    TTreeNode* AddChildObject(TTreeNode* parent, const String& text, void* data);
    // Places a node made by the caller (of this collection) relative to `relative`:
    // naAdd/naAddFirst last/first among relative's siblings, naAddChild/naAddChildFirst
    // last/first child of relative, naInsert just before relative; a null relative means
    // the top level. Answers the node.
    TTreeNode* AddNode(std::unique_ptr<TTreeNode> node, TTreeNode* relative, const String& text, void* data,
                       TNodeAttachMode mode);

    // Deleting the selected node (or one above it) leaves no node selected and raises
    // the tree's OnChange with a null node, except while the tree itself is destroyed.
    void Delete(TTreeNode* node);
    void Clear();

    // While an update is open the peer is not told about added and deleted nodes; the
    // events of the tree still run.
    void BeginUpdate() { ++updateCount_; }
    void EndUpdate();
    bool Updating() const { return updateCount_ > 0; }

private:
    friend class TTreeNode;
    void ItemsChanged();
    TTreeView* tree_;
    std::vector<std::unique_ptr<TTreeNode>> roots_;
    int updateCount_ = 0;
};

// Makes nodes of class T (a named type, so that a module exports nothing for it).
template <class T>
struct TNodeMaker {
    std::unique_ptr<TTreeNode> operator()(TTreeNodes& owner) const { return std::unique_ptr<TTreeNode>(new T(&owner)); }
};

class QV_API TTreeView : public TWinControl {
public:
    explicit TTreeView(TComponent* owner);   // 121 x 97, indent 19
    ~TTreeView() override;

    TTreeNodes& Items() { return items_; }
    const TTreeNodes& Items() const { return items_; }

    TTreeNode* Selected() const { return selected_; }
    // Selects `node` (nullptr: none) as a click or a program does: OnChanging may refuse
    // (so may a failing handler), then the selection changes and OnChange runs; both run
    // inside the application's handling of errors. Selecting the selected node raises
    // nothing. Answers whether `node` is selected afterwards.
    bool Select(TTreeNode* node);
    void SetSelected(TTreeNode* node) { Select(node); }

    void FullExpand();
    void FullCollapse();

    TImageList* Images() const { return images_; }
    void SetImages(TImageList* images);
    int Indent() const { return indent_; }
    void SetIndent(int v) { indent_ = v; }
    bool ReadOnly() const { return readOnly_; }   // node texts cannot be edited
    void SetReadOnly(bool v) { readOnly_ = v; }

    // Makes every node of the tree; the default makes a TTreeNode.
    using TNodeFactory = std::function<std::unique_ptr<TTreeNode>(TTreeNodes& owner)>;
    void SetNodeFactory(TNodeFactory f);
    template <class T>
    void SetNodeClass() {
        SetNodeFactory(TNodeMaker<T>{});
    }
    std::unique_ptr<TTreeNode> CreateNode();

    // What a paint asks before it draws a node: raise OnGetImageIndex / OnGetSelectedIndex
    // (inside the application's handling of errors) and answer the node's index.
    int GetImageIndex(TTreeNode* node);
    int GetSelectedIndex(TTreeNode* node);

    // A headless draw pass: every visible node in tree order, asking both indexes as a
    // paint would. Image is the one shown: SelectedIndex for the selected node, ImageIndex
    // otherwise. Handlers must not delete nodes during a paint.
    struct TDrawItem {
        TTreeNode* Node;
        int Level;
        int Image;
        bool Selected;
    };
    std::vector<TDrawItem> Paint();

    std::function<void(TObject* Sender, TTreeNode* Node, bool& AllowChange)> OnChanging;
    std::function<void(TObject* Sender, TTreeNode* Node)> OnChange;
    std::function<void(TObject* Sender, TTreeNode* Node)> OnGetImageIndex;
    std::function<void(TObject* Sender, TTreeNode* Node)> OnGetSelectedIndex;

protected:
    void Notification(TComponent* c, TOperation op) override;

private:
    friend class TTreeNodes;
    friend class TTreeNode;
    void SelectionLost();
    TTreeNodes items_{this};
    TTreeNode* selected_ = nullptr;
    TImageList* images_ = nullptr;
    int indent_ = 19;
    bool readOnly_ = false;
    TNodeFactory factory_;
};
