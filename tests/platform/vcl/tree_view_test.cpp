/*
 * Tests a tree view through its node collection, its selection events and the list of items it
 * would paint. The fixture builds five nodes, then attaches handlers that log each selection step
 * and can refuse it. A selection passes through OnChanging, which may veto it, and reaches
 * OnChange only when allowed. The node pointers belong to the tree and are dead once a test has
 * deleted them.
 */
#include <string>
#include <vector>

#include "platform/vcl/tree_view.h"
#include "tests/platform/vcl/vcl_fixture.h"

namespace {
// Nodes with an extra flag. The changing handler casts every node to this type, so the tree must
// create no other kind.
class TTaggedNode : public TTreeNode {
public:
    using TTreeNode::TTreeNode;
    bool selectable = true;
};

// A tree of tagged nodes: root "g" with leaves "a" and "b", and a second root "h" with "c".
class TreeView : public VclTest {
protected:
    void SetUp() override {
        VclTest::SetUp();
        // The node class has to be set before the first node is added, since the casts in the
        // handler and the tests depend on it.
        tree.SetNodeClass<TTaggedNode>();
        g = tree.Items().AddChild(nullptr, "g");
        a = tree.Items().AddChild(g, "a");
        b = tree.Items().AddChild(g, "b");
        // Add places the new node beside the given one, so h becomes a second root and not a child
        // of g.
        h = tree.Items().Add(g, "h");
        c = tree.Items().AddChild(h, "c");
        tree.OnChanging = [this](TObject*, TTreeNode* n, bool& allow) {
            // Logged before the veto is decided, so a refused selection still leaves its
            // "changing" entry.
            log.push_back("changing " + Text(n));
            if (n && !static_cast<TTaggedNode*>(n)->selectable) allow = false;
        };
        tree.OnChange = [this](TObject*, TTreeNode* n) { log.push_back("change " + Text(n)); };
    }
    static String Text(TTreeNode* n) { return n ? n->Text() : String("(none)"); }
    TTreeView tree{nullptr};
    TTreeNode *g, *a, *b, *h, *c;
    std::vector<String> log;
};

TEST_F(TreeView, EveryNodeComesFromTheNodeFactoryInTreeOrder) {
    std::vector<String> texts;
    for (int i = 0; i < tree.Items().Count(); ++i) {
        TTreeNode* n = tree.Items().Item(i);
        EXPECT_NE(dynamic_cast<TTaggedNode*>(n), nullptr) << n->Text();
        texts.push_back(n->Text() + IntToStr(n->Level()));
    }
    EXPECT_EQ(texts, (std::vector<String>{"g0", "a1", "b1", "h0", "c1"}));
    EXPECT_EQ(b->Parent(), g);
    EXPECT_EQ(b->Index(), 1);
    // An index past the end gives null and no exception.
    EXPECT_EQ(tree.Items().Item(5), nullptr);
}

TEST_F(TreeView, SelectRaisesChangingThenChangeAndARefusalKeepsTheSelection) {
    EXPECT_TRUE(tree.Select(a));
    static_cast<TTaggedNode*>(g)->selectable = false;
    EXPECT_FALSE(tree.Select(g));
    EXPECT_EQ(tree.Selected(), a);
    EXPECT_TRUE(tree.Select(a));   // already selected: nothing raised
    EXPECT_TRUE(tree.Select(b));
    // Selecting g was refused after its "changing" entry, so no "change g" follows. Selecting a
    // again added nothing.
    EXPECT_EQ(log, (std::vector<String>{"changing a", "change a", "changing g", "changing b", "change b"}));
}

TEST_F(TreeView, AFailingChangingHandlerRefusesAndReachesTheErrorHandler) {
    tree.Select(a);
    tree.OnChanging = [](TObject*, TTreeNode*, bool&) { throw EConvertError("bad node"); };
    EXPECT_FALSE(tree.Select(b));
    // An exception in the handler counts as a refusal: the old selection stays, and the error is
    // shown in a box.
    EXPECT_EQ(tree.Selected(), a);
    ASSERT_EQ(ui.MessageBoxes().size(), 1u);
    EXPECT_EQ(ui.MessageBoxes()[0].text, "bad node");
}

TEST_F(TreeView, DeletingTheSelectionReportsAChangeWithoutNode) {
    tree.Select(c);
    log.clear();
    tree.Items().Delete(a);   // not selected: nothing raised
    EXPECT_TRUE(log.empty());
    h->Delete();   // the parent of the selected node
    EXPECT_EQ(tree.Selected(), nullptr);
    // Deleting h takes the selected c with it. OnChange reports null, and OnChanging is not asked,
    // because a deletion cannot be vetoed.
    EXPECT_EQ(log, (std::vector<String>{"change (none)"}));
    tree.Select(b);
    log.clear();
    tree.Items().BeginUpdate();
    tree.Items().Clear();
    tree.Items().EndUpdate();
    // Clearing the whole tree inside an update block still raises exactly one change for the lost
    // selection.
    EXPECT_EQ(log, (std::vector<String>{"change (none)"}));
    EXPECT_EQ(tree.Items().Count(), 0);
}

TEST_F(TreeView, AddNodePlacesRelativeToANode) {
    auto first = std::make_unique<TTaggedNode>(&tree.Items());
    // The collection takes over the node. The mode decides the place: first among the children of
    // g here, then directly before h as its sibling, then first of all roots when no node is
    // given.
    tree.Items().AddNode(std::move(first), g, "first child", nullptr, naAddChildFirst);
    tree.Items().AddNode(std::make_unique<TTaggedNode>(&tree.Items()), h, "before h", nullptr, naInsert);
    tree.Items().AddNode(std::make_unique<TTaggedNode>(&tree.Items()), nullptr, "top first", nullptr, naAddFirst);
    std::vector<String> texts;
    for (TTreeNode* n = tree.Items().GetFirstNode(); n; n = n->GetNext()) texts.push_back(n->Text());
    EXPECT_EQ(texts, (std::vector<String>{"top first", "g", "first child", "a", "b", "before h", "h", "c"}));
    TTreeView other(nullptr);
    // This node was made for the other tree's collection, so it is rejected. Selecting a node of a
    // different tree fails in the same way.
    EXPECT_THROW(tree.Items().AddNode(std::make_unique<TTreeNode>(&other.Items()), nullptr, "x", nullptr, naAdd),
                 Exception);
    EXPECT_THROW(other.Select(a), Exception);
}

TEST_F(TreeView, PaintAsksTheSelectedIndexOfEveryVisibleNode) {
    std::vector<String> asked;
    tree.OnGetSelectedIndex = [&](TObject*, TTreeNode* n) {
        asked.push_back(n->Text());
        // The handler changes the node while the paint list is being built, and the new image must
        // already show in the result.
        n->SetImageIndex(n->Expanded() ? 10 : 11);
    };
    // The value 5 differs from 10 and 11, so the result tells whether the selected or the normal
    // image was used.
    for (TTreeNode* n : {g, a, b, h, c}) n->SetSelectedIndex(5);
    g->Expand(false);
    tree.Select(a);
    auto items = tree.Paint();
    EXPECT_EQ(asked, (std::vector<String>{"g", "a", "b", "h"}));   // c is under the collapsed h
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].Image, 10);   // g: the image set while asked
    EXPECT_EQ(items[1].Image, 5);    // a is selected: its selected image
    EXPECT_TRUE(items[1].Selected);
    // Only the selected node shows its selected index. The collapsed h gets the 11 set for it
    // during the call.
    EXPECT_EQ(items[3].Image, 11);
    EXPECT_EQ(items[1].Level, 1);
    tree.FullExpand();
    EXPECT_EQ(tree.Paint().size(), 5u);
    tree.FullCollapse();
    // Collapsing everything leaves just the two roots, against all five nodes when fully expanded.
    EXPECT_EQ(tree.Paint().size(), 2u);
}
}  // namespace
