#pragma once
// TObject and TComponent: class identity, interface lookup and ownership. An owner
// frees the components it owns, last created first.
#include <functional>
#include <vector>

#include "platform/rtl/com.h"
#include "platform/rtl/sysutils.h"

class QV_API TObject {
public:
    virtual ~TObject();
    // The class name without namespaces, e.g. "TAsCompForm"; works for classes of any library.
    String ClassName() const;
    // Fills *obj with the interface `iid` of this object and answers true, or stores
    // nullptr and answers false. Classes that implement interfaces override it.
    virtual bool GetInterface(const GUID& iid, void** obj);
};

enum TOperation { opInsert, opRemove };

// The signature of most events: the object that raised it.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// A component is owned by another (or by nobody); freeing the owner frees it. It also
// answers IUnknown as a component does: QueryInterface goes to GetInterface, and
// _AddRef/_Release answer -1 because interface references never keep a component alive.
class QV_API TComponent : public TObject, public IUnknown {
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    TComponent* Owner() const { return owner_; }
    const String& Name() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int i) const { return components_[static_cast<size_t>(i)]; }
    TComponent* FindComponent(const String& name) const;   // letter case ignored; nullptr when none

    // True from the moment destruction has begun (the csDestroying state). Set on the
    // component and, recursively, on every component it owns.
    bool Destroying() const { return destroying_; }
    // Frees every owned component now, last created first; a derived destructor calls it
    // first when its own clean-up must come after its components are gone.
    void DestroyComponents();
    // The way to destroy a component: marks it (and what it owns) destroying, frees its
    // contents while the object is still whole (its event handlers may still run), then
    // deletes it. A plain `delete` also works but frees the contents only in the base
    // destructors, after the derived parts are gone.
    void Free();

    void InsertComponent(TComponent* c);
    void RemoveComponent(TComponent* c);

    // Asks for Notification(this, opRemove) on `c` when this component is freed, so that
    // `c` can drop its reference (an image list used by a tree owned elsewhere).
    void FreeNotification(TComponent* c);
    void RemoveFreeNotification(TComponent* c);

    bool GetInterface(const GUID& iid, void** obj) override;   // answers IUnknown
    HRESULT QueryInterface(const GUID& iid, void** obj) override;
    int32_t _AddRef() override { return -1; }
    int32_t _Release() override { return -1; }

protected:
    void BeginDestroy();
    // Frees what this object holds before it is deleted (owned components; controls add
    // their children). Called by Free with the object whole.
    virtual void DestroyContents();
    // This component is going away (opRemove) and `c` asked to know, or `c` was
    // inserted or removed among the owned ones.
    virtual void Notification(TComponent* c, TOperation op) { (void)c; (void)op; }

private:
    TComponent* owner_ = nullptr;
    void NotifyFree();
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    String name_;
    bool destroying_ = false;
};

// Runs a callable when the scope ends unless dismissed; for clean-up that must also
// happen when a step throws.
template <class F>
class ScopeGuard {
public:
    explicit ScopeGuard(F f) : f_(std::move(f)) {}
    ~ScopeGuard() { if (active_) f_(); }
    ScopeGuard(const ScopeGuard&) = delete;
    ScopeGuard& operator=(const ScopeGuard&) = delete;
    void Dismiss() { active_ = false; }

private:
    F f_;
    bool active_ = true;
};
