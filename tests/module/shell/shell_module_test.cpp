// The module as a host sees it: loaded with dlopen, reached through AsCompForm, the host
// window interface and messages, and inspected through the shared class library.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/application.h"
#include "platform/vcl/image_list.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"
#include "platform/vcl/tree_view.h"
#include "platform/vcl/ui_backend.h"
#include "tests/module/shell/module_host.h"

namespace {
// The tests send this number with WParam 9999 to have the window tell its frames something; any
// other WParam tried below reaches no frame.
constexpr uint32_t kFrameNotify = 1594;

// Records every frame notification it gets, and answers something the window must ignore.
class TProbeFrame : public TFrame {
public:
    // The log is kept by reference and is a local of the test body, which ends before TearDown
    // destroys the frame. The frame may therefore write to it while handling a message, but not
    // from its destructor.
    TProbeFrame(TComponent* owner, String tag, std::vector<String>& log) : TFrame(owner), tag_(std::move(tag)), log_(log) {
        MessageHandler(kFrameNotify, &TProbeFrame::Notify);
    }

private:
    void Notify(TMessage& m) {
        // One entry reads "tag WParam/LParam", so the frame tagged "front" that gets 9999 and 0
        // logs "front 9999/0".
        log_.push_back(tag_ + " " + IntToStr(m.WParam) + "/" + IntToStr(m.LParam));
        // The tests expect Perform on the window to return 0, so a 123 coming back would show that
        // a frame's result leaks through.
        m.Result = 123;
    }
    String tag_;
    std::vector<String>& log_;
};

// The library is loaded once for the whole suite, while windows and the recording backend are new
// for each test. State inside the module therefore carries over from test to test, and destroying
// the windows has to reset it.
class ShellModule : public ::testing::Test {
protected:
    static void SetUpTestSuite() { module = new LoadedModule(String(QV_BIN_DIR) + "/qvZizivezidero.so"); }
    static void TearDownTestSuite() {
        Application().DestroyComponents();   // the windows' code lives in the module
        FreeLib(module->lib);
        delete module;
    }
    void SetUp() override {
        // A fatal failure in SetUp makes googletest skip the test body, so no test calls a null
        // entry, and the loader's text tells why.
        ASSERT_NE(module->AsCompForm, nullptr) << module->error;
        SetUiBackend(&ui);
        Application().SetTitle("host");
    }
    void TearDown() override {
        // The windows go while the recording backend is still installed. The backend is a member
        // of the fixture, so it is withdrawn afterwards, before the fixture itself dies.
        Application().DestroyComponents();
        SetUiBackend(nullptr);
    }

    TForm* NewWindow() {
        WideString caller("宿主");
        // Starts at a value other than 0, so that the expectation below holds only if the module
        // really wrote the result.
        int32_t result = 77;
        TForm* f = module->AsCompForm(caller.Get(), 1, &result);
        EXPECT_EQ(result, 0);
        return f;
    }
    static TTreeView* Tree(TForm* f) { return dynamic_cast<TTreeView*>(f->FindComponent("TreeView1")); }
    static TPanel* Client(TForm* f) { return dynamic_cast<TPanel*>(f->FindComponent("PanelClient")); }
    static TTreeNode* Node(TForm* f, const String& text) {
        // GetNext also steps into child nodes, so the leaves under the group are found too. The
        // first match wins, and an unknown text gives nullptr.
        for (TTreeNode* n = Tree(f)->Items().GetFirstNode(); n; n = n->GetNext())
            if (n->Text() == text) return n;
        return nullptr;
    }
    // The classes of PanelClient's children, back to front.
    static std::vector<String> ClientChildren(TForm* f) {
        std::vector<String> v;
        for (int i = 0; i < Client(f)->ControlCount(); ++i) v.push_back(Client(f)->Controls(i)->ClassName());
        return v;
    }

