/*
 * Pins down the lifetime rules of components: who frees whom, in what order, and what a destructor
 * or an observer can still see at that moment. Owned components are created with new and never
 * deleted by the tests, because the owner frees them. Small subclasses write what they observe
 * into variables of the test, which must therefore outlive the components.
 */
#include <memory>
#include <string>
#include <vector>

#include "platform/vcl/forms.h"
#include "platform/vcl/panel.h"
#include "tests/platform/vcl/vcl_fixture.h"

namespace {
// Writes "<name>" to the log when destroyed, and whether its owner was destroying then.
class Logged : public TComponent {
public:
    Logged(TComponent* owner, const String& name, std::vector<String>& log) : TComponent(owner), log_(log) {
        SetName(name);
    }
    ~Logged() override {
        // Asking the owner from inside the destructor works only because the link to it is still
        // intact at this point. A missing mark on the component itself would show up as an extra
        // suffix.
        log_.push_back(Name() + (Owner() && Owner()->Destroying() ? "(owner destroying)" : "") +
                       (Destroying() ? "" : "(not marked)"));
    }

private:
    std::vector<String>& log_;
};

using Components = VclTest;

TEST_F(Components, OwnerFreesWhatItOwnsLastCreatedFirstWhileMarkedDestroying) {
    std::vector<String> log;
    auto* owner = new TComponent(nullptr);
    new Logged(owner, "a", log);
    auto* b = new Logged(owner, "b", log);
    new Logged(b, "b1", log);
    new Logged(owner, "c", log);
    owner->Free();
    // The entry for b1 comes before that of its owner b, so owned components are gone before the
    // body of a derived destructor runs. Code in such a destructor must not touch them.
    EXPECT_EQ(log, (std::vector<String>{"c(owner destroying)", "b1(owner destroying)", "b(owner destroying)",
                                        "a(owner destroying)"}));
}

TEST_F(Components, DestroyComponentsEmptiesTheOwnerAndAFreedComponentLeavesItsOwner) {
    std::vector<String> log;
    TComponent owner(nullptr);
    auto* a = new Logged(&owner, "Alpha", log);
    new Logged(&owner, "Beta", log);
    // The lookup ignores case: "alpha" finds the component named "Alpha".
    EXPECT_EQ(owner.FindComponent("alpha"), a);
    EXPECT_EQ(owner.FindComponent("gamma"), nullptr);
    a->Free();
    ASSERT_EQ(owner.ComponentCount(), 1);
    EXPECT_EQ(owner.Components(0)->Name(), "Beta");
    owner.DestroyComponents();
    EXPECT_EQ(owner.ComponentCount(), 0);
    EXPECT_FALSE(owner.Destroying());
    // Neither entry has the owner suffix. DestroyComponents empties the owner without marking it
    // as destroying, so the owner stays usable.
    EXPECT_EQ(log, (std::vector<String>{"Alpha", "Beta"}));
}

// A derived destructor that must run after its components are gone sees them gone.
class ViewLike : public TFrame {
public:
    ViewLike(TComponent* owner, int& seenAtEnd) : TFrame(owner), seen_(seenAtEnd) {
        new TPanel(this);
        new TPanel(this);
    }
    ~ViewLike() override {
        DestroyComponents();
        seen_ = ComponentCount();
    }

private:
    int& seen_;
};

TEST_F(Components, DerivedDestructorCallingDestroyComponentsFindsNoneLeft) {
    // Starting at -1 separates a destructor that counted zero components from one that never ran.
    int seen = -1;
    auto* owner = new TPanel(nullptr);
    new ViewLike(owner, seen);
    owner->Free();
    EXPECT_EQ(seen, 0);
}

TEST_F(Components, InterfaceLookupAndNoReferenceCounting) {
    TComponent c(nullptr);
    // p starts out non-null, so the null seen after the failed lookup must have been written by
    // QueryInterface.
    void* p = &c;
    EXPECT_EQ(c.QueryInterface(IID_IUnknown, &p), S_OK);
    EXPECT_EQ(p, static_cast<IUnknown*>(&c));
    GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(c.QueryInterface(other, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    // Both calls return -1 and c lives on: lifetime follows ownership, and releasing an interface
    // pointer never destroys a component.
    EXPECT_EQ(c._AddRef(), -1);
    EXPECT_EQ(c._Release(), -1);
    EXPECT_EQ(TPanel(nullptr).ClassName(), "TPanel");
}

TEST_F(Components, FreeNotificationDropsAReferenceToAFreedComponent) {
    struct Holder : TComponent {
        using TComponent::TComponent;
        TComponent* ref = nullptr;
        void Notification(TComponent* c, TOperation op) override {
            // The comparison with ref keeps the pointer when some other component is removed.
            if (op == opRemove && c == ref) ref = nullptr;
        }
    };
    Holder holder(nullptr);
    auto* target = new TComponent(nullptr);
    holder.ref = target;
    // The holder does not own the target, so it registers itself to be told when the target is
    // freed.
    target->FreeNotification(&holder);
    target->Free();
    EXPECT_EQ(holder.ref, nullptr);
}
}  // namespace
