/*
 * Covers the visual side of controls: alignment inside a parent, stacking and tab order, message
 * dispatch, font inheritance, closing forms and the peers a widget backend creates. Parent and
 * owner are separate links here: the owner passed to the constructor frees a control, while
 * SetParent decides where it is placed and what it inherits. Changes to a parent take effect at
 * once, so the tests read positions, fonts or logs directly after a call without running a message
 * loop.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"
#include "platform/vcl/std_ctrls.h"
#include "platform/vcl/widget_backend.h"
#include "tests/platform/vcl/vcl_fixture.h"

namespace {
using Controls = VclTest;

// Width and height are the sizes before alignment. A top or bottom child keeps its height, a left
// or right one its width, and a client child keeps neither.
struct ChildSetup {
    TAlign align;
    int width, height;
    bool visible = true;
};
struct AlignCase {
    const char* name;
    int bevels;   // outer bevel width of the 200 x 100 parent panel (0: none)
    std::vector<ChildSetup> children;
    // Each rectangle is given as left, top, right, bottom, and the list needs one entry for every
    // child.
    std::vector<TRect> expected;   // per child, in creation order
};

class AlignArithmetic : public VclTest, public ::testing::WithParamInterface<AlignCase> {};

TEST_P(AlignArithmetic, PlacesChildrenInsideTheClientArea) {
    const AlignCase& c = GetParam();
    TPanel parent(nullptr);
    parent.SetBounds(0, 0, 200, 100);
    parent.SetBevelOuter(c.bevels ? bvRaised : bvNone);
    // Without a bevel the width is still set to 1, so those cases also show that a bevel width has
    // no effect while the style is bvNone.
    parent.SetBevelWidth(c.bevels ? c.bevels : 1);
    std::vector<TPanel*> kids;
    for (const ChildSetup& s : c.children) {
        auto* k = new TPanel(&parent);
        // Size and visibility are set before the parent and the alignment, so the layout starts
        // from the numbers in the case.
        k->SetBounds(0, 0, s.width, s.height);
        k->SetVisible(s.visible);
        k->SetParent(&parent);
        k->SetAlign(s.align);
        kids.push_back(k);
    }
    for (size_t i = 0; i < kids.size(); ++i) EXPECT_EQ(kids[i]->BoundsRect(), c.expected[i]) << c.name << " child " << i;
}

// In "all kinds" top and bottom go first at full width, taking 0 to 10 and 80 to 100. Left and
// right share the height between them, 0 to 30 and 160 to 200, and the client gets what remains,
// 30 to 160 by 10 to 80. Creation order matters only between children of the same kind. In the
// case with too little room the left child keeps its 250, and the client ends with width 0 and not
// a negative one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlignArithmetic,
    ::testing::Values(
        AlignCase{"left then client", 0, {{alLeft, 50, 10}, {alClient, 5, 5}}, {{0, 0, 50, 100}, {50, 0, 200, 100}}},
        AlignCase{"client made first still gets the rest",
                  0,
                  {{alClient, 5, 5}, {alTop, 10, 30}},
                  {{0, 30, 200, 100}, {0, 0, 200, 30}}},
        AlignCase{"all kinds",
                  0,
                  {{alTop, 1, 10}, {alBottom, 1, 20}, {alLeft, 30, 1}, {alRight, 40, 1}, {alClient, 1, 1}},
                  {{0, 0, 200, 10}, {0, 80, 200, 100}, {0, 10, 30, 80}, {160, 10, 200, 80}, {30, 10, 160, 80}}},
        AlignCase{"two tops stack in creation order", 0, {{alTop, 1, 10}, {alTop, 1, 20}},
                  {{0, 0, 200, 10}, {0, 10, 200, 30}}},
        AlignCase{"bevel insets every side", 2, {{alClient, 1, 1}}, {{2, 2, 198, 98}}},
        AlignCase{"hidden child takes no room", 0, {{alTop, 1, 10, false}, {alClient, 1, 1}},
                  {{0, 0, 1, 10}, {0, 0, 200, 100}}},
        AlignCase{"too little room leaves zero size", 0, {{alLeft, 250, 1}, {alClient, 1, 1}},
                  {{0, 0, 250, 100}, {250, 0, 250, 100}}},
        AlignCase{"unaligned child keeps its bounds", 0, {{alNone, 7, 8}, {alClient, 1, 1}},
                  {{0, 0, 7, 8}, {0, 0, 200, 100}}}),
    [](const auto& info) {
        // Test names may hold only letters, digits and underscores, so "left then client" becomes
        // "left_then_client". Two cases must not end up with the same name after this. The cast is
        // needed because isalnum is undefined for negative char values.
        std::string n = info.param.name;
        for (char& ch : n)
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST_F(Controls, AlignedChildrenFollowAResizeAndAMovedTopChildGoesFirst) {
    TPanel parent(nullptr);
    parent.SetBevelOuter(bvNone);
    parent.SetBounds(0, 0, 100, 100);
    auto* a = new TPanel(&parent);
    a->SetParent(&parent);
    a->SetHeight(10);
    a->SetAlign(alTop);
    auto* b = new TPanel(&parent);
    b->SetParent(&parent);
    b->SetHeight(20);
    b->SetAlign(alTop);
    EXPECT_EQ(b->Top(), 10);
    // At -1 the panel sorts before a, which is at 0. The layout then closes the gap, so b ends at
    // 0 to 20 and a moves to 20 to 30.
    b->SetTop(-1);   // dragged above a: the stack follows positions
    EXPECT_EQ(b->BoundsRect(), (TRect{0, 0, 100, 20}));
    EXPECT_EQ(a->BoundsRect(), (TRect{0, 20, 100, 30}));
    // Both children follow the new width without any call on them.
    parent.SetWidth(60);
    EXPECT_EQ(a->Width(), 60);
    EXPECT_EQ(b->Width(), 60);
}

TEST_F(Controls, FormClientAreaIsInsideItsFrame) {
    auto* form = new TForm(&Application());
    form->SetBounds(0, 0, 870, 500);
    auto* left = new TPanel(form);
    left->SetParent(form);
    left->SetWidth(185);
    left->SetAlign(alLeft);
    auto* client = new TPanel(form);
    client->SetParent(form);
    client->SetAlign(alClient);
    // The frame takes 8 from the width and 34 from the height: 870 becomes 862 and 500 becomes
    // 466. The client panel starts at 185, where the left one ends.
    EXPECT_EQ(client->BoundsRect(), (TRect{185, 0, 862, 466}));
    EXPECT_EQ(left->Height(), 466);
}

TEST_F(Controls, ChildOrderIsStackingOrderWithGraphicControlsBehind) {
    TPanel parent(nullptr);
    auto* w1 = new TPanel(&parent);
    w1->SetParent(&parent);
    auto* l1 = new TLabel(&parent);
    l1->SetParent(&parent);
    auto* w2 = new TPanel(&parent);
    w2->SetParent(&parent);
    auto* l2 = new TLabel(&parent);
    l2->SetParent(&parent);
    auto order = [&] {
        std::vector<TControl*> v;
        for (int i = 0; i < parent.ControlCount(); ++i) v.push_back(parent.Controls(i));
        return v;
    };
    // Index 0 is the back. The labels come before the panels although the creation order
    // alternates.
    EXPECT_EQ(order(), (std::vector<TControl*>{l1, l2, w1, w2}));
    w1->BringToFront();
    // A label moves to the front only among the labels. It passes l2 but stays behind both panels.
    l1->BringToFront();
    EXPECT_EQ(order(), (std::vector<TControl*>{l2, l1, w2, w1}));
    w1->SendToBack();
    EXPECT_EQ(order(), (std::vector<TControl*>{l2, l1, w1, w2}));
    w2->Free();
    EXPECT_EQ(order(), (std::vector<TControl*>{l2, l1, w1}));
    EXPECT_EQ(parent.IndexOfControl(w1), 2);
}

// Handlers are registered per message number in the constructor, so they take effect without being
// virtual. Messages with no registered handler fall through to DefaultHandler.
class Base : public TPanel {
public:
    explicit Base(TComponent* o) : TPanel(o) {
        MessageHandler(WM_USER + 1, &Base::OnOne);
        MessageHandler(WM_USER + 2, &Base::OnTwo);
    }
    std::vector<String> log;
    void DefaultHandler(TMessage& m) override { log.push_back("default " + IntToStr(m.Msg - WM_USER)); }

private:
    void OnOne(TMessage& m) {
        log.push_back("base one, result was " + IntToStr(m.Result));
        // The result field travels back to the sender as the return value, so 40 and 2 give 42.
        m.Result = m.WParam + m.LParam;
    }
    void OnTwo(TMessage&) { log.push_back("base two"); }
};
class Derived : public Base {
public:
    // The base constructor has already registered its handler for this number; registering again
    // replaces it for this object, and Base::OnTwo is not run.
    explicit Derived(TComponent* o) : Base(o) { MessageHandler(WM_USER + 2, &Derived::OnTwo); }

private:
    void OnTwo(TMessage& m) {
        log.push_back("derived two");
        m.Result = 7;
    }
};

TEST_F(Controls, PerformDispatchesToTheClassHandlerSynchronously) {
    Derived d(nullptr);
    EXPECT_EQ(d.Perform(WM_USER + 1, 40, 2), 42);
    EXPECT_EQ(SendMessage(&d, WM_USER + 2, 0, 0), 7);
    EXPECT_EQ(d.Perform(WM_USER + 3, 1, 1), 0);
    EXPECT_EQ(SendMessage(nullptr, WM_USER + 1, 1, 1), 0);
    // The message sent to a null control returned 0 and left no entry. The third message had no
    // handler, so only the default entry appears and its result stays 0.
    EXPECT_EQ(d.log, (std::vector<String>{"base one, result was 0", "derived two", "default 3"}));
}

TEST_F(Controls, ParentFontFollowsTheParentUntilTheControlGetsItsOwn) {
    TPanel parent(nullptr);
    TFont song{"宋体", 12, GB2312_CHARSET, clWindowText};
    parent.SetFont(song);
    auto* child = new TPanel(&parent);
    auto* grandchild = new TPanel(&parent);
    // The grandchild is owned by parent but placed in child, so its font comes through child. It
    // is attached before child has a parent itself, which makes the later SetParent carry the font
    // down two levels.
    grandchild->SetParent(child);
    child->SetParent(&parent);
    EXPECT_EQ(grandchild->Font(), song);
    TFont big = song;
    big.Height = 20;
    parent.SetFont(big);
    EXPECT_EQ(grandchild->Font().Height, 20);
    TFont own{"Other", 9, ANSI_CHARSET, clBlack};
    child->SetFont(own);
    EXPECT_FALSE(child->ParentFont());
    parent.SetFont(song);
    EXPECT_EQ(child->Font(), own);
    // The grandchild still follows its parent, so it takes the child's own font and no longer that
    // of the outermost panel.
    EXPECT_EQ(grandchild->Font(), own);
    child->SetParentFont(true);
    // Switching ParentFont back on fetches the parent's current font at once and passes it down.
    EXPECT_EQ(grandchild->Font(), song);
}

TEST_F(Controls, GetParentFormFindsTheOutermostForm) {
    auto* outer = new TForm(&Application());
    auto* inner = new TForm(outer);
    inner->SetParent(outer);
    auto* frame = new TFrame(inner);
    frame->SetParent(inner);
    auto* button = new TButton(frame);
    button->SetParent(frame);
    EXPECT_EQ(GetParentForm(button), outer);
    // With false the search stops at the nearest form; without it the search goes on through
    // nested forms to the outermost one. The frame is not a form and is passed over in both cases.
    EXPECT_EQ(GetParentForm(button, false), inner);
    EXPECT_EQ(GetParentForm(nullptr), nullptr);
    TFrame lone(nullptr);
    auto* b2 = new TButton(&lone);
    b2->SetParent(&lone);
    EXPECT_EQ(GetParentForm(b2), nullptr);
}

TEST_F(Controls, TabOrderMovesAndRenumbers) {
    TPanel parent(nullptr);
    std::vector<TButton*> b;
    for (int i = 0; i < 3; ++i) {
        b.push_back(new TButton(&parent));
        b.back()->SetParent(&parent);
    }
    b[2]->SetTabOrder(0);
    // Moving the last button to 0 shifts the other two up by one, from 0 and 1 to 1 and 2.
    EXPECT_EQ((std::vector<int>{b[0]->TabOrder(), b[1]->TabOrder(), b[2]->TabOrder()}), (std::vector<int>{1, 2, 0}));
    // A position past the end is clamped to the last one, here 2.
    b[2]->SetTabOrder(99);
    EXPECT_EQ(b[2]->TabOrder(), 2);
    auto* late = new TButton(&parent);
    late->SetTabOrder(0);   // before it has a parent: applied when placed
    late->SetParent(&parent);
    EXPECT_EQ(late->TabOrder(), 0);
    EXPECT_EQ(b[0]->TabOrder(), 1);
}

TEST_F(Controls, FormCloseHidesAndNeverFreesByDefault) {
    auto* form = new TForm(&Application());
    EXPECT_FALSE(form->Visible());
    form->Show();
    form->Close();
    EXPECT_FALSE(form->Visible());
    // Closing only hid the form; the application still owns it.
    ASSERT_EQ(Application().ComponentCount(), 1);

    form->Show();
    form->OnCloseQuery = [](TObject*, bool& can) { can = false; };
    form->Close();
    EXPECT_TRUE(form->Visible());

    // caFree frees the form only after the event that closed it has ended.
    form->OnCloseQuery = nullptr;
    form->OnClose = [](TObject*, TCloseAction& a) { a = caFree; };
    auto* close = new TButton(form);
    close->SetParent(form);
    int countInsideHandler = -1;
    close->OnClick = [&](TObject*) {
        form->Close();
        // The form must still exist here. Its button holds the closure that is running, so freeing
        // the form inside Close would destroy code in mid-call. The count is 1 now and drops to 0
        // once Click has returned, after which form and close are dangling pointers.
        countInsideHandler = Application().ComponentCount();
    };
    EXPECT_TRUE(close->Click());
    EXPECT_EQ(countInsideHandler, 1);
    EXPECT_EQ(Application().ComponentCount(), 0);
}

// A backend that records what peers were made and what they were told.
struct FakeBackend : IWidgetBackend {
    struct Peer : IControlPeer {
        // The name is copied, so the destructor can log it without reaching for the control, and a
        // later rename does not show in the log.
        Peer(FakeBackend& b, TControl& c) : backend(b), name(c.Name()) {}
        ~Peer() override { backend.log.push_back("destroy " + name); }
        void PropertyChanged(TPropId what) override { backend.log.push_back(name + " " + IntToStr(what)); }
        FakeBackend& backend;
        String name;
    };
    std::unique_ptr<IControlPeer> CreatePeer(TControl& c) override {
        log.push_back("create " + c.Name() + (c.Parent() ? " in " + c.Parent()->Name() : ""));
        if (c.Parent()) {
            // Peers have to be made from the outside in: a child's peer may rely on its parent
            // having one already.
            EXPECT_TRUE(c.Parent()->HandleAllocated()) << c.Name();
        }
        return std::make_unique<Peer>(*this, c);
    }
    std::vector<String> log;
};

TEST_F(Controls, PeersAreMadeWhenTheFormIsShownAndHearOfChanges) {
    FakeBackend backend;
    SetWidgetBackend(&backend);
    // Declared after backend, so it runs first at the end of the test and the library never keeps
    // a pointer to a destroyed backend.
    ScopeGuard uninstall([] { SetWidgetBackend(nullptr); });
    auto* form = new TForm(&Application());
    form->SetName("F");
    auto* panel = new TPanel(form);
    panel->SetName("P");
    panel->SetParent(form);
    auto* button = new TButton(form);
    button->SetName("B");
    button->SetParent(panel);
    EXPECT_TRUE(backend.log.empty());
    EXPECT_FALSE(button->HandleAllocated());

    form->Show();
    // Nothing was created before Show. It then builds the whole tree, parents before children, and
    // the form hears of its own change only after every peer exists.
    EXPECT_EQ(backend.log, (std::vector<String>{"create F", "create P in F", "create B in P", "F 1"}));
    backend.log.clear();
    button->SetCaption("OK");
    auto* late = new TButton(form);
    late->SetName("L");
    late->SetParent(panel);
    // The panel already has a peer, so placing a button in it creates the new peer at once. The
    // panel is told of the changed child order before that, and the button of its parent after it.
    EXPECT_EQ(backend.log, (std::vector<String>{"B " + IntToStr(piCaption), "P " + IntToStr(piChildOrder),
                                                "create L in P", "L " + IntToStr(piParent)}));
    backend.log.clear();
    form->Free();
    // Destruction runs from the inside out, with the later sibling first: L, B, then their panel,
    // then the form.
    EXPECT_EQ(backend.log, (std::vector<String>{"destroy L", "destroy B", "destroy P", "destroy F"}));
}
}  // namespace