    static LoadedModule* module;
    RecordingUiBackend ui;
};
LoadedModule* ShellModule::module = nullptr;

// The first call passes null for both the caller text and the result pointer, the second passes
// real ones; each must give a window of its own.
TEST_F(ShellModule, AsCompFormMakesAHiddenWindowOwnedByTheApplicationAndAcceptsNullArguments) {
    TForm* a = module->AsCompForm(nullptr, 0, nullptr);
    TForm* b = NewWindow();
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // Comparing addresses also shows that the module and the test share one Application object,
    // which TearDown relies on to destroy the module's windows.
    EXPECT_EQ(a->Owner(), &Application());
    EXPECT_EQ(a->ClassName(), "TAsCompForm");
    EXPECT_FALSE(a->Visible());
    EXPECT_EQ(Tree(a)->Items().Count(), 0);   // empty until the host builds it
    EXPECT_EQ(Client(a)->ControlCount(), 0);
}

TEST_F(ShellModule, WindowHasItsLayout) {
    TForm* f = NewWindow();
    EXPECT_EQ(f->Caption(), "电子对账");
    EXPECT_EQ(f->BoundsRect(), (TRect{0, 0, 870, 500}));
    EXPECT_EQ(f->Font(), (TFont{"宋体", 12, GB2312_CHARSET, clWindowText}));
    EXPECT_EQ(f->Color(), clBtnFace);
    TPanel* left = HostWindowOf(f)->GetLeftPanel();
    ASSERT_NE(left, nullptr);
    EXPECT_EQ(left->Name(), "pneLeft");
    EXPECT_EQ(left->Align(), alLeft);
    EXPECT_EQ(left->Width(), 185);
    EXPECT_EQ(Tree(f)->Parent(), left);
    EXPECT_EQ(Tree(f)->Align(), alClient);
    EXPECT_EQ(Tree(f)->Indent(), 19);
    EXPECT_TRUE(Tree(f)->ReadOnly());
    // The client panel begins at x = 185, where the left panel ends, and 862 - 185 gives the width
    // of 677.
    EXPECT_EQ(Client(f)->BoundsRect(), (TRect{185, 0, 862, 466}));   // 677 x 466
    TImageList* images = Tree(f)->Images();
    ASSERT_NE(images, nullptr);
    EXPECT_EQ(images, f->FindComponent("imglTreeView"));
    ASSERT_EQ(images->Count(), 4);
    EXPECT_EQ(images->Width(), 16);
}

TEST_F(ShellModule, InterfaceAnswersMinusOneAndReleasingNeverFreesTheWindow) {
    TForm* f = NewWindow();
    IHostWindow* w = HostWindowOf(f);
    ASSERT_NE(w, nullptr);
    void* again = nullptr;
    EXPECT_EQ(w->QueryInterface(IID_IHostWindow, &again), S_OK);
    EXPECT_EQ(again, w);
    void* unknown = nullptr;
    EXPECT_EQ(w->QueryInterface(IID_IUnknown, &unknown), S_OK);
    GUID other{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
    // Points at something beforehand, so that the null check below proves a refused query clears
    // the pointer.
    void* none = &other;
    EXPECT_EQ(w->QueryInterface(other, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // Each pass adds one reference and releases three, so after three passes a counted object
    // would be six below its start and long gone. The constant -1 shows that nothing is counted,
    // and the Application stays the window's only owner.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(w->_AddRef(), -1);
        EXPECT_EQ(w->_Release(), -1);
        EXPECT_EQ(w->_Release(), -1);
        EXPECT_EQ(static_cast<IUnknown*>(unknown)->_Release(), -1);
    }
    {
        RefPtr<IHostWindow> held(w);   // the last reference goes at the end of the scope
    }
    ASSERT_EQ(Application().ComponentCount(), 1);
    w->BuildTree();   // still alive and working
    EXPECT_EQ(Tree(f)->Items().Count(), 3);
}

TEST_F(ShellModule, BuildTreeMakesTheGroupWithTwoLeavesAndSelectsTheFirst) {
    TForm* f = NewWindow();
    HostWindowOf(f)->BuildTree();
    std::vector<String> rows;
    // A row reads "level text image", with " selected" added for the selected node. The two leaves
    // show 3 and 2 because the selected one is painted with its selected picture; its ImageIndex
    // is 2 as well, as the collapse test checks.
    for (const auto& item : Tree(f)->Paint())
        rows.push_back(IntToStr(item.Level) + " " + item.Node->Text() + " " + IntToStr(item.Image) +
                       (item.Selected ? " selected" : ""));
    EXPECT_EQ(rows, (std::vector<String>{"0 财务对账 0", "1 证券对账 3 selected", "1 损益对账 2"}));
    EXPECT_EQ(ClientChildren(f), (std::vector<String>{"TAsCompZqFrm"}));
    TControl* view = Client(f)->Controls(0);
    EXPECT_EQ(view->Owner(), Client(f));
    EXPECT_EQ(view->Align(), alClient);
    // The panel measures 677 x 466 and its bevel takes one pixel on each side, which leaves 1 to
    // 676 across and 1 to 465 down.
    EXPECT_EQ(view->BoundsRect(), (TRect{1, 1, 676, 465}));   // inside the panel's bevel
    EXPECT_TRUE(view->ParentFont());
    EXPECT_EQ(view->Font(), f->Font());
}

TEST_F(ShellModule, SecondBuildTreeGivesEachNodeOnceAndBringsTheSecuritiesViewToTheFront) {
    TForm* f = NewWindow();
    IHostWindow* w = HostWindowOf(f);
    w->BuildTree();
    TControl* securities = Client(f)->Controls(0);
    // Selecting the other leaf first creates the second view and puts it in front. Without this
    // step the rebuild would have nothing to reorder, and the check on the front view would prove
    // nothing.
    ASSERT_TRUE(Tree(f)->Select(Node(f, "损益对账")));
    EXPECT_EQ(ClientChildren(f), (std::vector<String>{"TAsCompZqFrm", "TAsCompTzsyFrm"}));
    TControl* pnl = Client(f)->Controls(1);

    w->BuildTree();
    std::vector<String> texts;
    for (TTreeNode* n = Tree(f)->Items().GetFirstNode(); n; n = n->GetNext()) texts.push_back(n->Text());
    EXPECT_EQ(texts, (std::vector<String>{"财务对账", "证券对账", "损益对账"}));
    EXPECT_EQ(Tree(f)->Selected(), Node(f, "证券对账"));
    ASSERT_EQ(Client(f)->ControlCount(), 2);
    EXPECT_EQ(Client(f)->Controls(0), pnl);
    EXPECT_EQ(Client(f)->Controls(1), securities);   // in front, the same view
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(ShellModule, TheGroupNodeCannotBeSelected) {
    TForm* f = NewWindow();
    HostWindowOf(f)->BuildTree();
    TTreeNode* leaf = Tree(f)->Selected();
    // A refused selection returns false and must leave both the selected leaf and the view in the
    // client panel as they were.
    EXPECT_FALSE(Tree(f)->Select(Node(f, "财务对账")));
    EXPECT_FALSE(Tree(f)->Select(nullptr));
    EXPECT_EQ(Tree(f)->Selected(), leaf);
    EXPECT_EQ(ClientChildren(f), (std::vector<String>{"TAsCompZqFrm"}));
}

TEST_F(ShellModule, GroupImageFollowsCollapseAndExpand) {
    TForm* f = NewWindow();
    HostWindowOf(f)->BuildTree();
    TTreeNode* group = Node(f, "财务对账");
    struct Step {
        bool expand;
        int groupImage;
        size_t rows;
    };
    // The tree starts expanded, so the steps collapse, expand and collapse again; the last shows
    // that the picture follows every change and not just the first. Collapsed, only the group's
    // row is painted, with picture 1; expanded, there are three rows and picture 0.
    for (Step s : {Step{false, 1, 1}, Step{true, 0, 3}, Step{false, 1, 1}}) {
        s.expand ? group->Expand(false) : group->Collapse(false);
        auto items = Tree(f)->Paint();
        ASSERT_EQ(items.size(), s.rows);
        EXPECT_EQ(items[0].Image, s.groupImage) << (s.expand ? "expanded" : "collapsed");
        // The selected index stays 0 in both states, so picture 1 of the collapsed group cannot
        // come from it.
        EXPECT_EQ(group->SelectedIndex(), 0);
    }
    EXPECT_EQ(Node(f, "证券对账")->ImageIndex(), 2);   // leaves keep their pictures
}

TEST_F(ShellModule, FrameNotificationGoesToTheFramesFrontFirstWithFlagZeroThenOne) {
    TForm* f = NewWindow();
    std::vector<String> log;
    EXPECT_EQ(f->Perform(kFrameNotify, 9999, 55), 0);   // empty client panel: nobody
    HostWindowOf(f)->BuildTree();
    Tree(f)->Select(Node(f, "损益对账"));
    auto* back = new TProbeFrame(Client(f), "back", log);
    back->SetParent(Client(f));
    // Moves the probe to index 0, behind both views, so that the walk has frames on either side of
    // them.
    back->SendToBack();
    auto* front = new TProbeFrame(Client(f), "front", log);
    front->SetParent(Client(f));
    auto* notAFrame = new TPanel(Client(f));
    notAFrame->SetParent(Client(f));   // in front of everything, and skipped
    ASSERT_EQ(ClientChildren(f), (std::vector<String>{"TProbeFrame", "TAsCompZqFrm", "TAsCompTzsyFrm",
                                                       "TProbeFrame", "TPanel"}));

    // The 55 sent as LParam is not passed on: each frame gets the window's own flag, 0 for the
    // first frame met from the front and 1 for those after it. The plain panel in front does not
    // use up the 0.
    EXPECT_EQ(f->Perform(kFrameNotify, 9999, 55), 0);
    EXPECT_EQ(log, (std::vector<String>{"front 9999/0", "back 9999/1"}));

    // The securities view in front takes the 0.
    log.clear();
    // Selecting the leaf brings its existing view in front of the probes and the panel, so both
    // probes now get 1.
    Tree(f)->Select(Node(f, "证券对账"));
    EXPECT_EQ(SendMessage(f, kFrameNotify, 9999, 0), 0);
    EXPECT_EQ(log, (std::vector<String>{"front 9999/1", "back 9999/1"}));

    log.clear();
    back->BringToFront();
    f->Perform(kFrameNotify, 9999, 0);
    EXPECT_EQ(log, (std::vector<String>{"back 9999/0", "front 9999/1"}));
}

TEST_F(ShellModule, FrameNotificationWithAnotherFirstParameterReachesNobody) {
    TForm* f = NewWindow();
    HostWindowOf(f)->BuildTree();
    std::vector<String> log;
    auto* probe = new TProbeFrame(Client(f), "probe", log);
    probe->SetParent(Client(f));
    // The neighbours 9998 and 10000 and the negated value show that the window wants exactly 9999,
    // not a range or a magnitude.
    for (intptr_t wparam : {0, 9998, 10000, -9999}) EXPECT_EQ(f->Perform(kFrameNotify, wparam, 0), 0) << wparam;
    EXPECT_TRUE(log.empty());
}

// A view of each kind exists once for the whole module and stays in the window that first made it.
// Selecting a leaf in the second window therefore reorders the children of the first and leaves
// its own client panel empty.
TEST_F(ShellModule, TwoWindowsShareOneViewPerKind) {
    TForm* a = NewWindow();
    TForm* b = NewWindow();
    HostWindowOf(a)->BuildTree();
    Tree(a)->Select(Node(a, "损益对账"));
    HostWindowOf(b)->BuildTree();   // selects the securities leaf in b
    EXPECT_TRUE(ClientChildren(b).empty());
    EXPECT_EQ(ClientChildren(a), (std::vector<String>{"TAsCompTzsyFrm", "TAsCompZqFrm"}));   // brought to the front
    Tree(b)->Select(Node(b, "损益对账"));
    EXPECT_TRUE(ClientChildren(b).empty());
    EXPECT_EQ(ClientChildren(a), (std::vector<String>{"TAsCompZqFrm", "TAsCompTzsyFrm"}));
}

// While the window is being destroyed, its tree is asked to select the other leaf.
class TSelectsWhileDestroyed : public TFrame {
public:
    TSelectsWhileDestroyed(TComponent* owner, TTreeView* tree, TTreeNode* leaf, std::vector<String>& seen)
        : TFrame(owner), tree_(tree), leaf_(leaf), seen_(seen) {}
    // Runs while the window is being freed and needs the tree, the leaf and the log to be alive
    // still. Equal counts before and after mean that the selection created no view.
    ~TSelectsWhileDestroyed() override {
        auto* panel = dynamic_cast<TWinControl*>(Owner());
        int before = panel->ControlCount();
        tree_->Select(leaf_);
        seen_.push_back("children " + IntToStr(before) + " -> " + IntToStr(panel->ControlCount()));
    }

private:
    TTreeView* tree_;
    TTreeNode* leaf_;
    std::vector<String>& seen_;
};

TEST_F(ShellModule, DestroyingAWindowFreesItsViewsAndCreatesNoneWhileItGoes) {
    TForm* a = NewWindow();
    HostWindowOf(a)->BuildTree();
    std::vector<String> seen;
    auto* probe = new TSelectsWhileDestroyed(Client(a), Tree(a), Node(a, "损益对账"), seen);
    probe->SetParent(Client(a));
    // Freed here and not left to TearDown, because the probe's destructor writes to the local
    // list.
    a->Free();
    // The two children are the securities view and the probe itself; a view created on the way
    // would make it "2 -> 3".
    EXPECT_EQ(seen, (std::vector<String>{"children 2 -> 2"}));
    EXPECT_EQ(Application().ComponentCount(), 0);

    // Both view pointers are clear: a new window makes new views of both kinds.
    TForm* b = NewWindow();
    HostWindowOf(b)->BuildTree();
    Tree(b)->Select(Node(b, "损益对账"));
    EXPECT_EQ(ClientChildren(b), (std::vector<String>{"TAsCompZqFrm", "TAsCompTzsyFrm"}));
    EXPECT_TRUE(ui.MessageBoxes().empty());
}

TEST_F(ShellModule, AnExceptionInAClickHandlerReachesTheDefaultHandlerAndTheProgramGoesOn) {
    TForm* f = NewWindow();
    HostWindowOf(f)->BuildTree();
    auto* button = new TButton(Client(f));
    button->SetParent(Client(f));
    // The exception is thrown in the test's code and must be caught before Click returns, then
    // shown as one message box under the application title that SetUp chose.
    button->OnClick = [](TObject*) { throw EDatabaseError("no connection"); };
    EXPECT_TRUE(button->Click());
    auto boxes = ui.MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "no connection");
    EXPECT_EQ(boxes[0].caption, "host");
    EXPECT_EQ(boxes[0].flags, 16);
    // The window goes on working.
    EXPECT_TRUE(Tree(f)->Select(Node(f, "损益对账")));
    EXPECT_EQ(ClientChildren(f).back(), "TAsCompTzsyFrm");
}
}  // namespace
